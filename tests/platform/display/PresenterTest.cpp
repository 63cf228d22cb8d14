// ctest-label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "fixtures/WaitFor.h"
#include "platform/display/Presenter.h"

namespace kd::platform {
namespace {

// The window reads the front buffer in place while a drawing thread blits whole pictures into
// it, one colour after the other: every view shows one picture whole, never parts of two.
TEST(Presenter, AViewDuringBlitsFromAnotherThreadSeesWholePictures) {
    constexpr int kW = 96, kH = 64;
    Presenter window(Rect{100, 50, 100 + kW, 50 + kH}, 1920, 1080);
    Surface red(kW, kH, PixelFormat::BGRA), blue(kW, kH, PixelFormat::BGRA);
    red.Fill(0x0000FF);
    blue.Fill(0xFF0000);
    EXPECT_FALSE(window.ViewFront([](const uint8_t*, int, int, int, int) { ADD_FAILURE() << "nothing drawn yet"; }));

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blits{0};
    std::thread output([&] {
        for (uint64_t i = 0; !stop; ++i) {
            window.Blit(i % 2 ? blue : red, red.Bounds(), Rect{100, 50, 100 + kW, 50 + kH}, Mirror::None);
            ++blits;
        }
    });
    ASSERT_TRUE(test::WaitFor([&] { return blits > 0; }));
    int views = 0, mixed = 0;
    uint32_t seen[2] = {0, 0};
    // Views until both pictures have been seen a few times over (each view must be whole).
    while (views < 200 || seen[0] < 3 || seen[1] < 3) {
        ASSERT_TRUE(window.ViewFront([&](const uint8_t* pixels, int w, int h, int pitch, int bits) {
            ASSERT_EQ(w, kW);
            ASSERT_EQ(h, kH);
            ASSERT_EQ(bits, 32);
            uint32_t first;
            std::memcpy(&first, pixels, 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint32_t px;
                    std::memcpy(&px, pixels + y * pitch + x * 4, 4);
                    if ((px & 0xFFFFFF) != (first & 0xFFFFFF)) {
                        ++mixed;
                        return;
                    }
                }
            ++seen[(first & 0xFF) == 0xFF ? 0 : 1];  // BGRA: blue's first byte
        }));
        if (++views > 200000) break;
    }
    stop = true;
    output.join();
    EXPECT_EQ(mixed, 0) << "of " << views << " views";
    EXPECT_GE(seen[0], 3u);
    EXPECT_GE(seen[1], 3u);
}

}  // namespace
}  // namespace kd::platform
