// The G-sensor graph: sample conversion, the loaded and drawn counts, the cursor and value
// line, the curve segments, the background tiling; and the window's pixels and clicks.
#include <cstring>

#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/gsensor/GSensorGraph.h"

namespace kd::dialogs {
namespace {

GSensorHeader Header(uint32_t samples) { return GSensorHeader{samples * 8, {1, 2, 3}}; }

std::vector<GSENSOR_VALENTRY> Ramp(int count, int frameStep = 1) {
    std::vector<GSENSOR_VALENTRY> v;
    for (int i = 0; i < count; ++i)
        v.push_back({uint16_t(i * frameStep), int16_t(56 * (i % 5)), int16_t(-56 * (i % 3)), 0});
    return v;
}

TEST(GSensorGraph, RawValuesBecomePixelOffsets) {
    const struct {
        int16_t raw;
        double value;
    } cases[] = {{1120, 18.0}, {1008, 18.0},   {1007, 1007 / 56.0}, {-56, -1.0},
                 {0, 0.0},     {-1024, -18.0}, {32767, 18.0},       {-32768, -18.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(GSensorGraph::PointValue(c.raw), c.value) << c.raw;
}

TEST(GSensorGraph, ScaleAndStepFollowTheCount) {
    const struct {
        int count, width;
        double scale;
        int step;
    } cases[] = {{4000, 800, 0.2, 4}, {100, 800, 8.0, 10}, {200, 800, 4.0, 6}, {2, 1280, 640, 642}};
    for (const auto& c : cases) {
        GSensorGraph g;
        g.SetHeader(Header(uint32_t(c.count)));
        const auto samples = Ramp(c.count);
        g.SetData(samples.data(), samples.size());
        g.UpdateCurve(c.width);
        EXPECT_DOUBLE_EQ(g.XScale(), c.scale) << c.count;
        EXPECT_EQ(g.Step(), c.step) << c.count;
    }
}

TEST(GSensorGraph, AHeaderAnnouncingMoreThanExistsIsClamped) {
    GSensorGraph g;
    // More than the arrays hold, and more than were sent: only the points given are read.
    g.SetHeader(GSensorHeader{0xFFFFFFF8u, {0, 0, 0}});
    EXPECT_EQ(g.LoadedCount(), GSensorGraph::kMaxPoints);
    const std::vector<GSENSOR_VALENTRY> samples = Ramp(10);
    g.SetData(samples.data(), samples.size());
    EXPECT_EQ(g.LoadedCount(), 10);
    g.UpdateCurve(640);
    EXPECT_EQ(g.DrawnCount(), 10);
    // The cursor never reads past the last point.
    EXPECT_TRUE(g.SetCursor(100, 1000));
    EXPECT_EQ(g.CursorIndex(), 9);
    EXPECT_TRUE(g.SetCursor(600, 9));
    EXPECT_FALSE(g.PlanCurves(640, 60).empty());
}

TEST(GSensorGraph, AnEmptyHeaderClearsTheCurves) {
    GSensorGraph g;
    g.SetHeader(Header(50));
    const auto samples = Ramp(50);
    g.SetData(samples.data(), samples.size());
    g.UpdateCurve(640);
    ASSERT_EQ(g.DrawnCount(), 50);
    EXPECT_TRUE(g.SetHeader(Header(0)));
    g.UpdateCurve(640);
    EXPECT_EQ(g.DrawnCount(), 0);
    for (int i = 0; i < GSensorGraph::kMaxPoints; ++i) ASSERT_EQ(g.Drawn(i).x, 0) << i;
    EXPECT_FALSE(g.SetCursor(100, 5));
    EXPECT_TRUE(g.PlanCurves(640, 60).empty());
}

TEST(GSensorGraph, CursorFollowsTheFrameAndShowsTheValues) {
    GSensorGraph g;
    // Points at frames 10, 20, 30, ...; the point at 20 has X 2.25 (raw 126).
    std::vector<GSENSOR_VALENTRY> samples = Ramp(20, 10);
    for (auto& s : samples) s.time = uint16_t(s.time + 10);
    samples[1].x = 126;
    samples[1].y = -56;
    g.SetHeader(Header(20));
    g.SetData(samples.data(), samples.size());
    g.UpdateCurve(640);

    g.SetCursor(50, 5);  // before the first point
    EXPECT_EQ(g.CursorIndex(), 0);
    g.SetCursor(50, 25);  // outside points 0..1: searched
    EXPECT_EQ(g.CursorIndex(), 1);
    g.SetCursor(50, 20);  // on the cursor's point: its values shown
    EXPECT_EQ(g.CursorIndex(), 1);
    const auto line = g.ValueLine();
    EXPECT_EQ(line[0][0].text, "X :");
    EXPECT_EQ(line[0][1].text, "+");
    EXPECT_EQ(line[0][2].text, "0.250G");
    EXPECT_EQ(line[1][1].text, "-");
    EXPECT_EQ(line[1][2].text, "0.111G");
    EXPECT_EQ(line[2][0].x, 220);
    EXPECT_EQ(line[2][1].x, 236);
    EXPECT_EQ(line[2][2].x, 242);
    g.SetCursor(50, 30);  // on the next point: the cursor moves on
    EXPECT_EQ(g.CursorIndex(), 2);
    g.SetCursor(50, 9999);  // past the end
    EXPECT_EQ(g.CursorIndex(), 19);
    g.SetCursor(50, 190);  // searched: points 17..18 hold it
    EXPECT_EQ(g.CursorIndex(), 17);
    g.SetCursor(50, 190);
    EXPECT_EQ(g.CursorIndex(), 18);
    g.SetCursor(50, 200);  // on the last point: the index stays before it
    EXPECT_EQ(g.CursorIndex(), 18);
}

TEST(GSensorGraph, SegmentsSitAroundTheCursorInsideTheWindow) {
    GSensorGraph g;
    const auto samples = Ramp(400);
    g.SetHeader(Header(400));
    g.SetData(samples.data(), samples.size());
    g.UpdateCurve(800);     // scale 2: step 4
    g.SetCursor(400, 100);  // frame 100 ends the pair 99..100: the cursor's point is 99
    EXPECT_EQ(g.CursorIndex(), 99);
    const auto segments = g.PlanCurves(800, 60);
    ASSERT_FALSE(segments.empty());
    bool atCursor = false;
    for (const auto& s : segments) {
        EXPECT_GE(s.x1, GSensorGraph::kLeftMargin);
        EXPECT_LT(s.x2 + 4, 800);
        EXPECT_LE(s.x2 - s.x1, 4);
        if (s.x2 == 400 && s.axis == 0) {
            atCursor = true;
            EXPECT_EQ(s.y1, 60 - 3);  // point 98's X is 3 pixels above the centre line
            EXPECT_EQ(s.y2, 60 - 4);  // point 99's X
        }
    }
    EXPECT_TRUE(atCursor);
    // The next point, with the cursor moved more than a step: it is drawn one step from the
    // last drawn place.
    g.SetCursor(420, 100);
    EXPECT_EQ(g.CursorIndex(), 100);
    bool next = false;
    for (const auto& s : g.PlanCurves(800, 60)) next = next || (s.axis == 0 && s.x2 == 404 && s.y2 == 60);
    EXPECT_TRUE(next);
}

TEST(GSensorGraph, BackgroundTilingIsGuarded) {
    const struct {
        int buffer, picture, count;
    } cases[] = {{1280, 240, 4}, {1280, 21, 1259}, {1280, 20, 0},  {1280, 5, 0},
                 {1280, 0, 0},   {1280, 1280, 0},  {1280, 4000, 0}};
    for (const auto& c : cases) EXPECT_EQ(GSensorGraph::TileCount(c.buffer, c.picture), c.count) << c.picture;
}

std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// The window: for a table of samples, the curves' pixels lie at the rows of their values in
// their colours, and the cursor is the yellow line at the cursor's x.
TEST(GSensorWindow, CurvesFollowTheValuesInTheirColours) {
    CGSensor w;
    w.resize(640, 160);
    w.show();
    // Constant values per axis so that each curve is a horizontal line: X 10 px above the
    // centre, Y 20 px below, Z 30 px above.
    std::vector<GSENSOR_VALENTRY> samples;
    for (int i = 0; i < 100; ++i) samples.push_back({uint16_t(i), int16_t(560), int16_t(-1120), int16_t(1680)});
    const GSensorHeader header = Header(100);
    w.SetGSensorHeader(Bytes(&header, sizeof header));
    w.SetGSensorData(Bytes(samples.data(), samples.size() * sizeof samples[0]));
    w.UpdateCurve();
    w.SetCursor(300, 50);
    const QImage image = test::Grab(&w);
    const int y0 = 160 / 2 + 7;
    const struct {
        int row;
        int axis;
    } rows[] = {{y0 - 10, 0}, {y0 + 18, 1}, {y0 - 18, 2}};  // limited to 18
    for (const auto& r : rows) {
        for (int x : {200, 320, 500}) {
            const QColor c = image.pixelColor(x, r.row);
            const QColor pen = CGSensor::AxisColour(r.axis);
            // Merged with the dark background: the pen's channels at full strength.
            EXPECT_GE(c.red(), pen.red()) << "axis " << r.axis << " x " << x;
            EXPECT_GE(c.green(), pen.green()) << "axis " << r.axis << " x " << x;
            EXPECT_GE(c.blue(), pen.blue()) << "axis " << r.axis << " x " << x;
            EXPECT_LT(image.pixelColor(x, r.row + 3).red() + image.pixelColor(x, r.row + 3).green(), 200)
                << "axis " << r.axis << " x " << x;
        }
    }
    // The cursor: yellow from row 15 to 50 at x 300.
    EXPECT_EQ(image.pixelColor(300, 30), CGSensor::CursorColour());
    EXPECT_NE(image.pixelColor(296, 30), CGSensor::CursorColour());

    // Playback moves the cursor and scrolls: the point under it now is the later one.
    w.SetCursor(310, 60);
    EXPECT_EQ(w.Graph().CursorIndex(), 59);
    EXPECT_EQ(test::Grab(&w).pixelColor(310, 30), CGSensor::CursorColour());

    // An empty header: no curves.
    const GSensorHeader none = Header(0);
    w.SetGSensorHeader(Bytes(&none, sizeof none));
    const QImage cleared = test::Grab(&w);
    EXPECT_NE(cleared.pixelColor(320, y0 - 10), image.pixelColor(320, y0 - 10));
}

// Docked in the main window, the graph keeps its clicks: none reaches the window under it (whose
// double click toggles the view size and whose press drags it).
TEST(GSensorWindow, KeepsItsClicks) {
    class Window : public QWidget {
    public:
        int clicks = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++clicks; }
        void mouseDoubleClickEvent(QMouseEvent*) override { ++clicks; }
    } window;
    window.resize(700, 200);
    auto* graph = new CGSensor(&window);
    graph->setGeometry(10, 100, 640, 54);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 120));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 120));
    EXPECT_EQ(window.clicks, 0);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 20));  // beside it
    EXPECT_EQ(window.clicks, 1);
}

}  // namespace
}  // namespace kd::dialogs
