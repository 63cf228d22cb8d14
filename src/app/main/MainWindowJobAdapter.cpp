/*
 * Answers the group job launcher's questions and carries out its requests through the main window
 * controller: the table's rows and list checks, playback pause and resume, the backup folder, the
 * job's user-interface state and progress bar, the map's status and the reload after a job. Nearly
 * every method forwards to the controller, its view, list, settings or sources. The only state it
 * keeps is the recordings copy that Recordings rebuilds on each call and SetRecordingLock keeps
 * current.
 */
#include "app/main/MainWindowJobAdapter.h"

#include "app/main/MainWindowController.h"
#include "app/main/ToolDialogsBase.h"

namespace kd::app {

int MainWindowJobAdapter::RowCount() const { return m_main.Table().RowCount(); }
bool MainWindowJobAdapter::RowChecked(int row) const { return m_main.View().RowChecked(row); }
void MainWindowJobAdapter::SetRowChecked(int row, bool checked) { m_main.View().SetRowChecked(row, checked); }

CtrlHandle MainWindowJobAdapter::Ctrl() { return m_main.Ctrl(); }
PlayHandle MainWindowJobAdapter::Play() { return m_main.Play(); }
SourceMode MainWindowJobAdapter::Source() const { return m_main.Source().mode; }

// Rebuilds the copy from table entry 0 up to RecIndex, stopping at the first invalid entry; with
// RecIndex 2 and entry 1 invalid, only entry 0 is returned. The reference stays valid until the
// next call.
const std::vector<JobRecording>& MainWindowJobAdapter::Recordings() const {
    const RecordingTable& table = m_main.Table();
    m_view.clear();
    for (int i = 0; i <= m_main.RecIndex() && table.Valid(i); ++i) {
        const STRUCT_RECINFO& e = table[i];
        JobRecording r;
        r.row = e.nRow;
        r.tStart = e.tStart;
        r.tEnd = e.tEnd;
        r.tRowStart = e.tRowStart;
        r.tRowEnd = e.tRowEnd;
        r.lock = e.byLock;
        r.dirIndex = e.byDirIndex;
        r.damaged = e.byDamaged;
        r.sizeMiB = e.wSizeMB;
        r.dateValid = e.dateValid;
        m_view.push_back(r);
    }
    return m_view;
}

void MainWindowJobAdapter::SetRecordingLock(int index, uint8_t lock) {
    m_main.List().SetRecordingLock(index, lock);
    // The copy is patched too, so a caller still holding the vector from Recordings sees the new
    // lock without a rebuild; an index outside the copy only reaches the list.
    if (index >= 0 && index < int(m_view.size())) m_view[size_t(index)].lock = lock;
}

// Shown: the row's id text and image; hidden: its row number and the normal image. A row outside
// the table's rows changes nothing.
void MainWindowJobAdapter::ShowRowLockMark(int row, bool shown) {
    const std::vector<ListRow> rows = m_main.Table().Rows();
    if (row < 0 || row >= int(rows.size())) return;
    const ListRow& r = rows[size_t(row)];
    m_main.View().SetRowText(row, shown ? r.id : RowNumber(row));
    m_main.View().SetRowImage(row, shown ? r.image : recimage::kNormal);
}

int MainWindowJobAdapter::CurrentGroupRow() const { return m_main.CurGroup(); }
int MainWindowJobAdapter::GridFocusLine() const { return m_main.List().GridFocusLine(); }
bool MainWindowJobAdapter::GridHeaderSelected() const { return m_main.GridHeaderSelected(); }
void MainWindowJobAdapter::CheckGridFileIndx(int line) { m_main.List().CheckGridFileIndx(line); }

// Returns true only when it paused playing video, so the job knows whether ResumePlayback has
// anything to undo; OnPlayPause toggles, hence the check first.
bool MainWindowJobAdapter::PausePlayback() {
    if (!m_main.Engine().IsPlaying(m_main.Play())) return false;
    m_main.OnPlayPause();
    return true;
}

void MainWindowJobAdapter::ResumePlayback() {
    // Toggles back only from the paused state, so playback that was already stopped is left alone.
    if (m_main.Paused()) m_main.OnPlayPause();
}

bool MainWindowJobAdapter::PickBackupFolder(std::string* folder) {
    // A folder the settings file could not keep still takes this job.
    return m_main.Settings().PickBackupFolder(m_main.Folders(), m_main.View().DialogParent(), folder) !=
           FolderPick::Cancelled;
}

bool MainWindowJobAdapter::GetFolderPath() { return m_main.Settings().GetFolderPath(m_main.Folders()); }

void MainWindowJobAdapter::RunBackupDialog() { m_main.Dialogs().RunBackupDialog(m_main); }

void MainWindowJobAdapter::EnableWindow(bool enabled) { m_main.View().EnableWindow(enabled); }

// Not running: back to the source-loaded or no-source state. The four controls are set after the
// state change, so they end as set here; the grid is enabled only when no job runs and a source is
// loaded.
void MainWindowJobAdapter::SetJobUi(bool running) {
    const bool source = m_main.SourceLoaded();
    m_main.SetUIState(running ? UiState::JobRunning : source ? UiState::SourceLoaded : UiState::NoSource);
    MainWindowView& view = m_main.View();
    view.EnableControl(ctl::kOpen, !running);
    view.EnableControl(ctl::kToolBox, !running);
    view.EnableControl(ctl::kGroupList, !running);
    view.EnableControl(ctl::kGrid, !running && source);
}

void MainWindowJobAdapter::BeginJobUi() { SetJobUi(true); }

// The progress bar is also hidden and reset to 0, ready for the next job.
void MainWindowJobAdapter::EndJobUi() {
    SetJobUi(false);
    m_main.View().ShowControl(ctl::kProgress, false);
    m_main.View().SetProgressPos(0);
}

void MainWindowJobAdapter::ShowProgress(bool shown) { m_main.View().ShowControl(ctl::kProgress, shown); }
void MainWindowJobAdapter::SetProgressPos(int percent) { m_main.View().SetProgressPos(percent); }

void MainWindowJobAdapter::DisableCardCommands() {
    for (int id : {ctl::kSave, ctl::kDelete, ctl::kUnlock, ctl::kRepair}) m_main.View().EnableControl(id, false);
}

void MainWindowJobAdapter::Redraw() { m_main.View().Redraw(); }

void MainWindowJobAdapter::MapPause() {
    if (m_main.Map()) m_main.Map()->SetStatusPause();
}

void MainWindowJobAdapter::MapReady() {
    if (m_main.Map()) m_main.Map()->SetStatusReady();
}

void MainWindowJobAdapter::MapRefresh() { m_main.RefreshMapWindow(); }
void MainWindowJobAdapter::ForgetTable() { m_main.ForgetTable(); }
int MainWindowJobAdapter::ReloadSource() { return m_main.Sources().ReloadSource(); }
void MainWindowJobAdapter::SelectEntry(int index) { m_main.List().SelectEntry(index); }
void MainWindowJobAdapter::FollowSelectedRow() { m_main.List().FollowSelectedRow(); }

}  // namespace kd::app
