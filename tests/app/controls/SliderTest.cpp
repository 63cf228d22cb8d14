// Bitmap slider: position arithmetic, keys, click, drag, the queued notifications, the disabled
// state and see-through pictures.
#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CBitmapSlider.h"
#include "app/controls/SliderModel.h"

namespace kd::app {
namespace {

using Report = SliderModel::Report;
using Key = SliderModel::Key;

// This records every report in order. The reporter captures this, so the Recorder has to outlive
// the model's use of it.
struct Recorder {
    std::vector<std::pair<Report, int>> seen;
    SliderModel::Reporter Fn() {
        return [this](Report r, int p) { seen.emplace_back(r, p); };
    }
};

// Both the track and the thumb are 11 pixels high. The pixel span the positions are spread over is
// the track width minus the thumb width.
SliderModel Track(int width, int thumb, int min, int max) {
    SliderModel m;
    m.SetTrack(width, 11);
    m.SetThumb(thumb, 11);
    m.SetBounds(min, max);
    return m;
}

TEST(SliderModel, PixelsAndPositionsInIntegers) {
    // A 100-pixel track with a thumb 0 wide: pixel = position.
    SliderModel m = Track(100, 0, 0, 100);
    // With a 100-pixel span and a range of 100, each position is exactly one pixel.
    for (int p : {0, 1, 29, 57, 99, 100}) {
        EXPECT_EQ(m.ThumbCentre(p), p);
        EXPECT_EQ(m.PositionAt(p), p);  // 29 stays 29 (floating point gave 28)
    }
    // Thumb 11 wide on 651 pixels: span 640.
    SliderModel w = Track(651, 11, 0, 1000);
    // The centre is half the thumb, 11 / 2 = 5, plus position × 640 / 1000. For 333 that gives 5 +
    // 213 = 218, and mapping back gives 213 × 1000 / 640 = 332.8, which truncates to 332.
    EXPECT_EQ(w.ThumbCentre(0), 5);
    EXPECT_EQ(w.ThumbCentre(1000), 645);
    EXPECT_EQ(w.PositionAt(5 + 320), 500);
    EXPECT_EQ(w.PositionAt(w.ThumbCentre(333)), 332);  // cut toward zero
}

TEST(SliderModel, EmptyRangeAndNarrowTrackDivideByNothing) {
    // When min equals max, the thumb rests at its half-width and every pixel maps to 7. When the
    // track is narrower than the thumb, the span has no positive width, so pixels map to the
    // minimum and dragging never moves.
    SliderModel one = Track(100, 11, 7, 7);  // a one-frame clip
    EXPECT_EQ(one.ThumbCentre(7), 5);
    EXPECT_EQ(one.PositionAt(80), 7);
    SliderModel narrow = Track(8, 11, 0, 100);
    EXPECT_EQ(narrow.PositionAt(50), 0);
    narrow.Press(4);
    narrow.Move(90);
    EXPECT_EQ(narrow.Position(), 0);
}

TEST(SliderModel, ClampsAndKeys) {
    SliderModel m = Track(100, 0, 0, 100);
    Recorder r;
    m.SetReporter(r.Fn());
    // Setting a position clamps it into the bounds without calling the reporter.
    m.SetPosition(150);
    EXPECT_EQ(m.Position(), 100);
    m.SetPosition(-5);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_TRUE(r.seen.empty());  // a position set by the owner reports nothing

    const struct {
        Key key;
        int from, to;
    } keys[] = {{Key::PageDown, 10, 30}, {Key::PageUp, 10, 0}, {Key::Home, 40, 0},
                {Key::End, 40, 100},     {Key::Right, 40, 41}, {Key::Down, 40, 41},
                {Key::Left, 40, 39},     {Key::Up, 0, 0},      {Key::PageDown, 95, 100}};
    // Each key reports exactly one Moved with the clamped result. The page keys step by 20, as in
    // 10 to 30 and 95 to 100. Right and Down add 1, Left and Up subtract 1, and Up at 0 still
    // reports.
    for (const auto& k : keys) {
        m.SetPosition(k.from);
        r.seen.clear();
        EXPECT_TRUE(m.KeyPress(k.key));
        EXPECT_EQ(m.Position(), k.to);
        ASSERT_EQ(r.seen.size(), 1u);
        EXPECT_EQ(r.seen[0], std::make_pair(Report::Moved, k.to));
    }
}

TEST(SliderModel, ClickBesideTheThumbJumpsAndDragStaysOnTheTrack) {
    // A press at 65 lands beside the thumb at 0 (centre 5), so the thumb jumps until its centre is
    // 65, which is position 60. Each jump or move reports Moving, moves are clamped to 0..100, and
    // Release reports Moved with the final position.
    SliderModel m = Track(111, 11, 0, 100);  // span 100, centre = position + 5
    Recorder r;
    m.SetReporter(r.Fn());
    m.Press(65);
    EXPECT_EQ(m.Position(), 60);
    m.Move(500);  // far past the right end
    EXPECT_EQ(m.Position(), 100);
    m.Move(-500);
    EXPECT_EQ(m.Position(), 0);
    m.Release();
    const std::vector<std::pair<Report, int>> expect = {
        {Report::Moving, 60}, {Report::Moving, 100}, {Report::Moving, 0}, {Report::Moved, 0}};
    EXPECT_EQ(r.seen, expect);

    // Taking the thumb off-centre keeps that distance while dragging.
    m.SetPosition(50);  // centre 55
    r.seen.clear();
    // Pressing at 58 lands on the thumb centred at 55, so there is no jump and the 3-pixel offset
    // is kept. Moving to 68 therefore puts the centre at 65, which is position 60.
    m.Press(58);
    EXPECT_EQ(m.Position(), 50);
    m.Move(68);
    EXPECT_EQ(m.Position(), 60);
}

TEST(SliderModel, NothingHappensWhileDisabledAndDisablingEndsADrag) {
    SliderModel m = Track(111, 11, 0, 100);
    Recorder r;
    m.SetReporter(r.Fn());
    // Pressing at 40 jumps to position 35 and the move brings it to 45. Disabling input closes the
    // drag with a Moved report, and after that every press, move and key is ignored.
    m.Press(40);
    m.Move(50);
    EXPECT_TRUE(m.EnableInput(false));
    EXPECT_FALSE(m.Dragging());
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen.back().first, Report::Moved);  // the drag's run is closed
    r.seen.clear();
    m.Press(90);
    m.Move(100);
    m.Release();
    EXPECT_FALSE(m.KeyPress(Key::End));
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(m.Position(), 45);
}

QPixmap Solid(int w, int h, QColor c) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// The host is filled green so that see-through pixels are visible. The grey track is 111 pixels
// wide and the white thumb 11, giving a span of 100 for bounds 0..100. The notify callback records
// (message, id, position).
class SliderWidget : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(300, 60);
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor(0, 128, 0));
        host.setPalette(pal);
        slider = new CBitmapSlider(&host, 1088);
        slider->SetNotify([this](int m, int id, int pos) { seen.push_back({m, id, pos}); });
        slider->SetChannelPixmaps(Solid(111, 11, QColor(50, 50, 50)), QPixmap(), false, 0, 0, 0);
        slider->SetThumbPixmaps(Solid(11, 11, QColor(255, 255, 255)), QPixmap(), false, 0, 0, 0);
        slider->SetBounds(0, 100, false);
        slider->move(10, 10);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    struct Msg {
        int message, id, position;
        bool operator==(const Msg&) const = default;
    };
    QWidget host;
    CBitmapSlider* slider = nullptr;
    std::vector<Msg> seen;
};

TEST_F(SliderWidget, ClickPostsMovingThenMovedQueued) {
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(65, 5));
    // Notices are posted rather than sent, so nothing arrives during the press itself. WaitUntil
    // runs the event loop until the press's notice and the release's notice have both arrived,
    // both at position 60.
    EXPECT_TRUE(seen.empty());  // posted, not sent
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(65, 5));
    ASSERT_TRUE(test::WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], (Msg{10449, 1088, 60}));
    EXPECT_EQ(seen[1], (Msg{10450, 1088, 60}));
    EXPECT_EQ(slider->Position(), 60);
}

TEST_F(SliderWidget, KeysAndDisabledInput) {
    slider->setFocus();
    // End and Home each post one notice with the same message number as the release, at positions
    // 100 and then 0.
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Home);
    ASSERT_TRUE(test::WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], (Msg{10450, 1088, 100}));
    EXPECT_EQ(seen[1], (Msg{10450, 1088, 0}));
    // Once input is disabled, neither the key nor the click posts anything, and the position stays
    // at 0.
    slider->EnableInput(false);
    QTest::keyClick(slider, Qt::Key_End);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(90, 5));
    test::Flush();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(slider->Position(), 0);
}

TEST_F(SliderWidget, ThumbIsPaintedAtItsPositionAndEmptyRangePaints) {
    // At position 50 the thumb covers x 50..60, so its centre at x 55 is white while x 30 still
    // shows the grey track.
    slider->SetPosition(50);
    QImage img = test::Grab(slider);
    EXPECT_EQ(QColor(img.pixel(55, 5)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(img.pixel(30, 5)), QColor(50, 50, 50));
    // An empty range still paints the thumb, placed at the left end over x 0..10.
    slider->SetBounds(5, 5, true);
    img = test::Grab(slider);
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(255, 255, 255));  // the thumb at the left end
}

TEST_F(SliderWidget, KeyColourFromAPixelIsSeeThrough) {
    // Thumb: a magenta corner marks the key colour, taken from pixel (0, 0).
    QImage thumb(11, 11, QImage::Format_RGB32);
    thumb.fill(QColor(255, 0, 255));
    for (int y = 3; y < 8; ++y)
        for (int x = 3; x < 8; ++x) thumb.setPixel(x, y, qRgb(255, 255, 0));
    // The colour of pixel (0, 0), magenta here, becomes transparent. The slider sits at (10, 10)
    // in the host, so host pixel (11, 11) is thumb pixel (1, 1) and shows the track, while (15,
    // 15) is the yellow centre.
    slider->SetThumbPixmaps(QPixmap::fromImage(thumb), QPixmap(), true, kKeyFromPixel, 0, 0);
    slider->SetPosition(0);
    const QImage img = test::Grab(&host);
    // Where the thumb is magenta the track shows through; its centre is yellow.
    EXPECT_EQ(QColor(img.pixel(10 + 1, 10 + 1)), QColor(50, 50, 50));
    EXPECT_EQ(QColor(img.pixel(10 + 5, 10 + 5)), QColor(255, 255, 0));
}

}  // namespace
}  // namespace kd::app
