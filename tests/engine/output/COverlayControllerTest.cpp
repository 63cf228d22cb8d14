#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output/COverlayController.h"
#include "platform/display/TextMask.h"

using namespace kd;

namespace {

// Planar 4:2:2 planes with strides wider than the picture, filled with 16 (Y) and 100 (U, V);
// the padding bytes past each row are 7, so writes past the picture show up.
struct Planes {
    int w, h, ys, cs;
    std::vector<uint8_t> y, u, v;
    Planes(int width, int height, int pad = 8)
        : w(width),
          h(height),
          ys(width + pad),
          cs(width / 2 + pad / 2),
          y(static_cast<size_t>(ys * height), 7),
          u(static_cast<size_t>(cs * height), 7),
          v(static_cast<size_t>(cs * height), 7) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) y[r * ys + c] = 16;
            for (int c = 0; c < w / 2; ++c) u[r * cs + c] = v[r * cs + c] = 100;
        }
    }
    uint8_t Y(int x, int r) const { return y[r * ys + x]; }
    uint8_t U(int x, int r) const { return u[r * cs + x]; }
    uint8_t V(int x, int r) const { return v[r * cs + x]; }
    int Count(uint8_t value) const {
        int n = 0;
        for (uint8_t b : y) n += b == value;
        return n;
    }
    bool PaddingIntact() const {
        for (int r = 0; r < h; ++r) {
            for (int c = w; c < ys; ++c)
                if (y[r * ys + c] != 7) return false;
            for (int c = w / 2; c < cs; ++c)
                if (u[r * cs + c] != 7 || v[r * cs + c] != 7) return false;
        }
        return true;
    }
};

// A bottom-up mask (1 = background) from rows written top-down, '#' = text.
std::vector<uint8_t> MakeMask(const std::vector<std::string>& rows, int* width) {
    *width = static_cast<int>(rows[0].size());
    int stride = ((*width + 31) >> 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * rows.size(), 0xFF);
    for (size_t top = 0; top < rows.size(); ++top) {
        size_t stored = rows.size() - 1 - top;
        for (int x = 0; x < *width; ++x)
            if (rows[top][static_cast<size_t>(x)] == '#')
                bits[stored * stride + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    return bits;
}

const uint8_t kWhite[3] = {255, 128, 128};
const uint8_t kBlack[3] = {0, 128, 128};

COverlayController* Make(const Planes& p, const std::vector<std::string>& rows, int x, int y, int outline, int rotate) {
    COverlayController* c = nullptr;
    OverlayCreate(&c);
    OverlaySetFormat(c, p.w, p.h, 16, kOverlayYUV422);
    OverlaySetStrides(c, p.ys, p.cs);
    OverlaySetText(c, U"unused", kWhite, x, y, outline, kBlack, rotate);
    int w = 0;
    auto bits = MakeMask(rows, &w);
    c->SetMask(w, static_cast<int>(rows.size()), bits);
    return c;
}

}  // namespace

TEST(COverlayControllerTest, TextPixelsWriteLumaAndTheirChromaSample) {
    Planes p(16, 4);
    std::unique_ptr<COverlayController> c(Make(p, {"....##.."}, 0, 1, 0, 0));
    ASSERT_TRUE(c->StampYUV(p.y.data(), p.u.data(), p.v.data()));
    EXPECT_EQ(p.Y(4, 1), 255);
    EXPECT_EQ(p.Y(5, 1), 255);
    EXPECT_EQ(p.U(2, 1), 128);  // column 4: U
    EXPECT_EQ(p.V(2, 1), 128);  // column 5: V
    EXPECT_EQ(p.U(1, 1), 100);
    EXPECT_EQ(p.Count(255), 2);
    // At an odd position the chroma sample still belongs to the frame column: 5 -> V[2], 6 -> U[3].
    Planes q(16, 4);
    c.reset(Make(q, {"##"}, 5, 0, 0, 0));
    ASSERT_TRUE(c->StampYUV(q.y.data(), q.u.data(), q.v.data()));
    EXPECT_EQ(q.V(2, 0), 128);
    EXPECT_EQ(q.U(3, 0), 128);
    EXPECT_EQ(q.U(2, 0), 100);
}

TEST(COverlayControllerTest, OutlineSurroundsTextInsideTheCaptionOnly) {
    Planes p(16, 8);
    std::unique_ptr<COverlayController> c(Make(p, {"...", ".#.", "..."}, 4, 2, 1, 0));
    ASSERT_TRUE(c->StampYUV(p.y.data(), p.u.data(), p.v.data()));
    EXPECT_EQ(p.Count(255), 1);
    EXPECT_EQ(p.Count(0), 8);
    EXPECT_EQ(p.Y(5, 3), 255);
    for (int r = 2; r <= 4; ++r) {
        for (int x = 4; x <= 6; ++x) {
            if (r != 3 || x != 5) {
                EXPECT_EQ(p.Y(x, r), 0) << x << "," << r;
            }
        }
    }
    // A text pixel on the caption's corner gets outline only inside the caption.
    Planes q(16, 8);
    c.reset(Make(q, {"#.", ".."}, 4, 2, 1, 0));
    ASSERT_TRUE(c->StampYUV(q.y.data(), q.u.data(), q.v.data()));
    EXPECT_EQ(q.Count(0), 3);
    EXPECT_EQ(q.Y(3, 2), 16);
    EXPECT_EQ(q.Y(4, 1), 16);
}

TEST(COverlayControllerTest, ClipsAtEveryEdgeOfThePicture) {
    // A 40-pixel-wide caption at x = W - 10 stamps its first 10 columns (rotated: the 10th down).
    std::string row(40, '.');
    row[2] = '#';
    row[12] = '#';
    struct Case {
        int x, y, rotate;
        int litX, litY;  // the one pixel expected lit, or -1
    } cases[] = {
        {6, 0, 0, 8, 0},     // column 2 inside, column 12 cut
        {6, 0, 1, 13, 0},    // rotated: mask column 2 lands at 9 - 2 = 7 -> x 13
        {-10, 0, 0, 2, 0},   // left of the picture: column 12 remains at x 2
        {0, -1, 0, -1, -1},  // above: the single row is cut away
        {16, 0, 0, -1, -1},  // starts right of the picture
        {0, 4, 0, -1, -1},   // starts below it
    };
    for (const Case& k : cases) {
        Planes p(16, 4);
        std::unique_ptr<COverlayController> c(Make(p, {row}, k.x, k.y, 1, k.rotate));
        c->StampYUV(p.y.data(), p.u.data(), p.v.data());
        EXPECT_TRUE(p.PaddingIntact()) << k.x << "," << k.y;
        if (k.litX < 0) {
            EXPECT_EQ(p.Count(255), 0) << k.x << "," << k.y;
        } else {
            EXPECT_EQ(p.Count(255), 1) << k.x << "," << k.y;
            EXPECT_EQ(p.Y(k.litX, k.litY), 255) << k.x << "," << k.y;
        }
    }
}

TEST(COverlayControllerTest, RotationTurnsTheTextBy180Degrees) {
    Planes p(8, 4);
    std::unique_ptr<COverlayController> c(Make(p, {"#...", "....", "...#", "..##"}, 0, 0, 0, 1));
    ASSERT_TRUE(c->StampYUV(p.y.data(), p.u.data(), p.v.data()));
    // The first image row shows the text's bottom row, right to left.
    EXPECT_EQ(p.Y(0, 0), 255);
    EXPECT_EQ(p.Y(1, 0), 255);
    EXPECT_EQ(p.Y(0, 1), 255);
    EXPECT_EQ(p.Y(3, 3), 255);
    EXPECT_EQ(p.Count(255), 4);
}

TEST(COverlayControllerTest, WritesOnlyTheFormatItWasMadeFor) {
    Planes p(16, 4);
    std::unique_ptr<COverlayController> yuv(Make(p, {"##"}, 0, 0, 0, 0));
    std::vector<uint8_t> rgb(16 * 4 * 2, 0);
    EXPECT_FALSE(yuv->StampPacked(rgb.data()));

    COverlayController* c = nullptr;
    OverlayCreate(&c);
    std::unique_ptr<COverlayController> packed(c);
    packed->SetPixelType(kOverlayRGB565);
    packed->SetFrameFormat(16, -4, 16, 0);  // top-down rows
    packed->SetTextColour(255, 255, 255);
    packed->SetText(U"x", 1, 0, 0);
    int w = 0;
    packed->SetMask(2, 1, MakeMask({"#."}, &w));
    EXPECT_FALSE(packed->StampYUV(p.y.data(), p.u.data(), p.v.data()));
    EXPECT_EQ(p.Count(255), 0);
    packed->SetPosition(3, 2);
    ASSERT_TRUE(packed->StampPacked(rgb.data()));
    EXPECT_EQ(rgb[(2 * 16 + 3) * 2] | (rgb[(2 * 16 + 3) * 2 + 1] << 8), 0xFFFF);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0xFF), 2);

    // An unknown pixel type makes no writer: the mask is never built.
    OverlayCreate(&c);
    std::unique_ptr<COverlayController> none(c);
    OverlaySetFormat(none.get(), 16, 4, 16, 7);
    OverlaySetText(none.get(), U"X", kWhite, 0, 0, 0, kBlack, 0);
    EXPECT_FALSE(none->BuildMask(0));
}

TEST(COverlayControllerTest, StampsRenderedTextThroughThePlainFunctions) {
    Planes p(320, 60);
    COverlayController* c = nullptr;
    OverlayCreate(&c);
    OverlaySetFormat(c, p.w, p.h, 16, kOverlayYUV422);
    OverlaySetStrides(c, p.ys, p.cs);
    OverlaySetText(c, OverlayText("2016/01/06  12:30:00"), kWhite, 10, 40, 1, kBlack, 0);
    OverlayStampAndDelete(c, p.y.data(), p.u.data(), p.v.data(), 0);
    EXPECT_GT(p.Count(255), 50);
    EXPECT_GT(p.Count(0), 50);
    EXPECT_TRUE(p.PaddingIntact());  // runs past the right and bottom edges: clipped
    for (int r = 0; r < 40; ++r)
        for (int x = 0; x < p.w; ++x) ASSERT_EQ(p.Y(x, r), 16) << x << "," << r;

    // An empty text stamps nothing.
    Planes q(64, 20);
    OverlayCreate(&c);
    OverlaySetFormat(c, q.w, q.h, 16, kOverlayYUV422);
    OverlaySetText(c, U"", kWhite, 0, 0, 1, kBlack, 0);
    OverlayStampAndDelete(c, q.y.data(), q.u.data(), q.v.data(), 0);
    EXPECT_EQ(q.Count(255) + q.Count(0), 0);
}

TEST(COverlayControllerTest, RenderedCaptionsEndInsideThePictureFromTheirPlace) {
    // The callers' places: the date of a half-height frame at (width / 2 + 70, height - 17)
    // (wider than the 290 pixels left in the font of style 0), rotated speed labels, and captions
    // closer to the right or bottom edge than their text.
    struct Case {
        const char* text;
        int w, h, x, y, style, rotate;
        bool fitted;  // narrower or lower than the style's own font
    } cases[] = {
        {"2026/12/01  08:59:59", 720, 240, 430, 223, 0, 0, true},
        {"2026/12/01  08:59:59", 720, 288, 430, 271, 0, 0, true},
        {"2026/12/01 08:59:59", 720, 480, 430, 463, 0, 0, true},  // a snapshot's: one blank
        {"X1/5", 720, 240, 50, 211, 1, 1, false},
        {"X1/5", 1280, 720, 1130, 50, 2, 0, false},
        {"X1/5", 720, 240, 680, 10, 1, 1, true},
        {"X2", 720, 240, 600, 230, 3, 0, true},  // lower: 10 rows left
    };
    for (const Case& k : cases) {
        Planes p(k.w, k.h, 32);
        COverlayController* c = nullptr;
        OverlayCreate(&c);
        std::unique_ptr<COverlayController> owned(c);
        OverlaySetFormat(c, p.w, p.h, 16, kOverlayYUV422);
        OverlaySetStrides(c, p.ys, p.cs);
        OverlaySetText(c, OverlayText(k.text), kWhite, k.x, k.y, 0, kBlack, k.rotate);
        const int styles[5][2] = {{16, 14}, {20, 18}, {70, 30}, {18, 18}, {35, 20}};
        platform::TextMask own;
        ASSERT_TRUE(platform::RenderTextMask(OverlayText(k.text), styles[k.style][0], styles[k.style][1],
                                             k.style == 0 ? 500 : 600, &own));
        ASSERT_TRUE(c->BuildMask(k.style)) << k.text;
        EXPECT_LE(k.x + c->MaskWidth(), k.w) << k.text << " at " << k.x;
        EXPECT_LE(k.y + c->MaskHeight(), k.h) << k.text << " at " << k.y;
        EXPECT_EQ(c->MaskWidth() < own.width || c->MaskHeight() < own.height, k.fitted) << k.text << " at " << k.x;
        // Narrowed to the room, not shrunk away.
        const int lowered = own.width * std::min(own.height, k.h - k.y) / own.height;
        EXPECT_GE(c->MaskWidth(), std::min(lowered, k.w - k.x) * 3 / 4) << k.text << " at " << k.x;
        // Every text pixel of the mask lands in the picture: none is cut at an edge.
        int text = 0;
        for (int r = 0; r < c->MaskHeight(); ++r)
            for (int col = 0; col < c->MaskWidth(); ++col)
                text += (c->Mask()[size_t(r * c->MaskStride() + (col >> 3))] & (0x80 >> (col & 7))) == 0;
        ASSERT_TRUE(c->StampYUV(p.y.data(), p.u.data(), p.v.data()));
        EXPECT_GT(text, 20) << k.text;
        EXPECT_EQ(p.Count(255), text) << k.text << " at " << k.x;
        EXPECT_TRUE(p.PaddingIntact()) << k.text;
    }
}

TEST(COverlayControllerTest, FlipRowsAndFrameWindow) {
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
    FlipRows(rows.data(), 2, 3);
    EXPECT_EQ(rows, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
    COverlayController c;
    c.SetFrameFormat(16, 4, 16, 400000);  // 25 frames per second
    c.SetStreamWindow(1.0, 2.0);          // frames 25 to 50
    int inside = 0;
    for (int i = 0; i < 60; ++i)
        if (c.InFrameWindow()) {
            ++inside;
            c.CountFrame();
        }
    EXPECT_EQ(inside, 26);
}
