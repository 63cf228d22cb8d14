/*
 * Provides the process's millisecond tick through a replaceable TickSource, which is the monotonic
 * clock by default; TickMs reads the time and WaitForTick waits for a deadline.
 */
#include "platform/system/TickSource.h"

#include <algorithm>
#include <atomic>

#include "platform/system/Clock.h"
#include "platform/system/Event.h"

namespace kd::platform {
namespace {

class MonotonicTicks : public TickSource {
public:
    uint64_t NowMs() override { return MonotonicMs(); }
    bool WaitUntil(uint64_t deadlineMs, uint32_t stepMs, const std::function<bool()>& stop, Event* wake) override {
        for (;;) {
            if (stop && stop()) return false;
            const uint64_t now = MonotonicMs();
            if (now >= deadlineMs) return true;
            // Sleeps for the step, at least 1 ms, but never past the deadline: with deadline 1000,
            // now 990 and step 50, it waits 10 ms.
            const auto ms = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint32_t>(stepMs, 1), deadlineMs - now));
            // A Set on wake ends the wait early, so the loop checks stop again before the step is
            // up.
            if (wake) wake->WaitFor(ms);
            else SleepMs(ms);
        }
    }
};

MonotonicTicks g_monotonic;
std::atomic<TickSource*> g_source{nullptr};

TickSource& Current() {
    TickSource* source = g_source.load();
    return source ? *source : g_monotonic;
}

}  // namespace

// A null source switches back to the monotonic clock; the source is only used through its pointer
// and is never deleted here.
void SetTickSource(TickSource* source) { g_source.store(source); }

uint64_t TickMs() { return Current().NowMs(); }

bool WaitForTick(uint64_t deadlineMs, uint32_t stepMs, const std::function<bool()>& stop, Event* wake) {
    return Current().WaitUntil(deadlineMs, stepMs, stop, wake);
}

}  // namespace kd::platform
