#include "engine/output/FieldReencoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fixtures/PatternEncoder.h"

namespace kd {
namespace {

using test::PatternEncoder;

std::vector<uint8_t> Reencode(FieldReencoder& reencoder, const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> out;
    int written = 0;
    EXPECT_EQ(reencoder.Reencode(jpeg.data(), uint32_t(jpeg.size()), "2016/01/06  12:00:00", &out, &written),
              FieldReencoder::Status::kOk);
    out.resize(size_t(written > 0 ? written : 0));
    return out;
}

// One re-encoder kept over frames whose size and layout change (as a save's clips do) gives each
// frame what a fresh one gives it: the kept codecs and scalers follow every change, also from
// libjpeg's compressor to FFmpeg's encoder (a doubled height of 488 is no whole number of blocks)
// and back.
TEST(FieldReencoder, AKeptReencoderMatchesAFreshOneWhenSizesChange) {
    struct Input {
        int width, height;
        PatternEncoder::Pattern pattern;  // kNumbered: 4:2:2; kBars: 4:2:0, converted first
        int frame;
    } inputs[] = {
        {720, 240, PatternEncoder::Pattern::kNumbered, 0}, {720, 240, PatternEncoder::Pattern::kNumbered, 1},
        {720, 288, PatternEncoder::Pattern::kNumbered, 2}, {720, 240, PatternEncoder::Pattern::kBars, 3},
        {720, 288, PatternEncoder::Pattern::kBars, 4},     {720, 244, PatternEncoder::Pattern::kNumbered, 5},
        {720, 240, PatternEncoder::Pattern::kNumbered, 6},
    };
    FieldReencoder kept(3, "kept");
    for (const Input& in : inputs) {
        PatternEncoder source(in.width, in.height, 30, in.pattern);
        ASSERT_TRUE(source.ok());
        const std::vector<uint8_t> jpeg = source.Encode(in.frame);
        ASSERT_FALSE(jpeg.empty());
        FieldReencoder fresh(3, "fresh");
        const std::vector<uint8_t> expected = Reencode(fresh, jpeg);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Reencode(kept, jpeg), expected) << in.width << "x" << in.height << " frame " << in.frame;
    }
}

// The pictures carry the standard Huffman tables (JPEG Annex K), not tables made per picture: the
// luminance DC table's code counts stand right behind its class and id.
TEST(FieldReencoder, PicturesUseTheStandardHuffmanTables) {
    PatternEncoder source(720, 240, 30, PatternEncoder::Pattern::kNumbered);
    ASSERT_TRUE(source.ok());
    FieldReencoder reencoder(3, "test");
    const std::vector<uint8_t> out = Reencode(reencoder, source.Encode(0));
    const uint8_t dcLuminance[] = {0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02};
    EXPECT_NE(std::search(out.begin(), out.end(), std::begin(dcLuminance), std::end(dcLuminance)), out.end());
}

}  // namespace
}  // namespace kd
