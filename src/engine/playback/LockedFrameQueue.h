#pragma once
// What the video and audio frame queues share: the base operations under the queue's critical
// section. The two queues add their own put and take.
#include "engine/playback/CBuffer2.h"
#include "storage/threads/CCritSecs.h"

namespace kd {

class LockedFrameQueue : public CBuffer2, public CCritSecs {
public:
    // Clears the process-wide audio count.
    LockedFrameQueue();
    ~LockedFrameQueue() override = default;

    bool Alloc(uint32_t size, uint32_t capacity, bool sync) override;
    // Disarms and empties the list, then signals a waiting producer.
    void Disarm() override;
    bool Arm(_frame_t* out) override;
    bool ArmKeepList(_frame_t* out) override;
    uint8_t* DataArea() override { return m_area.get(); }
};

}  // namespace kd
