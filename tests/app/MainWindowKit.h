#pragma once
// What a main-window test gives the window: the recording engine, scripted prompts, screen,
// pickers and tool dialogs, and a settings file in a folder of its own.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/main/CKDPLAYDlg.h"
#include "fixtures/TempDir.h"

namespace kd::test {

// A clip of group `group` at 10:mm of 2024-03-05 (card directory index mm), one minute of
// 100 MiB, channels `presence`, with the lock flags `lock`.
inline std::pair<app::ClipEntry, app::ClipPairInfo> CardClip(int group, int minute, uint8_t presence = 1,
                                                             uint8_t lock = 0) {
    std::pair<app::ClipEntry, app::ClipPairInfo> c;
    app::ClipEntry& e = c.first;
    e.resolution = 3;
    e.frameRate = 30;
    e.dirIndex = uint8_t(minute);
    const uint8_t date[6] = {24, 3, 5, 10, uint8_t(minute), 0};
    std::copy(date, date + 6, e.cardDate);
    e.sizeMiB = 100;
    e.lockFlags = lock;
    e.frameCount = 1800;
    c.second.groupId = group;
    c.second.presence = presence;
    return c;
}

// The process environment of a main window on the real facade until the end of the test: the
// time zone, silent sound and the card images listed as removable drives.
class FacadeEnvironment {
public:
    void Set(const std::string& timeZone, const std::string& images) {
        setenv("TZ", timeZone.c_str(), 1);
        tzset();
        setenv("KDPLAY_SOUND", "silent", 1);
        setenv("KDPLAY_IMAGES", images.c_str(), 1);
    }
    ~FacadeEnvironment() {
        unsetenv("KDPLAY_IMAGES");
        unsetenv("TZ");
        tzset();
    }
};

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
    // The source dialog answers with the card of drive E, which opens and loads.
    void AnswerWithCardE(ScriptedDialogs& with) {
        with.sourceDialog = [](app::MainWindowController& m) {
            m.Source().mode = app::SourceMode::Card;
            m.Source().sourceText = {"E:\\"};
            return true;
        };
        engine.passwordResults = {{"E:\\", 0}};
        engine.openCardResult = 0;
        engine.loadResult = 2;
        engine.opened = true;
    }

    TempDir dir;
    RecordingEngine engine;
    ScriptedPrompts prompts;
    FixedScreen screen{QSize(1280, 1024)};
    ScriptedFolders folders;
    ScriptedDialogs dialogs;
    app::ToolDialogsBase* tools = &dialogs;  // null: the window's plain defaults
    ScriptedFiles files;
};

}  // namespace kd::test
