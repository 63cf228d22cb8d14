#pragma once
// Monotonic clock and sleeps: the platform's millisecond tick count and Sleep.
#include <cstdint>

namespace kd::platform {

// Milliseconds of a monotonic clock (never wraps; 64-bit).
uint64_t MonotonicMs();
// Nanoseconds of the same clock.
uint64_t MonotonicNs();
void SleepMs(uint32_t ms);

}  // namespace kd::platform
