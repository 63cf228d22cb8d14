#pragma once
// The audio frame queue of a channel.
#include "engine/playback/LockedFrameQueue.h"

namespace kd {

class CABuffer2 : public LockedFrameQueue {
public:
    static constexpr uint32_t kMaxHeaders = 120;
    // The data area the controller allocates for a channel: its sound packets are copied there.
    static constexpr uint32_t kDataBytes = 441000;

    // Queues the header and clears the caller's size; at kMaxHeaders the list is emptied and the
    // header dropped.
    bool Put(_frame_t* header) override;
    // The first header; a request of 6 or more in out hands it out request - 4 times before it
    // is removed.
    bool Get(_frame_t* out) override;
};

}  // namespace kd
