#include "engine/output/Scaler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fixtures/TempDir.h"
#include "platform/files/DebugLog.h"
#include "platform/libraries/FFmpegCalls.h"

namespace kd {
namespace {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

Frame NewFrame(int w, int h, AVPixelFormat format) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = w;
    frame->height = h;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

// A grey picture in a planar YUV format: luma 16 in its left half, 235 in its right half.
Frame TwoGreys(int w, int h, AVPixelFormat format) {
    Frame frame = NewFrame(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame->data[0][y * frame->linesize[0] + x] = x < w / 2 ? 16 : 235;
    const int chromaRows = format == AV_PIX_FMT_YUVJ420P ? h / 2 : h;
    for (int plane = 1; plane < 3; ++plane) std::memset(frame->data[plane], 128, frame->linesize[plane] * chromaRows);
    return frame;
}

// The 0..255 grey of the sample (a BGRA pixel's blue, a YUV picture's luma) at column x of the
// middle row.
int Grey(const AVFrame* frame, int x) {
    const int bytes = frame->format == AV_PIX_FMT_BGRA ? 4 : 1;
    return frame->data[0][frame->height / 2 * frame->linesize[0] + x * bytes];
}

std::string LogText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// JPEG pictures are full range: luma 16 is a dark grey, not black, and 235 a light grey, not
// white; scaled from one JPEG format into another, the samples keep their values. None of it
// makes libswscale complain about the format.
TEST(Scaler, FullRangePicturesKeepTheirGreysWithoutAWarning) {
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().string().c_str(), 1);
    platform::CloseLogFile();
    const std::string log = platform::OpenLogFile();
    ASSERT_FALSE(log.empty());

    const struct {
        const char* what;
        AVPixelFormat from, to;
        int width, height;  // of the scaled picture (the source is 64 x 32)
    } cases[] = {
        {"4:2:0 to BGRA", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGRA, 32, 16},
        {"4:2:2 to BGRA", AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_BGRA, 64, 32},
        {"4:4:4 to BGRA", AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_BGRA, 32, 16},
        {"4:2:2 scaled", AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ422P, 32, 16},
        {"4:2:0 scaled", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P, 128, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Frame source = TwoGreys(64, 32, c.from);
        Frame scaled = NewFrame(c.width, c.height, c.to);
        // Asked twice, as a player asks for each picture: the second answer scales alike.
        SwsContext* scaler = CachedScaler(nullptr, 64, 32, c.from, c.width, c.height, c.to);
        scaler = CachedScaler(scaler, 64, 32, c.from, c.width, c.height, c.to);
        ASSERT_NE(scaler, nullptr);
        sws_scale(scaler, source->data, source->linesize, 0, 32, scaled->data, scaled->linesize);
        sws_freeContext(scaler);
        EXPECT_NEAR(Grey(scaled.get(), 1), 16, 2);
        EXPECT_NEAR(Grey(scaled.get(), c.width - 2), 235, 2);
    }
    EXPECT_EQ(LogText(log).find("deprecated"), std::string::npos) << LogText(log);
    platform::CloseLogFile();
}

}  // namespace
}  // namespace kd
