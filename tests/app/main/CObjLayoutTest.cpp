// The main window's layout as tables: for each view size and screen class, the window and the
// rectangle of every control, the list's column widths and the slider's pictures.
#include <gtest/gtest.h>

#include "app/main/CObjLayout.h"

namespace kd::app {
namespace {

QSize StripOfFour(int) { return QSize(45, 24); }

struct Expect {
    int mode;
    QSize screen;
    QRect window;
    QRect panel1079, panel1078, progress, slider, list, grid;
    std::array<int, 5> columns;
    int sliderPicture;
    QPoint play;
};

LayoutResult Place(int mode, QSize screen, int channelView = 0, bool gsensor = true) {
    UI_SET profile;
    profile.bGsensorDef = gsensor ? 1 : 0;
    CObjLayout layout(profile, &StripOfFour);
    LayoutEnv env;
    env.screen = screen;
    layout.BuildUI(env);
    env.viewSizeMode = mode;
    env.channelView = channelView;
    return layout.Relayout(env);
}

// With the G-sensor item active (as at start-up) the table's sliders are 848 wide, or as wide as
// the video when it is narrower.
TEST(Layout, EveryViewSizeOnAnOrdinaryScreen) {
    const QSize big(1600, 1200);
    const Expect cases[] = {
        // 640 x 240: the start-up size.
        {5,
         big,
         QRect(0, 0, 936, 505),
         QRect(10, 38, 320, 240),
         QRect(330, 38, 320, 240),
         QRect(8, 258, 640, 20),
         QRect(8, 278, 640, 11),
         QRect(8, 289, 640, 160),
         QRect(648, 38, 280, 411),
         {111, 101, 181, 121, 121},
         341,
         QPoint(388, 473)},
        // 848 x 320.
        {4,
         big,
         QRect(0, 0, 1144, 585),
         QRect(10, 38, 424, 320),
         QRect(434, 38, 424, 320),
         QRect(8, 338, 848, 20),
         QRect(8, 358, 848, 11),
         QRect(8, 369, 848, 160),
         QRect(856, 38, 280, 491),
         {153, 143, 223, 163, 163},
         342,
         QPoint(388, 553)},
        // 1280 x 480.
        {3,
         big,
         QRect(0, 0, 1576, 745),
         QRect(10, 38, 640, 480),
         QRect(650, 38, 640, 480),
         QRect(8, 498, 1280, 20),
         QRect(8, 518, 848, 11),
         QRect(8, 529, 1280, 160),
         QRect(1288, 38, 280, 651),
         {239, 229, 309, 249, 249},
         342,
         QPoint(388, 713)},
    };
    for (const Expect& e : cases) {
        const LayoutResult r = Place(e.mode, e.screen);
        SCOPED_TRACE(e.mode);
        EXPECT_EQ(r.window, e.window);
        EXPECT_EQ(r.rects.at(1079), e.panel1079);
        EXPECT_EQ(r.rects.at(1078), e.panel1078);
        EXPECT_EQ(r.rects.at(1010), e.progress);
        EXPECT_EQ(r.rects.at(1088), e.slider);
        EXPECT_EQ(r.rects.at(1034), e.list);
        EXPECT_EQ(r.rects.at(1033), e.grid);
        EXPECT_EQ(r.columnWidths, e.columns);
        EXPECT_EQ(r.sliderChannel, e.sliderPicture);
        EXPECT_EQ(r.rects.at(1002).topLeft(), e.play);
        EXPECT_EQ(r.rects.at(1011).topLeft(), QPoint(e.window.width() - 50, 1));
        EXPECT_TRUE(r.shown.at(1033));
        EXPECT_TRUE(r.shown.at(1034));
    }
}

// The slider takes the width of its track picture (the control is resized to the picture's
// size): 848 while the G-sensor item is active (no wider than the video), the video's width
// without it.
TEST(Layout, ThePositionSliderIsAsWideAsItsTrackPicture) {
    const struct {
        int mode;
        bool gsensor;
        int width, picture;
    } cases[] = {{5, true, 640, 341},  {4, true, 848, 342},  {3, true, 848, 342},
                 {5, false, 640, 341}, {4, false, 848, 342}, {3, false, 1280, 343}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.gsensor ? " with" : " without") << " G-sensor");
        const LayoutResult r = Place(c.mode, QSize(1600, 1200), 0, c.gsensor);
        EXPECT_EQ(r.rects.at(1088).width(), c.width);
        EXPECT_EQ(r.sliderChannel, c.picture);
        EXPECT_EQ(r.sliderActive, c.picture + 3);
    }
}

// The slider stops at the video's right edge, where the grid begins: the grid's header stays
// whole below a docked map, and its rows beside the slider without one.
TEST(Layout, ThePositionSliderNeverReachesIntoTheGrid) {
    for (int mode : {5, 4, 3})
        for (bool map : {false, true})
            for (bool gsensor : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << (map ? ", map docked" : "") << (gsensor ? ", G-sensor docked" : ""));
                UI_SET profile;
                CObjLayout layout(profile, &StripOfFour);
                LayoutEnv env;
                layout.BuildUI(env);
                env.viewSizeMode = mode;
                if (map) {
                    layout.map.SetActive(1);
                    env.mapExists = true;
                    env.mapRect = QRect(648, 38, 280, 280);
                }
                if (gsensor) {
                    env.gsExists = true;
                    env.gsRect = QRect(9, 278, 639, 54);
                }
                const LayoutResult r = layout.Relayout(env);
                const QRect slider = r.rects.at(1088), grid = r.rects.at(1033);
                EXPECT_FALSE(slider.intersects(grid))
                    << "slider " << slider.x() << "," << slider.y() << " " << slider.width() << "x" << slider.height()
                    << ", grid " << grid.x() << "," << grid.y();
                if (map) {
                    EXPECT_GE(grid.top(), r.rects.at(lay::kMapWindow).bottom()) << "the grid under the map";
                }
            }
}

// Both speed-unit buttons share one position: the layout moves 1119 there only when the
// position changes (the GPS panel moves both when it sets their x).
TEST(Layout, UnitButtonMovesOnlyWhenItsPositionChanges) {
    UI_SET profile;
    CObjLayout layout(profile, &StripOfFour);
    LayoutEnv env;
    const LayoutResult first = layout.BuildUI(env);
    EXPECT_EQ(first.rects.at(1119), QRect(710, 19, 45, 24));
    EXPECT_EQ(first.rects.count(1120), 0u);
    EXPECT_EQ(layout.Relayout(env).rects.count(1119), 0u);
    layout.SetUnitButtonsX(516);
    EXPECT_EQ(layout.UnitButtonRect(1120), QRect(516, 19, 45, 24));
    EXPECT_EQ(layout.Relayout(env).rects.at(1119), QRect(516, 19, 45, 24));
    EXPECT_EQ(layout.Relayout(env).rects.count(1119), 0u);
}

TEST(Layout, FullSizeVideoHidesListAndGrid) {
    const LayoutResult r = Place(0, QSize(1600, 1200));
    EXPECT_EQ(r.window, QRect(0, 0, 1280, 11 + 720 + 84));
    EXPECT_EQ(r.rects.at(1079), QRect(2, 36, 640, 720));
    EXPECT_FALSE(r.shown.at(1033));
    EXPECT_FALSE(r.shown.at(1034));
}

TEST(Layout, OneChannelTakesTheWholeVideoArea) {
    const LayoutResult r = Place(5, QSize(1600, 1200), 1);
    EXPECT_EQ(r.rects.at(1079), QRect(10, 38, 640, 240));
    EXPECT_EQ(r.rects.at(1078), QRect(10, 38, 640, 240));
}

TEST(Layout, ScreenClasses) {
    struct Case {
        QSize screen;
        bool small;
        int profileHeight;
    };
    for (const Case c : {Case{QSize(1024, 768), true, 736}, Case{QSize(1280, 720), false, 568},
                         Case{QSize(1280, 768), false, 736}, Case{QSize(1600, 1200), false, 752}}) {
        UI_SET profile;
        CObjLayout layout(profile, &StripOfFour);
        LayoutEnv env;
        env.screen = c.screen;
        layout.BuildUI(env);
        EXPECT_EQ(env.smallScreen, c.small) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(profile.window.height(), c.profileHeight) << c.screen.width() << "x" << c.screen.height();
    }
}

TEST(Layout, WindowIsPulledBackOntoTheScreen) {
    UI_SET profile;
    CObjLayout layout(profile, &StripOfFour);
    LayoutEnv env;
    env.screen = QSize(1280, 1024);
    layout.BuildUI(env);
    env.windowPos = QPoint(900, 800);
    const LayoutResult r = layout.Relayout(env);
    EXPECT_EQ(r.window.topLeft(), QPoint(1280 - 936, 1024 - 505 - 32));
}

}  // namespace
}  // namespace kd::app
