#pragma once
// The audio frame queue of a channel.
#include "engine/CBuffer2.h"
#include "engine/CCritSecs.h"

namespace kd {

class CABuffer2 : public CBuffer2, public CCritSecs {
public:
    static constexpr uint32_t kMaxHeaders = 120;

    CABuffer2();
    ~CABuffer2() override = default;

    bool Alloc(uint32_t size, uint32_t capacity, bool sync) override;
    void Disarm() override;
    bool Arm(_frame_t* out) override;
    bool ArmKeepList(_frame_t* out) override;
    // Queues the header and clears the caller's size; at kMaxHeaders the list is emptied and the
    // header dropped.
    bool Put(_frame_t* header) override;
    // The first header; a request of 6 or more in out hands it out request - 4 times before it
    // is removed.
    bool Get(_frame_t* out) override;
    uint8_t* DataArea() override { return m_area.get(); }
};

}  // namespace kd
