// Gradient bands, the list header's and the grid's fixed cells' look, the grid's cell pictures and
// its fixed header row, and the colour helper.
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/ColorRef.h"
#include "app/controls/GradientBands.h"
#include "app/controls/SkinPictures.h"
#include "app/main/RecordingTable.h"

namespace kd::app {
namespace {

TEST(ColorRef, RedIsTheLowByte) {
    const QColor c = FromColorRef(0x123456);
    EXPECT_EQ(c.red(), 0x56);
    EXPECT_EQ(c.green(), 0x34);
    EXPECT_EQ(c.blue(), 0x12);
    EXPECT_EQ(ToColorRef(QColor(0x56, 0x34, 0x12)), 0x123456u);
}

TEST(GradientBands, OnePixelBandsFromBottomToExactlyTheTop) {
    const uint32_t top = 0x806060, bottom = 0x202020;
    const auto bands = GradientBands::Bands(QRect(3, 7, 10, 25), top, bottom);
    ASSERT_EQ(bands.size(), 25u);
    EXPECT_EQ(bands.front().rect, QRect(3, 31, 10, 1));  // bottom row first
    EXPECT_EQ(bands.back().rect, QRect(3, 7, 10, 1));
    EXPECT_EQ(bands.back().colour, top);
    // Bottom row: c2 + (c1 - c2) / H per channel: blue 0x20 + 0x60 / 25 = 0x23, green and red
    // 0x20 + 0x40 / 25 = 0x22.
    EXPECT_EQ(bands.front().colour, 0x232222u);
}

TEST(GradientBands, SignedChannelsEqualColoursAndTheLastBandClipped) {
    // Top darker than the bottom in one channel, lighter in another.
    const auto mixed = GradientBands::Bands(QRect(0, 0, 4, 10), 0x00FF10, 0x1000FF);
    EXPECT_EQ(mixed.back().colour, 0x00FF10u);
    // Red FF + (10 - FF) / 10 = E8, green 00 + FF / 10 = 19, blue 10 + (00 - 10) / 10 = 0F.
    EXPECT_EQ(mixed.front().colour, 0x0F19E8u);

    for (const GradientBand& b : GradientBands::Bands(QRect(0, 0, 5, 40), 0x445566, 0x445566))
        EXPECT_EQ(b.colour, 0x445566u);

    // 511 rows: bands of 2, and the last one cut to the one row left, in the top colour.
    const auto tall = GradientBands::Bands(QRect(0, 100, 5, 511), 0xFFFFFF, 0);
    EXPECT_EQ(tall.back().rect, QRect(0, 100, 5, 1));
    EXPECT_EQ(tall.back().colour, 0xFFFFFFu);
    int covered = 0;
    for (const GradientBand& b : tall) {
        EXPECT_GE(b.rect.top(), 100);
        covered += b.rect.height();
    }
    EXPECT_EQ(covered, 511);
    EXPECT_TRUE(GradientBands::Bands(QRect(0, 0, 5, 0), 0, 0).empty());
}

TEST(ListHeader, GradientItemsPixelForPixelAndLaterItemsStandard) {
    CColorListCtrl list(nullptr, 1034);
    list.resize(400, 200);
    list.setColumnCount(2);
    list.setHeaderLabels({"ID", "Resolution"});
    list.header()->resizeSection(0, 120);
    list.SetHeaderGradient(0xACA0A0, 0x646060);
    list.SetHeaderOwnerDraw();
    list.setColumnCount(3);  // added afterwards: drawn by the system
    list.setHeaderLabels({"ID", "Resolution", "StartTime"});
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.header()->height(), 25);
    EXPECT_TRUE(list.Header()->IsOwnerDrawn(1));
    EXPECT_FALSE(list.Header()->IsOwnerDrawn(2));
    EXPECT_EQ(list.OutlineColor(), 0u);

    const QImage img = test::Grab(list.header());
    const int x = 60;                                       // inside item 0, away from its caption
    EXPECT_EQ(test::PixelRef(img, x, 0), kColor3DHilight);  // the light top edge
    // Row y of the 25 is band r = 25 - y: blue 0x64 + 0x48 x r / 25, green and red 0x60 + 0x40 x r / 25.
    EXPECT_EQ(test::PixelRef(img, x, 1), 0xA99D9Du);         // r 24: 100 + 69 = 0xA9, 96 + 61 = 0x9D
    EXPECT_EQ(test::PixelRef(img, x, 24), 0x666262u);        // r 1: 100 + 2 = 0x66, 96 + 2 = 0x62
    EXPECT_EQ(test::PixelRef(img, 0, 12), kColor3DHilight);  // the light left edge
}

TEST(GridLook, FixedCellsCarryTheGradientAndTheirEdges) {
    CGridCtrl grid(nullptr, 1033);
    grid.resize(300, 200);
    grid.setRowCount(3);
    grid.setColumnCount(3);
    for (int c = 0; c < 3; ++c) grid.setColumnWidth(c, 80);
    for (int r = 0; r < 3; ++r) grid.setRowHeight(r, 40);
    grid.SetFixedRowCount(1);
    grid.SetFixedCellGradient(0x806060, 0x202020);
    grid.SetCellLineColors(0x606060, 0);
    auto* fixed = new QTableWidgetItem("Mon");
    fixed->setBackground(QColor(255, 0, 0));  // replaced by the gradient
    grid.setItem(0, 1, fixed);
    auto* normal = new QTableWidgetItem();
    normal->setBackground(FromColorRef(0xCCFFFF));
    grid.setItem(1, 1, normal);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    const QImage img = test::Grab(grid.viewport());
    const int x = 80 + 70;                            // column 1, right of its caption
    EXPECT_EQ(test::PixelRef(img, x, 0), 0x606060u);  // light top edge
    // Row y of the 40 is band r = 40 - y: blue 0x20 + 0x60 x r / 40, green and red 0x20 + 0x40 x r / 40.
    EXPECT_EQ(test::PixelRef(img, x, 1), 0x7D5E5Eu);    // r 39: 32 + 93 = 0x7D, 32 + 62 = 0x5E
    EXPECT_EQ(test::PixelRef(img, x, 38), 0x242323u);   // r 2: 32 + 4 = 0x24, 32 + 3 = 0x23
    EXPECT_EQ(test::PixelRef(img, 80, 20), 0x606060u);  // light left edge
    EXPECT_EQ(test::PixelRef(img, x, 60), 0xCCFFFFu);   // a normal cell shows its own colour
}

TEST(GridLook, CellPicturesShowAtTheLeftWithTheTextAfterThem) {
    CGridCtrl grid(nullptr, 1033);
    grid.resize(300, 100);
    grid.setRowCount(2);
    grid.setColumnCount(2);
    grid.setColumnWidth(0, 50);
    grid.setColumnWidth(1, 200);
    for (int r = 0; r < 2; ++r) grid.setRowHeight(r, 24);
    grid.SetFixedRowCount(1);
    // A locked clip's date cell: the lock picture (flags 0x02 and 0x08) before its text.
    const QImage picture = SkinPictures::RecordImage(recimage::kLockedBoth).toImage();
    auto* locked = new QTableWidgetItem(QStringLiteral(" 2026/12/01  08:00:00 "));
    locked->setBackground(FromColorRef(0xCCFFFF));
    locked->setForeground(QColor(0, 0, 0));
    locked->setIcon(QIcon(SkinPictures::RecordImage(recimage::kLockedBoth)));
    grid.setItem(1, 1, locked);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    const QImage img = test::Grab(grid.viewport());
    // The picture 2 pixels in from the cell's left, centred in its 24-pixel row.
    const QPoint at(50 + 2, 24 + 4);
    int same = 0, opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) != 255) continue;
            ++opaque;
            if (img.pixel(at + QPoint(x, y)) == (picture.pixel(x, y) | 0xFF000000u)) ++same;
        }
    ASSERT_GT(opaque, 30);
    EXPECT_EQ(same, opaque);
    // The text begins after the picture: no text pixel under it, dark text right of it.
    bool textAfter = false;
    for (int y = 24; y < 48; ++y)
        for (int x = at.x() + 18; x < 250; ++x)
            if (qGray(img.pixel(x, y)) < 60) textAfter = true;
    EXPECT_TRUE(textAfter);
}

TEST(GridLook, TheFixedRowStaysOnTopAndALineScrolledToShowsWhole) {
    // The main window's grid in rows: a 21-pixel header line and twelve lines of 24 in a grid
    // that shows four and a part of a fifth.
    CGridCtrl grid(nullptr, 1033);
    grid.resize(200, 21 + 4 * 24 + 10);
    grid.setFrameShape(QFrame::NoFrame);
    grid.setRowCount(13);
    grid.setColumnCount(2);
    grid.SetFixedRowCount(1);
    grid.SetFixedCellGradient(0x806060, 0x202020);
    grid.setRowHeight(0, 21);
    for (int r = 0; r < 13; ++r) {
        if (r > 0) grid.setRowHeight(r, 24);
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(r == 0 ? QStringLiteral("ID") : QString::number(r));
            item->setBackground(r == 0 ? QColor(0x80, 0x80, 0x80) : QColor(255, 255, 255));
            grid.setItem(r, c, item);
        }
    }
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QRect shown = grid.viewport()->rect();
    const uint32_t headerTop = test::PixelRef(test::Grab(grid.viewport()), 60, 1);

    for (int line : {12, 7, 1, 12}) {
        grid.scrollTo(grid.model()->index(line, 1));
        test::Flush();
        // The line whole, below the header line; the header where it was and painted there.
        const QRect cell = grid.visualRect(grid.model()->index(line, 1));
        EXPECT_GE(cell.top(), 21) << line;
        EXPECT_LE(cell.bottom(), shown.bottom()) << line;
        EXPECT_EQ(grid.visualRect(grid.model()->index(0, 1)).top(), 0) << line;
        EXPECT_EQ(test::PixelRef(test::Grab(grid.viewport()), 60, 1), headerTop) << line;
        // A click on the header line reaches the header row, not the line scrolled under it.
        EXPECT_EQ(grid.indexAt(QPoint(60, 10)).row(), 0) << line;
        EXPECT_EQ(grid.indexAt(QPoint(60, cell.center().y())).row(), line) << line;
    }
    EXPECT_GT(grid.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace kd::app
