// ctest-label: threads
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/output/CAudioCtx.h"
#include "engine/output/CAudioOut.h"
#include "engine/output/ImaAdpcmConvert.h"
#include "fixtures/ManualClock.h"

using namespace kd;

namespace {

constexpr uint32_t S = 16160;            // one second of 8080 Hz 16-bit mono
constexpr uint32_t kBuffer = S * 60;     // 969,600
constexpr uint32_t kHalf = kBuffer / 2;  // 484,800

// A 4096-byte IMA ADPCM chunk (16 blocks of 256 bytes) of a rising tone.
std::vector<uint8_t> AdpcmChunk(uint32_t bytes = 4096) {
    std::vector<uint8_t> c(bytes);
    for (uint32_t i = 0; i < bytes; ++i) c[i] = static_cast<uint8_t>(i * 7 + 3);
    for (uint32_t b = 0; b + 256 <= bytes; b += 256) {
        c[b] = 0x10, c[b + 1] = 0x00, c[b + 2] = 20, c[b + 3] = 0;
    }
    return c;
}

FrameDesc Audio(std::vector<uint8_t>& data, int type = kFrameTypeImaAdpcm) {
    FrameDesc d{};
    d.data = data.data();
    d.size = static_cast<uint32_t>(data.size());
    d.frameType = type;
    d.speedCode = 1;
    return d;
}

std::vector<uint8_t> BlockAt(CAudioOut& out, uint32_t offset) {
    uint8_t *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(out.Buffer()->Lock(offset, S, &p1, &n1, &p2, &n2), platform::SoundResult::Ok);
    std::vector<uint8_t> block(p1, p1 + n1);
    out.Buffer()->Unlock();
    return block;
}

// Keeps the play cursor one block behind the writer, as a player keeping pace would.
void FollowWriter(CAudioOut& out) {
    uint32_t w = out.WritePosition();
    out.Buffer()->SetCurrentPosition(w >= S ? w - S : kBuffer - S);
}

}  // namespace

TEST(CAudioOutTest, FirstChunkStartsAtZeroAndDecodesIntoOneBlock) {
    CAudioOut out(true);
    ASSERT_TRUE(out.Create());
    EXPECT_EQ(out.BlockSize(), S);
    std::vector<uint8_t> chunk = AdpcmChunk();
    int latency = -1;
    ASSERT_EQ(out.Process(Audio(chunk), &latency), 0);
    EXPECT_EQ(latency, 0);
    EXPECT_TRUE(out.IsPlaying());
    EXPECT_EQ(out.WritePosition(), S);
    std::vector<uint8_t> want(S);
    ASSERT_EQ(ImaAdpcmConvert(chunk.data(), want.data(), kImaDecodeMono, 4096, 256, true, S), S);
    EXPECT_EQ(BlockAt(out, 0), want);

    // The next chunk reports how far ahead of the player it is.
    out.Buffer()->SetCurrentPosition(S / 2);
    ASSERT_EQ(out.Process(Audio(chunk), &latency), 0);
    // The silent player moves on meanwhile, by the time since it last moved: the chunk was at
    // most half a second ahead of it, and at least as far as it is still ahead now.
    uint32_t played = 0;
    ASSERT_TRUE(out.Buffer()->GetCurrentPosition(&played, nullptr));
    ASSERT_GE(played, S / 2);
    ASSERT_LT(played, S);
    EXPECT_LE(latency, 500);
    EXPECT_GE(latency, static_cast<int>((S - played) * 1000 / S));
    EXPECT_EQ(out.GetLatencyState(), 1);
}

TEST(CAudioOutTest, ChunksOfOtherSizesAndKinds) {
    CAudioOut out(true);
    ASSERT_TRUE(out.Create());
    std::vector<uint8_t> pcm(S);
    for (uint32_t i = 0; i < S; ++i) pcm[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> shortChunk = AdpcmChunk(3000);
    std::vector<uint8_t> chunk = AdpcmChunk();
    ASSERT_EQ(out.Process(Audio(pcm), nullptr), 0);  // the block size: copied as PCM
    EXPECT_EQ(BlockAt(out, 0), pcm);
    FollowWriter(out);
    ASSERT_EQ(out.Process(Audio(shortChunk), nullptr), 0);  // decodes short: a block of silence
    EXPECT_EQ(BlockAt(out, S), std::vector<uint8_t>(S, 0));
    // A chunk of another type, or none, moves on and keeps what the block held.
    FollowWriter(out);
    std::vector<uint8_t> empty;
    ASSERT_EQ(out.Process(Audio(chunk, kFrameTypeMjpeg), nullptr), 0);
    FollowWriter(out);
    ASSERT_EQ(out.Process(Audio(empty), nullptr), 0);
    EXPECT_EQ(out.WritePosition(), 4 * S);
    EXPECT_EQ(BlockAt(out, 2 * S), std::vector<uint8_t>(S, 0));
}

TEST(CAudioOutTest, WriterWrapsAfterTheSixtiethBlock) {
    CAudioOut out(true);
    ASSERT_TRUE(out.Create());
    std::vector<uint8_t> chunk = AdpcmChunk();
    for (int i = 0; i < 59; ++i) {
        ASSERT_EQ(out.Process(Audio(chunk), nullptr), 0);
        FollowWriter(out);
    }
    EXPECT_EQ(out.WritePosition(), 953440u);
    ASSERT_EQ(out.Process(Audio(chunk), nullptr), 0);  // the 60th block, at 953,440
    EXPECT_EQ(out.LapEnd(), kBuffer);
    EXPECT_EQ(out.WritePosition(), 0u);
    // The player is still in the last block: the lap end keeps the latency right.
    out.Buffer()->SetCurrentPosition(kBuffer - S / 2);
    int latency = 0;
    EXPECT_EQ(out.GetLatencyState(), 1);
    ASSERT_EQ(out.Process(Audio(chunk), &latency), 0);
    EXPECT_NEAR(latency, 500, 20);  // the silent player moves on meanwhile
    EXPECT_EQ(out.WritePosition(), S);
    EXPECT_TRUE(out.IsPlaying());
}

TEST(CAudioOutTest, DriftOutsideTheLimitsStopsAndRestartsAtZero) {
    struct Case {
        uint32_t writes;  // blocks written while the player keeps one block behind
        uint32_t play;    // where the player then stands
        int state;        // the latency state there
    } cases[] = {
        {3, 4 * S, -1},           // the player has passed the writer
        {3, S, 1},                // two blocks ahead: sound
        {32, S / 2, -1},          // more than half the buffer ahead
        {32, 32 * S - kHalf, 1},  // exactly half ahead
    };
    std::vector<uint8_t> chunk = AdpcmChunk();
    for (const Case& k : cases) {
        CAudioOut out(true);
        ASSERT_TRUE(out.Create());
        for (uint32_t i = 0; i < k.writes; ++i) {
            ASSERT_EQ(out.Process(Audio(chunk), nullptr), 0);
            FollowWriter(out);
        }
        out.Buffer()->SetCurrentPosition(k.play);
        EXPECT_EQ(out.GetLatencyState(), k.state) << k.writes << " " << k.play;
        int latency = -1;
        ASSERT_EQ(out.Process(Audio(chunk), &latency), 0);
        if (k.state == -1) {
            EXPECT_EQ(out.WritePosition(), S) << "restarted at offset 0";
            EXPECT_EQ(latency, 0);
        } else {
            EXPECT_EQ(out.WritePosition(), (k.writes + 1) * S);
        }
        EXPECT_TRUE(out.IsPlaying());
    }
}

TEST(CAudioOutTest, FormatChangesVolumeAndStop) {
    CAudioOut out(true);
    EXPECT_TRUE(out.SetVolume(-2000));  // no buffer yet: dropped
    EXPECT_EQ(out.Volume(), 0);
    EXPECT_EQ(out.Process(FrameDesc{}, nullptr), -1);  // no buffer
    ASSERT_TRUE(out.Create());
    platform::SoundBuffer* first = out.Buffer();
    EXPECT_TRUE(out.SetFormat(17 | (1u << 16), 8080, 8));  // other bits only: nothing changes
    EXPECT_EQ(out.Buffer(), first);
    EXPECT_EQ(out.BlockSize(), S);
    // A format block with 0 channels, rate or bits is refused and the old format stays.
    EXPECT_FALSE(out.SetFormat(17, 8080, 4));
    EXPECT_FALSE(out.SetFormat(17 | (1u << 16), 0, 4));
    EXPECT_FALSE(out.SetFormat(1 | (1u << 16), 16000, 0));
    EXPECT_EQ(out.Buffer(), first);
    // 16 kHz 16-bit PCM: a new buffer of 60 blocks of 32000 bytes.
    ASSERT_TRUE(out.SetFormat(1 | (1u << 16), 16000, 16));
    EXPECT_EQ(out.BlockSize(), 32000u);
    EXPECT_EQ(out.Buffer()->Size(), 32000u * 60);
    // IMA ADPCM at 4 bits plays as 16-bit PCM.
    ASSERT_TRUE(out.SetFormat(17 | (1u << 16), 8080, 4));
    EXPECT_EQ(out.BlockSize(), S);

    std::vector<uint8_t> chunk = AdpcmChunk();
    ASSERT_EQ(out.Process(Audio(chunk), nullptr), 0);
    EXPECT_EQ(out.Buffer()->Volume(), 0);  // the stored volume when playing starts
    EXPECT_TRUE(out.SetVolume(-600));
    EXPECT_EQ(out.Buffer()->Volume(), -600);
    out.Stop();
    EXPECT_FALSE(out.IsPlaying());
    EXPECT_EQ(out.WritePosition(), 0u);
    EXPECT_EQ(out.Buffer()->Volume(), -10000);
    EXPECT_FALSE(out.Buffer()->IsPlaying());
    EXPECT_EQ(out.GetLatencyState(), 0);
}

TEST(CAudioOutTest, PlaysAtTheRealRateOnTheSilentDevice) {
    test::ManualClock clock;
    CAudioOut out(true);
    ASSERT_TRUE(out.Create());
    EXPECT_TRUE(out.IsSilentDevice());
    std::vector<uint8_t> chunk = AdpcmChunk();
    ASSERT_EQ(out.Process(Audio(chunk), nullptr), 0);
    ASSERT_EQ(out.Process(Audio(chunk), nullptr), 0);
    ASSERT_TRUE(clock.WaitForWaits(1));  // the silent device's pacer is waiting for the clock
    clock.Advance(700);
    ASSERT_TRUE(clock.WaitForWaits(2));  // ... and has played the 0.7 s
    uint32_t pos = 0;
    ASSERT_TRUE(out.PlayPosition(&pos));
    EXPECT_EQ(pos, 700u * 8080 / 1000 * 2);
    int latency = 0;
    ASSERT_EQ(out.Process(Audio(chunk), &latency), 0);
    EXPECT_EQ(latency, 2000 - 700);
}

TEST(CAudioOutTest, OutputThreadsAndTheWindowCallAtOnce) {
    CAudioOut out(true);
    ASSERT_TRUE(out.Create());
    std::vector<uint8_t> chunk = AdpcmChunk();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                int latency;
                out.Process(Audio(chunk), &latency);
                out.GetLatencyState();
                if (i % 7 == 6) out.Stop();
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) out.SetVolume(-(i * 100));
    });
    for (auto& t : threads) t.join();
    out.Stop();
    EXPECT_FALSE(out.IsPlaying());
}

TEST(CAudioOutTest, ChannelContextHasASilentBufferThatNeverPlays) {
    CAudioCtx ctx(nullptr);
    ASSERT_TRUE(ctx.InitDevice(nullptr));
    EXPECT_TRUE(ctx.HasBuffer());
    EXPECT_FALSE(ctx.Open(nullptr, 0, 0));
    EXPECT_FALSE(ctx.IsBufferPlaying());
    ctx.Stop(100);
    EXPECT_FALSE(ctx.HasBuffer());
}
