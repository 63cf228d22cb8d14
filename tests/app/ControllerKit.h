#pragma once
// What a test of the main window's controllers gives them: the main controller on the recording
// engine, a recording view, scripted prompts, pickers and tool dialogs, a settings file in a
// folder of its own, and a card of three clips (two groups) on drive E.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/RecordingEngine.h"
#include "app/RecordingView.h"
#include "app/WidgetTestKit.h"
#include "app/main/MainWindowController.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::test {

struct ControllerKit {
    ControllerKit() {
        platform::SetCurrentLangId(1033);
        engine.clips = {CardClip(1, 0), CardClip(1, 1), CardClip(2, 5)};
        engine.passwordResults = {{"E:\\", 0}};
        engine.openCardResult = 0;
        engine.loadResult = 2;
        engine.opened = true;
    }
    // Started as the window starts it (no card at start-up unless drives are listed).
    void Start(const std::string& settings = "[System]\nLanguageID=1033\n") {
        std::ofstream(dir.file("Default_Folder.ini")) << settings;
        c = std::make_unique<app::MainWindowController>(
            app::MainWindowController::Services{engine, prompts, folders, dialogs, dir.file("Default_Folder.ini")},
            view);
        view.controller = c.get();
        c->CreateEngine();
        c->SetUIState(app::UiState::StartUp);
        c->LoadSettings();
        c->CreatePlayers();
        c->DiscoverCard();
    }
    // The card of drive E opened with Open.
    void OpenCard() {
        dialogs.sourceDialog = [](app::MainWindowController& m) {
            m.Source().mode = app::SourceMode::Card;
            m.Source().sourceText = {"E:\\"};
            return true;
        };
        c->OnOpen();
        ASSERT_TRUE(c->SourceLoaded());
    }
    void Play() {
        c->OnPlayPause();
        ASSERT_FALSE(c->Paused());
    }
    std::vector<std::string> CallsFrom(size_t first) const {
        return {engine.calls.begin() + long(first), engine.calls.end()};
    }

    TempDir dir;
    RecordingEngine engine;
    ScriptedPrompts prompts;
    ScriptedFolders folders;
    ControllerDialogs dialogs;
    RecordingView view;
    std::unique_ptr<app::MainWindowController> c;
};

}  // namespace kd::test
