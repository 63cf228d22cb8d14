#pragma once
// Frame queue base: one data area, a list of queued frame headers, two arming markers (-1 = not
// armed) and a synchronisation event that lets a producer wait for a consumer. The channel's
// player uses the data area as the working area it copies frames into; LockedFrameQueue puts the
// base operations under a critical section, and the video and audio queues on it add put and
// take.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/system/Event.h"
#include "platform/system/ZeroedBytes.h"

namespace kd {

// One queued frame header, copied by value.
struct _frame_t {
    uint8_t* data = nullptr;  // first field: position in the data area
    uint32_t size = 0;
    int32_t type = 0;  // video: 16 or 32 are queued
    int32_t flags = 0;
    int32_t request = 0;  // audio take: how often one header may be handed out
    int64_t time = 0;
    int32_t index = 0;
    int32_t reserved = 0;
};

class CBuffer2 {
public:
    CBuffer2() = default;
    virtual ~CBuffer2() = default;
    CBuffer2(const CBuffer2&) = delete;
    CBuffer2& operator=(const CBuffer2&) = delete;

    // A new zeroed data area of size bytes; the event made (or reset); disarmed; list emptied.
    virtual bool Alloc(uint32_t size, uint32_t capacity, bool sync);
    virtual void Disarm();
    virtual bool IsSync() const { return m_sync; }
    virtual uint32_t Count() const { return static_cast<uint32_t>(m_list.size()); }
    virtual uint32_t Capacity() const { return m_capacity; }
    // Arms the queue and hands out the data area in out (its other fields cleared).
    virtual bool Arm(_frame_t* out) = 0;
    virtual bool ArmKeepList(_frame_t* out) = 0;
    virtual bool Put(_frame_t* header) = 0;
    virtual bool Get(_frame_t* out) = 0;
    virtual uint8_t* DataArea() = 0;

    bool IsArmed() const { return m_mark[0] != -1 && m_mark[1] != -1; }

protected:
    bool ArmLocked(_frame_t* out, bool keepList);
    void SignalIfSync();
    // Waits for a consumer, at most kSyncWaitMs (a consumer that has gone away never signals).
    void WaitForConsumer();

    static constexpr uint32_t kSyncWaitMs = 1000;

    // Shared by all frame queues of both channels: the counts last seen by a video and an audio
    // take.
    static std::atomic<int32_t> s_videoCount;
    static std::atomic<int32_t> s_audioCount;

    std::deque<_frame_t> m_list;
    std::unique_ptr<platform::Event> m_sync_event;  // m_evn_sync
    bool m_sync = false;
    platform::ZeroedBytes m_area;  // fresh pages untouched until they are used
    int32_t m_mark[2] = {-1, -1};
    uint32_t m_capacity = 0;
};

}  // namespace kd
