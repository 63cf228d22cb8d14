#pragma once
// The replaceable millisecond tick source of the playback clock, the card-presence poll and the
// silent sound pacer. It is the monotonic clock unless a test installs a manual one
// (tests/fixtures/ManualClock.h); then what those three wait for moves only when the test moves
// the time, and their tests never sleep on the wall clock.
#include <cstdint>
#include <functional>

namespace kd::platform {

class Event;

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual uint64_t NowMs() = 0;
    // Returns true once NowMs() has reached deadlineMs, false as soon as stop() holds; stop is
    // tested at least every stepMs of real time, and at once when wake (if any) is set.
    virtual bool WaitUntil(uint64_t deadlineMs, uint32_t stepMs, const std::function<bool()>& stop, Event* wake) = 0;
};

// Installs a source for the whole process (null: the monotonic clock again). The source must
// outlive every wait on it: a test stops the threads that wait before it removes its source.
void SetTickSource(TickSource* source);
// Now and the wait of the installed source.
uint64_t TickMs();
bool WaitForTick(uint64_t deadlineMs, uint32_t stepMs, const std::function<bool()>& stop, Event* wake = nullptr);

}  // namespace kd::platform
