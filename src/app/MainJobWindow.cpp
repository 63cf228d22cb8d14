/*
 * Lets the group jobs drive the main window through its controller. Row, table, playback, folder,
 * progress and map calls are forwarded to the controller's view, list, settings and source
 * handling. Recordings gives the jobs a copy of the table that SetRecordingLock keeps in step.
 * BeginJobUi and EndJobUi bracket a job by switching the window's state and controls.
 */
#include "app/MainJobWindow.h"

#include "app/MainWindowController.h"
#include "app/ToolDialogs.h"

namespace kd::app {

int MainJobWindow::RowCount() const { return m_main.View().RowCount(); }
std::string MainJobWindow::RowText(int row) const { return m_main.View().RowText(row); }
bool MainJobWindow::RowChecked(int row) const { return m_main.View().RowChecked(row); }
void MainJobWindow::SetRowChecked(int row, bool checked) { m_main.View().SetRowChecked(row, checked); }

CtrlHandle MainJobWindow::Ctrl() { return m_main.Ctrl(); }
PlayHandle MainJobWindow::Play() { return m_main.Play(); }
char MainJobWindow::SourceMode() const { return m_main.Source().mode; }

// Rebuilds m_view on every call from entries 0 to RecIndex, stopping at the first invalid entry.
// With RecIndex 2 and all entries valid it yields three records; with RecIndex -1 it yields none.
// The returned reference is overwritten by the next call.
const std::vector<JobRecording>& MainJobWindow::Recordings() const {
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

// Updates the controller's table and the copy from Recordings, so a caller holding that vector
// sees the new lock without rebuilding it. An out-of-range index only skips the copy.
void MainJobWindow::SetRecordingLock(int index, uint8_t lock) {
    m_main.List().SetRecordingLock(index, lock);
    if (index >= 0 && index < int(m_view.size())) m_view[size_t(index)].lock = lock;
}

void MainJobWindow::SetRowText(int row, const std::string& text) { m_main.View().SetRowText(row, text); }
int MainJobWindow::RowImage(int row) const { return m_main.View().RowImage(row); }
void MainJobWindow::SetRowImage(int row, int image) { m_main.View().SetRowImage(row, image); }

int MainJobWindow::CurrentGroupRow() const { return m_main.View().SelectedListRow(); }
int MainJobWindow::GridFocusLine() const { return m_main.List().GridFocusLine(); }
bool MainJobWindow::GridHeaderSelected() const { return m_main.GridHeaderSelected(); }
void MainJobWindow::CheckGridFileIndx(int line) { m_main.List().CheckGridFileIndx(line); }

// Returns true only when it paused playback itself. Because OnPlayPause toggles, the caller should
// call ResumePlayback only after a true result.
bool MainJobWindow::PausePlayback() {
    if (!m_main.Engine().IsPlaying(m_main.Play())) return false;
    m_main.OnPlayPause();
    return true;
}

void MainJobWindow::ResumePlayback() {
    // Resumes only when playback is paused, so calling it while playing never pauses.
    if (m_main.Paused()) m_main.OnPlayPause();
}

bool MainJobWindow::PickBackupFolder(std::string* folder) {
    // A folder the settings file could not keep still takes this job.
    return m_main.Settings().PickBackupFolder(m_main.Folders(), m_main.View().DialogParent(), folder) !=
           FolderPick::Cancelled;
}

bool MainJobWindow::GetFolderPath() { return m_main.Settings().GetFolderPath(m_main.Folders()); }

void MainJobWindow::RunBackupDialog() { m_main.Dialogs().RunBackupDialog(m_main); }

void MainJobWindow::EnableWindow(bool enabled) { m_main.View().EnableWindow(enabled); }

// A running job always sets JobRunning; otherwise the state follows whether a source is loaded.
// The grid stays disabled without a source even after the job ends.
void MainJobWindow::SetJobUi(bool running) {
    const bool source = m_main.SourceLoaded();
    m_main.SetUIState(running ? UiState::JobRunning : source ? UiState::SourceLoaded : UiState::NoSource);
    MainWindowView& view = m_main.View();
    view.EnableControl(ctl::kOpen, !running);
    view.EnableControl(ctl::kToolBox, !running);
    view.EnableControl(ctl::kGroupList, !running);
    view.EnableControl(ctl::kGrid, !running && source);
}

void MainJobWindow::BeginJobUi() { SetJobUi(true); }

// Also hides the progress bar and resets it to 0, so the next job starts from an empty bar.
void MainJobWindow::EndJobUi() {
    SetJobUi(false);
    m_main.View().ShowControl(ctl::kProgress, false);
    m_main.View().SetProgressPos(0);
}

void MainJobWindow::ShowProgress(bool shown) { m_main.View().ShowControl(ctl::kProgress, shown); }
void MainJobWindow::SetProgressPos(int percent) { m_main.View().SetProgressPos(percent); }

void MainJobWindow::DisableCardCommands() {
    for (int id : {ctl::kSave, ctl::kDelete, ctl::kUnlock, ctl::kRepair}) m_main.View().EnableControl(id, false);
}

void MainJobWindow::Redraw() { m_main.View().Redraw(); }

// Does nothing while no map window exists; MapReady behaves the same.
void MainJobWindow::MapPause() {
    if (m_main.Map()) m_main.Map()->SetStatusPause();
}

void MainJobWindow::MapReady() {
    if (m_main.Map()) m_main.Map()->SetStatusReady();
}

void MainJobWindow::MapRefresh() { m_main.RefreshMapWindow(); }
void MainJobWindow::ForgetTable() { m_main.ForgetTable(); }
int MainJobWindow::ReloadSource() { return m_main.Sources().ReloadSource(); }
void MainJobWindow::SelectEntry(int index) { m_main.List().SelectEntry(index); }
void MainJobWindow::FollowSelectedRow() { m_main.List().FollowSelectedRow(); }

}  // namespace kd::app
