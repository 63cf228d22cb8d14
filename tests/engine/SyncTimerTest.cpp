// ctest-label: threads
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/SyncTimer.h"
#include "fixtures/ManualClock.h"

namespace kd {
namespace {

using test::ManualClock;

// Start overrides the earlier SetRate(7) with index 4 and state 0. The time advances with the
// clock even before Run, while GetLastTime stays at the start position.
TEST(SyncTimer, StartPositionsTheClockAtNormalRate) {
    ManualClock clock;
    SyncTimer::SetRate(7);
    SyncTimer::Start(5000);
    EXPECT_EQ(SyncTimer::GetRate(), 4);
    EXPECT_EQ(SyncTimer::GetState(), 0);
    EXPECT_EQ(SyncTimer::GetTime(), 5000);
    clock.Advance(40);  // the formula does not wait for Run
    EXPECT_EQ(SyncTimer::GetTime(), 5040);
    EXPECT_EQ(SyncTimer::GetLastTime(), 5000);
}

TEST(SyncTimer, EveryRateScalesTheWallTime) {
    // These are the media milliseconds per 1000 wall milliseconds for each rate index: index 4 is
    // 1x, 0 to 3 are slower and 5 to 8 are faster.
    const int64_t expected[9] = {200, 250, 330, 500, 1000, 2000, 3000, 4000, 5000};
    for (int index = 0; index < 9; ++index) {
        ManualClock clock;
        SyncTimer::Start(1000);
        SyncTimer::SetRate(index);
        SyncTimer::Run();
        clock.Advance(1000);
        EXPECT_EQ(SyncTimer::GetTime(), 1000 + expected[index]) << "rate index " << index;
    }
}

// A rate change folds the time played so far into the last time. After 500 ms at index 4 it reads
// 500; 100 ms at index 8 (x5) gives 1000; 1000 ms at index 0 (x0.2) gives 1200.
TEST(SyncTimer, ARateChangeWhileRunningKeepsThePlayedTime) {
    ManualClock clock;
    SyncTimer::Start(0);
    SyncTimer::Run();
    clock.Advance(500);
    SyncTimer::SetRate(4);  // the same index: nothing changes
    EXPECT_EQ(SyncTimer::GetLastTime(), 0);
    SyncTimer::SetRate(8);
    EXPECT_EQ(SyncTimer::GetLastTime(), 500);
    clock.Advance(100);
    EXPECT_EQ(SyncTimer::GetTime(), 1000);
    SyncTimer::SetRate(0);
    clock.Advance(1000);
    EXPECT_EQ(SyncTimer::GetTime(), 1200);
}

// Pause folds 300 ms into 10300 and sets state 2. The 60000 ms spent paused count for nothing, and
// the index-5 rate (x2) applies from Run on, so 100 ms gives 10500.
TEST(SyncTimer, PauseDropsTheWaitAndARateSetWhilePausedAppliesFromRun) {
    ManualClock clock;
    SyncTimer::Start(10000);
    SyncTimer::Run();
    clock.Advance(300);
    SyncTimer::Pause();
    EXPECT_EQ(SyncTimer::GetState(), 2);
    EXPECT_EQ(SyncTimer::GetLastTime(), 10300);
    SyncTimer::SetRate(5);
    EXPECT_EQ(SyncTimer::GetLastTime(), 10300) << "no fold while paused";
    clock.Advance(60000);
    SyncTimer::Run();
    EXPECT_EQ(SyncTimer::GetTime(), 10300);
    clock.Advance(100);
    EXPECT_EQ(SyncTimer::GetTime(), 10500);
}

// A second Run keeps the running base, so the 100 ms already played stay: 10100, state 1.
TEST(SyncTimer, RunOnARunningClockKeepsItsTime) {
    ManualClock clock;
    SyncTimer::Start(10000);
    SyncTimer::Run();
    clock.Advance(100);
    SyncTimer::Run();
    EXPECT_EQ(SyncTimer::GetTime(), 10100);
    EXPECT_EQ(SyncTimer::GetState(), 1);
}

// Seek places the time exactly, below or above the start, keeps state 1, and the clock goes on
// from there. Add(-30) moves 20010 to 19980.
TEST(SyncTimer, SeekAndAddMoveTheTime) {
    ManualClock clock;
    SyncTimer::Start(10000);
    SyncTimer::Run();
    clock.Advance(250);
    for (int64_t t : {4000, 7000, 20000}) {  // below the base, then above it
        SyncTimer::Seek(t);
        EXPECT_EQ(SyncTimer::GetTime(), t);
        EXPECT_EQ(SyncTimer::GetState(), 1);
        clock.Advance(10);
        EXPECT_EQ(SyncTimer::GetTime(), t + 10);
    }
    SyncTimer::Add(-30);
    EXPECT_EQ(SyncTimer::GetTime(), 20000 + 10 - 30);
}

// A decrement at 0 keeps 0. Four threads making 1200 decrements from 1000 stop at 0 instead of
// reaching -200.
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

// The event stays set once signalled: both waiters return, and a zero-timeout wait still succeeds
// afterwards. SyncTimer is used only through static calls, so the final ResetEvent leaves it
// unsignalled.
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

}  // namespace
}  // namespace kd
