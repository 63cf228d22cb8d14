#pragma once
// Helpers shared by the PlayCtrl source files (set-up, rings, reader, output).
#include <algorithm>
#include <cstdint>

#include "engine/playback/SyncTimer.h"
#include "platform/system/Clock.h"
#include "storage/threads/MoxThread.h"

namespace kd::playctrl {

inline constexpr int kNoGroup = -1;
inline constexpr int kNormalSpeed = 4;

// How often the reader's waits look again although nothing woke them: each take from a ring,
// a clip switch, a finished prefetch, a speed change and a stop wake them.
inline constexpr uint32_t kReaderRecheckMs = 100;

inline uint64_t NowNs() { return SyncTimer::Now() * 1000000ull; }

// The rings grow with the speed above normal: m = speed index - 3, at least 1.
inline uint32_t RingFactor(int speedIndex) { return speedIndex > 3 ? static_cast<uint32_t>(speedIndex - 3) : 1u; }

}  // namespace kd::playctrl
