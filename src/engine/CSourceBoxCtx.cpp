/*
 * Holds at most one group job, marked by a non-zero kind, and always refuses to start it.
 */
#include "engine/CSourceBoxCtx.h"

#include "platform/DebugLog.h"

namespace kd {

using platform::DebugOutput;

bool CSourceBoxCtx::SetGroupJob(const STRUCT_GROUPJOB* jobs, int count, int kind) {
    // A kind of 0 stores the jobs but leaves the slot free.
    if (m_nJobKind.load() != 0) return false;
    m_pJobs.store(jobs);
    m_nJobCount.store(count);
    m_nJobKind.store(kind);
    return true;
}

bool CSourceBoxCtx::Start() {
    DebugOutput("CSourceBoxCtx::Start - group job %d refused: group jobs are not available\n", m_nJobKind.load());
    return false;
}

void CSourceBoxCtx::Stop(uint32_t) {
    // The job pointer stays set, and the wait time is not used.
    m_nJobKind.store(0);
    m_nJobCount.store(0);
}

void CSourceBoxCtx::Close() { Stop(10000); }

}  // namespace kd
