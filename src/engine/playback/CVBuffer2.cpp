/*
 * Video queue put and take. Put queues frame headers under the lock and, for a synchronised queue,
 * may then pause the producer. Get hands out the oldest header and publishes how many remain for
 * the audio side to read.
 */
#include "engine/playback/CVBuffer2.h"

#include "platform/files/DebugLog.h"

namespace kd {

bool CVBuffer2::Put(_frame_t* header) {
    size_t count;
    {
        CCritSecsLock lock(*this);
        if (!IsArmed() || !header) return false;
        if (header->type == 16 || header->type == 32) {
            m_list.push_back(*header);
            if (m_list.size() > m_limit) m_list.clear();
        }
        count = m_list.size();
    }
    int32_t audio = s_audioCount.load();
    // The wait happens outside the lock, so a take can still proceed. With 16 audio headers the
    // limit is 30 × 18 = 540, so the 541st queued video header pauses the producer for up to a
    // second.
    if (m_sync && audio > 15 && count > 30u * static_cast<uint32_t>(audio + 2)) {
        platform::DebugOutput("VideoBuffer:WaitForSingleObject(m_evn_sync, INFINITE)\n");
        WaitForConsumer();
    }
    return true;
}

bool CVBuffer2::Get(_frame_t* out) {
    if (!out) return false;
    {
        CCritSecsLock lock(*this);
        if (!m_list.empty()) {
            *out = m_list.front();
            m_list.pop_front();
        } else {
            m_mark[0] = m_mark[1];
            out->data = nullptr;
            out->type = 0;
        }
        s_videoCount.store(static_cast<int32_t>(m_list.size()));
    }
    // When the audio queue holds fewer than 5 headers, every take wakes a paused producer, whether
    // or not a header was handed out.
    if (m_sync && s_audioCount.load() < 5) SignalIfSync();
    return out->data != nullptr;
}

}  // namespace kd
