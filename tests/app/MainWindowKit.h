#pragma once
// What a main-window test gives the window: the recording engine, scripted prompts, screen,
// pickers and tool dialogs, and a settings file in a folder of its own.
#include <fstream>
#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "app/CKDPLAYDlg.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "fixtures/TempDir.h"

namespace kd::test {

struct MainWindowKit {
    // The window on an engine with that settings file, started up, shown and exposed.
    std::unique_ptr<app::CKDPLAYDlg> OpenWindow(app::KdEngine& on, const std::string& settings) {
        std::ofstream(SettingsPath()) << settings;
        auto dlg = std::make_unique<app::CKDPLAYDlg>(
            app::MainWindowServices{on, prompts, screen, folders, SettingsPath(), tools, &files});
        dlg->OnInitDialog();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
    std::string SettingsPath() const { return dir.file("Default_Folder.ini"); }

    TempDir dir;
    RecordingEngine engine;
    ScriptedPrompts prompts;
    FixedScreen screen{QSize(1280, 1024)};
    ScriptedFolders folders;
    ScriptedDialogs dialogs;
    app::ToolDialogs* tools = &dialogs;  // null: the window's plain defaults
    ScriptedFiles files;
};

}  // namespace kd::test
