/*
 * Starts group jobs on the rows checked in the group list and follows them to their end: repair,
 * delete, unlock and KML jobs, plus the jobs the backup dialog hands over. The commands OnSave,
 * OnKML, OnUnLock and OnDelete pause playback and the map, then either run the backup dialog or go
 * through Prepare or ConfirmAndStart to BuildAndStart. BuildAndStart merges the checked table
 * entries into job entries, clears card locks where needed, asks before replacing files and starts
 * the engine. The engine's reports arrive in OnJobProgress, OnJobFinished and OnJobError, all
 * guarded by m_bBackupActive. Locks cleared for a card job are put back by RestoreLocks whenever
 * the job does not go ahead.
 */
#include "app/main/GroupJobLauncher.h"

#include <algorithm>
#include <filesystem>

#include "app/controls/PromptService.h"
#include "engine/messages/EngineMessages.h"
#include "platform/system/LocalTime.h"

namespace kd::app {

namespace {
// Text ids of the confirmation questions, passed to PromptService as they are.
constexpr unsigned kSureDelete = 351, kSureUnlock = 352, kDeleteProtected = 354;
constexpr unsigned kUnlockCard = 328, kInitFailed = 333, kRepairComplete = 336, kSaveError = 305, kDiskCapacity = 353,
                   kSureOverwrite = 356, kDiskDataError = 302, kPartlyDeleted = 361;
// The one WM_JOB_ERROR value the window answers that the engine never posts.
constexpr int kDisplayTooLow = -10;

// Every question goes through here. Without arguments it has no icon and offers OK and Cancel, so
// callers compare the answer with PromptAnswer::Ok to learn whether the user agreed.
PromptAnswer Ask(PromptService& prompts, unsigned id, PromptIcon icon = PromptIcon::None,
                 PromptButtons buttons = PromptButtons::OkCancel) {
    PromptRequest r;
    r.textId = id;
    r.icon = icon;
    r.buttons = buttons;
    return prompts.Show(r);
}
}  // namespace

namespace job {

// The stamp is year, month, day, hour, minute and second joined by hyphens, in local time, after
// the prefix letter. If formatting gives nothing, the name is empty as well, not just the bare
// prefix.
std::string JobName(char prefix, int64_t seconds) {
    const std::string stamp = platform::FormatLocalTime("%Y-%m-%d-%H-%M-%S", seconds);
    return stamp.empty() ? std::string() : prefix + stamp;
}

// Only the first table entry of the row is looked at, so a row counts as damaged when that entry
// is marked damaged and is not locked. A row with no entry is never damaged.
bool IsDamagedRow(const std::vector<JobRecording>& table, int row) {
    const auto first = std::find_if(table.begin(), table.end(), [row](const JobRecording& r) { return r.row == row; });
    return first != table.end() && RowMarkOf(first->Locked(), first->damaged != 0) == RowMark::Damaged;
}

// Unchecks every checked row that does not fit the job: a repair keeps only damaged rows, any
// other job keeps only undamaged ones. With firstOnly it stops at the first row it keeps, so rows
// after it stay checked as they were. Example: row 0 damaged and row 1 undamaged, both checked,
// not repairing: row 0 is unchecked and the search stops at row 1.
bool FilterCheckedRows(GroupListRows& rows, const std::vector<JobRecording>& table, bool repairing, bool firstOnly) {
    bool found = false;
    for (int r = 0; r < rows.RowCount(); ++r) {
        if (!rows.RowChecked(r)) continue;
        if (IsDamagedRow(table, r) != repairing) {
            rows.SetRowChecked(r, false);
            continue;
        }
        found = true;
        if (firstOnly) break;
    }
    return found;
}

void UncheckAll(GroupListRows& rows) {
    for (int r = 0; r < rows.RowCount(); ++r)
        if (rows.RowChecked(r)) rows.SetRowChecked(r, false);
}

// symlink_status does not follow links, so a link that points nowhere still counts as taken. The
// error_code overload does not throw, and a path whose status cannot be read counts as free.
bool AnyNameTaken(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(name, error));
    });
}

// Progress weight of one recording in seconds. A span of zero or less still weighs 1, so no entry
// drops out of the total.
int64_t EntrySeconds(const JobRecording& r) { return std::max<int64_t>(1, r.tRowEnd - r.tRowStart); }

}  // namespace job

namespace {
bool AnyChecked(const GroupListRows& rows) {
    for (int r = 0; r < rows.RowCount(); ++r)
        if (rows.RowChecked(r)) return true;
    return false;
}
}  // namespace

// When several flags are set, the first match wins: repair, then delete, unlock and KML.
JobKind GroupJobLauncher::Pending() const {
    if (m_bRepair) return JobKind::Repair;
    if (m_bDelete) return JobKind::Delete;
    if (m_bUnLock) return JobKind::Unlock;
    if (m_bKML) return JobKind::Kml;
    return JobKind::None;
}

void GroupJobLauncher::PauseIfPlaying() { m_wasPlaying = m_window.PausePlayback(); }

// Except for repair, the user picks a backup folder first while the window is disabled. If the
// pick is cancelled or comes back empty, the window is enabled again and playback resumes, and
// Prepare returns false. On success *found tells whether a row fitting the job is still checked.
bool GroupJobLauncher::Prepare(bool* found, bool kml) {
    m_window.EnableWindow(false);
    if (!m_bRepair) {
        PauseIfPlaying();
        std::string folder;
        if (!m_window.PickBackupFolder(&folder) || folder.empty()) {
            m_window.EnableWindow(true);
            if (m_wasPlaying) m_window.ResumePlayback();
            return false;
        }
        // No backup folder yet: the settings file must hold one.
        if (m_strFolderPath.empty() && !m_window.GetFolderPath()) {
            m_window.EnableWindow(true);
            if (m_wasPlaying) m_window.ResumePlayback();
            return false;
        }
        m_strFolderPath = folder;
    }
    m_window.EnableWindow(true);
    m_window.MapPause();
    // KML reads only the GPS data: a damaged recording exports like any other.
    *found = kml ? AnyChecked(m_window) : job::FilterCheckedRows(m_window, m_window.Recordings(), m_bRepair, true);
    return true;
}

// A repair starts at once when a damaged row is checked. Every other case, including a repair with
// nothing to repair, opens the backup dialog.
void GroupJobLauncher::OnSave() {
    bool found = false;
    if (!Prepare(&found, false)) return;
    if (found && m_bRepair) {
        m_bJobRunning = true;
        BuildAndStart(JobKind::Repair);
    } else {
        m_window.RunBackupDialog();
    }
    m_window.MapRefresh();
    m_window.Redraw();
}

void GroupJobLauncher::OnKML() {
    // The GPS log list is read before the folder prompt, so it is read even when the command is
    // cancelled.
    m_vecGpsLog = m_engine.GetGPSLogList();
    bool found = false;
    if (!Prepare(&found, true)) return;
    if (found) {
        if (m_bRepair) {
            m_bJobRunning = true;
            BuildAndStart(JobKind::Repair);
        } else {
            m_bKML = true;
            BuildAndStart(JobKind::Kml);
        }
    } else {
        m_bKML = true;
        m_window.RunBackupDialog();
        m_window.MapRefresh();
    }
    m_window.Redraw();
}

void GroupJobLauncher::OnUnLock() {
    PauseIfPlaying();
    m_window.MapPause();
    // With checked rows the unlock is confirmed and started here. With none, the backup dialog
    // handles it with the unlock flag set.
    if (AnyChecked(m_window)) {
        ConfirmAndStart(JobKind::Unlock, kSureUnlock, &m_bUnLock);
    } else {
        m_bUnLock = true;
        m_window.RunBackupDialog();
    }
    m_window.MapRefresh();
    m_window.Redraw();
}

// The pending flag is set before the question, so it is already set while the prompt is open.
void GroupJobLauncher::ConfirmAndStart(JobKind kind, unsigned question, bool* pending) {
    *pending = true;
    if (Ask(m_prompts, question) == PromptAnswer::Ok) {
        BuildAndStart(kind);
    } else {
        // A refused confirmation leaves no job pending and no row checked.
        *pending = false;
        job::UncheckAll(m_window);
    }
}

void GroupJobLauncher::OnDelete() {
    PauseIfPlaying();
    m_window.MapPause();
    // Returns early after pausing, so playback stays paused when there is no source or the grid
    // header is selected.
    if (m_window.Source() == SourceMode::None || m_window.GridHeaderSelected()) return;
    const std::vector<JobRecording>& table = m_window.Recordings();
    const int line = m_window.GridFocusLine();
    // The focus line is 1-based, so it must lie between 1 and the table size.
    if (line < 1 || line > int(table.size())) return;
    m_window.CheckGridFileIndx(line);
    m_nReselect = std::max(0, line - 1);
    // Entries of checked rows up to the current one leave the table: the index follows.
    const int currentRow = table[size_t(m_nReselect)].row;
    int leaving = 0;
    for (const JobRecording& r : table)
        if (r.row <= currentRow && r.row < m_window.RowCount() && m_window.RowChecked(r.row)) ++leaving;
    m_nReselect -= leaving;

    if (AnyChecked(m_window)) {
        ConfirmAndStart(JobKind::Delete, kSureDelete, &m_bDelete);
    } else {
        // With no row checked, the current row is deleted through the backup dialog, and a locked
        // row needs a second confirmation first.
        const int row = m_window.CurrentGroupRow();
        const bool locked = std::any_of(table.begin(), table.end(),
                                        [row](const JobRecording& r) { return r.row == row && r.Locked(); });
        if (locked && Ask(m_prompts, kDeleteProtected) != PromptAnswer::Ok) return;
        m_bDelete = true;
        m_window.RunBackupDialog();
    }
    m_window.MapRefresh();
    m_window.Redraw();
}

// Each lock value is recorded before it is cleared, so RestoreLocks can put it back. Indices
// outside the table are skipped.
void GroupJobLauncher::ClearLocks(const std::vector<int>& indices) {
    const std::vector<JobRecording>& table = m_window.Recordings();
    for (int i : indices) {
        if (i < 0 || i >= int(table.size())) continue;
        m_clearedLocks.push_back({i, table[size_t(i)].lock});
        m_window.SetRecordingLock(i, 0);
    }
}

void GroupJobLauncher::RestoreLocks() {
    // Goes in reverse order: if an index was cleared twice, its second record holds 0, and
    // restoring the earliest record last leaves the original lock in place.
    for (auto it = m_clearedLocks.rbegin(); it != m_clearedLocks.rend(); ++it)
        m_window.SetRecordingLock(it->index, it->lock);
    for (int row : m_unmarkedRows) m_window.ShowRowLockMark(row, true);
    m_clearedLocks.clear();
    m_unmarkedRows.clear();
}

// Resets the job state and the saved locks before building, so an earlier job cannot leak into
// this one.
void GroupJobLauncher::BuildAndStart(JobKind kind) {
    m_bBackupActive = true;
    m_failureTold = false;
    m_dProgressStep = 0;
    m_strJobPath.clear();
    m_job = GroupJobRequest{kind, m_strFolderPath, {}, SaveFormat::Avi};
    m_clearedLocks.clear();
    m_unmarkedRows.clear();
    m_window.BeginJobUi();

    const std::vector<JobRecording>& table = m_window.Recordings();
    const bool card = kind == JobKind::Delete || kind == JobKind::Unlock;
    std::vector<GroupJobEntry>& entries = m_job.entries;
    int openRow = -1;
    // Closes the open entry. For a delete or unlock whose first recording is locked, it hides the
    // row's lock mark and clears the locks of all the entry's recordings, remembering both so they
    // can be restored.
    auto close = [&] {
        if (openRow < 0) return;
        const GroupJobEntry& j = entries.back();
        if (card && table[size_t(j.startGroup)].Locked()) {
            m_unmarkedRows.push_back(openRow);
            m_window.ShowRowLockMark(openRow, false);
            std::vector<int> entries;
            for (int k = 0; k < j.groupCount; ++k) entries.push_back(j.startGroup + k);
            ClearLocks(entries);
        }
        openRow = -1;
    };
    // Consecutive entries of the same checked row merge into one job entry. Example: entries on
    // rows 0, 0, 1, 2 with rows 0 and 2 checked give {start 0, count 2} and {start 3, count 1},
    // because the unchecked row 1 closes the first.
    for (size_t i = 0; i < table.size(); ++i) {
        const JobRecording& r = table[i];
        const bool checked = r.row >= 0 && r.row < m_window.RowCount() && m_window.RowChecked(r.row);
        if (!checked) {
            close();
            continue;
        }
        if (openRow == r.row) {
            ++entries.back().groupCount;
            continue;
        }
        close();
        GroupJobEntry j;
        j.dirIndex = card ? r.dirIndex : 0;
        j.startGroup = int32_t(i);
        j.groupCount = 1;
        j.name = job::JobName('G', r.tRowStart);
        // m_strJobPath ends up holding the output stem of the last entry.
        m_strJobPath = m_job.OutputStem(j);
        entries.push_back(std::move(j));
        openRow = r.row;
    }
    close();

    // A delete weighs one unit per recording, other jobs the seconds of each recording. Example:
    // deleting 4 recordings gives a step of 0.25.
    double units = 0;
    for (const GroupJobEntry& j : entries) {
        if (kind == JobKind::Delete) {
            units += j.groupCount;
        } else {
            for (int k = 0; k < j.groupCount; ++k) units += double(job::EntrySeconds(table[size_t(j.startGroup + k)]));
        }
    }
    m_dProgressStep = units > 0 ? 1.0 / units : 0;

    const bool stemsFit = m_job.StemsFit();
    // If no entry was built, the job is abandoned without a message. Only stems that do not fit
    // are reported.
    if (entries.empty() || !stemsFit) {
        if (!stemsFit) Ask(m_prompts, kSaveError, PromptIcon::Warning, PromptButtons::Ok);
        Abandon();
        return;
    }
    m_window.ShowProgress(true);
    m_engine.Stop(m_window.Ctrl());
    m_window.Redraw();
    bool replace = false;
    if (!MayReplaceOutputs(m_job, &replace)) {
        Abandon();  // the rows stay checked, as before the command
        return;
    }
    const bool started = StartEngineJob(replace);
    // Rows are unchecked whether the engine accepted the job or not.
    job::UncheckAll(m_window);
    if (!started) Abandon();
}

// Only save and KML jobs write files, so only they can ask before overwriting. *replace is true
// only when a file exists and the user agreed.
bool GroupJobLauncher::MayReplaceOutputs(const GroupJobRequest& job, bool* replace) {
    *replace = false;
    if (job.kind != JobKind::Save && job.kind != JobKind::Kml) return true;
    if (!job::AnyNameTaken(m_engine.JobOutputs(m_window.Ctrl(), job))) return true;
    if (Ask(m_prompts, kSureOverwrite) != PromptAnswer::Ok) return false;
    *replace = true;
    return true;
}

// Unlike Restore alone, this also puts back the cleared locks and drops the pending delete, unlock
// and KML flags.
void GroupJobLauncher::Abandon() {
    RestoreLocks();
    m_bDelete = m_bUnLock = m_bKML = false;
    Restore();
}

bool GroupJobLauncher::StartEngineJob(bool replace) {
    m_nJobCount = int(m_job.entries.size());
    if (replace) m_engine.SetReplaceOutputs(m_window.Ctrl(), true);  // for this job only: its start clears it
    return m_engine.StartGroupJob(m_window.Ctrl(), m_job);
}

// The job comes from the dialog already built, so the progress step depends on its kind. Example:
// a KML job of 3 entries steps 1/6, which adds 50/6 per report, and 12 reports reach 100.
JobStart GroupJobLauncher::StartBackupJob(GroupJobRequest job, double seconds) {
    if (job.entries.empty()) return JobStart::Refused;
    // The questions come before anything changes: a delete is confirmed as the main window's
    // Delete confirms it, and a save or KML job whose files exist asks before replacing them.
    // Cancel leaves the dialog as it was. A source gone while a question was open (the dialog
    // then ends) starts nothing either.
    bool replace = false;
    const bool allowed = (job.kind != JobKind::Delete || Ask(m_prompts, kSureDelete) == PromptAnswer::Ok) &&
                         MayReplaceOutputs(job, &replace);
    if (!allowed || m_window.Source() == SourceMode::None) {
        RestoreLocks();
        return JobStart::Declined;
    }
    m_bBackupActive = true;
    m_failureTold = false;
    m_job = std::move(job);
    const int count = int(m_job.entries.size());
    m_window.ShowProgress(true);
    switch (m_job.kind) {
    case JobKind::Repair:
    case JobKind::Kml: m_dProgressStep = 1.0 / (2.0 * count); break;
    case JobKind::Delete:
    // Delete and unlock steps use only the first entry's recording count.
    case JobKind::Unlock: m_dProgressStep = 1.0 / std::max(1, m_job.entries.front().groupCount); break;
    default: m_dProgressStep = 1.0 / std::max(1.0, seconds); break;
    }
    m_engine.Stop(m_window.Ctrl());
    m_window.Redraw();
    m_window.BeginJobUi();
    if (m_job.kind == JobKind::Repair) m_bJobRunning = true;
    if (StartEngineJob(replace)) return JobStart::Started;
    // The dialog stays with its purpose and says the job did not start (305); the failure the
    // engine posts for a start it refused says nothing more.
    m_failureTold = true;
    RestoreLocks();
    Restore();
    return JobStart::Refused;
}

void GroupJobLauncher::OnStop() {
    if (m_bBackupActive) m_engine.Stop(m_window.Ctrl());
}

// Each report adds the step times 50. The bar is updated only up to 100, and anything past that is
// ignored. Example: a step of 0.25 adds 12.5, so 8 reports reach 100.
void GroupJobLauncher::OnJobProgress() {
    if (!m_bBackupActive) return;
    m_window.MapReady();
    m_dProgressPos += m_dProgressStep * 50;
    if (m_dProgressPos <= 100) m_window.SetProgressPos(int(m_dProgressPos));
}

// Resets the job interface and progress but keeps the pending flags; Abandon clears those.
void GroupJobLauncher::Restore() {
    m_window.EndJobUi();
    m_dProgressPos = 0;
    m_job = GroupJobRequest();
    m_bBackupActive = false;
    m_bJobRunning = false;
    m_window.MapRefresh();
    m_window.Redraw();
}

void GroupJobLauncher::OnJobFinished() {
    // The job is released once: a second end, or an end after its error, changes nothing.
    if (!m_bBackupActive) return;
    m_engine.Stop(m_window.Ctrl());
    m_window.Redraw();
    m_dProgressPos = 0;
    m_window.EndJobUi();
    m_job = GroupJobRequest();
    m_clearedLocks.clear();
    m_unmarkedRows.clear();

    if (m_bKML) {
        const SourceMode mode = m_window.Source();
        if (mode == SourceMode::File || mode == SourceMode::List) m_window.DisableCardCommands();
        m_bKML = false;
    }
    // After a card job or a repair the table no longer matches the card, so it is reloaded and
    // playback is positioned again.
    if (m_bDelete || m_bUnLock || m_bJobRunning) {
        const bool wasDelete = m_bDelete;
        m_window.ForgetTable();
        m_bDelete = m_bUnLock = m_bKML = m_bJobRunning = false;
        m_engine.LoadCardFileEntry();
        m_engine.CloseFile(m_window.Play());
        const int n = m_window.ReloadSource();
        // When nothing is left after the reload, it returns without refreshing the map or
        // redrawing.
        if (n < 1) {
            m_bBackupActive = false;
            m_nReselect = 0;
            return;
        }
        if (wasDelete) {
            // The reselect index is clamped into the reloaded list. Example: 7 with 5 entries left
            // selects 4.
            const int index = std::max(0, std::min(m_nReselect, n - 1));
            m_engine.SeekList(m_window.Play(), index);
            m_window.SelectEntry(index);
            m_nReselect = 0;
        } else {
            m_engine.SeekList(m_window.Play(), 0);
        }
    }
    m_bBackupActive = false;
    m_window.MapRefresh();
    m_window.Redraw();
    m_window.FollowSelectedRow();
}

// Codes not listed here are ignored entirely. After a named cause m_failureTold is true, so the
// kJobFailed that follows shows nothing; kJobFailed and kDisplayTooLow reset it to false.
void GroupJobLauncher::OnJobError(int code) {
    // A cause the engine names comes just before the job's failure, which then says nothing more.
    unsigned text = 0;
    PromptIcon icon = PromptIcon::Warning;
    bool cause = true;
    switch (code) {
    case kJobDiskFull:
        text = kDiskCapacity;
        icon = PromptIcon::Information;
        break;
    case kJobOutputFailed: text = kSaveError; break;
    case kJobCardDataLost: text = kDiskDataError; break;
    case kJobPartlyDeleted: text = kPartlyDeleted; break;
    case kJobCardBusy: text = kCardInUseText; break;
    case kJobCardReadOnly: text = kCardReadOnlyText; break;
    case kJobFailed:
        text = m_failureTold ? 0 : kUnlockCard;
        cause = false;
        break;
    case kDisplayTooLow:
        text = kInitFailed;
        cause = false;
        break;
    default: return;
    }
    m_failureTold = cause;
    if (text != 0) Ask(m_prompts, text, icon, PromptButtons::Ok);
    if (!m_bBackupActive) return;
    // Nothing changed on the card: the table shows its locks again, and no job stays pending.
    Abandon();
}

// Only tells the user that the repair finished. The reload itself happens in OnJobFinished.
void GroupJobLauncher::OnRepairDone() { Ask(m_prompts, kRepairComplete, PromptIcon::Information, PromptButtons::Ok); }

}  // namespace kd::app
