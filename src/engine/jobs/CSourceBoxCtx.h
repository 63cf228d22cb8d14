#pragma once
// The controller's group-job worker: it takes one job (a GroupJobRequest: its kind, entries,
// folder and format) at a time and runs it on a thread of its own, one job per start: save by group, delete,
// unlock and repair on the camera card, KML export. The card jobs first check the card through
// the worker's own raw device handle (the camera format, the directory and at least one
// recording); the KML job needs no card.
//
// The save and KML jobs make their files as outputs (platform/output/OutputFile.h): never over an input
// or a card, never over an existing file unless the job was allowed to replace them
// (SetReplaceOutputs), and under their names only once whole. Two entries of one job never
// share an output name (JobOutputStems); PlanOutputs tells a window the names beforehand.
//
// Reports go through the controller's notifications: WM_SHOW_MAP at a save's start,
// WM_JOB_PROGRESS, WM_REPAIR_DONE, WM_JOB_FINISHED, and WM_JOB_ERROR with kJobFailed when a job
// fails, after WM_JOB_ERROR with the cause the window has a message for: kJobDiskFull when a save
// could not write (the disk is full), kJobOutputFailed when a save's or KML document's output was
// refused or could not be made, kJobCardDataLost when a save or a KML export could not read all
// it was to (EngineMessages.h); JobError says why. Nothing a job was asked for and did not do ends
// in a plain success: a save that could not read some of a clip on a card that still answers
// keeps what it read, under names that say the files are not whole ("STEM-0-CH2.incomplete.avi",
// never among the outputs), and names what is missing (which clips, how many frames, which maker
// data); a KML export tells a clip without GPS data (skipped) from one whose recording or GPS
// data could not be read (or that was deleted since it was listed): then that document is not
// made. A delete whose wipe or card sync failed (kJobPartlyDeleted first when other parts of the
// recording were wiped: "partly deleted", naming them), a repair that refused a recording, and
// entries naming groups past the list are said after WM_JOB_FINISHED, with kJobFailed. A stop is
// honoured between units of work by every job and ends it in order with WM_JOB_FINISHED. The
// device, the buffers and the job array are not released while the job thread lives. The jobs
// that change the card (delete, unlock, repair) open it for writing and hold its exclusive lock
// from Start to their end: Start refuses a card that may only be read, and while another job or
// program holds the card (the card open for playback in this process, whose lock is shared, does
// not refuse them: platform::CardLock), StartError saying why; they find every clip by its name
// and directory position. The save and the KML export open the card for reading.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/groups/ChannelInfo.h"
#include "engine/jobs/CSourceCtx.h"
#include "engine/jobs/GroupCardJobs.h"
#include "engine/jobs/GroupJob.h"
#include "engine/jobs/GroupJobOwner.h"
#include "engine/messages/EngineMessages.h"
#include "storage/card/CStoReader.h"

namespace kd {

class CSourceBoxCtx : public CSourceCtx, public CStoReader {
public:
    // The recording groups the jobs work on (the playback manager's list), null without one.
    using GroupSource = std::function<std::vector<_channel_info>*()>;
    // Whether those groups are recordings of the card (else files on disk): asked of the source
    // loaded now, which the controller's locator need not name (it keeps the card it was opened on).
    using CardSourceTest = std::function<bool()>;

    explicit CSourceBoxCtx(GroupJobOwner* owner) : CSourceCtx(owner) {}
    ~CSourceBoxCtx() override;
    CSourceBoxCtx(const CSourceBoxCtx&) = delete;
    CSourceBoxCtx& operator=(const CSourceBoxCtx&) = delete;

    // Takes the job when none is held and no job thread lives; false, changing nothing,
    // otherwise.
    virtual bool SetGroupJob(GroupJobRequest request);
    // Prepares the card (not for KML) and starts the job's thread; false when the card cannot be
    // prepared, the job has no entries or the thread cannot be made.
    bool Start() override;
    // Stops the job's thread (waiting at most ms) and drops the job and the directory.
    void Stop(uint32_t ms) override;
    // Stop with 10 s, then the worker's own device handle is closed (kept while the thread lives).
    virtual void Close();

    bool HasJob() const { return m_kind.load() != JobKind::None; }
    JobKind Kind() const { return m_kind.load(); }

    void SetGroupSource(GroupSource source, CardSourceTest cardSource) {
        m_groups = std::move(source);
        m_cardGroups = std::move(cardSource);
    }
    // Why the last Start refused (empty after a start).
    const std::string& StartError() const { return m_startError; }
    // The last Start refused because another job or program holds the card's lock.
    bool RefusedCardBusy() const { return m_startError == kCardBusyText; }
    // The last Start refused a job that changes the card because the card may only be read.
    bool RefusedCardReadOnly() const { return m_startError == kCardReadOnlyText; }
    // The next job started may replace existing files under its outputs' names (never an input
    // or a card). Every Start takes the setting and clears it: a job replaces nothing unless it
    // was set for that job.
    void SetReplaceOutputs(bool replace) { m_replaceNext.store(replace); }
    // The files a save or KML job of this request would make, in the order it makes them and
    // under the names it gives them (the card's clips are looked at, nothing is written); empty
    // for other kinds.
    std::vector<std::string> PlanOutputs(const GroupJobRequest& request) const;
    // The recording files of the loaded groups when they are files on disk (what no output may
    // write over); empty for a card's groups.
    std::vector<std::string> SourceFiles() const;
    // Why the last job failed (an output refused or not written, the card gone); empty when it
    // did not.
    std::string JobError() const;
    // The whole files the last save or KML job finished, in order.
    std::vector<std::string> Outputs() const;
    // What the last repair job recovered of each file it repaired, in order.
    struct Repaired {
        std::string clip;  // the clip's card path
        RepairOutcome outcome;
    };
    std::vector<Repaired> Repairs() const;
    // Called on the job thread by the delete, unlock and repair jobs once they hold the card and
    // have read what they change, before their first write on the card (kdtool holds a job there
    // to show a second program on the same card refused). Set while no job runs.
    void SetBeforeCardWrite(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

    // The card's volume path (set through the controller).
    std::string m_strVolume;

protected:
    uint32_t ThreadProc() override;

private:
    // The card steps of Start; false with m_startError set: the worker's own read-write handle
    // on the controller's card drive, the card's exclusive lock (a job that changes the card)
    // and the checks of the card's format, directory and recordings.
    bool OpenCard();
    bool LockCard();
    bool CheckCard();
    bool CheckFormat();
    bool FindDirectory();
    bool ReadDirectory();
    bool Dismount();
    void EndJob(bool rearmQueues);
    void HoldBeforeWrite();
    // The unlock and delete jobs' lock bytes: read again, cleared for the entries and only the
    // changed bytes written; *written tells whether the write was tried.
    bool ClearCardLocks(const std::vector<_channel_info>* list, const std::vector<GroupJobEntry>& entries,
                        bool* written);
    void AddRepair(const std::string& clip, const RepairOutcome& outcome);
    void Post(uint32_t message, int64_t value = 0);
    bool Running() const { return m_running.load(); }
    void AddOutput(const std::string& path);
    void SetJobError(const std::string& why);

    bool FATSaveByGroup2(const GroupJobRequest& job);
    bool FATUnlockByGroup(const GroupJobRequest& job);
    bool FATDelByGroup(const GroupJobRequest& job);
    bool FATRepairByGroup(const GroupJobRequest& job);
    bool KMLByGroup(const GroupJobRequest& job);

    std::atomic<JobKind> m_kind{JobKind::None};  // the held job's kind; None when idle
    GroupJobRequest m_request;                   // the held job (written only while no job thread lives)
    GroupSource m_groups;
    CardSourceTest m_cardGroups;
    std::vector<uint8_t> m_dirBuf;  // the card directory as Start read it
    int64_t m_llDirOffset = 0;
    int m_drive = -1;  // physical drive of the open device
    std::string m_startError;
    std::atomic<bool> m_replaceNext{false};
    std::atomic<bool> m_replace{false};  // the running job's, taken by Start
    mutable std::mutex m_outputsMutex;   // outputs and job error
    std::vector<std::string> m_outputs;
    std::vector<Repaired> m_repairs;
    std::function<void()> m_beforeWrite;
    std::string m_jobError;
    bool m_entriesPast = false;  // the running job's entries name groups past the list
};

}  // namespace kd
