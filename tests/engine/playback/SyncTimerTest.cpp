// ctest-label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/playback/SyncTimer.h"
#include "fixtures/ManualClock.h"
#include "fixtures/WaitFor.h"
#include "platform/system/Event.h"

namespace kd {
namespace {

using test::ManualClock;

// Start puts the rate back to index 4, the 1x rate, whatever SetRate chose before it, and leaves
// the clock Stopped at the given time.
TEST(SyncTimer, StartPositionsTheClockAtNormalRate) {
    ManualClock clock;
    SyncTimer::SetRate(7);
    SyncTimer::Start(5000);
    EXPECT_EQ(SyncTimer::GetRate(), 4);
    EXPECT_EQ(SyncTimer::GetState(), ClockState::Stopped);
    EXPECT_EQ(SyncTimer::GetTime(), 5000);
    clock.Advance(40);  // the formula does not wait for Run
    EXPECT_EQ(SyncTimer::GetTime(), 5040);
    EXPECT_EQ(SyncTimer::GetLastTime(), 5000);
}

TEST(SyncTimer, EveryRateScalesTheWallTime) {
    // Milliseconds of clock time per 1000 ms of wall time for rate indexes 0 to 8; index 4 is 1x,
    // so index 0 runs at 0.2x and index 8 at 5x.
    const int64_t expected[9] = {200, 250, 330, 500, 1000, 2000, 3000, 4000, 5000};
    for (int index = 0; index < 9; ++index) {
        ManualClock clock;
        // Start comes before SetRate because Start puts the rate back to index 4.
        SyncTimer::Start(1000);
        SyncTimer::SetRate(index);
        SyncTimer::Run();
        clock.Advance(1000);
        EXPECT_EQ(SyncTimer::GetTime(), 1000 + expected[index]) << "rate index " << index;
    }
}

TEST(SyncTimer, ARateChangeWhileRunningKeepsThePlayedTime) {
    ManualClock clock;
    SyncTimer::Start(0);
    SyncTimer::Run();
    clock.Advance(500);
    SyncTimer::SetRate(4);  // the same index: nothing changes
    EXPECT_EQ(SyncTimer::GetLastTime(), 0);
    // A real change folds the 500 ms played so far into the last time, so 5x applies only from
    // here: 500 + 100 * 5 = 1000, and after the switch to 0.2x, 1000 + 1000 * 0.2 = 1200.
    SyncTimer::SetRate(8);
    EXPECT_EQ(SyncTimer::GetLastTime(), 500);
    clock.Advance(100);
    EXPECT_EQ(SyncTimer::GetTime(), 1000);
    SyncTimer::SetRate(0);
    clock.Advance(1000);
    EXPECT_EQ(SyncTimer::GetTime(), 1200);
}

// Pausing folds the 300 ms played into the last time; the 60000 ms spent paused never counts, and
// Run restarts from 10300 at the rate set meanwhile, index 5 (2x), so 100 ms later the time is
// 10300 + 200.
TEST(SyncTimer, PauseDropsTheWaitAndARateSetWhilePausedAppliesFromRun) {
    ManualClock clock;
    SyncTimer::Start(10000);
    SyncTimer::Run();
    clock.Advance(300);
    SyncTimer::Pause();
    EXPECT_EQ(SyncTimer::GetState(), ClockState::Paused);
    EXPECT_EQ(SyncTimer::GetLastTime(), 10300);
    SyncTimer::SetRate(5);
    EXPECT_EQ(SyncTimer::GetLastTime(), 10300) << "no fold while paused";
    clock.Advance(60000);
    SyncTimer::Run();
    EXPECT_EQ(SyncTimer::GetTime(), 10300);
    clock.Advance(100);
    EXPECT_EQ(SyncTimer::GetTime(), 10500);
}

// A second Run on a running clock must not rebase it: the 100 ms already played still counts.
TEST(SyncTimer, RunOnARunningClockKeepsItsTime) {
    ManualClock clock;
    SyncTimer::Start(10000);
    SyncTimer::Run();
    clock.Advance(100);
    SyncTimer::Run();
    EXPECT_EQ(SyncTimer::GetTime(), 10100);
    EXPECT_EQ(SyncTimer::GetState(), ClockState::Running);
}

TEST(SyncTimer, SeekAndAddMoveTheTime) {
    ManualClock clock;
    SyncTimer::Start(10000);
    SyncTimer::Run();
    clock.Advance(250);
    for (int64_t t : {4000, 7000, 20000}) {  // below the base, then above it
        SyncTimer::Seek(t);
        EXPECT_EQ(SyncTimer::GetTime(), t);
        EXPECT_EQ(SyncTimer::GetState(), ClockState::Running);
        clock.Advance(10);
        EXPECT_EQ(SyncTimer::GetTime(), t + 10);
    }
    // Add moves the time by a signed offset from wherever Seek left it: 20010 - 30.
    SyncTimer::Add(-30);
    EXPECT_EQ(SyncTimer::GetTime(), 20000 + 10 - 30);
}

// DecWaitCount clamps at zero: from 0 it stays 0, and 1200 racing decrements from four threads
// against a count of 1000 end at 0, not -200.
TEST(SyncTimer, TheBarrierCountNeverGoesBelowZero) {
    SyncTimer::SetWaitCount(0);
    SyncTimer::DecWaitCount();
    EXPECT_EQ(SyncTimer::GetWaitCount(), 0);
    SyncTimer::SetWaitCount(1000);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int k = 0; k < 300; ++k) SyncTimer::DecWaitCount();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(SyncTimer::GetWaitCount(), 0);
}

// One SetEvent releases both waiters and the event stays set afterwards; the state is static, so
// it is reset before and after to leave no signal for other tests.
TEST(SyncTimer, TheStartEventReleasesEveryWaiterAndStaysSignalled) {
    SyncTimer::ResetEvent();
    EXPECT_FALSE(SyncTimer::WaitEventFor(10));
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) waiters.emplace_back([] { SyncTimer::WaitEvent(); });
    SyncTimer::SetEvent();
    for (auto& t : waiters) t.join();
    EXPECT_TRUE(SyncTimer::WaitEventFor(0));
    SyncTimer::ResetEvent();
}

// The tick at which the clock reaches a time: the first tick that shows it, at every rate, and
// now for a time already reached.
TEST(SyncTimer, TickWhenIsTheFirstTickThatReachesTheTime) {
    for (int index = 0; index < 9; ++index) {
        ManualClock clock;
        SyncTimer::Start(50000);
        SyncTimer::SetRate(index);
        SyncTimer::Run();
        clock.Advance(7);
        const uint64_t start = clock.NowMs();
        for (int64_t ahead : {1, 33, 100, 1001}) {
            const int64_t t = SyncTimer::GetTime() + ahead;
            // At rate index 4 the clock moves 1 ms per ms, so for ahead = 33 the answer is start +
            // 33: at that tick GetTime is exactly t, one tick earlier t - 1.
            const uint64_t tick = SyncTimer::TickWhen(t);
            clock.Set(tick);
            EXPECT_GE(SyncTimer::GetTime(), t) << index << " " << ahead;
            clock.Set(tick - 1);
            EXPECT_LT(SyncTimer::GetTime(), t) << index << " " << ahead;
            // The clock goes back to start so each case measures from the same point.
            clock.Set(start);
        }
        // A time already reached gives the current tick, never an earlier one.
        EXPECT_EQ(SyncTimer::TickWhen(SyncTimer::GetTime() - 500), start) << index;
        EXPECT_EQ(SyncTimer::TickWhen(SyncTimer::GetTime()), start) << index;
    }
}

// A thread waiting toward a time on the clock is woken by every change of it.
TEST(SyncTimer, AWatchIsSetByEveryChangeOfTheTimeOrRateAndByTheStartEvent) {
    ManualClock clock;
    SyncTimer::Start(1000);
    platform::Event woken(false);
    // The watch ties woken to the clock: each change below must set it and raise the Changes
    // counter.
    SyncTimer::ChangeWatch watch(&woken);
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case changes[] = {
        {"Start", [] { SyncTimer::Start(2000); }},  {"Run", [] { SyncTimer::Run(); }},
        {"SetRate", [] { SyncTimer::SetRate(6); }}, {"Pause", [] { SyncTimer::Pause(); }},
        {"Seek", [] { SyncTimer::Seek(5000); }},    {"Add", [] { SyncTimer::Add(-40); }},
        {"Stop", [] { SyncTimer::Stop(); }},        {"SetEvent", [] { SyncTimer::SetEvent(); }},
    };
    for (const Case& c : changes) {
        const uint64_t before = SyncTimer::Changes();
        c.change();
        // A successful zero-length wait also clears woken, so each pass sees only the signal of
        // its own change.
        EXPECT_TRUE(woken.WaitFor(0)) << c.what;
        EXPECT_GT(SyncTimer::Changes(), before) << c.what;
    }
    // What changes nothing sets nothing: a read, a rate already in force, a run of a running clock.
    SyncTimer::Run();
    SyncTimer::SetRate(4);
    (void)woken.WaitFor(0);
    const uint64_t before = SyncTimer::Changes();
    SyncTimer::GetTime();
    SyncTimer::SetRate(4);
    SyncTimer::Run();
    // ResetEvent too leaves the watch and the counter alone.
    SyncTimer::ResetEvent();
    EXPECT_FALSE(woken.WaitFor(0));
    EXPECT_EQ(SyncTimer::Changes(), before);
}

TEST(SyncTimer, AWaitForTheBarrierEndsWhenTheLastChannelCountsDown) {
    SyncTimer::SetWaitCount(2);
    std::atomic<int> result{-1};
    // The manager waits up to 60 s in its own thread; the second of the two decrements must end
    // that wait with true.
    std::thread manager([&] { result = SyncTimer::WaitForZeroCount(60000) ? 1 : 0; });
    SyncTimer::DecWaitCount();
    SyncTimer::DecWaitCount();
    EXPECT_TRUE(test::WaitFor([&] { return result.load() != -1; })) << "the count of 0 did not end the wait";
    manager.join();
    EXPECT_EQ(result.load(), 1);
    // With a zero timeout the wait only reports the count now: 1 gives false at once, 0 gives
    // true.
    SyncTimer::SetWaitCount(1);
    EXPECT_FALSE(SyncTimer::WaitForZeroCount(0));
    SyncTimer::SetWaitCount(0);
    EXPECT_TRUE(SyncTimer::WaitForZeroCount(0));
}

}  // namespace
}  // namespace kd
