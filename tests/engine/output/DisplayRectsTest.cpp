#include <gtest/gtest.h>

#include "engine/output/DisplayRects.h"

using namespace kd;

namespace {

Rect R(int l, int t, int r, int b) { return Rect{l, t, r, b}; }

// A frame class by its number, as the tables below give it.
FrameClass C(int n) { return static_cast<FrameClass>(n); }

std::string Str(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

}  // namespace

TEST(DisplayRectsTest, FullScreen) {
    EXPECT_TRUE(IsFullScreen(R(2, 2, 1918, 1078), 1920, 1080));
    EXPECT_TRUE(IsFullScreen(R(0, 0, 1920, 1080), 1920, 1080)) << "a frameless panel the screen's size";
    EXPECT_FALSE(IsFullScreen(R(0, 0, 1916, 1080), 1920, 1080));
    EXPECT_FALSE(IsFullScreen(R(0, 0, 1920, 1076), 1920, 1080));
}

// Windowed blits: the destination within a client area at (100, 50) of the given size.
TEST(DisplayRectsTest, WindowedDestinationByClassAndView) {
    struct Case {
        int cls, view, w, h;
        Rect dest;      // relative to the client's top-left corner
        Rect source{};  // the scaled area; the window's size when empty
    } cases[] = {
        // 1280 x 720: letterbox in 800 x 600 (bars of 75), pillar-box in 1000 x 450 (bars of 100).
        {2, 0, 800, 600, R(0, 75, 800, 525)},
        {2, 0, 1000, 450, R(100, 0, 900, 450)},
        {2, 0, 1280, 720, R(0, 0, 1280, 720)},
        // 640 x 480: 630 x 480 in the middle of 1024 x 768; pillar-box when wider than 4:3 and
        // at most 640 x 480; a narrower window makes the sides grow beyond it.
        {1, 0, 1024, 768, R(197, 144, 827, 624)},
        {1, 0, 640, 360, R(80, 0, 560, 360)},
        {1, 0, 480, 480, R(-80, 0, 560, 480)},
        {1, 0, 900, 400, R(184, 0, 716, 400)},
        {1, 0, 600, 600, R(0, 60, 600, 540)},
        // 720 x 480: both channels keep the window; one channel alone keeps 3:2.
        {4, 0, 600, 450, R(0, 0, 600, 450)},
        {4, 1, 600, 450, R(0, 25, 600, 425)},
        {4, 2, 720, 400, R(60, 0, 660, 400)},
        {4, 0, 1000, 600, R(140, 60, 860, 540)},
        {4, 0, 1000, 400, R(200, 0, 800, 400)},
        // 720 x 576: 5:4 whatever the view; larger windows keep 630 x 480.
        {5, 0, 700, 500, R(37, 0, 663, 500)},
        {5, 0, 1000, 700, R(185, 110, 815, 590)},
        // 720 x 240 and 720 x 288: wider than 720 always shrinks the sides; else only alone.
        {8, 0, 800, 240, R(220, 0, 580, 240)},
        {8, 1, 600, 240, R(120, 0, 480, 240)},
        {8, 0, 600, 240, R(0, 0, 600, 240)},
        {8, 1, 600, 300, R(0, 0, 600, 300)},
        {9, 2, 600, 288, R(120, 0, 480, 288)},
        // 640 x 390 and 640 x 360 centre at their own size in big windows and keep 16:9 in a
        // wider one alone (view sizes 5 and 4); in a narrower one (both channels side by side)
        // they take its height, centred, their sides cut equally.
        {6, 0, 1000, 600, R(180, 105, 820, 495)},
        {7, 0, 1000, 600, R(180, 120, 820, 480)},
        {7, 1, 640, 240, R(112, 0, 528, 240)},
        {7, 2, 848, 320, R(144, 0, 704, 320)},
        {7, 0, 320, 240, R(-48, 0, 368, 240)},
        {7, 0, 424, 320, R(-68, 0, 492, 320)},
        {6, 0, 320, 240, R(-48, 0, 368, 240)},
        {7, 0, 424, 480, R(0, 60, 424, 420)},
        // Class 3 takes the whole window; a picture without a class (its scaled size the
        // source) keeps its shape.
        {3, 1, 800, 600, R(0, 0, 800, 600)},
        {0, 0, 800, 600, R(0, 0, 800, 600), R(0, 0, 800, 600)},
        {0, 0, 800, 600, R(0, 75, 800, 525), R(0, 0, 800, 450)},
        {0, 1, 1000, 450, R(100, 0, 900, 450), R(0, 0, 800, 450)},
        {0, 0, 640, 480, R(0, 60, 640, 420), R(0, 0, 320, 180)},  // enlarged by the blit
    };
    for (const Case& k : cases) {
        Rect client = R(100, 50, 100 + k.w, 50 + k.h);
        Rect source = k.source.Empty() ? R(0, 0, k.w, k.h) : k.source;
        BlitRects b = ComputeBlitRects(client, 1920, 1080, C(k.cls), k.view, 1, source);
        if (k.cls == 0) {
            EXPECT_EQ(Str(b.source), Str(source)) << "the scaled area, not the window";
        }
        Rect want = R(k.dest.left + 100, k.dest.top + 50, k.dest.right + 100, k.dest.bottom + 50);
        EXPECT_FALSE(b.fullScreen);
        EXPECT_EQ(Str(b.dest), Str(want)) << "class " << k.cls << " view " << k.view << " " << k.w << "x" << k.h;
    }
}

TEST(DisplayRectsTest, SourceFollowsSmallDestinations) {
    // Up to 720 x 480 the source becomes the destination's size (capped for half-height frames).
    struct Case {
        int cls, view;
        Rect client, source;
        Rect want;
    } cases[] = {
        {4, 1, R(0, 0, 600, 450), R(0, 0, 600, 450), R(0, 0, 600, 400)},
        {8, 0, R(0, 0, 720, 480), R(0, 0, 720, 240), R(0, 0, 720, 240)},
        {9, 0, R(0, 0, 720, 480), R(0, 0, 720, 288), R(0, 0, 720, 288)},
        {2, 0, R(0, 0, 800, 600), R(0, 0, 800, 450), R(0, 0, 800, 450)},
    };
    for (const Case& k : cases) {
        const BlitRects b = ComputeBlitRects(k.client, 1920, 1080, C(k.cls), k.view, 1, k.source);
        EXPECT_EQ(Str(b.source), Str(k.want)) << "class " << k.cls << " view " << k.view;
    }
}

// Full screen (client 4 pixels short of a 1920 x 1080 screen) by aspect mode.
TEST(DisplayRectsTest, FullScreenByAspectMode) {
    const Rect client = R(2, 2, 1918, 1078);
    struct Case {
        int cls, aspect;
        Rect source;
        Rect dest;
    } cases[] = {
        // Stretch: the whole window whatever the class.
        {1, 3, R(0, 0, 640, 480), client},
        {2, 3, R(0, 0, 1280, 720), client},
        {8, 3, R(0, 0, 720, 240), client},
        {0, 3, R(0, 0, 800, 600), client},
        // One to one.
        {1, 1, R(0, 0, 640, 480), R(642, 302, 1278, 778)},
        {2, 1, R(0, 0, 1280, 720), R(318, 178, 1602, 902)},
        {4, 1, R(0, 0, 720, 480), R(600, 300, 1320, 780)},
        {5, 1, R(0, 0, 720, 576), R(600, 252, 1320, 828)},
        // Keep ratio: by the class's shape on the screen's size.
        {1, 2, R(0, 0, 640, 480), R(242, 2, 1678, 1078)},
        {2, 2, R(0, 0, 1280, 720), R(2, 2, 1918, 1078)},
        {3, 2, R(0, 0, 1280, 480), R(2, 182, 1918, 898)},
        {4, 2, R(0, 0, 720, 480), R(242, 2, 1678, 1078)},
        {5, 2, R(0, 0, 720, 576), R(287, 2, 1633, 1078)},
        // Without a class: the picture's own shape, at its own size one to one.
        {0, 2, R(0, 0, 800, 600), R(243, 2, 1677, 1078)},
        {0, 2, R(0, 0, 1920, 1080), R(4, 2, 1916, 1078)},
        {0, 2, R(0, 0, 1000, 200), R(2, 348, 1918, 732)},
        {0, 1, R(0, 0, 800, 600), R(562, 242, 1358, 838)},
    };
    for (const Case& k : cases) {
        BlitRects b = ComputeBlitRects(client, 1920, 1080, C(k.cls), 0, k.aspect, k.source);
        EXPECT_TRUE(b.fullScreen);
        EXPECT_EQ(Str(b.dest), Str(k.dest)) << "class " << k.cls << " aspect " << k.aspect;
    }
    // A source larger than the screen is cut to it.
    BlitRects b = ComputeBlitRects(R(2, 2, 1278, 718), 1280, 720, C(2), 0, 3, R(0, 0, 1400, 800));
    EXPECT_EQ(Str(b.source), "0,0,1280,720");
}

// A panel made full screen is frameless: its client area is the screen. "1:1" shows the picture
// at its own size (a 1280 x 720 one 2 pixels larger each side, as the rule has it), keep ratio at
// its class's shape, stretch the whole screen.
TEST(DisplayRectsTest, AFramelessFullScreenPanelFollowsTheAspectMode) {
    struct Case {
        int sw, sh, cls, aspect;
        Rect dest;
    } cases[] = {
        {1920, 1080, 7, 1, R(640, 360, 1280, 720)}, {1920, 1080, 7, 2, R(0, 0, 1920, 1080)},
        {1920, 1080, 7, 3, R(0, 0, 1920, 1080)},    {1920, 1080, 2, 1, R(318, 178, 1602, 902)},
        {1920, 1080, 2, 2, R(0, 0, 1920, 1080)},    {1920, 1080, 2, 3, R(0, 0, 1920, 1080)},
        {1920, 1080, 6, 1, R(640, 345, 1280, 735)}, {1920, 1080, 1, 1, R(640, 300, 1280, 780)},
        {1280, 1024, 7, 1, R(320, 332, 960, 692)},  {1280, 1024, 7, 2, R(0, 152, 1280, 872)},
        {1280, 1024, 7, 3, R(0, 0, 1280, 1024)},    {1280, 1024, 2, 1, R(0, 150, 1280, 874)},
        {1280, 1024, 2, 2, R(0, 152, 1280, 872)},   {1280, 1024, 2, 3, R(0, 0, 1280, 1024)},
    };
    for (const Case& k : cases) {
        const FrameClass cls = C(k.cls);
        const Rect screen = R(0, 0, k.sw, k.sh);
        const ScalerFit fit = FitScaler(screen, SizeOf(cls).width, SizeOf(cls).height, 0, k.sw, k.sh, k.sw, k.sh);
        EXPECT_EQ(Str(fit.source), Str(R(0, 0, SizeOf(cls).width, SizeOf(cls).height))) << "never scaled up";
        const BlitRects b = ComputeBlitRects(screen, k.sw, k.sh, cls, 0, k.aspect, fit.source);
        EXPECT_TRUE(b.fullScreen);
        EXPECT_EQ(Str(b.source), Str(fit.source));
        EXPECT_EQ(Str(b.dest), Str(k.dest)) << k.sw << "x" << k.sh << " class " << k.cls << " aspect " << k.aspect;
    }
}

// In every panel of the main window (each view size, one channel or both) the blit shows the
// part of the surface the scaler drew and nothing beyond it, at its scaled size and centred in
// the panel: 1280 x 720 within the panel; the 640-wide 16:9 pictures in a panel narrower than
// 16:9 and no taller than they are at the panel's height in their shape, their sides cut equally.
TEST(DisplayRectsTest, ThePanelsShowWhatTheScalerDrew) {
    const int panels[][3] = {{320, 240, 0}, {640, 240, 1},  {424, 320, 0}, {848, 320, 2},
                             {320, 360, 0}, {640, 360, 1},  {424, 480, 0}, {848, 480, 2},
                             {640, 720, 0}, {1280, 720, 1}, {640, 480, 0}, {1280, 480, 2}};
    for (int cls : {1, 2, 6, 7}) {
        const FrameSize size = SizeOf(C(cls));
        for (const auto& [w, h, view] : panels) {
            const Rect client = R(100, 50, 100 + w, 50 + h);
            const ScalerFit fit = FitScaler(client, size.width, size.height, view, 1920, 1080, 1920, 1080);
            const BlitRects b = ComputeBlitRects(client, 1920, 1080, C(cls), view, 1, fit.source);
            const std::string where = "class " + std::to_string(cls) + " in " + std::to_string(w) + "x" +
                                      std::to_string(h) + " view " + std::to_string(view);
            EXPECT_LE(b.source.right, fit.scaledWidth) << where;
            EXPECT_LE(b.source.bottom, fit.scaledHeight) << where;
            if (cls == 1) continue;  // wider than 4:3 it is cut to 630 or grows past a narrow panel's sides
            EXPECT_EQ(Str(b.source), Str(R(0, 0, fit.scaledWidth, fit.scaledHeight))) << where;
            EXPECT_EQ(b.dest.Width(), b.source.Width()) << where << ": drawn at the scaled size";
            EXPECT_EQ(b.dest.left - client.left, client.right - b.dest.right) << where << ": centred";
            EXPECT_EQ(b.dest.top - client.top, client.bottom - b.dest.bottom) << where << ": centred";
            if (cls != 2 && w * 9 < h * 16 && h <= size.height) {
                EXPECT_EQ(Str(b.dest), Str(R(100 + (w - h / 9 * 16) / 2, 50, 100 + (w + h / 9 * 16) / 2, 50 + h)))
                    << where << ": in its shape, the sides cut";
            } else {
                EXPECT_GE(b.dest.left, client.left) << where;
                EXPECT_LE(b.dest.right, client.right) << where;
            }
        }
    }
}

TEST(DisplayRectsTest, ScalerFitsThePictureShapeAndNeverScalesUp) {
    struct Case {
        int w, h, view;
        Rect client;
        int sw, sh;  // scaled size
    } cases[] = {
        {1280, 720, 0, R(0, 0, 800, 600), 800, 450},
        {1280, 720, 0, R(0, 0, 1000, 450), 800, 450},
        {1280, 720, 0, R(0, 0, 1600, 900), 1280, 720},  // never up
        {640, 480, 0, R(0, 0, 800, 480), 640, 480},
        {640, 480, 0, R(0, 0, 400, 300), 400, 300},
        {720, 480, 0, R(0, 0, 600, 450), 600, 450},
        {720, 480, 1, R(0, 0, 600, 450), 600, 400},
        {720, 576, 0, R(0, 0, 500, 500), 500, 400},
        {720, 240, 2, R(0, 0, 600, 240), 360, 240},
        {720, 288, 0, R(0, 0, 600, 240), 600, 240},
        // 640 x 360 at view sizes 5 and 4 keeps 16:9, alone and side by side (wider than the
        // panel then).
        {640, 360, 1, R(0, 0, 640, 240), 416, 240},
        {640, 360, 2, R(0, 0, 848, 320), 560, 320},
        {640, 360, 0, R(0, 0, 320, 240), 416, 240},
        {640, 360, 0, R(0, 0, 424, 320), 560, 320},
        {640, 360, 0, R(0, 0, 1280, 720), 640, 360},
        // Sizes without a class keep their shape.
        {800, 600, 0, R(0, 0, 400, 400), 400, 300},
        {1920, 1080, 0, R(0, 0, 800, 600), 800, 450},
        {480, 640, 1, R(0, 0, 800, 600), 450, 600},
    };
    for (const Case& k : cases) {
        ScalerFit f = FitScaler(k.client, k.w, k.h, k.view, 1920, 1080, 1920, 1080);
        EXPECT_EQ(f.scaledWidth, k.sw) << k.w << "x" << k.h << " in " << Str(k.client);
        EXPECT_EQ(f.scaledHeight, k.sh) << k.w << "x" << k.h << " in " << Str(k.client);
        EXPECT_EQ(Str(f.source), Str(R(0, 0, k.sw, k.sh)));
    }
    // Full screen on a screen smaller than the picture.
    ScalerFit f = FitScaler(R(2, 2, 1022, 574), 1280, 720, 0, 1024, 576, 1024, 576);
    EXPECT_EQ(f.scaledWidth, 1020);
    EXPECT_EQ(f.scaledHeight, 572);
    EXPECT_EQ(Str(f.source), "0,0,1020,572");
    f = FitScaler(R(2, 2, 1918, 1078), 2048, 1536, 0, 1920, 1080, 1920, 1080);  // no class: shape kept
    EXPECT_EQ(Str(f.source), "0,0,1440,1080");
    f = FitScaler(R(2, 2, 1022, 574), 1280, 720, 0, 1920, 1080, 1920, 1080);  // not full screen
    EXPECT_EQ(f.scaledWidth, 1008);
    // The scaled size stays within the off-screen surface.
    f = FitScaler(R(0, 0, 1280, 720), 1280, 720, 0, 1920, 1080, 640, 360);
    EXPECT_EQ(f.scaledWidth, 640);
    EXPECT_EQ(f.scaledHeight, 360);
}
