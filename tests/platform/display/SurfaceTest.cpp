/*
 * Checks Surface filling and pixel packing for BGRA and RGB565, scaled blits with mirroring and
 * clipping, and Presenter blits given in screen coordinates, plus a saved PNG that ffprobe reads
 * back. Paint gives every source pixel its own colour, and Px computes the value PixelRGB reads
 * back for that pixel.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/TempDir.h"
#include "platform/display/Presenter.h"
#include "platform/display/Surface.h"

using namespace kd::platform;

namespace {

// A 4 x 2 source with a distinct colour per pixel: 0x0000xy (x column, y row) in the blue and
// green bytes.
void Paint(Surface& s) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            Rect r{x, y, x + 1, y + 1};
            // Fill takes 0x00BBGGRR, so for x=1 and y=0 the colour is (24<<16)|(8<<8) = 0x180800:
            // blue 0x18, green 0x08, red 0.
            uint32_t bgr = (static_cast<uint32_t>(x * 16 + 8) << 16) | (static_cast<uint32_t>(y * 16 + 8) << 8);
            s.Fill(bgr, &r);  // 0x00BBGGRR
        }
}

// PixelRGB answers in 0xRRGGBB, so the same pixel comes back as green y*16+8 and blue x*16+8;
// Px(3,1) = 0x001838.
uint32_t Px(int x, int y) { return (static_cast<uint32_t>(y * 16 + 8) << 8) | static_cast<uint32_t>(x * 16 + 8); }

}  // namespace

TEST(SurfaceTest, FillPacksColourForEachFormat) {
    for (PixelFormat f : {PixelFormat::BGRA, PixelFormat::RGB565}) {
        Surface s(8, 4, f);
        // A new surface starts out all zero.
        EXPECT_EQ(s.PixelRGB(3, 3), 0u);
        s.Fill(0x0000FF);  // red in 0x00BBGGRR
        EXPECT_EQ(s.PixelRGB(3, 3), 0xFF0000u);
        int pitch = 0, bits = 0;
        uint8_t* mem = s.Lock(&pitch, &bits);
        EXPECT_EQ(bits, BitsPerPixel(f));
        // The pitch may be padded, but it is at least the width times the bytes per pixel.
        EXPECT_GE(pitch, 8 * bits / 8);
        // RGB565 keeps red in the top five bits of a little-endian 16-bit word, which gives
        // 0xF800; BGRA keeps red in byte 2.
        if (f == PixelFormat::RGB565) EXPECT_EQ(mem[0] | (mem[1] << 8), 0xF800);
        else EXPECT_EQ(mem[2], 0xFF);
        s.Unlock();
    }
}

TEST(SurfaceTest, BlitStretchesMirrorsAndClips) {
    Surface src(4, 2, PixelFormat::BGRA);
    Paint(src);
    struct Case {
        Mirror mirror;
        int dx, dy;  // destination pixel
        int sx, sy;  // source pixel expected there
    } cases[] = {
        {Mirror::None, 0, 0, 0, 0},      {Mirror::None, 7, 3, 3, 1},      {Mirror::None, 2, 1, 1, 0},
        {Mirror::LeftRight, 0, 0, 3, 0}, {Mirror::LeftRight, 7, 3, 0, 1}, {Mirror::Rotate180, 0, 0, 3, 1},
        {Mirror::Rotate180, 7, 3, 0, 0},
    };
    // The 4 x 2 source is stretched onto 8 x 4, so each source pixel covers 2 x 2: destination
    // (7,3) maps to (3,1) and (2,1) to (1,0). LeftRight reverses the columns and Rotate180
    // reverses both axes.
    for (const Case& c : cases) {
        Surface dst(8, 4, PixelFormat::RGB565);  // also converts the format
        dst.Blit(Rect{0, 0, 8, 4}, src, src.Bounds(), c.mirror);
        uint32_t want = Px(c.sx, c.sy);
        uint32_t got = dst.PixelRGB(c.dx, c.dy);
        // RGB565 keeps the top 5/6 bits of each component.
        EXPECT_EQ(got & 0xF8FCF8, want & 0xF8FCF8) << int(c.mirror) << " " << c.dx << "," << c.dy;
    }
    // A destination reaching past the surface keeps the mapping of the whole rectangle.
    Surface dst(4, 2, PixelFormat::BGRA);
    // The rectangle is 8 wide, so the scale is 2; surface column 0 is rectangle column 4, which is
    // source column 2, and column 3 is rectangle column 7, which is source column 3.
    dst.Blit(Rect{-4, 0, 4, 2}, src, src.Bounds(), Mirror::None);
    EXPECT_EQ(dst.PixelRGB(0, 0), Px(2, 0));
    EXPECT_EQ(dst.PixelRGB(3, 1), Px(3, 1));
    // A clip rectangle limits the drawing.
    Surface clipped(4, 2, PixelFormat::BGRA);
    Rect clip{0, 0, 2, 2};
    // Only columns 0 and 1 are drawn, so column 2 keeps its zero.
    clipped.Blit(clipped.Bounds(), src, src.Bounds(), Mirror::None, &clip);
    EXPECT_EQ(clipped.PixelRGB(1, 0), Px(1, 0));
    EXPECT_EQ(clipped.PixelRGB(2, 0), 0u);
}

TEST(SurfaceTest, PresenterWorksInScreenCoordinatesAndSavesPng) {
    Presenter p(Rect{100, 50, 104, 52}, 1920, 1080);
    Surface src(4, 2, PixelFormat::BGRA);
    Paint(src);
    // The window spans x 100..104, so window columns 2 and 3 get source columns 0 and 1 while
    // columns 0 and 1 stay black.
    p.Blit(src, src.Bounds(), Rect{102, 50, 106, 52}, Mirror::None);  // half outside the window
    auto shown = p.Snapshot();
    EXPECT_EQ(shown->PixelRGB(1, 0), 0u);
    EXPECT_EQ(shown->PixelRGB(2, 0), Px(0, 0));
    EXPECT_EQ(shown->PixelRGB(3, 1), Px(1, 1));
    // One blit counts as one update.
    EXPECT_EQ(p.Updates(), 1u);

    MemoryPresenter m(64, 32);
    m.Fill(0x00FF00);
    kd::test::TempDir dir;
    // The file is checked from outside: ffprobe must read it as a 64 x 32 PNG.
    ASSERT_TRUE(m.SavePng(dir.file("w.png")));
    std::string out;
    ASSERT_EQ(kd::test::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                                       dir.file("w.png") + "'",
                                   &out),
              0);
    EXPECT_EQ(out, "png,64,32\n");
}
