#include "engine/output/JpegPlaneEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/output/FFCodec.h"
#include "engine/output/JpegPlaneDecoder.h"
#include "fixtures/TestJpegs.h"
#include "platform/libraries/FFmpegCalls.h"

using namespace kd;
using kd::test::FfmpegJpeg;

namespace {

using Bytes = std::vector<uint8_t>;

// One marker segment of a JPEG (marker and length included), empty when there is none.
Bytes Segment(const Bytes& jpeg, uint8_t marker) {
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        if (jpeg[i] != 0xFF) break;
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == marker) return Bytes(jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
        if (jpeg[i + 1] == 0xDA) break;
        i += 2 + length;
    }
    return {};
}

// FFmpeg's MJPEG encoder set up as the re-encoder sets it up.
Bytes FfmpegEncode(const AVFrame* picture, int q) {
    FFEncoder encoder;
    AVCodecContext* c = encoder.Create(kCodecMjpeg);
    if (!c) return {};
    SetMjpegEncoderParams(c, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), q);
    if (encoder.Open() < 0) return {};
    Bytes out(size_t(picture->width) * picture->height * 3);
    const int n = encoder.Encode(picture, out.data(), int(out.size()));
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

Bytes PlaneEncode(JpegPlaneEncoder& encoder, const AVFrame* picture, int q) {
    Bytes out(size_t(picture->width) * picture->height * 3);
    const int n = encoder.Encode(picture, q, out.data(), out.size());
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

// The three planes of a picture as FFmpeg decodes it.
std::vector<Bytes> FfmpegPlanes(const Bytes& jpeg) {
    FFDecoder decoder;
    AVCodecContext* c = decoder.Create(kCodecMjpeg);
    if (!c || decoder.Open() < 0) return {};
    Bytes padded(jpeg);
    padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* packet = decoder.GetPacket();
    packet->data = padded.data();
    packet->size = int(jpeg.size());
    const AVFrame* f = decoder.Decode(packet);
    kd::av_packet_unref(packet);
    if (!f) return {};
    std::vector<Bytes> planes;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? f->width / 2 : f->width;
        const int h = p && f->format == AV_PIX_FMT_YUVJ420P ? f->height / 2 : f->height;
        Bytes plane;
        for (int y = 0; y < h; ++y)
            plane.insert(plane.end(), f->data[p] + y * f->linesize[p], f->data[p] + y * f->linesize[p] + w);
        planes.push_back(plane);
    }
    return planes;
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace

// The same picture encoded by libjpeg and by FFmpeg's encoder: the same quantisation table and
// frame header, and pictures that decode within 45 dB of each other (the rounding of the
// coefficients is FFmpeg's: with libjpeg's own they are 35 to 42 dB apart).
TEST(JpegPlaneEncoderTest, WritesWhatFfmpegsEncoderWrites) {
    JpegPlaneEncoder encoder;  // one for all: sizes, layouts and quantisers change
    JpegPlaneDecoder decoder;
    const struct {
        int w, h;
        const char* pixFmt;
        int q;
    } cases[] = {
        {720, 480, "yuvj422p", 3}, {720, 576, "yuvj422p", 1},  {720, 480, "yuvj420p", 3},
        {320, 240, "yuvj422p", 8}, {720, 480, "yuvj422p", 31},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.pixFmt + " q" + std::to_string(c.q);
        // Pictures as the re-encoder makes them: a noisy field doubled (bicubic).
        const Bytes source = FfmpegJpeg("testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h / 2) +
                                            ",noise=alls=10:allf=t,scale=" + std::to_string(c.w) + ":" +
                                            std::to_string(c.h) + ":flags=bicubic",
                                        std::string("-q:v 2 -pix_fmt ") + c.pixFmt);
        const AVFrame* picture = decoder.Decode(source.data(), source.size());
        ASSERT_TRUE(picture) << what;
        ASSERT_TRUE(encoder.Takes(picture->width, picture->height, picture->format)) << what;
        const Bytes theirs = FfmpegEncode(picture, c.q);
        const Bytes ours = PlaneEncode(encoder, picture, c.q);
        ASSERT_FALSE(theirs.empty()) << what;
        ASSERT_FALSE(ours.empty()) << what;
        EXPECT_EQ(Segment(ours, 0xDB), Segment(theirs, 0xDB)) << what;  // the quantisation table
        EXPECT_EQ(Segment(ours, 0xC0), Segment(theirs, 0xC0)) << what;  // size, sampling, table numbers
        const std::vector<Bytes> a = FfmpegPlanes(ours), b = FfmpegPlanes(theirs);
        ASSERT_EQ(a.size(), 3u) << what;
        ASSERT_EQ(b.size(), 3u) << what;
        for (int p = 0; p < 3; ++p) EXPECT_GE(Psnr(a[p], b[p]), 45.0) << what << " plane " << p;
    }
}

TEST(JpegPlaneEncoderTest, TakesWholeBlocksOfTwoLayoutsAndFailsAFullBuffer) {
    JpegPlaneEncoder encoder;
    EXPECT_FALSE(encoder.Takes(720, 488, AV_PIX_FMT_YUVJ422P));
    EXPECT_FALSE(encoder.Takes(721, 480, AV_PIX_FMT_YUVJ422P));
    EXPECT_FALSE(encoder.Takes(720, 480, AV_PIX_FMT_YUVJ444P));
    EXPECT_FALSE(encoder.Takes(0, 0, AV_PIX_FMT_YUVJ422P));

    JpegPlaneDecoder decoder;
    const Bytes source = FfmpegJpeg("testsrc2=size=320x240,noise=alls=10:allf=t", "-q:v 2 -pix_fmt yuvj422p");
    const AVFrame* picture = decoder.Decode(source.data(), source.size());
    ASSERT_TRUE(picture);
    Bytes small(2000);
    EXPECT_EQ(encoder.Encode(picture, 3, small.data(), small.size()), -1);
    EXPECT_EQ(encoder.Encode(picture, 0, small.data(), small.size()), -1);
    // Usable again after the failure.
    EXPECT_FALSE(PlaneEncode(encoder, picture, 3).empty());
}
