#pragma once
// Helpers shared by the PlayCtrl source files (set-up, rings, reader, output).
#include <algorithm>
#include <cstdint>

#include "engine/SyncTimer.h"
#include "platform/Clock.h"
#include "storage/MoxThread.h"

namespace kd::playctrl {

inline constexpr int kNoGroup = -1;
inline constexpr int kNormalSpeed = 4;

// Sleeps ms milliseconds in steps of at most 10 ms; false when the thread was asked to stop.
template <typename T>
bool SleepUnless(const MoxThread<T>& thread, uint32_t ms) {
    while (ms > 0) {
        if (thread.IsStopRequested()) return false;
        uint32_t step = std::min<uint32_t>(ms, 10);
        platform::SleepMs(step);
        ms -= step;
    }
    return !thread.IsStopRequested();
}

inline uint64_t NowNs() { return SyncTimer::Now() * 1000000ull; }

// The rings grow with the speed above normal: m = speed index - 3, at least 1.
inline uint32_t RingFactor(int speedIndex) {
    return speedIndex > 3 ? static_cast<uint32_t>(speedIndex - 3) : 1u;
}

}  // namespace kd::playctrl
