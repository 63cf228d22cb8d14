#pragma once
// The video frame queue of a channel.
#include "engine/CBuffer2.h"
#include "engine/CCritSecs.h"

namespace kd {

class CVBuffer2 : public CBuffer2, public CCritSecs {
public:
    static constexpr uint32_t kDefaultLimit = 3600;

    CVBuffer2();
    ~CVBuffer2() override = default;

    bool Alloc(uint32_t size, uint32_t capacity, bool sync) override;
    void Disarm() override;
    bool Arm(_frame_t* out) override;
    bool ArmKeepList(_frame_t* out) override;
    // Queues headers of type 16 or 32 (the list is emptied when it grows past the limit).
    bool Put(_frame_t* header) override;
    bool Get(_frame_t* out) override;
    uint8_t* DataArea() override { return m_area.get(); }

    void SetLimit(uint32_t limit) { m_limit = limit; }
    uint32_t Limit() const { return m_limit; }

private:
    uint32_t m_limit = kDefaultLimit;
};

}  // namespace kd
