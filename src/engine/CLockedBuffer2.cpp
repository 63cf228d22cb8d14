/*
 * Each public call of the frame queue runs under the queue's own critical section and then defers
 * to the shared CBuffer2 logic.
 */
#include "engine/CLockedBuffer2.h"

namespace kd {

// Every construction resets the static audio counter, which all buffers share.
CLockedBuffer2::CLockedBuffer2() { s_audioCount.store(0); }

bool CLockedBuffer2::Alloc(uint32_t size, uint32_t capacity, bool sync) {
    CCritSecsLock lock(*this);
    return CBuffer2::Alloc(size, capacity, sync);
}

void CLockedBuffer2::Disarm() {
    {
        CCritSecsLock lock(*this);
        m_mark[0] = m_mark[1] = -1;
        m_list.clear();
    }
    SignalIfSync();
}

bool CLockedBuffer2::Arm(_frame_t* out) {
    CCritSecsLock lock(*this);
    return ArmLocked(out, false);
}

bool CLockedBuffer2::ArmKeepList(_frame_t* out) {
    CCritSecsLock lock(*this);
    return ArmLocked(out, true);
}

}  // namespace kd
