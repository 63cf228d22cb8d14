#pragma once
// The G-sensor records a media channel hands to the windows: one sample of a clip, scaled by
// its axis gain and limited to -1024..1024, and the header that announces the samples.
#include <cstdint>

namespace kd {

#pragma pack(push, 1)
struct GSENSOR_VALENTRY {
    uint16_t time;  // frame index in the clip
    int16_t x;
    int16_t y;
    int16_t z;
};

struct GSensorHeader {
    uint32_t byteSize;  // bytes of the sample array (0: no samples)
    uint8_t gain[3];    // X, Y, Z, from the recording's G-sensor head
};
#pragma pack(pop)
static_assert(sizeof(GSENSOR_VALENTRY) == 8);
static_assert(sizeof(GSensorHeader) == 7);

constexpr int16_t kGSensorLimit = 1024;

}  // namespace kd
