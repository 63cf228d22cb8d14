/*
 * Wraps each base operation in the queue's critical section, letting Arm either keep or empty the
 * header list.
 */
#include "engine/playback/LockedFrameQueue.h"

namespace kd {

// The count is process-wide, so constructing any queue, video or audio, resets it for all of them.
LockedFrameQueue::LockedFrameQueue() { s_audioCount.store(0); }

bool LockedFrameQueue::Alloc(uint32_t size, uint32_t capacity, bool sync) {
    CCritSecsLock lock(*this);
    return CBuffer2::Alloc(size, capacity, sync);
}

void LockedFrameQueue::Disarm() {
    {
        CCritSecsLock lock(*this);
        m_mark[0] = m_mark[1] = -1;
        m_list.clear();
    }
    SignalIfSync();
}

bool LockedFrameQueue::Arm(_frame_t* out) {
    CCritSecsLock lock(*this);
    return ArmLocked(out, false);
}

bool LockedFrameQueue::ArmKeepList(_frame_t* out) {
    CCritSecsLock lock(*this);
    return ArmLocked(out, true);
}

}  // namespace kd
