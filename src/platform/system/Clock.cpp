/*
 * Reads the steady clock as nanoseconds, or as milliseconds by integer division of the same
 * reading, and sleeps the calling thread.
 */
#include "platform/system/Clock.h"

#include <chrono>
#include <thread>

namespace kd::platform {

uint64_t MonotonicNs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t MonotonicMs() { return MonotonicNs() / 1000000u; }

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace kd::platform
