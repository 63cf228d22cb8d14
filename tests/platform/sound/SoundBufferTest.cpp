// ctest-label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "fixtures/ManualClock.h"
#include "fixtures/WaitFor.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/system/Clock.h"

using namespace kd::platform;

TEST(SoundBufferTest, SilentDeviceConsumesAtTheSampleRateOfTheTickSource) {
    kd::test::ManualClock clock;
    auto device = SoundDevice::Create(/*silentOnly=*/true);
    ASSERT_TRUE(device->IsSilent());
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 16160 * 4, &b), SoundResult::Ok);
    ASSERT_TRUE(b->IsSilent());
    ASSERT_TRUE(b->Play(true));
    // Each step of the clock plays exactly the frames due since the start: 8080 a second.
    uint64_t waits = 1;
    ASSERT_TRUE(clock.WaitForWaits(waits));
    for (const uint64_t ms : {5, 600, 396}) {  // each at least the pacer's step of 5 ms
        clock.Advance(ms);
        ASSERT_TRUE(clock.WaitForWaits(++waits)) << "the pacer has played the step";
    }
    EXPECT_EQ(b->BytesPlayed(), 8088u * 2) << "1001 ms at 8080 Hz, 16-bit mono";
    uint32_t p1 = 0, p2 = 0;
    ASSERT_TRUE(b->GetCurrentPosition(&p1, nullptr));
    EXPECT_EQ(p1, 8088u * 2);
    // Stopped, the cursor stands still however far the time moves.
    ASSERT_TRUE(b->Stop());
    clock.Advance(5000);
    ASSERT_TRUE(b->GetCurrentPosition(&p2, nullptr));
    EXPECT_EQ(p2, p1);
    EXPECT_EQ(b->BytesPlayed(), 8088u * 2);
}

// The time counts from Play, as a sound card's would, however late the pacer's thread first runs.
TEST(SoundBufferTest, SilentDevicePlaysFromTheTimeOfPlay) {
    kd::test::ManualClock clock;
    auto device = SoundDevice::Create(/*silentOnly=*/true);
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 16160 * 4, &b), SoundResult::Ok);
    const uint64_t played = clock.NowMs();
    ASSERT_TRUE(b->Play(true));
    clock.Advance(40);  // at once: the pacer's thread has most likely not run yet
    // The pacer waits for a step beyond the time now (had it run before the move, it has played
    // those 40 ms first): it sees the next move.
    ASSERT_TRUE(kd::test::WaitFor([&] { return clock.LastDeadline() > played + 40; }));
    clock.Advance(5);
    const uint32_t due = 45 * 8080 / 1000 * 2;  // 45 ms at 8080 Hz, 16-bit mono
    EXPECT_TRUE(kd::test::WaitFor([&] { return b->BytesPlayed() >= due; })) << b->BytesPlayed();
    EXPECT_EQ(b->BytesPlayed(), due);
}

// The cursor, read at once after each move of the time, is where the time puts it: the player
// measures its latency from it, and a pacer thread that has not run yet must not make it late.
TEST(SoundBufferTest, SilentCursorFollowsTheTimeAtEveryRead) {
    kd::test::ManualClock clock;
    auto device = SoundDevice::Create(/*silentOnly=*/true);
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 16160 * 4, &b), SoundResult::Ok);
    ASSERT_TRUE(b->Play(true));
    uint64_t ms = 0;
    for (const uint64_t step : {10, 10, 100, 1, 879}) {
        clock.Advance(step);
        ms += step;
        uint32_t play = 0;
        ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
        EXPECT_EQ(play, ms * 8080 / 1000 * 2) << ms << " ms";
    }
    EXPECT_EQ(b->BytesPlayed(), 8080u * 2);
}

TEST(SoundBufferTest, SdlDeviceWhereOneOpensPlaysNoFasterThanRealTime) {
    // scripts/test sets SDL_AUDIODRIVER=dummy: SDL's own device without hardware.
    auto device = SoundDevice::Create();
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 16160 * 4, &b), SoundResult::Ok);
    const uint64_t start = MonotonicMs();
    ASSERT_TRUE(b->Play(true));
    // Half a second of sound is played in no less than half a second, less one device chunk.
    constexpr uint64_t kHalfSecond = 8080;
    ASSERT_TRUE(kd::test::WaitFor([&] { return b->BytesPlayed() >= kHalfSecond; }, 30000)) << device->Name();
    const uint64_t took = MonotonicMs() - start;
    const uint64_t played = b->BytesPlayed();
    EXPECT_TRUE(b->Stop());
    EXPECT_GE(static_cast<double>(took) / 1000.0 + 0.25, static_cast<double>(played) / 2.0 / 8080.0)
        << device->Name() << ": " << played << " bytes in " << took << " ms";
}

TEST(SoundBufferTest, LockGivesTwoRegionsWhenTheSpanWraps) {
    auto device = SoundDevice::Create(true);
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8000, 16}, 1000, &b), SoundResult::Ok);
    uint8_t *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(800, 400, &p1, &n1, &p2, &n2), SoundResult::Ok);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    b->Unlock();
    ASSERT_EQ(b->Lock(0, 1000, &p1, &n1, &p2, &n2), SoundResult::Ok);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 0u);
    b->Unlock();
    EXPECT_EQ(b->Lock(1000, 10, &p1, &n1, &p2, &n2), SoundResult::InvalidParam);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2), SoundResult::InvalidParam);
}

TEST(SoundBufferTest, ANewBufferHoldsSilenceOfItsSampleWidth) {
    auto device = SoundDevice::Create(true);
    for (const auto& [bits, silence] : {std::pair<uint16_t, uint8_t>{8, 0x80}, {16, 0}}) {
        std::unique_ptr<SoundBuffer> b;
        ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, bits}, 64 << 10, &b), SoundResult::Ok);
        uint8_t *p1, *p2;
        uint32_t n1, n2;
        ASSERT_EQ(b->Lock(0, 64 << 10, &p1, &n1, &p2, &n2), SoundResult::Ok);
        EXPECT_EQ(std::count(p1, p1 + n1, silence), 64 << 10) << bits << "-bit";
        b->Unlock();
    }
}

TEST(SoundBufferTest, RefusesBadFormatsAndSizes) {
    auto device = SoundDevice::Create(true);
    std::unique_ptr<SoundBuffer> b;
    EXPECT_EQ(device->CreateBuffer(WaveFormat{0, 8080, 16}, 1600, &b), SoundResult::BadFormat);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{1, 0, 16}, 1600, &b), SoundResult::BadFormat);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 4}, 1600, &b), SoundResult::BadFormat);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 0, &b), SoundResult::InvalidParam);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{2, 8080, 16}, 1602, &b), SoundResult::InvalidParam);
    EXPECT_FALSE(b);
}

TEST(SoundBufferTest, NotificationsFireAsTheCursorPasses) {
    kd::test::ManualClock clock;
    auto device = SoundDevice::Create(true);
    std::unique_ptr<SoundBuffer> b;
    // 0.2 s of 8 kHz mono 16-bit, a notification in the middle of each 0.1 s half.
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8000, 16}, 3200, &b), SoundResult::Ok);
    SoundEvent first, second;
    ASSERT_TRUE(b->SetNotificationPositions({{800, &first}, {2400, &second}}));
    ASSERT_TRUE(b->Play(true));
    // Each step moves the clock once the pacer waits on it again.
    uint64_t waits = 1;
    auto step = [&](uint64_t ms) {
        EXPECT_TRUE(clock.WaitForWaits(waits));
        clock.Advance(ms);
        EXPECT_TRUE(clock.WaitForWaits(++waits));
    };
    step(40);  // to 640 of 3200: short of the first
    EXPECT_FALSE(first.Wait(0));
    step(20);  // past 800
    EXPECT_TRUE(first.Wait(0));
    EXPECT_FALSE(second.Wait(0));
    step(100);  // past 2400
    EXPECT_TRUE(second.Wait(0));
    step(100);  // round the loop, past 800 again
    EXPECT_TRUE(first.Wait(0));
    EXPECT_FALSE(second.Wait(0));
    EXPECT_FALSE(b->SetNotificationPositions({}));  // only while stopped
    b->Stop();
    EXPECT_TRUE(b->SetVolume(-10000));
    EXPECT_FALSE(b->SetVolume(1));
    EXPECT_EQ(b->Volume(), -10000);
}
