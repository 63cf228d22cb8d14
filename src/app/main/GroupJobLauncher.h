#pragma once
// The main window's group jobs (save, delete, unlock, repair, KML) without a widget: which rows
// of the group list a job takes, the confirmations, the job entries, the engine calls that start
// it, the progress arithmetic, the window's state while it runs, and what the end and error
// notifications restore (the card's list reloaded, the same recording selected after a delete).
// The window side is JobWindow; the engine is reached through KdEngine. Everything runs on the
// user-interface thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "app/main/RecordingTable.h"

namespace kd::app {

class PromptService;

// What the job launchers and the backup dialog read of one entry of the recordings table (one
// clip pair of the engine's groups).
struct JobRecording {
    int32_t row = 0;                     // its row in the group list
    int64_t tStart = 0, tEnd = 0;        // the clip's start and end, local seconds
    int64_t tRowStart = 0, tRowEnd = 0;  // the same on the group's continuous timeline
    uint8_t lock = 0;                    // lock flags
    uint8_t dirIndex = 0;                // card directory index
    uint8_t damaged = 0;                 // 1: the clip is damaged
    uint16_t sizeMiB = 0;
    bool dateValid = true;  // false: the card date is no calendar date
    bool Locked() const { return (lock & 0x0A) != 0; }
};

// The check boxes of the main window's group list, as far as the jobs look at them.
class GroupListRows {
public:
    virtual ~GroupListRows() = default;
    virtual int RowCount() const = 0;
    virtual bool RowChecked(int row) const = 0;
    virtual void SetRowChecked(int row, bool checked) = 0;
};

namespace job {
// The output name of a job entry in the job's folder: prefix and the time "%Y-%m-%d-%H-%M-%S"
// (local time); empty for a time that is no date. A request whose stems do not fit the engine's
// field is never started (GroupJobRequest::StemsFit): a stem is never cut.
std::string JobName(char prefix, int64_t seconds);
// A row of the group list that shows the damaged mark, as its first recording in the table
// gives it (a locked one shows the lock mark instead).
bool IsDamagedRow(const std::vector<JobRecording>& table, int row);
// Unchecks the checked rows that do not fit the job: damaged rows, or for a repair the rows
// that are not damaged. With firstOnly the look ends at the first checked row that fits.
// Returns whether a checked row fits.
bool FilterCheckedRows(GroupListRows& rows, const std::vector<JobRecording>& table, bool repairing, bool firstOnly);
void UncheckAll(GroupListRows& rows);
// Whether any of these names is taken (a file, a folder, or a link, a dangling one too): what an
// output of that name would replace.
bool AnyNameTaken(const std::vector<std::string>& names);
// The seconds a job spends on one entry: its timeline length, at least one second.
int64_t EntrySeconds(const JobRecording& r);
}  // namespace job

// The main window as the launchers drive it.
class JobWindow : public GroupListRows {
public:
    virtual CtrlHandle Ctrl() = 0;
    virtual PlayHandle Play() = 0;
    virtual SourceMode Source() const = 0;  // None without a source
    // The recordings table up to its last index, and changes to it.
    virtual const std::vector<JobRecording>& Recordings() const = 0;
    virtual void SetRecordingLock(int index, uint8_t lock) = 0;
    // A row's lock mark taken off while a delete or an unlock runs (its number alone, the plain
    // picture), or shown again as the table gives it.
    virtual void ShowRowLockMark(int row, bool shown) = 0;
    // The current group's row (the one the list selected last); -1 for none.
    virtual int CurrentGroupRow() const = 0;
    // The grid: its focus line (1 is the first entry), whether its header was the last
    // selection, and the grid's own marking of a line.
    virtual int GridFocusLine() const = 0;
    virtual bool GridHeaderSelected() const = 0;
    virtual void CheckGridFileIndx(int line) = 0;

    // Pauses playback when it plays; returns whether it played.
    virtual bool PausePlayback() = 0;
    virtual void ResumePlayback() = 0;
    // The backup folder through the ToolBox's picker (ending with '/'); false when there is
    // none.
    virtual bool PickBackupFolder(std::string* folder) = 0;
    // The backup folder kept in the settings file, asked for again when it is missing (the
    // messages say why); false when there is none.
    virtual bool GetFolderPath() = 0;
    // Runs the backup dialog modally as the picker of the pending job.
    virtual void RunBackupDialog() = 0;

    virtual void EnableWindow(bool enabled) = 0;
    // Only Stop usable (a job runs) / the source's normal state with the progress bar hidden.
    virtual void BeginJobUi() = 0;
    virtual void EndJobUi() = 0;
    virtual void ShowProgress(bool shown) = 0;
    virtual void SetProgressPos(int percent) = 0;
    // After a KML job on files: Save, Delete, Unlock and Repair off.
    virtual void DisableCardCommands() = 0;
    virtual void Redraw() = 0;

    // The map window, when it exists: pause and ready states, hidden and shown again.
    virtual void MapPause() = 0;
    virtual void MapReady() = 0;
    virtual void MapRefresh() = 0;

    // After a job that changed the card: forget the table and the group list; then the source
    // loaded again with the list and the grid rebuilt: the number of groups, below 1 when the
    // source is gone (the window has then handled it as a removed card).
    virtual void ForgetTable() = 0;
    virtual int ReloadSource() = 0;
    // Selects table entry index in the list and the grid after a reload.
    virtual void SelectEntry(int index) = 0;
    // The channel buttons follow the selected row.
    virtual void FollowSelectedRow() = 0;
};

// What became of the entries the backup dialog handed over.
enum class JobStart {
    Started,   // the engine took the job
    Declined,  // the user answered Cancel to the delete or the replace question (or the source went
               // meanwhile): nothing started, the window and the purpose as they were
    Refused,   // the engine did not take the job (the window is as before, the purpose still pending)
};

class GroupJobLauncher {
public:
    GroupJobLauncher(KdEngine& engine, PromptService& prompts, JobWindow& window)
        : m_engine(engine), m_prompts(prompts), m_window(window) {}

    // Commands.
    void OnSave();
    void OnKML();
    void OnUnLock();
    void OnDelete();
    // The backup dialog hands over the job it built for its purpose (the pending flag; a save
    // without one). A delete starts only once the user confirms it (351, as the main window's
    // Delete asks), a save or KML job whose files exist only once the user allows them to be
    // replaced.
    JobStart StartBackupJob(GroupJobRequest job, double seconds);
    // Stop while a job runs: the controller stops it (its end notification follows).
    void OnStop();

    // Engine notifications. A job error shows what the code means: -9 failed, -10 display too
    // small, and the causes the engine names before its -9: -11 the disk is full, -13 an output
    // refused or not made, -14 a save could not read all of the card, -20 another program holds
    // the card. The -9 after a cause shows nothing more.
    void OnJobProgress();
    void OnJobFinished();
    void OnJobError(int code);
    void OnRepairDone();

    // Clears the lock flags of table entries for an unlock, keeping them to restore when the job
    // fails.
    void ClearLocks(const std::vector<int>& indices);

    // The purpose the backup dialog is opened for (the pending flag; None: a backup).
    JobKind Pending() const;

    // State.
    bool m_bRepair = false;  // set by the ToolBox around its save command
    bool m_bDelete = false, m_bUnLock = false, m_bKML = false;
    bool m_bJobRunning = false;  // a repair runs
    bool m_bBackupActive = false;
    int m_nJobCount = 0;
    double m_dProgressStep = 0, m_dProgressPos = 0;
    std::string m_strJobPath;
    int m_nReselect = 0;
    std::string m_strFolderPath;
    std::vector<GpsLogEntry> m_vecGpsLog;
    GroupJobRequest m_job;  // the job started last, until it ends

private:
    struct ClearedLock {
        int index;
        uint8_t lock;
    };

    // The common preparation of Save and KML: false when the command ends there.
    bool Prepare(bool* found, bool kml);
    // Asks question; OK builds and starts the card job of kind over the checked rows.
    void ConfirmAndStart(JobKind kind, unsigned question, bool* pending);
    // Builds the job entries of the checked rows and starts the card job of kind.
    void BuildAndStart(JobKind kind);
    // Starts m_job; with replace it may replace the files it makes.
    bool StartEngineJob(bool replace);
    // A save or KML job whose files exist asks before it replaces them; OK allows this job to
    // (*replace). False when the user would not.
    bool MayReplaceOutputs(const GroupJobRequest& job, bool* replace);
    void PauseIfPlaying();
    // The window back to the source's state after a job (or a job that did not start).
    void Restore();
    void RestoreLocks();
    // A job that did not start or failed: locks back, no job pending, the window restored.
    void Abandon();

    KdEngine& m_engine;
    PromptService& m_prompts;
    JobWindow& m_window;
    bool m_wasPlaying = false;
    bool m_failureTold = false;  // why the job failed was told: its -9 says nothing more
    std::vector<ClearedLock> m_clearedLocks;
    std::vector<int> m_unmarkedRows;  // rows whose lock mark is off while the job runs
};

}  // namespace kd::app
