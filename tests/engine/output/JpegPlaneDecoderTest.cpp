/*
 * Checks JpegPlaneDecoder against FFmpeg's MJPEG decoder: each picture, made by FFmpeg or
 * ImageMagick, is decoded both ways and the planes are compared sample by sample, within 1. One
 * decoder is reused across cases, so its kept planes must follow every change of size and layout.
 * Reduced decodes are compared with box averages of a full decode. Grey and 4:1:1 pictures,
 * damaged data and absurd sizes must give null and leave the decoder usable for the next frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/output/FFCodec.h"
#include "engine/output/JpegPlaneDecoder.h"
#include "fixtures/TestJpegs.h"
#include "platform/libraries/FFmpegCalls.h"

using namespace kd;
using kd::test::CameraFrame;
using kd::test::FfmpegJpeg;
using kd::test::MagickJpeg;

namespace {

// One noisy test-pattern picture encoded by FFmpeg (extra: more of its options).
std::vector<uint8_t> NoisyJpeg(int w, int h, const std::string& pixFmt, const std::string& extra = "") {
    // The noise fills the pictures with detail, so the entropy-coded data carries many nonzero
    // coefficients rather than only smooth gradients.
    const std::string source = "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ",noise=alls=10:allf=t";
    std::vector<uint8_t> jpeg = FfmpegJpeg(source, "-q:v 3 -pix_fmt " + pixFmt + " " + extra);
    EXPECT_FALSE(jpeg.empty()) << source;
    return jpeg;
}

// One plasma picture, 320 x 240, written by ImageMagick with the given options.
std::vector<uint8_t> Plasma(const std::string& options) {
    return MagickJpeg(320, 240, "-seed 1 plasma:fractal", options);
}

// FFmpeg's own picture of a frame, for comparison.
struct FfmpegPicture {
    FFDecoder decoder;
    AVFrame* frame = nullptr;
    explicit FfmpegPicture(const std::vector<uint8_t>& jpeg) {
        // When the codec cannot be created or opened, frame stays null and ExpectSamePicture fails
        // on its first assertion.
        AVCodecContext* c = decoder.Create(kCodecMjpeg);
        if (!c || decoder.Open() < 0) return;
        std::vector<uint8_t> padded(jpeg);
        // FFmpeg reads past the end of a packet, so the copy gets zeroed padding; packet->size
        // still counts only the JPEG's own bytes.
        padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVPacket* packet = decoder.GetPacket();
        packet->data = padded.data();
        packet->size = static_cast<int>(jpeg.size());
        frame = decoder.Decode(packet);
        // The packet points into the local copy, which dies with the constructor, so its reference
        // is dropped here.
        kd::av_packet_unref(packet);
    }
};

// Every sample of the two pictures' planes within 1 of each other (the two IDCTs round
// differently, on about one sample in forty).
void ExpectSamePicture(const AVFrame* ours, const AVFrame* theirs, const std::string& what) {
    ASSERT_TRUE(ours && theirs) << what;
    ASSERT_EQ(ours->format, theirs->format) << what;
    ASSERT_EQ(ours->width, theirs->width) << what;
    ASSERT_EQ(ours->height, theirs->height) << what;
    // 4:2:2 and 4:2:0 halve the chroma width; only 4:2:0 halves its height. Rounding up keeps the
    // last column: a width of 721 gives chroma planes 361 wide.
    const bool chromaHalfWide = ours->format != AV_PIX_FMT_YUVJ444P;
    const bool chromaHalfHigh = ours->format == AV_PIX_FMT_YUVJ420P;
    long total = 0, samples = 0, worst = 0;
    for (int p = 0; p < 3; ++p) {
        const int w = p && chromaHalfWide ? (ours->width + 1) / 2 : ours->width;
        const int h = p && chromaHalfHigh ? (ours->height + 1) / 2 : ours->height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are addressed through each frame's own linesize, which can exceed the
                // width, so padding bytes are never compared.
                const long d = std::labs(long{ours->data[p][y * ours->linesize[p] + x]} -
                                         long{theirs->data[p][y * theirs->linesize[p] + x]});
                total += d;
                worst = std::max(worst, d);
                ++samples;
            }
    }
    EXPECT_LE(worst, 1) << what;
    // With about one sample in forty off by 1, the mean is near 0.025, well inside this bound.
    EXPECT_LT(static_cast<double>(total) / samples, 0.05) << what;
}

// The mean difference of a reduced picture's samples from the by x by averages of the full
// picture's, over all three planes.
double MeanDifferenceFromShrunk(const AVFrame* reduced, const AVFrame* full, int by) {
    // Chroma height is taken as luma height: reduction is only applied to 4:2:2 and 4:4:4, whose
    // chroma planes are full height.
    const bool chromaHalfWide = full->format != AV_PIX_FMT_YUVJ444P;
    double total = 0;
    long samples = 0;
    for (int p = 0; p < 3; ++p) {
        const int fw = p && chromaHalfWide ? (full->width + 1) / 2 : full->width;
        const int rw = p && chromaHalfWide ? (reduced->width + 1) / 2 : reduced->width;
        for (int y = 0; y < reduced->height; ++y)
            for (int x = 0; x < rw; ++x) {
                long sum = 0, n = 0;
                // The box is clipped at the full picture's edges. For 722 wide reduced by 4, luma
                // column 180 covers source columns 720 and 721 only, so it averages 2 columns
                // instead of 4.
                for (int j = y * by; j < std::min((y + 1) * by, full->height); ++j)
                    for (int i = x * by; i < std::min((x + 1) * by, fw); ++i, ++n)
                        sum += full->data[p][j * full->linesize[p] + i];
                // A reduced sample with no source samples under it is skipped instead of dividing
                // by zero.
                if (n == 0) continue;
                total += std::abs(static_cast<double>(reduced->data[p][y * reduced->linesize[p] + x]) -
                                  static_cast<double>(sum) / n);
                ++samples;
            }
    }
    // A huge result when nothing was compared makes the caller's below-1.0 expectation fail.
    return samples ? total / samples : 1e9;
}

}  // namespace

TEST(JpegPlaneDecoderTest, DecodesTheCommonLayoutsAsFfmpegDoes) {
    struct Case {
        int w, h;
        const char* pixFmt;
        int format;
    } cases[] = {
        {1280, 720, "yuvj422p", AV_PIX_FMT_YUVJ422P}, {1920, 1080, "yuvj422p", AV_PIX_FMT_YUVJ422P},
        {721, 243, "yuvj422p", AV_PIX_FMT_YUVJ422P},  {640, 360, "yuvj420p", AV_PIX_FMT_YUVJ420P},
        {333, 187, "yuvj420p", AV_PIX_FMT_YUVJ420P},  {97, 61, "yuvj444p", AV_PIX_FMT_YUVJ444P},
    };
    JpegPlaneDecoder decoder;  // one decoder for all: its planes grow, shrink and grow again
    {
        // A progressive 4:2:2 picture is decoded first, while the decoder has no kept planes,
        // before the baseline cases reuse it.
        const std::vector<uint8_t> progressive = Plasma("-sampling-factor 2x1 -interlace JPEG");
        FfmpegPicture theirs(progressive);
        ExpectSamePicture(decoder.Decode(progressive.data(), progressive.size()), theirs.frame, "progressive");
    }
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.pixFmt;
        const std::vector<uint8_t> jpeg = NoisyJpeg(c.w, c.h, c.pixFmt);
        AVFrame* ours = decoder.Decode(jpeg.data(), jpeg.size());
        ASSERT_TRUE(ours) << what;
        EXPECT_EQ(ours->format, c.format) << what;
        FfmpegPicture theirs(jpeg);
        ExpectSamePicture(ours, theirs.frame, what);
    }
}

TEST(JpegPlaneDecoderTest, ReducedDecodesAreThePictureShrunk) {
    struct Case {
        int w, h;
        const char* pixFmt;
    } cases[] = {{1280, 720, "yuvj422p"}, {722, 243, "yuvj422p"}, {97, 61, "yuvj444p"}};
    JpegPlaneDecoder decoder, full;
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = FfmpegJpeg("testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h),
                                                     std::string("-q:v 3 -pix_fmt ") + c.pixFmt);
        ASSERT_FALSE(jpeg.empty());
        const AVFrame* whole = full.Decode(jpeg.data(), jpeg.size());
        ASSERT_TRUE(whole);
        for (int by : {2, 4, 8}) {
            const std::string what =
                std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.pixFmt + " / " + std::to_string(by);
            // The third argument gives the reduction factor and the full size the reduction is
            // meant for; the picture here has that size, so it is reduced.
            const AVFrame* ours = decoder.Decode(jpeg.data(), jpeg.size(), {by, whole->width, whole->height});
            ASSERT_TRUE(ours) << what;
            EXPECT_EQ(ours->format, whole->format) << what;
            // Reduced sizes round up: 722 x 243 by 4 gives 181 x 61.
            EXPECT_EQ(ours->width, (whole->width + by - 1) / by) << what;
            EXPECT_EQ(ours->height, (whole->height + by - 1) / by) << what;
            // While the frame is reduced, ImageWidth and ImageHeight still report the picture's
            // full size.
            EXPECT_EQ(decoder.ImageWidth(), whole->width) << what;
            EXPECT_EQ(decoder.ImageHeight(), whole->height) << what;
            EXPECT_LT(MeanDifferenceFromShrunk(ours, whole, by), 1.0) << what;
        }
    }
    // 4:2:0 pictures are not reduced (their planes would not stay 4:2:0), nor pictures of
    // another size than the one asked for: they decode whole.
    const std::vector<uint8_t> jpeg420 = NoisyJpeg(640, 360, "yuvj420p");
    FfmpegPicture theirs420(jpeg420);
    // Comparing with FFmpeg's full picture also checks that the frame came back at its full 640 x
    // 360.
    ExpectSamePicture(decoder.Decode(jpeg420.data(), jpeg420.size(), {4, 640, 360}), theirs420.frame,
                      "4:2:0 asked for 1/4");
    const std::vector<uint8_t> other = NoisyJpeg(320, 240, "yuvj422p");
    FfmpegPicture theirs(other);
    ExpectSamePicture(decoder.Decode(other.data(), other.size(), {4, 640, 360}), theirs.frame, "another size");
}

TEST(JpegPlaneDecoderTest, FramesWithoutHuffmanTablesDecodeWithTheStandardOnes) {
    // FFmpeg is asked for its default Huffman tables, the standard ones the decoder has to use
    // when a frame carries none.
    const std::vector<uint8_t> camera = CameraFrame(NoisyJpeg(1280, 720, "yuvj422p", "-huffman default"));
    JpegPlaneDecoder decoder;
    FfmpegPicture theirs(camera);
    ExpectSamePicture(decoder.Decode(camera.data(), camera.size()), theirs.frame, "camera frame");
}

TEST(JpegPlaneDecoderTest, LeavesOtherLayoutsAndDamagedFramesToFfmpeg) {
    JpegPlaneDecoder decoder;
    const std::vector<uint8_t> good = NoisyJpeg(320, 240, "yuvj422p");
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> corrupt = good;
    // 64 bytes of 0xFF are written a third of the way into the data.
    for (size_t i = good.size() / 3; i < good.size() / 3 + 64; ++i) corrupt[i] = 0xFF;
    // A header that claims 65000 x 65000 pixels: not sized from a frame's word alone.
    std::vector<uint8_t> huge = good;
    // The search finds the baseline frame header (FF C0). After its marker, its length and one
    // precision byte, bytes 5-6 hold the height and 7-8 the width; FD E8 is 65000.
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xFD;
            huge[i + 6] = huge[i + 8] = 0xE8;
            break;
        }
    // These bytes do not begin with a JPEG start marker.
    const std::vector<uint8_t> junk(1000, 0x5A);
    const struct {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"grey", Plasma("-colorspace Gray")},
        {"4:1:1", Plasma("-sampling-factor 4x1")},
        {"truncated", truncated},
        {"corrupt", corrupt},
        {"huge", huge},
        {"not a JPEG", junk},
    };
    for (const auto& c : cases) {
        // Each input is over 100 bytes, so a null result cannot come from shortness alone.
        ASSERT_GT(c.data.size(), 100u) << c.what;
        EXPECT_EQ(decoder.Decode(c.data.data(), c.data.size()), nullptr) << c.what;
        // The decoder stays usable after each.
        AVFrame* next = decoder.Decode(good.data(), good.size());
        ASSERT_TRUE(next) << c.what;
        EXPECT_EQ(next->width, 320);
    }
    // A null pointer and a one-byte buffer are refused outright.
    EXPECT_EQ(decoder.Decode(nullptr, 10), nullptr);
    EXPECT_EQ(decoder.Decode(good.data(), 1), nullptr);
}
