// Text progress bar: the bar's width and text for a table of positions, the colour split at the
// bar's edge, repaints.
#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/ProgressModel.h"

namespace kd::app {
namespace {

TEST(ProgressModel, SplitAndTextTable) {
    const struct {
        int lower, upper, pos, width, split;
        const char* text;
    } cases[] = {
        {0, 100, 50, 200, 100, "50%"},   {0, 100, 29, 100, 29, "29%"},  // not 28
        {0, 100, 0, 200, 0, "0%"},       {0, 100, 100, 200, 200, "100%"}, {0, 3, 1, 200, 66, "33%"},
        {10, 20, 15, 101, 50, "50%"},    {0, 100, 57, 300, 171, "57%"},   {-50, 50, 0, 200, 100, "50%"},
        {0, 100, 150, 200, 200, "150%"},  // beyond the range: the bar stops at the edge
    };
    for (const auto& c : cases) {
        ProgressModel m;
        m.SetRange(c.lower, c.upper);
        m.SetPos(c.pos, c.width);
        EXPECT_EQ(m.SplitX(c.width), c.split) << c.pos << " of " << c.lower << ".." << c.upper;
        EXPECT_EQ(m.Text(""), c.text);
    }
}

TEST(ProgressModel, EmptyRangePaintsNothingAndTextReplacesThePercentage) {
    ProgressModel m;
    m.SetRange(5, 5);
    m.SetPos(5, 100);
    EXPECT_FALSE(m.Paints());
    EXPECT_EQ(m.SplitX(100), 0);
    EXPECT_EQ(m.Percent(), 0);
    ProgressModel t;
    t.SetPos(40, 100);
    EXPECT_EQ(t.Text("Copying"), "Copying");
    EXPECT_EQ(t.Text(""), "40%");
}

class ProgressWidget : public ::testing::Test {
protected:
    void SetUp() override {
        bar = new CTextProgressCtrl(&host, 1010);
        bar->setGeometry(0, 0, 200, 20);
        bar->SetRange(0, 100);
        bar->SetBarColor(0x0000FF);     // red bar
        bar->SetBkColor(0xFFFFFF);      // white rest
        bar->SetTextBkColor(0xFFFF00);  // cyan text over the bar
        bar->SetTextColor(0x00FF00);    // green text over the background
        host.resize(200, 20);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    QWidget host;
    CTextProgressCtrl* bar = nullptr;
};

TEST_F(ProgressWidget, BarAndTextSplitAtTheEdgeInPixels) {
    bar->SetText("WWWWWWWWWWWWWWWWWWWW");  // text across the middle
    bar->SetPos(50);
    const QImage img = test::Grab(bar);
    EXPECT_EQ(test::PixelRef(img, 0, 0), 0x0000FFu);
    EXPECT_EQ(test::PixelRef(img, 99, 0), 0x0000FFu);
    EXPECT_EQ(test::PixelRef(img, 100, 0), 0xFFFFFFu);
    // Every text pixel left of x 100 has the over-bar colour, right of it the other one.
    int left = 0, right = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t c = test::PixelRef(img, x, y);
            if (c == 0x0000FF || c == 0xFFFFFF) continue;
            const bool overBar = x < 100;
            // Anti-aliased edges mix with the fill; look at the dominant channel.
            const QColor q = QColor(img.pixel(x, y));
            if (overBar && q.green() > 200 && q.blue() > 200) ++left;
            if (!overBar && q.green() > 200 && q.red() < 60 && q.blue() < 60) ++right;
            EXPECT_FALSE(overBar && q.green() > 200 && q.red() < 60 && q.blue() < 60) << x << "," << y;
            EXPECT_FALSE(!overBar && q.blue() > 200 && q.red() < 60 && q.green() > 200) << x << "," << y;
        }
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
}

TEST_F(ProgressWidget, SamePixelWidthRepaintsOnce) {
    test::Flush();
    const int before = bar->Repaints();
    bar->SetPos(50);
    bar->SetPos(50);
    bar->SetPos(50);  // still 100 pixels: 50.0 .. 50.49% all give the same width
    EXPECT_EQ(bar->Repaints(), before + 1);
    bar->SetPos(51);
    EXPECT_EQ(bar->Repaints(), before + 2);
}

}  // namespace
}  // namespace kd::app
