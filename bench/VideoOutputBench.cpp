// The per-frame costs of the video output: a whole rendered frame (decode, scale, blit), the
// caption stamping alone and the blit alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/COverlayController.h"
#include "engine/CVideoCtx.h"
#include "fixtures/RecordingMaker.h"
#include "platform/Presenter.h"

namespace {

using namespace kd;

std::vector<uint8_t> Frame(int w, int h) {
    static std::vector<uint8_t> frame;
    static int fw = 0, fh = 0;
    if (fw != w || fh != h) {
        test::MjpegPatternEncoder enc(w, h, 30);
        frame = enc.Encode(7);
        fw = w;
        fh = h;
    }
    return frame;
}

void BM_RenderFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> data = Frame(w, h);
    VideoContextOwner owner;
    platform::MemoryPresenter window(800, 600);
    CVideoCtx ctx(&owner);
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
BENCHMARK(BM_RenderFrame)->Args({1280, 720, 1})->Args({1280, 720, 2})->Args({720, 240, 1})->Unit(benchmark::kMillisecond);

void BM_StampSpeedLabel(benchmark::State& state) {
    const int w = 1280, h = 720;
    std::vector<uint8_t> y(static_cast<size_t>(w * h), 16), u(static_cast<size_t>(w * h / 2), 128),
        v(static_cast<size_t>(w * h / 2), 128);
    const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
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
    const platform::Rect s{0, 0, stretch ? 640 : 800, stretch ? 360 : 450};
    for (auto _ : state) window.Blit(src, s, platform::Rect{0, 75, 800, 525}, platform::Mirror::None);
}
BENCHMARK(BM_PresenterBlit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
