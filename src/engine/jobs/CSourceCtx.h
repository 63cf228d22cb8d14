#pragma once
// The group-job thread's base: a CMyThread that knows its controller.
#include <cstdint>

#include "storage/threads/CMyThread.h"

namespace kd {

class KDCtrl;

class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(KDCtrl* owner) : m_owner(owner) {}
    // Stops the thread with no time limit (a thread that has ended returns at once).
    ~CSourceCtx() override { CMyThread::Stop(UINT32_MAX); }

    KDCtrl* Owner() const { return m_owner; }

protected:
    KDCtrl* m_owner;
};

}  // namespace kd
