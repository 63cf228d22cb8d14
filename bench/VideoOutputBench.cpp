// The per-frame costs of the video output on camera-like pictures (the detailed test pattern
// with sensor noise, 4:2:2 MJPEG, made by the ffmpeg command): a whole rendered frame (decode,
// captions, scale, blit), the caption stamping alone, the blit alone, and the scaler's two
// passes (planar bicubic scale, then the colour conversion) against one pass to BGRA.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/output/COverlayController.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/FFCodec.h"
#include "fixtures/TempDir.h"
#include "platform/display/Presenter.h"
#include "platform/libraries/FFmpegCalls.h"

namespace kd {
namespace {

// One camera-like JPEG picture of w x h (kept for the next benchmark of that size).
const std::vector<uint8_t>& CameraFrame(int w, int h) {
    // Cache keyed by size. operator[] inserts an empty vector and the empty check below reruns
    // ffmpeg, so a size whose command failed is tried again on the next call.
    static std::map<std::pair<int, int>, std::vector<uint8_t>> frames;
    auto& frame = frames[{w, h}];
    if (frame.empty()) {
        test::TempDir dir;
        const std::string path = dir.file("f.jpg");
        // One frame of the lavfi testsrc2 source at w x h, with the noise filter at strength 12 on
        // all planes, temporal and uniform, encoded as MJPEG in full-range 4:2:2 at quality 3.
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
            ",noise=alls=12:allf=t+u' -frames:v 1 -c:v mjpeg -pix_fmt yuvj422p " + "-q:v 3 " + test::Quote(path);
        // The file is read only after a zero exit status; otherwise the entry stays empty and each
        // benchmark that uses it skips with an error.
        if (test::RunCommand(cmd) == 0) {
            std::ifstream f(path, std::ios::binary);
            frame.assign(std::istreambuf_iterator<char>(f), {});
        }
    }
    // The reference stays valid across later calls, because inserting into a std::map never moves
    // existing elements.
    return frame;
}

void BM_RenderFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // A copy of the cached bytes; d.data points into it, so it must live until the timing loop
    // ends.
    std::vector<uint8_t> data = CameraFrame(w, h);
    VideoContextOwner owner;
    platform::MemoryPresenter window(800, 600);
    CVideoCtx ctx(&owner);
    // A failed device setup and an empty picture (ffmpeg absent or failed) both end the run as
    // skipped.
    if (!ctx.InitDevice(&window) || data.empty()) {
        state.SkipWithError("no output");
        return;
    }
    FrameDesc d{};
    d.data = data.data();
    d.size = static_cast<uint32_t>(data.size());
    d.frameType = kFrameTypeMjpeg;
    d.speedCode = static_cast<int>(state.range(2));
    for (auto _ : state) benchmark::DoNotOptimize(ctx.RenderFrame(d));
}
// Three sizes at speed code 1, plus 1280 x 720 again at code 2, so the two codes are compared on
// the same picture.
BENCHMARK(BM_RenderFrame)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1920, 1080, 1})
    ->Args({720, 240, 1})
    ->Unit(benchmark::kMillisecond);

void BM_StampSpeedLabel(benchmark::State& state) {
    const int w = 1280, h = 720;
    // Planes of a 4:2:2 picture: full-size luma and half-width chroma, so 1280 x 720 gives 921600
    // Y bytes and 460800 each for U and V.
    std::vector<uint8_t> y(static_cast<size_t>(w * h), 16), u(static_cast<size_t>(w * h / 2), 128),
        v(static_cast<size_t>(w * h / 2), 128);
    const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
    // Create, format, text, stamp and delete all sit inside the loop, so each iteration times the
    // whole life of one overlay.
    for (auto _ : state) {
        COverlayController* c = nullptr;
        OverlayCreate(&c);
        OverlaySetFormat(c, w, h, 16, kOverlayYUV422);
        OverlaySetText(c, U"X1/2", white, w - 150, 50, 1, black, 0);
        OverlayStampAndDelete(c, y.data(), u.data(), v.data(), 2);
    }
}
BENCHMARK(BM_StampSpeedLabel)->Unit(benchmark::kMicrosecond);

void BM_PresenterBlit(benchmark::State& state) {
    platform::Surface src(1920, 1080, platform::PixelFormat::BGRA);
    platform::MemoryPresenter window(800, 600);
    const bool stretch = state.range(0) != 0;
    // Arg 0 takes an 800 x 450 source rectangle, arg 1 a 640 x 360 one; both go into the same 800
    // x 525 rectangle 75 rows down the 800 x 600 window.
    const platform::Rect s{0, 0, stretch ? 640 : 800, stretch ? 360 : 450};
    for (auto _ : state) window.Blit(src, s, platform::Rect{0, 75, 800, 525}, platform::Mirror::None);
}
BENCHMARK(BM_PresenterBlit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A decoded camera picture scaled bicubic to 800 x 450 BGRA: arg 0 in the video context's two
// passes, arg 1 in one pass as the ffmpeg command's scale filter does.
void BM_ScalePicture(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool onePass = state.range(2) != 0;
    std::vector<uint8_t> data = CameraFrame(w, h);
    FFDecoder decoder;
    AVCodecContext* c = decoder.Create(kCodecMjpeg);
    if (!c || decoder.Open() != 0 || data.empty()) {
        state.SkipWithError("no decoder");
        return;
    }
    // FFmpeg decoders need AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after the packet data;
    // packet->size leaves them out.
    data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* packet = decoder.GetPacket();
    packet->data = data.data();
    packet->size = static_cast<int>(data.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    // Decoded once, before the loop, so only the scaling is timed.
    AVFrame* pic = decoder.Decode(packet);
    if (!pic) {
        state.SkipWithError("no picture");
        return;
    }
    const int sw = 800, sh = 450;
    const auto src = static_cast<AVPixelFormat>(pic->format);
    platform::Surface surface(1920, 1080, platform::PixelFormat::BGRA);
    int pitch = 0, bits = 0;
    // BGRA has a single plane; the surface stays locked through the loop and the 800 x 450 result
    // fills its top-left corner at the surface's own pitch.
    uint8_t* dst[4] = {surface.Lock(&pitch, &bits), nullptr, nullptr, nullptr};
    int dstStride[4] = {pitch, 0, 0, 0};
    AVFrame* planes = av_frame_alloc();
    planes->format = src;
    planes->width = sw;
    planes->height = sh;
    av_frame_get_buffer(planes, 0);
    SwsContext* one = sws_getContext(w, h, src, sw, sh, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // scale changes the size but keeps the format, convert keeps the size and only changes the
    // format, so the two chained do what one does.
    SwsContext* scale = sws_getContext(w, h, src, sw, sh, src, SWS_BICUBIC, nullptr, nullptr, nullptr);
    SwsContext* convert = sws_getContext(sw, sh, src, sw, sh, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        if (onePass) {
            sws_scale(one, pic->data, pic->linesize, 0, h, dst, dstStride);
        } else {
            sws_scale(scale, pic->data, pic->linesize, 0, h, planes->data, planes->linesize);
            sws_scale(convert, planes->data, planes->linesize, 0, sh, dst, dstStride);
        }
    }
    surface.Unlock();
    sws_freeContext(one);
    sws_freeContext(scale);
    sws_freeContext(convert);
    av_frame_free(&planes);
}
BENCHMARK(BM_ScalePicture)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kd

BENCHMARK_MAIN();
