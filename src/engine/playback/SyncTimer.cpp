/*
 * Keeps the process-wide clock in one lazily built Clock, whose time fields are read and written
 * only under its mutex. Its time is current plus the ticks since tick, scaled by the rate. Pause,
 * and a rate change while running, fold the elapsed part into offset and restart tick, so reads
 * stay continuous. Every change bumps changes and sets each watcher's event. The start barrier's
 * count is an atomic, with a separate mutex and condition variable for waiting on it.
 */
#include "engine/playback/SyncTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/system/Event.h"
#include "platform/system/TickSource.h"

namespace kd {
namespace {

constexpr double kRates[SyncTimer::kRateCount] = {0.2, 0.25, 0.33, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0};

struct Clock {
    std::mutex mutex;  // every read and change of the time fields
    int64_t tick = 0;
    int64_t offset = 0;
    int64_t base = 0;
    int64_t current = 0;
    ClockState state = ClockState::Stopped;
    int rate = SyncTimer::kNormalRate;
    uint64_t changes = 0;
    std::vector<platform::Event*> watchers;  // set at every change
    std::atomic<int> waitCount{0};
    std::mutex countMutex;  // the count's waiters
    std::condition_variable countChanged;
    platform::Event startEvent{true, false};
};

Clock& S() {
    static Clock clock;
    return clock;
}

// f(clock) under the clock's lock.
template <class F>
auto Locked(F f) {
    Clock& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return f(s);
}

int64_t NowLocked() { return static_cast<int64_t>(SyncTimer::Now()); }

// A change of the time or the rate: the watchers look at the clock again.
void ChangedLocked(Clock& s) {
    ++s.changes;
    for (platform::Event* e : s.watchers) e->Set();
}

void CountChanged() {
    Clock& s = S();
    { std::lock_guard<std::mutex> lock(s.countMutex); }
    s.countChanged.notify_all();
}

// Adds the time played since the last restart at the rate in force, and restarts from now.
void FoldLocked(Clock& s) {
    int64_t now = NowLocked();
    // Example: 1000 ticks at index 3 (0.5) add 500; each fold truncates toward zero.
    s.offset += static_cast<int64_t>(static_cast<double>(now - s.tick) * kRates[s.rate]);
    s.current = s.base + s.offset;
    s.tick = now;
}

}  // namespace

double SyncTimer::RateOf(int index) { return index >= 0 && index < kRateCount ? kRates[index] : 1.0; }

uint64_t SyncTimer::Now() { return platform::TickMs(); }

void SyncTimer::Start(int64_t pos) {
    Locked([&](Clock& s) {
        s.state = ClockState::Stopped;
        s.base = pos;
        s.offset = 0;
        s.current = pos;
        s.tick = NowLocked();
        s.rate = kNormalRate;
        ChangedLocked(s);
    });
}

int SyncTimer::Run() {
    Locked([](Clock& s) {
        // A clock already running keeps its time: a channel that passes the start event after
        // the other has shown frames on it must not take that time back.
        if (s.state == ClockState::Running) return;
        // Moving tick to now drops the time the clock stood.
        s.tick = NowLocked();
        s.state = ClockState::Running;
        ChangedLocked(s);
    });
    return 0;
}

int SyncTimer::Stop() {
    Locked([](Clock& s) {
        s.state = ClockState::Stopped;
        ChangedLocked(s);
    });
    return 0;
}

int SyncTimer::Pause() {
    Locked([](Clock& s) {
        s.state = ClockState::Paused;
        FoldLocked(s);
        ChangedLocked(s);
    });
    return 0;
}

void SyncTimer::Seek(int64_t t) {
    Locked([&](Clock& s) {
        // Example with base 10000: t 12500 gives offset 2500, while t 8000 moves base to 8000 with
        // offset 0.
        if (t < s.base) {
            s.base = t;
            s.offset = 0;
        } else {
            s.offset = t - s.base;
        }
        s.current = s.base + s.offset;
        s.tick = NowLocked();
        ChangedLocked(s);
    });
}

void SyncTimer::Add(int64_t d) {
    Locked([&](Clock& s) {
        s.base += d;
        s.current = s.base + s.offset;
        ChangedLocked(s);
    });
}

int64_t SyncTimer::GetLastTime() {
    return Locked([](Clock& s) { return s.current; });
}

int64_t SyncTimer::GetTime() {
    return Locked([](Clock& s) {
        double t = static_cast<double>(NowLocked() - s.tick) * kRates[s.rate] + static_cast<double>(s.current);
        return static_cast<int64_t>(t);
    });
}

void SyncTimer::SetRate(int index) {
    if (index < 0 || index >= kRateCount) return;
    Locked([&](Clock& s) {
        if (index == s.rate) return;
        // Only a running clock folds, so its elapsed ticks are counted at the old rate before the
        // new one applies.
        if (s.state == ClockState::Running) FoldLocked(s);
        s.rate = index;
        ChangedLocked(s);
    });
}

int SyncTimer::GetRate() {
    return Locked([](Clock& s) { return s.rate; });
}

ClockState SyncTimer::GetState() {
    return Locked([](Clock& s) { return s.state; });
}

uint64_t SyncTimer::TickWhen(int64_t t) {
    return Locked([&](Clock& s) -> uint64_t {
        const int64_t now = NowLocked();
        const double rate = kRates[s.rate];
        // Example: current 1000, t 2000, rate 2 and 200 ticks since tick give 500 - 200 = 300, so
        // the answer is now + 300. The ceil keeps the answer from falling short of t.
        const double ahead = static_cast<double>(t - s.current) / rate - static_cast<double>(now - s.tick);
        return ahead <= 0 ? static_cast<uint64_t>(now)
                          : static_cast<uint64_t>(now + static_cast<int64_t>(std::ceil(ahead)));
    });
}

uint64_t SyncTimer::Changes() {
    return Locked([](Clock& s) { return s.changes; });
}

SyncTimer::ChangeWatch::ChangeWatch(platform::Event* event) : m_event(event) {
    Locked([&](Clock& s) { s.watchers.push_back(event); });
}

SyncTimer::ChangeWatch::~ChangeWatch() {
    // Removes the first matching entry; the constructor registered it, so find does not return
    // end.
    Locked([&](Clock& s) { s.watchers.erase(std::find(s.watchers.begin(), s.watchers.end(), m_event)); });
}

void SyncTimer::SetWaitCount(int n) {
    S().waitCount.store(n);
    CountChanged();
}

int SyncTimer::GetWaitCount() { return S().waitCount.load(); }

void SyncTimer::DecWaitCount() {
    std::atomic<int>& count = S().waitCount;
    int n = count.load();
    // Decrements only while the count is positive, so it never goes below 0. On failure,
    // compare_exchange_weak reloads n and the loop tries again.
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
    CountChanged();
}

bool SyncTimer::WaitForZeroCount(uint32_t ms) {
    Clock& s = S();
    std::unique_lock<std::mutex> lock(s.countMutex);
    // The predicate is checked under countMutex, and on timeout its value is what is returned.
    return s.countChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.waitCount.load() == 0; });
}

void SyncTimer::ResetEvent() { S().startEvent.Reset(); }

void SyncTimer::SetEvent() {
    S().startEvent.Set();
    // The start event's signal counts as a change, so watchers waiting toward a time on the clock
    // wake.
    Locked([](Clock& s) { ChangedLocked(s); });
}

bool SyncTimer::IsEventSet() { return S().startEvent.IsSignalled(); }

void SyncTimer::WaitEvent() { S().startEvent.Wait(); }

bool SyncTimer::WaitEventFor(uint32_t ms) { return S().startEvent.WaitFor(ms); }

}  // namespace kd
