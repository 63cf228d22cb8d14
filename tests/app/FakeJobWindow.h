#pragma once
// The main window's side of the group jobs for tests: a group list, a recordings table and a log
// of what the launchers asked of the window ("Begin", "End", "Progress 25", "Dialog", ...).
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/main/GroupJobLauncher.h"

namespace kd::test {

class FakeJobWindow : public app::JobWindow {
public:
    // A row as the list shows it: its text, its check box and its picture; its lock mark is
    // taken off and shown again as the main window does it.
    struct Row {
        std::string text;
        bool checked = false;
        int image = 0;
        std::string marked;  // the text with its lock mark
        int markedImage = 0;
    };
    std::vector<Row> rows;
    std::vector<app::JobRecording> table;
    std::vector<std::string> log;
    app::SourceMode mode = app::SourceMode::Card;
    int currentRow = 0;
    int focusLine = 1;
    bool headerSelected = false;
    bool playing = false;
    bool folderChosen = true;
    bool folderKept = true;  // the settings file holds a backup folder
    int folderPathAsked = 0;
    std::string folder = "/backup/";
    int reloadResult = -1;  // -1: the table's size
    std::function<void()> onDialog;

    // A row of `entries` recordings of 60 seconds each, after the ones there (times from
    // 2024-06-03 10:00 local on).
    void AddRow(const std::string& text, int entries, uint8_t lock = 0, uint8_t damaged = 0) {
        const int row = int(rows.size());
        rows.push_back({text, false, lock ? 1 : 0, text, lock ? 1 : 0});
        for (int k = 0; k < entries; ++k) {
            app::JobRecording r;
            r.row = row;
            r.tStart = r.tRowStart = Base() + 60 * int64_t(table.size());
            r.tEnd = r.tRowEnd = r.tStart + 60;
            r.lock = lock;
            r.damaged = damaged;
            r.dirIndex = uint8_t(2 * table.size());
            r.sizeMiB = 10;
            table.push_back(r);
        }
    }
    static int64_t Base() {
        std::tm tm{};
        tm.tm_year = 124;
        tm.tm_mon = 5;
        tm.tm_mday = 3;
        tm.tm_hour = 10;
        tm.tm_isdst = -1;
        return int64_t(std::mktime(&tm));
    }
    void Check(std::initializer_list<int> which) {
        for (int r : which) rows[size_t(r)].checked = true;
    }
    bool Logged(const std::string& what) const {
        for (const std::string& l : log)
            if (l == what) return true;
        return false;
    }

    int RowCount() const override { return int(rows.size()); }
    bool RowChecked(int r) const override { return rows[size_t(r)].checked; }
    void SetRowChecked(int r, bool c) override { rows[size_t(r)].checked = c; }

    app::CtrlHandle Ctrl() override { return reinterpret_cast<app::CtrlHandle>(uintptr_t(1)); }
    app::PlayHandle Play() override { return reinterpret_cast<app::PlayHandle>(uintptr_t(1)); }
    app::SourceMode Source() const override { return mode; }
    const std::vector<app::JobRecording>& Recordings() const override { return table; }
    void SetRecordingLock(int i, uint8_t lock) override { table[size_t(i)].lock = lock; }
    void ShowRowLockMark(int r, bool shown) override {
        Row& row = rows[size_t(r)];
        row.text = shown ? row.marked : row.marked.substr(0, row.marked.find(" -Locked"));
        row.image = shown ? row.markedImage : 0;
    }
    int CurrentGroupRow() const override { return currentRow; }
    int GridFocusLine() const override { return focusLine; }
    bool GridHeaderSelected() const override { return headerSelected; }
    void CheckGridFileIndx(int line) override { log.push_back("Mark " + std::to_string(line)); }

    bool PausePlayback() override {
        const bool was = playing;
        if (playing) log.push_back("Pause");
        playing = false;
        return was;
    }
    void ResumePlayback() override {
        playing = true;
        log.push_back("Resume");
    }
    bool PickBackupFolder(std::string* f) override {
        log.push_back("Folder");
        if (folderChosen) *f = folder;
        return folderChosen;
    }
    bool GetFolderPath() override {
        ++folderPathAsked;
        return folderKept;
    }
    void RunBackupDialog() override {
        log.push_back("Dialog");
        if (onDialog) onDialog();
    }
    void EnableWindow(bool on) override { log.push_back(on ? "Enable" : "Disable"); }
    void BeginJobUi() override { log.push_back("Begin"); }
    void EndJobUi() override { log.push_back("End"); }
    void ShowProgress(bool shown) override { log.push_back(shown ? "ShowProgress" : "HideProgress"); }
    void SetProgressPos(int p) override { log.push_back("Progress " + std::to_string(p)); }
    void DisableCardCommands() override { log.push_back("CardCommandsOff"); }
    void Redraw() override {}
    void MapPause() override {}
    void MapReady() override {}
    void MapRefresh() override {}
    void ForgetTable() override { log.push_back("Forget"); }
    int ReloadSource() override {
        log.push_back("Reload");
        return reloadResult < 0 ? int(table.size()) : reloadResult;
    }
    void SelectEntry(int i) override { log.push_back("Select " + std::to_string(i)); }
    void FollowSelectedRow() override {}
};

}  // namespace kd::test
