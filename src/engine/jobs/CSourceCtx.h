#pragma once
// The group-job thread's base: a CMyThread that knows its controller (as the jobs need it).
#include <cstdint>

#include "engine/jobs/GroupJobOwner.h"
#include "storage/threads/CMyThread.h"

namespace kd {

class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(GroupJobOwner* owner) : m_owner(owner) {}
    // Stops the thread with no time limit (a thread that has ended returns at once).
    ~CSourceCtx() override { CMyThread::Stop(UINT32_MAX); }

    GroupJobOwner* Owner() const { return m_owner; }

protected:
    GroupJobOwner* m_owner;
};

}  // namespace kd
