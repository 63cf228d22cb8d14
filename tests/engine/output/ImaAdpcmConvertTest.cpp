#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/output/ImaAdpcmConvert.h"

namespace kd {
namespace {

// The IMA/DVI ADPCM reference decoder as the 1992 recommendation publishes it (sign and
// magnitude of the code, the step added in shifted parts), one block at a time.
const int kRefSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                           25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                           88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                           307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                           1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                           3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                           12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kRefIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& in, size_t blockSize) {
    std::vector<int16_t> out;
    for (size_t at = 0; at + blockSize <= in.size(); at += blockSize) {
        int valpred = static_cast<int16_t>(in[at] | (in[at + 1] << 8));
        int index = in[at + 2] > 88 ? 88 : in[at + 2];
        out.push_back(static_cast<int16_t>(valpred));
        for (size_t n = 0; n < 2 * (blockSize - 4); ++n) {
            uint8_t byte = in[at + 4 + n / 2];
            int delta = (n % 2 == 0) ? (byte & 0x0f) : (byte >> 4);
            int step = kRefSteps[index];
            int sign = delta & 8;
            int magnitude = delta & 7;
            int vpdiff = step >> 3;
            if (magnitude & 4) vpdiff += step;
            if (magnitude & 2) vpdiff += step >> 1;
            if (magnitude & 1) vpdiff += step >> 2;
            valpred = sign ? valpred - vpdiff : valpred + vpdiff;
            valpred = valpred > 32767 ? 32767 : valpred < -32768 ? -32768 : valpred;
            index += kRefIndexAdjust[magnitude];
            index = index < 0 ? 0 : index > 88 ? 88 : index;
            out.push_back(static_cast<int16_t>(valpred));
        }
    }
    return out;
}

std::vector<uint8_t> RandomChunk(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> chunk(size);
    for (auto& b : chunk) b = static_cast<uint8_t>(rng());
    return chunk;
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& pcm, uint32_t bytes) {
    std::vector<int16_t> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return s;
}

TEST(ImaAdpcmConvert, MatchesTheReferenceDecoderSampleForSample) {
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
            std::vector<uint8_t> chunk = RandomChunk(c.chunk, seed);
            std::vector<uint8_t> pcm(c.bytes);
            uint32_t n = ImaAdpcmConvert(chunk.data(), pcm.data(), kImaDecodeMono, c.chunk, c.block, true, c.bytes);
            ASSERT_EQ(n, c.bytes) << c.chunk << "/" << c.block;
            EXPECT_EQ(AsSamples(pcm, n), ReferenceDecode(chunk, c.block))
                << c.chunk << "/" << c.block << " seed " << seed;
        }
    }
}

TEST(ImaAdpcmConvert, StereoBlocksAreTwoInterleavedChannelsOfTheReferenceDecoder) {
    // Each channel of a stereo block is a mono block of its head and its groups of four bytes.
    for (uint32_t block : {1024u, 2048u, 20u}) {  // 20: one group and 4 bytes that are ignored
        std::vector<uint8_t> chunk = RandomChunk(2 * block + 7, block);
        const uint32_t groups = (block - 8) / 8, perChannel = 1 + 8 * groups;
        std::vector<int16_t> expected;
        for (size_t at = 0; at + block <= chunk.size(); at += block) {
            std::vector<int16_t> channel[2];
            for (int c = 0; c < 2; ++c) {
                std::vector<uint8_t> mono(chunk.begin() + at + 4 * c, chunk.begin() + at + 4 * c + 4);
                for (uint32_t g = 0; g < groups; ++g) {
                    const size_t from = at + 8 + 8 * g + 4 * c;
                    mono.insert(mono.end(), chunk.begin() + from, chunk.begin() + from + 4);
                }
                channel[c] = ReferenceDecode(mono, mono.size());
                ASSERT_EQ(channel[c].size(), perChannel);
            }
            for (uint32_t i = 0; i < perChannel; ++i) {
                expected.push_back(channel[0][i]);
                expected.push_back(channel[1][i]);
            }
        }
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
    std::vector<int16_t> ref = ReferenceDecode(chunk, 256);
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
