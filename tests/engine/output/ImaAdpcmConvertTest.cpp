#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/output/ImaAdpcmConvert.h"
#include "fixtures/TempDir.h"

namespace kd {
namespace {

// The same chunk decoded by FFmpeg's IMA ADPCM (WAV) decoder: the whole blocks as a WAVE file of
// format tag 17 with that block size, read back by the ffmpeg program as 16-bit PCM.
std::vector<int16_t> FfmpegDecode(const std::vector<uint8_t>& chunk, uint32_t block, int channels) {
    const size_t whole = chunk.size() / block * block;
    const uint32_t perBlock = 1 + (block - 4 * channels) / (4 * channels) * 8;
    std::string wav;
    auto put = [&wav](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += char((v >> (8 * i)) & 0xFF);
    };
    wav += "RIFF";
    put(uint32_t(4 + 8 + 20 + 8 + whole), 4);
    wav += "WAVEfmt ";
    put(20, 4);
    put(0x11, 2);  // IMA ADPCM
    put(uint32_t(channels), 2);
    put(8080, 4);
    put(8080 * block / perBlock, 4);
    put(block, 2);
    put(4, 2);  // bits per sample
    put(2, 2);  // extra bytes: the samples per block
    put(perBlock, 2);
    wav += "data";
    put(uint32_t(whole), 4);
    wav.append(reinterpret_cast<const char*>(chunk.data()), whole);
    test::TempDir dir;
    std::ofstream(dir.file("in.wav"), std::ios::binary) << wav;
    std::string out;
    if (test::RunCommand("ffmpeg -nostdin -v error -i " + test::Quote(dir.file("in.wav")) +
                             " -f s16le -acodec pcm_s16le " + test::Quote(dir.file("out.raw")) + " 2>&1",
                         &out) != 0) {
        ADD_FAILURE() << "ffmpeg: " << out;
        return {};
    }
    std::ifstream raw(dir.file("out.raw"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Which codes a chunk holds. FFmpeg's decoder forms a step's difference as ((2 x magnitude + 1) x
// step) >> 3, the recommendation (and ours) as the sum of step >> 3, step >> 2, step >> 1 and step:
// for magnitudes 0 and 4 the two are equal by arithmetic, for the others FFmpeg's is up to 2 more.
enum class Codes { Agreeing, All };

// Random codes behind block heads that hold a step index of 0 to 88 and a zero byte, as the
// format has them (channels heads of 4 bytes at the start of each block).
std::vector<uint8_t> RandomChunk(size_t size, uint32_t seed, uint32_t block = 256, int channels = 1,
                                 Codes codes = Codes::Agreeing) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> chunk(size);
    for (auto& b : chunk) {
        b = static_cast<uint8_t>(rng());
        if (codes == Codes::Agreeing) b &= 0xCC;  // codes 0, 4, 8 and 12
    }
    for (size_t at = 0; at + block <= size; at += block)
        for (int c = 0; c < channels; ++c) {
            chunk[at + 4 * c + 2] = static_cast<uint8_t>(rng() % 89);
            chunk[at + 4 * c + 3] = 0;
        }
    return chunk;
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& pcm, uint32_t bytes) {
    std::vector<int16_t> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return s;
}

// Every sample as FFmpeg decodes it, on the codes whose differences the two integer forms agree
// on: the step and index tables, the nibble order, the signs and both clamps.
TEST(ImaAdpcmConvert, DecodesAsFfmpegDoesSampleForSample) {
    struct Case {
        size_t chunk;
        uint32_t block;
        uint32_t bytes;
    } cases[] = {
        {4096, 256, 16160},   // one second of the camera's sound
        {300, 256, 1010},     // one block; the 44 bytes behind it are ignored
        {4096, 1024, 16328},  // other block sizes decode the same way
        {4, 4, 2},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            std::vector<uint8_t> chunk = RandomChunk(c.chunk, seed, c.block);
            std::vector<uint8_t> pcm(c.bytes);
            uint32_t n = ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, c.chunk, c.block, true, c.bytes);
            ASSERT_EQ(n, c.bytes) << c.chunk << "/" << c.block;
            EXPECT_EQ(AsSamples(pcm, n), FfmpegDecode(chunk, c.block, 1))
                << c.chunk << "/" << c.block << " seed " << seed;
        }
    }
    // Over all codes each step moves the sample the way FFmpeg's does, by no more than FFmpeg's
    // rounding apart: the same steps and indexes, the same signs, the sum of the shifted parts (up
    // to 2 less). Looked at until either decoder's samples reach a rail.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        const std::vector<uint8_t> chunk = RandomChunk(4096, seed, 256, 1, Codes::All);
        std::vector<uint8_t> pcm(16160);
        ASSERT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, 4096, 256, true, 16160), 16160u);
        const std::vector<int16_t> ours = AsSamples(pcm, 16160), theirs = FfmpegDecode(chunk, 256, 1);
        ASSERT_EQ(ours.size(), theirs.size());
        int compared = 0;
        for (size_t b = 0; b < 16; ++b) {
            const size_t first = 505 * b;
            EXPECT_EQ(ours[first], theirs[first]);
            for (size_t i = first + 1; i < first + 505; ++i) {
                const auto railed = [](int v) { return v <= -32768 || v >= 32767; };
                if (railed(ours[i]) || railed(theirs[i])) break;
                const int step = ours[i] - ours[i - 1], theirStep = theirs[i] - theirs[i - 1];
                ASSERT_TRUE((step >= 0) == (theirStep >= 0) || step == 0) << "block " << b << " sample " << i;
                ASSERT_LE(std::abs(step), std::abs(theirStep)) << "block " << b << " sample " << i;
                ASSERT_LE(std::abs(theirStep) - std::abs(step), 2) << "block " << b << " sample " << i;
                ++compared;
            }
        }
        EXPECT_GT(compared, 16 * 8) << "seed " << seed;
    }

    // A step index past 88 is taken as 88 (FFmpeg refuses such a block).
    std::vector<uint8_t> chunk = RandomChunk(256, 7), over = chunk;
    chunk[2] = 88;
    over[2] = 200;
    std::vector<uint8_t> pcm(1010);
    ASSERT_EQ(ImaAdpcmConvert(over.data(), pcm.data(), kImaDecodeMono, 256, 256, true, 1010), 1010u);
    EXPECT_EQ(AsSamples(pcm, 1010), FfmpegDecode(chunk, 256, 1));
}

TEST(ImaAdpcmConvert, StereoBlocksDecodeAsFfmpegDoes) {
    // Two blocks and a remainder; 20 bytes: one block of one group and 4 bytes that are ignored.
    for (const uint32_t block : {1024u, 2048u, 20u}) {
        const uint32_t blocks = block == 20 ? 1 : 2;
        std::vector<uint8_t> chunk = RandomChunk(blocks * block + 7, block, block, 2);
        const std::vector<int16_t> expected = FfmpegDecode(chunk, block, 2);
        ASSERT_EQ(expected.size(), blocks * 2 * (1 + (block - 8) / 8 * 8)) << block;
        const uint32_t bytes = static_cast<uint32_t>(expected.size() * 2);
        std::vector<uint8_t> pcm(bytes);
        ASSERT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeStereo, static_cast<uint32_t>(chunk.size()),
                                  block, true, bytes),
                  bytes)
            << block;
        EXPECT_EQ(AsSamples(pcm, bytes), expected) << block;
    }
    std::vector<uint8_t> pcm(64);
    EXPECT_EQ(ImaAdpcmConvert(pcm.data(), pcm.data(), kImaDecodeStereo, 7, 7, true, 64), 0u) << "no room for the heads";
}

TEST(ImaAdpcmConvert, ZeroCodesCreepUpByAnEighthStepAsTheIndexFalls) {
    std::vector<uint8_t> block(256, 0);
    block[0] = 100;  // predictor 100
    block[2] = 3;    // steps 10, 9, 8, then 7 (whose eighth is 0)
    std::vector<uint8_t> pcm(1010);
    ASSERT_EQ(ImaAdpcmConvert(block.data(), pcm.data(), kImaDecodeMono, 256, 256, true, 1010), 1010u);
    std::vector<int16_t> s = AsSamples(pcm, 1010);
    EXPECT_EQ((std::vector<int16_t>(s.begin(), s.begin() + 6)), (std::vector<int16_t>{100, 101, 102, 103, 103, 103}));
    EXPECT_EQ(s.back(), 103);
}

TEST(ImaAdpcmConvert, SignedEightBitOutputIsTheHighByte) {
    std::vector<uint8_t> chunk = RandomChunk(512, 9);
    std::vector<uint8_t> pcm8(1010);
    ASSERT_EQ(ImaAdpcmConvert(chunk.data(), pcm8.data(), kImaDecodeMono, 512, 256, false, 1010), 1010u);
    const std::vector<int16_t> ref = FfmpegDecode(chunk, 256, 1);
    ASSERT_EQ(ref.size(), 1010u);
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(static_cast<int8_t>(pcm8[i]), ref[i] >> 8) << i;
}

TEST(ImaAdpcmConvert, RefusesWhatDoesNotFitOrIsNotBuilt) {
    std::vector<uint8_t> chunk = RandomChunk(4096, 4);
    std::vector<uint8_t> pcm(16160, 0xAA);
    EXPECT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, 4096, 256, true, 16159), 0u);
    EXPECT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, 4096, 256, false, 8079), 0u);
    EXPECT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), 1, 4096, 256, true, 16160), 0u) << "encode modes";
    EXPECT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, 4096, 3, true, 16160), 0u);
    EXPECT_EQ(pcm, std::vector<uint8_t>(16160, 0xAA)) << "nothing written";
    EXPECT_EQ(ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, 200, 256, true, 16160), 0u) << "no whole block";
}

TEST(ImaAdpcmConvert, ChunksToPcmBySizeOfWhatTheyHold) {
    const std::vector<uint8_t> chunk = RandomChunk(2 * 1024 + 100, 5);
    struct Case {
        int channels;
        uint32_t size, block;
        bool ok;
        size_t bytes;
    } cases[] = {
        {1, 2 * 256 + 100, 256, true, 2 * 505 * 2},  // the remainder is ignored
        {2, 2 * 1024, 1024, true, 2 * 2 * 1017 * 2},
        {1, 100, 256, true, 0},  // no whole block: nothing, and no failure
        {3, 1024, 1024, false, 0},
        {2, 1024, 7, false, 0},  // no room for the heads
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pcm(3, 0xAA);
        EXPECT_EQ(ImaAdpcmToPcm16(chunk.data(), c.size, c.channels, c.block, &pcm), c.ok)
            << c.channels << " " << c.size;
        EXPECT_EQ(pcm.size(), c.bytes) << c.channels << " " << c.size;
    }
    std::vector<uint8_t> pcm, direct(2 * 505 * 2);
    ASSERT_TRUE(ImaAdpcmToPcm16(chunk.data(), 512, 1, 256, &pcm));
    ASSERT_EQ(ImaAdpcmConvert(chunk.data(), direct.data(), kImaDecodeMono, 512, 256, true, 2020), 2020u);
    EXPECT_EQ(pcm, direct);
}

}  // namespace
}  // namespace kd
