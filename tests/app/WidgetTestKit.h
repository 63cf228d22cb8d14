#pragma once
// Helpers of the window tests: waiting for a condition while the event loop runs, pixels of a
// grab, and test backends of the window seams (message boxes, screen, folder picker).
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include "app/controls/ColorRef.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/main/ToolDialogsBase.h"

namespace kd::test {

// Runs the event loop until pred holds (true) or the time is up (false).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Delivers what is queued now (posted calls, paints) without waiting for anything.
inline void Flush() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The colour of a grab's pixel as 0x00BBGGRR.
inline uint32_t PixelRef(const QImage& image, int x, int y) { return app::ToColorRef(QColor(image.pixel(x, y))); }

inline QImage Grab(QWidget* w) { return w->grab().toImage(); }

// Answers every message box with `answer` and keeps the requests.
class ScriptedPrompts : public app::PromptService {
public:
    std::vector<app::PromptRequest> shown;
    app::PromptAnswer answer = app::PromptAnswer::Ok;
    app::PromptAnswer Show(const app::PromptRequest& r) override {
        shown.push_back(r);
        return answer;
    }
    std::vector<unsigned> Ids() const {
        std::vector<unsigned> ids;
        for (const auto& r : shown) ids.push_back(r.textId);
        return ids;
    }
};

class FixedScreen : public app::ScreenInfo {
public:
    explicit FixedScreen(QSize size = QSize(1280, 1024)) : size(size) {}
    QSize PrimaryScreenSize() const override { return size; }
    QSize size;
};

class ScriptedFolders : public app::FolderPicker {
public:
    std::string answer;
    int asked = 0;
    // The titles asked with and the folders opened on, in order.
    std::vector<std::string> titles, starts;
    std::string PickFolder(QWidget* parent, const std::string& title) override {
        return PickFolderFrom(parent, title, "");
    }
    std::string PickFolderFrom(QWidget*, const std::string& title, const std::string& start) override {
        ++asked;
        titles.push_back(title);
        starts.push_back(start);
        return answer;
    }
};

// Tool dialogs with scripted answers: the drives listed, and what the source dialog "chose"
// (run by a test's function); the password checks and the controller opening are the plain
// defaults over the engine.
class ScriptedDialogs : public app::ToolDialogsBase {
public:
    std::vector<std::string> drives;
    std::function<bool(app::MainWindowController&)> sourceDialog;
    int sourceDialogRuns = 0, toolBoxRuns = 0;
    std::vector<std::string> RefreshDriveList() override { return drives; }
    bool GetDriveDeviceNumber(char letter, int* device, int* partition) override {
        *device = letter - 'D';
        *partition = 0;
        return true;
    }
    bool RunSourceDialog(app::MainWindowController& main) override {
        ++sourceDialogRuns;
        return sourceDialog && sourceDialog(main);
    }
    bool RunToolBox(app::MainWindowController&) override {
        ++toolBoxRuns;
        return false;
    }
};

class ScriptedFiles : public app::FilePicker {
public:
    std::string answer;
    // The titles and filters asked with, in order.
    std::vector<std::string> titles, filters;
    std::string OpenFile(QWidget*, const std::string& title, const std::string& filter) override {
        titles.push_back(title);
        filters.push_back(filter);
        return answer;
    }
    std::string SaveFile(QWidget*, const std::string& filter) override {
        filters.push_back(filter);
        return answer;
    }
};

// Makes `dir` the current folder for the lifetime of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCurrentDir() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

}  // namespace kd::test
