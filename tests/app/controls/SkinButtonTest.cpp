// Skinned buttons: the picture for each state, pressing and dragging off, state buttons, and
// strips from "UI/".
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/SkinButtonLogic.h"
#include "fixtures/TempDir.h"

namespace kd::app {
namespace {

// A strip whose four pictures are solid colours, to read the picture shown from a grab.
QPixmap FourColours(int frameWidth, int height) {
    // Each of the four frames is filled with one solid colour whose red channel is 10, 20, 30 or
    // 40. That way, the frame a button shows can be read back from a single grabbed pixel.
    QImage img(frameWidth * 4, height, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(10, 0, 0), qRgb(20, 0, 0), qRgb(30, 0, 0), qRgb(40, 0, 0)};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < frameWidth; ++x) img.setPixel(i * frameWidth + x, y, colours[i]);
    return QPixmap::fromImage(img);
}

// This maps the red channel at pixel (2, 2) back to a frame index using red / 10 - 1. For example,
// red 30 gives 2. It only holds for strips built by FourColours, and only while the button shows
// one whole frame.
int Shown(CVxSkinButton& b) { return qRed(test::Grab(&b).pixel(2, 2)) / 10 - 1; }

// Across these checks, index 0 is the resting picture, 1 the lit picture under the pointer, 2 the
// picture with the second argument true, and 3 the picture with the first argument false.
TEST(SkinButtonLogic, PictureForEachState) {
    SkinButtonLogic plain;
    EXPECT_EQ(plain.PictureIndex(true, false), 0);
    plain.PointerMoved();
    EXPECT_EQ(plain.PictureIndex(true, false), 1);
    EXPECT_EQ(plain.PictureIndex(true, true), 2);
    EXPECT_EQ(plain.PictureIndex(false, true), 3);  // disabled wins over everything
    plain.PointerLeft();
    EXPECT_EQ(plain.PictureIndex(true, false), 0);

    SkinButtonLogic state;
    // Turning a button into a state button drops any light it already had, and the pointer no
    // longer lights it. Only the latch gives picture 1, and that survives the pointer leaving and
    // a press.
    state.PointerMoved();  // lit as a plain button, then made a state button: no longer lit
    state.SetStateButton(true);
    EXPECT_EQ(state.PictureIndex(true, false), 0);
    state.PointerMoved();
    EXPECT_EQ(state.PictureIndex(true, false), 0);  // no light under the pointer
    state.SetLatched(true);
    state.PointerLeft();
    state.Pressed();
    EXPECT_EQ(state.PictureIndex(true, false), 1);  // latched stays lit
    EXPECT_EQ(state.PictureIndex(false, false), 3);
}

// Frames are 45 by 24, so the button should size itself to one frame. It sits at (50, 30) inside a
// 200 by 100 host.
class SkinButtonWidget : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(200, 100);
        button = new CVxSkinButton(&host, 1002);
        button->SetStrip(FourColours(45, 24));
        button->move(50, 30);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    QWidget host;
    CVxSkinButton* button = nullptr;
};

TEST_F(SkinButtonWidget, TakesTheSizeOfOnePicture) {
    EXPECT_EQ(button->size(), QSize(45, 24));
    // A strip 203 pixels wide gives 203 / 4 = 50 in integer division. The button takes 50 by 30,
    // and the 3 leftover columns are never shown.
    button->SetStrip(FourColours(50, 30).copy(0, 0, 203, 30));  // not a multiple of 4
    EXPECT_EQ(button->size(), QSize(50, 30));
}

TEST_F(SkinButtonWidget, PressedOnlyWhileOverAndNoClickOnReleaseOutside) {
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseMove(button, QPoint(10, 10));
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(Shown(*button), 2);
    // x 100 is past the button's 45-pixel width. While the button is still held, leaving it shows
    // the resting picture, and coming back shows the pressed one again.
    QTest::mouseMove(button, QPoint(100, 10));  // off the button
    EXPECT_EQ(Shown(*button), 0);
    QTest::mouseMove(button, QPoint(10, 10));  // back on it
    EXPECT_EQ(Shown(*button), 2);
    QTest::mouseMove(button, QPoint(100, 10));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    EXPECT_EQ(clicks.count(), 0);

    // Only a press and release both inside the button emit clicked.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(SkinButtonWidget, DisabledShowsItsOwnPictureWhateverTheState) {
    button->SetStateButton(true);
    button->SetLatched(true);
    // A latched state button shows picture 1 with no pointer over it. Disabling the button
    // overrides that with picture 3.
    EXPECT_EQ(Shown(*button), 1);
    button->setEnabled(false);
    EXPECT_EQ(Shown(*button), 3);
}

TEST_F(SkinButtonWidget, LatchedStateButtonKeepsItsPictureAfterAClick) {
    button->SetStateButton(true);
    QTest::mouseMove(button, QPoint(10, 10));
    EXPECT_EQ(Shown(*button), 0);
    button->SetLatched(true);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Sending Leave directly removes any hover light left from the click. The picture 1 that
    // follows can then come only from the latch.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(Shown(*button), 1);
}

// With no file present, id 153 uses its built-in 45 by 24 picture. Once UI/Play.bmp exists under
// the current directory, its 200 by 30 strip sets the size to 50 by 30, while id 236 keeps 24 by
// 24 either way.
TEST(SkinButtonFiles, UIStripReplacesTheBuiltInPicture) {
    CVxSkinButton builtIn;
    builtIn.SetSkin(153);
    EXPECT_EQ(builtIn.size(), QSize(45, 24));

    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "UI");
    ASSERT_TRUE(FourColours(50, 30).save(QString::fromStdString(dir.file("UI/Play.bmp")), "BMP"));
    test::ScopedCurrentDir cwd(dir.path());
    CVxSkinButton fromFile;
    fromFile.SetSkin(153);
    EXPECT_EQ(fromFile.size(), QSize(50, 30));
    CVxSkinButton noFileForId;  // panel pictures have no skin file
    noFileForId.SetSkin(236);
    EXPECT_EQ(noFileForId.size(), QSize(24, 24));
}

}  // namespace
}  // namespace kd::app
