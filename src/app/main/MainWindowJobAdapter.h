#pragma once
// The main window as the group-job launchers and the backup dialog see it (JobWindow): its group
// list, its recordings table, its grid, its controls during a job and the reload after one,
// through the window's controller and its view.
#include <vector>

#include "app/main/GroupJobLauncher.h"

namespace kd::app {

class MainWindowController;

class MainWindowJobAdapter : public JobWindow {
public:
    explicit MainWindowJobAdapter(MainWindowController& main) : m_main(main) {}

    int RowCount() const override;
    bool RowChecked(int row) const override;
    void SetRowChecked(int row, bool checked) override;

    CtrlHandle Ctrl() override;
    PlayHandle Play() override;
    SourceMode Source() const override;
    const std::vector<JobRecording>& Recordings() const override;
    void SetRecordingLock(int index, uint8_t lock) override;
    void ShowRowLockMark(int row, bool shown) override;
    int CurrentGroupRow() const override;
    int GridFocusLine() const override;
    bool GridHeaderSelected() const override;
    void CheckGridFileIndx(int line) override;
    bool PausePlayback() override;
    void ResumePlayback() override;
    bool PickBackupFolder(std::string* folder) override;
    bool GetFolderPath() override;
    void RunBackupDialog() override;
    void EnableWindow(bool enabled) override;
    void BeginJobUi() override;
    void EndJobUi() override;
    void ShowProgress(bool shown) override;
    void SetProgressPos(int percent) override;
    void DisableCardCommands() override;
    void Redraw() override;
    void MapPause() override;
    void MapReady() override;
    void MapRefresh() override;
    void ForgetTable() override;
    int ReloadSource() override;
    void SelectEntry(int index) override;
    void FollowSelectedRow() override;

private:
    // During a job only Stop; after it the source's state with its controls usable, or the
    // no-source state when the source has gone meanwhile.
    void SetJobUi(bool running);

    MainWindowController& m_main;
    mutable std::vector<JobRecording> m_view;
};

}  // namespace kd::app
