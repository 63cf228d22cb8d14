#pragma once
// One clip pair of the recording groups: the clips of channel 0 and channel 1 recorded at the
// same time (either may be missing), the pair's size, time span and group id, and each channel's
// clip index in that channel's play list.
#include <cstdint>

#include "engine/groups/KDFileInfo.h"

namespace kd {

struct _channel_info {
    static constexpr uint8_t kChannel0 = 1;  // presence bits
    static constexpr uint8_t kChannel1 = 2;

    KDFileInfo clip[2];
    int64_t size = 0;   // MiB, both clips
    int64_t start = 0;  // seconds
    int64_t end = 0;
    uint8_t presence = 0;
    int32_t groupId = 0;
    int32_t clipIndex[2] = {0, 0};

    bool Has(int channel) const { return (presence >> channel) & 1; }
    // The first present channel (0 before 1), or -1.
    int FirstChannel() const { return Has(0) ? 0 : Has(1) ? 1 : -1; }
};

}  // namespace kd
