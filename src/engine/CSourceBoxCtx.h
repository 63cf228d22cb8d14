#pragma once
// The controller's group-job worker: it takes one job (an array of STRUCT_GROUPJOB entries and
// a kind) at a time and runs it on a thread of its own. The job bodies are not built yet: this
// worker holds a job handed to it and refuses to start it, saying so in the debug log.
#include <atomic>
#include <string>

#include "engine/GroupJob.h"

namespace kd {

class KDCtrl;

class CSourceBoxCtx {
public:
    explicit CSourceBoxCtx(KDCtrl* owner) : m_owner(owner) {}
    virtual ~CSourceBoxCtx() { Close(); }
    CSourceBoxCtx(const CSourceBoxCtx&) = delete;
    CSourceBoxCtx& operator=(const CSourceBoxCtx&) = delete;

    // Takes the job (the array stays the caller's until the job has ended) when none is held;
    // false, changing nothing, while one is.
    virtual bool SetGroupJob(const STRUCT_GROUPJOB* jobs, int count, int kind);
    // Starts the held job's thread; false when it cannot run.
    virtual bool Start();
    // Stops the job's thread (waiting at most ms) and drops the job.
    virtual void Stop(uint32_t ms);
    // Stop with 10 s, then the worker's own device handle is closed.
    virtual void Close();

    bool HasJob() const { return m_nJobKind.load() != 0; }
    int JobKind() const { return m_nJobKind.load(); }
    int JobCount() const { return m_nJobCount.load(); }
    const STRUCT_GROUPJOB* Jobs() const { return m_pJobs.load(); }

    // The card's volume path (set through the controller).
    std::string m_strVolume;

protected:
    KDCtrl* m_owner;
    std::atomic<int> m_nJobKind{0};
    std::atomic<const STRUCT_GROUPJOB*> m_pJobs{nullptr};
    std::atomic<int> m_nJobCount{0};
};

}  // namespace kd
