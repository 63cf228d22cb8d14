/*
 * Base queue operations that take no lock. Alloc replaces the data area and resets the list,
 * markers and event. ArmLocked arms the queue and hands out the area. The signal and timed-wait
 * pair lets a synchronised producer pause until a consumer takes a frame.
 */
#include "engine/playback/CBuffer2.h"

namespace kd {

std::atomic<int32_t> CBuffer2::s_videoCount{0};
std::atomic<int32_t> CBuffer2::s_audioCount{0};

bool CBuffer2::Alloc(uint32_t size, uint32_t capacity, bool sync) {
    m_area.reset();
    m_area = platform::AllocateZeroed(size);
    if (m_sync_event) {
        m_sync_event->Reset();
    } else {
        m_sync_event = std::make_unique<platform::Event>(false, false);
    }
    m_mark[0] = m_mark[1] = -1;
    m_sync = sync;
    m_capacity = capacity;
    m_list.clear();
    // Fails when the new area could not be allocated, but the markers, list and event are reset
    // either way.
    return m_area != nullptr && m_sync_event != nullptr;
}

void CBuffer2::Disarm() { SignalIfSync(); }

bool CBuffer2::ArmLocked(_frame_t* out, bool keepList) {
    m_mark[0] = m_mark[1] = 0;
    if (!keepList) m_list.clear();
    if (out) {
        int32_t request = out->request;
        *out = _frame_t{};
        out->data = m_area.get();
        out->request = request;  // the fifth field is left as it was
    }
    return m_area != nullptr;
}

void CBuffer2::SignalIfSync() {
    if (m_sync && m_sync_event) m_sync_event->Set();
}

void CBuffer2::WaitForConsumer() {
    if (m_sync_event) m_sync_event->WaitFor(kSyncWaitMs);
}

}  // namespace kd
