// The skinned dialog: nine-part geometry, the rounded shape in a grab, the skin file, dragging
// and the double click's screen rule, both from the window's background only.
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CVxSkinDialog.h"
#include "app/controls/SkinLayout.h"
#include "fixtures/TempDir.h"

namespace kd::app {
namespace {

using test::FixedScreen;

TEST(SkinLayout, NinePartsOfTheMainWindow) {
    // 936 x 752 window, 800 x 600 picture: halves w2 = 400, h2 = 300, strips 80 and 60.
    const auto pieces = SkinLayout::Pieces(QSize(936, 752), QSize(800, 600));
    ASSERT_EQ(pieces.size(), 8u);
    const QRect expect[8][2] = {
        {{0, 0, 400, 300}, {0, 0, 400, 300}},        {{535, 0, 400, 300}, {400, 0, 400, 300}},
        {{0, 451, 400, 300}, {0, 300, 400, 300}},    {{535, 451, 400, 300}, {400, 300, 400, 300}},
        {{400, 451, 136, 300}, {400, 300, 80, 300}}, {{400, 0, 136, 300}, {400, 0, 80, 300}},
        {{0, 300, 400, 152}, {0, 300, 400, 60}},     {{535, 300, 400, 152}, {400, 300, 400, 60}},
    };
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(pieces[i].target, expect[i][0]) << "piece " << i;
        EXPECT_EQ(pieces[i].source, expect[i][1]) << "piece " << i;
    }
    // The top edge fills x 400 to 535 from a strip 80 pixels wide.
    EXPECT_EQ(pieces[5].target.left(), 400);
    EXPECT_EQ(pieces[5].target.right(), 535);
}

TEST(SkinLayout, PiecesWithoutPositiveSizeAreLeftOut) {
    // Shorter and narrower than the picture: the edges have negative sizes.
    const auto small = SkinLayout::Pieces(QSize(700, 500), QSize(800, 600));
    EXPECT_EQ(small.size(), 4u);
    for (const SkinPiece& p : small) {
        EXPECT_GT(p.target.width(), 0);
        EXPECT_GT(p.target.height(), 0);
    }
    EXPECT_TRUE(SkinLayout::Pieces(QSize(0, 0), QSize(0, 0)).empty());
    // Exactly the picture's size: the edges are empty too.
    EXPECT_EQ(SkinLayout::Pieces(QSize(800, 600), QSize(800, 600)).size(), 4u);
}

TEST(SkinLayout, ViewToggleOnlyOnLargeScreens) {
    const struct {
        int w, h;
        bool on;
    } cases[] = {{1024, 768, false}, {1280, 768, true}, {1280, 767, false}, {1025, 1024, true}, {800, 600, false}};
    for (const auto& c : cases)
        EXPECT_EQ(SkinLayout::ScreenAllowsViewToggle(QSize(c.w, c.h)), c.on) << c.w << "x" << c.h;
}

class CountingSkinDialog : public CVxSkinDialog {
public:
    CountingSkinDialog() {
        SetViewSizeToggle([this] { ++toggles; });
    }
    int toggles = 0;
};

// A skin whose four quadrants and edge strips have colours of their own.
QImage MarkedSkin(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(10, 20, 30));
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w / 2 + w / 10; ++x) img.setPixel(x, y, qRgb(200, 40, 40));
    return img;
}

TEST(SkinDialog, GrabShowsRoundedCornersAndTheStretchedSkin) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "UI");
    // A skin file of another size (400 x 300) replaces the built-in picture.
    ASSERT_TRUE(MarkedSkin(400, 300).save(QString::fromStdString(dir.file("UI/bg.bmp")), "BMP"));
    test::ScopedCurrentDir cwd(dir.path());

    CountingSkinDialog dlg;
    dlg.SetRoundRect(11, 11);
    dlg.LoadSkin(148);
    ASSERT_EQ(dlg.SkinSize(), QSize(400, 300));
    dlg.resize(936, 752);
    dlg.show();
    test::Flush();

    // Outside the rounded shape nothing of the window shows; inside it is opaque.
    const QRegion shape = dlg.mask();
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(934, 750)));
    EXPECT_TRUE(shape.contains(QPoint(6, 6)));
    EXPECT_TRUE(shape.contains(QPoint(468, 0)));
    EXPECT_FALSE(shape.contains(QPoint(935, 400)));  // the last column is not painted
    const QImage grab = test::Grab(&dlg);
    EXPECT_EQ(qAlpha(grab.pixel(468, 376)), 255);
    // (The offscreen platform cuts no window to its shape; the end-to-end test sees the corners
    // see-through in a real X server.)

    // The top edge (x 200 .. 735) is stretched from the red strip of the picture.
    for (int x : {200, 468, 735}) EXPECT_EQ(test::PixelRef(grab, x, 5), 0x2828C8u) << x;
    // Left of it the top-left corner shows the picture's own background.
    EXPECT_EQ(test::PixelRef(grab, 100, 5), 0x1E140Au);
}

TEST(SkinDialog, WithoutPictureTheWindowKeepsItsShape) {
    CVxSkinDialog dlg;
    dlg.resize(300, 200);
    dlg.show();
    test::Flush();
    dlg.resize(320, 220);
    test::Flush();
    EXPECT_TRUE(dlg.mask().isEmpty());
}

TEST(SkinDialog, DraggingAFreeSpotMovesTheWindow) {
    CVxSkinDialog dlg;
    dlg.LoadSkin(148);
    dlg.setGeometry(100, 100, 400, 300);
    dlg.show();
    test::Flush();
    const QPoint start = dlg.pos();
    const QPoint local(50, 50);
    QMouseEvent press(QEvent::MouseButtonPress, local, dlg.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &press);
    const QPoint to = local + QPoint(30, 20);
    QMouseEvent move(QEvent::MouseMove, to, dlg.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, dlg.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &release);
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
}

TEST(SkinDialog, DoubleClickTogglesTheViewSizeOnlyOnLargeScreens) {
    for (auto [screen, toggles] : {std::pair{QSize(1024, 768), 0}, std::pair{QSize(1280, 768), 1}}) {
        FixedScreen fixed(screen);
        CountingSkinDialog dlg;
        dlg.SetScreenInfo(&fixed);
        dlg.resize(300, 200);
        dlg.show();
        QTest::mouseDClick(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        EXPECT_EQ(dlg.toggles, toggles) << screen.width() << "x" << screen.height();
    }
}

// Only the window's background drags it and toggles the view size: a static on it counts as
// background; a control counts as its own even where it lets the click through.
TEST(SkinDialog, OnlyTheBackgroundDragsAndTogglesTheViewSize) {
    FixedScreen large(QSize(1280, 1024));
    CountingSkinDialog dlg;
    dlg.SetScreenInfo(&large);
    dlg.LoadSkin(148);
    dlg.setGeometry(100, 100, 400, 300);
    auto* caption = new QLabel(QStringLiteral("Speed : "), &dlg);
    caption->setGeometry(20, 20, 80, 20);
    auto* control = new QWidget(&dlg);  // takes no clicks of its own: they reach the dialog
    control->setGeometry(200, 100, 150, 150);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QWindow* window = dlg.windowHandle();
    const struct {
        const char* where;
        QPoint at;
        bool background;
    } spots[] = {
        {"free spot", QPoint(150, 250), true},
        {"static", QPoint(40, 30), true},
        {"control", QPoint(250, 150), false},
    };
    for (const auto& spot : spots) {
        const int before = dlg.toggles;
        QTest::mouseDClick(window, Qt::LeftButton, {}, spot.at);
        EXPECT_EQ(dlg.toggles - before, spot.background ? 1 : 0) << spot.where;
        const QPoint start = dlg.pos();
        QTest::mousePress(window, Qt::LeftButton, {}, spot.at);
        QTest::mouseMove(window, spot.at + QPoint(30, 20));
        QTest::mouseRelease(window, Qt::LeftButton, {}, spot.at + QPoint(30, 20));
        EXPECT_EQ(dlg.pos() != start, spot.background) << spot.where;
        dlg.move(start);
    }
}

}  // namespace
}  // namespace kd::app
