// ctest-label: threads
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/SoundBuffer.h"

using namespace kd::platform;

namespace {

// Plays a looping buffer for about ms milliseconds and returns the bytes it consumed.
uint64_t PlayFor(SoundBuffer& b, uint32_t ms) {
    // BytesPlayed is read before and after, so the result counts only the bytes of this play.
    uint64_t before = b.BytesPlayed();
    EXPECT_TRUE(b.Play(true));
    SleepMs(ms);
    EXPECT_TRUE(b.Stop());
    return b.BytesPlayed() - before;
}

}  // namespace

TEST(SoundBufferTest, SilentDeviceConsumesAtTheSampleRate) {
    auto device = SoundDevice::Create(/*silentOnly=*/true);
    ASSERT_TRUE(device->IsSilent());
    std::unique_ptr<SoundBuffer> b;
    // 16160 bytes is one second of 8080 Hz mono 16-bit sound, so the buffer holds 4 s, more than
    // the 600 ms played.
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 16160 * 4, &b), SoundResult::Ok);
    ASSERT_TRUE(b->IsSilent());
    uint64_t start = MonotonicMs();
    uint64_t played = PlayFor(*b, 600);
    double seconds = static_cast<double>(MonotonicMs() - start) / 1000.0;
    // Two bytes per 16-bit mono sample turn bytes into samples per second; 600 ms should give
    // about 9696 bytes, and 10% either way is allowed.
    double rate = static_cast<double>(played) / 2.0 / seconds;
    EXPECT_NEAR(rate, 8080.0, 8080.0 * 0.1);
    // Stopped, the cursor stands still.
    uint32_t p1 = 0, p2 = 0;
    ASSERT_TRUE(b->GetCurrentPosition(&p1, nullptr));
    SleepMs(50);
    ASSERT_TRUE(b->GetCurrentPosition(&p2, nullptr));
    EXPECT_EQ(p1, p2);
    // Playback started at offset 0 of this fresh buffer, so the stopped cursor sits at the bytes
    // played modulo the 64640-byte size.
    EXPECT_EQ(p1, played % b->Size());
}

TEST(SoundBufferTest, SdlDeviceWhereOneOpensPlaysInRealTime) {
    // scripts/test sets SDL_AUDIODRIVER=dummy: SDL's own device without hardware.
    auto device = SoundDevice::Create();
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 16160 * 4, &b), SoundResult::Ok);
    uint64_t start = MonotonicMs();
    uint64_t played = PlayFor(*b, 800);
    double seconds = static_cast<double>(MonotonicMs() - start) / 1000.0;
    double rate = static_cast<double>(played) / 2.0 / seconds;
    // The SDL path moves in device chunks, so allow one chunk of slack either way.
    EXPECT_NEAR(rate, 8080.0, 8080.0 * 0.25) << device->Name();
}

TEST(SoundBufferTest, LockGivesTwoRegionsWhenTheSpanWraps) {
    auto device = SoundDevice::Create(true);
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8000, 16}, 1000, &b), SoundResult::Ok);
    uint8_t *p1, *p2;
    uint32_t n1, n2;
    // The 400 bytes from 800 run past the 1000-byte end: 200 bytes up to the end in the first
    // region and 200 from offset 0 in the second.
    ASSERT_EQ(b->Lock(800, 400, &p1, &n1, &p2, &n2), SoundResult::Ok);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    b->Unlock();
    // A span of the whole buffer from 0 needs no wrap, so the second region is empty.
    ASSERT_EQ(b->Lock(0, 1000, &p1, &n1, &p2, &n2), SoundResult::Ok);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 0u);
    b->Unlock();
    // An offset equal to the size and a length one past it are both refused.
    EXPECT_EQ(b->Lock(1000, 10, &p1, &n1, &p2, &n2), SoundResult::InvalidParam);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2), SoundResult::InvalidParam);
}

TEST(SoundBufferTest, RefusesBadFormatsAndSizes) {
    auto device = SoundDevice::Create(true);
    std::unique_ptr<SoundBuffer> b;
    EXPECT_EQ(device->CreateBuffer(WaveFormat{0, 8080, 16}, 1600, &b), SoundResult::BadFormat);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{1, 0, 16}, 1600, &b), SoundResult::BadFormat);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 4}, 1600, &b), SoundResult::BadFormat);
    EXPECT_EQ(device->CreateBuffer(WaveFormat{1, 8080, 16}, 0, &b), SoundResult::InvalidParam);
    // Stereo 16-bit frames are 4 bytes and 1602 bytes is not a whole number of them; this is
    // refused as a bad parameter, not a bad format.
    EXPECT_EQ(device->CreateBuffer(WaveFormat{2, 8080, 16}, 1602, &b), SoundResult::InvalidParam);
    // After these refusals b is still empty.
    EXPECT_FALSE(b);
}

TEST(SoundBufferTest, NotificationsFireAsTheCursorPasses) {
    auto device = SoundDevice::Create(true);
    std::unique_ptr<SoundBuffer> b;
    // 0.2 s of 8 kHz mono 16-bit, a notification in the middle of each 0.1 s half.
    ASSERT_EQ(device->CreateBuffer(WaveFormat{1, 8000, 16}, 3200, &b), SoundResult::Ok);
    SoundEvent first, second;
    // 3200 bytes at 16000 bytes per second is 0.2 s; 800 and 2400 are the middles of its two
    // 1600-byte halves.
    ASSERT_TRUE(b->SetNotificationPositions({{800, &first}, {2400, &second}}));
    ASSERT_TRUE(b->Play(true));
    EXPECT_TRUE(first.Wait(1000));
    EXPECT_TRUE(second.Wait(1000));
    EXPECT_TRUE(first.Wait(1000));  // the loop comes round again
    EXPECT_FALSE(b->SetNotificationPositions({}));  // only while stopped
    b->Stop();
    // Volume takes -10000 and refuses 1, and the refused call leaves the stored volume as it was.
    EXPECT_TRUE(b->SetVolume(-10000));
    EXPECT_FALSE(b->SetVolume(1));
    EXPECT_EQ(b->Volume(), -10000);
}
