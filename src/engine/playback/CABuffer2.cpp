/*
 * Implements Put and Get on CABuffer2's audio header list, and Get can hand the front header out
 * several times. Both take the buffer's lock for the list; Get also takes the TakeRepeat mutex
 * inside it. In sync mode Put waits for the consumer at 15 or more headers and Get signals at 10
 * or fewer, both after the list lock is released.
 */
#include "engine/playback/CABuffer2.h"

#include <cstdint>
#include <mutex>

#include "platform/files/DebugLog.h"

namespace kd {
namespace {

// The audio take's repeat state, shared by the audio queues of both channels.
struct TakeRepeat {
    // One instance serves every CABuffer2, so Gets from both channels count down this single
    // counter.
    std::mutex mutex;
    int32_t counter = 0;
    int32_t request = 0;
    bool pop = false;
};

TakeRepeat& Repeat() {
    static TakeRepeat repeat;
    return repeat;
}

}  // namespace

bool CABuffer2::Put(_frame_t* header) {
    size_t count;
    {
        CCritSecsLock lock(*this);
        if (!IsArmed() || !header) return false;
        // When the list is full it is emptied and this header is dropped, and Put still returns
        // true.
        if (m_list.size() < kMaxHeaders) {
            m_list.push_back(*header);
            header->size = 0;
        } else {
            platform::DebugOutput("clear audio buffer: %d\n", static_cast<int>(m_list.size()));
            m_list.clear();
        }
        count = m_list.size();
    }
    if (m_sync && count >= 15) {
        platform::DebugOutput("CABuffer2:WaitForSingleObject(m_evn_sync, INFINITE)\n");
        WaitForConsumer();
    }
    return true;
}

bool CABuffer2::Get(_frame_t* out) {
    if (!out) return false;
    size_t count;
    {
        CCritSecsLock lock(*this);
        if (!m_list.empty()) {
            bool pop;
            {
                TakeRepeat& r = Repeat();
                std::lock_guard<std::mutex> hold(r.mutex);
                if (r.counter == 0) {
                    if (out->request >= 6) {
                        r.request = out->request;
                        // A request of 6 sets the counter to 2: the next Get decrements it without
                        // popping and the one after pops, so each header goes out twice. A request
                        // of 9 gives five times. Below 6 every Get pops.
                        r.counter = out->request - 4;
                    } else {
                        r.counter = 0;
                    }
                }
                if (r.counter < 2) {
                    r.counter = 0;
                    r.pop = true;
                } else {
                    r.counter--;
                    r.pop = false;
                }
                pop = r.pop;
            }
            *out = m_list.front();
            if (pop) m_list.pop_front();
            m_mark[0] = 1;  // a header was handed out
        } else {
            m_mark[0] = m_mark[1];
            out->data = nullptr;
            out->size = 0;
            out->type = 0;
        }
        count = m_list.size();
        s_audioCount.store(static_cast<int32_t>(count));
    }
    if (m_sync && count <= 10) {
        platform::DebugOutput("CABuffer2::SetEvent = %d\n", static_cast<int>(count));
        SignalIfSync();
    }
    return out->data != nullptr;
}

}  // namespace kd
