#pragma once
// The video frame queue of a channel.
#include "engine/playback/LockedFrameQueue.h"

namespace kd {

class CVBuffer2 : public LockedFrameQueue {
public:
    static constexpr uint32_t kDefaultLimit = 3600;
    // The data area the controller allocates for a channel: its frames are copied there.
    static constexpr uint32_t kDataBytes = 3145728;

    // Queues headers of type 16 or 32 (the list is emptied when it grows past the limit).
    bool Put(_frame_t* header) override;
    bool Get(_frame_t* out) override;

    void SetLimit(uint32_t limit) { m_limit = limit; }
    uint32_t Limit() const { return m_limit; }

private:
    uint32_t m_limit = kDefaultLimit;
};

}  // namespace kd
