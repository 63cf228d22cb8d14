// Video panels: the context menu for each state, full screen and back (also while the main
// window is modal), the clicks the panel keeps, the redraw after a new size, a frame blitted
// from another thread, the engine's pictures with the panel's background around them, and the
// transparent statics.
#include <thread>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CTransStatic.h"
#include "app/video/CColorCStatic.h"
#include "app/video/VideoPanelHost.h"
#include "app/video/VideoPanelMenu.h"
#include "engine/output/CVideoCtx.h"
#include "fixtures/TestJpegs.h"
#include "fixtures/WaitFor.h"
#include "platform/display/Surface.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

using namespace panelcmd;

class English : public ::testing::Test {
protected:
    void SetUp() override { platform::SetCurrentLangId(1033); }
};

using PanelMenu = English;

bool Enabled(const std::vector<PanelMenuItem>& items, int command) {
    const PanelMenuItem* item = VideoPanelMenu::Find(items, command);
    EXPECT_NE(item, nullptr) << command;
    return item && item->enabled;
}

bool Checked(const std::vector<PanelMenuItem>& items, int command) {
    const PanelMenuItem* item = VideoPanelMenu::Find(items, command);
    return item && item->checked;
}

TEST_F(PanelMenu, DockedItemsTextsAndChecks) {
    PanelMenuState s;
    s.uiState = 3;
    s.paused = true;
    s.channelView = 1;
    const auto items = VideoPanelMenu::Build(s);
    ASSERT_EQ(items.size(), 10u);
    const std::vector<std::string> texts = {"Play",        "Stop",    "Open", "Snapshot", "Fast Forward",
                                            "Slow Motion", "Setting", "Map",  "G-Sensor", "Channel"};
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(items[i].text, texts[i]);
    ASSERT_EQ(items[9].children.size(), 3u);
    EXPECT_EQ(items[9].children[0].text, "Channel 1");
    EXPECT_EQ(items[9].children[2].text, "Channel 1+2");
    EXPECT_TRUE(Checked(items, kViewCH1));
    EXPECT_FALSE(Checked(items, kViewCH2));
    EXPECT_FALSE(Checked(items, kViewDual));
    s.paused = false;
    EXPECT_EQ(VideoPanelMenu::Build(s)[0].text, "Pause");
}

TEST_F(PanelMenu, EnableStatesForEachUserInterfaceState) {
    const std::vector<int> seven = {kOpen, kPlayPause, kStop, kSnapshot, kFast, kSlow, kToolBox};
    const struct {
        int state;
        std::vector<bool> seven;
        bool views;
    } rows[] = {
        {0, {true, false, false, false, false, false, false}, true},
        {2, {true, false, false, false, false, false, true}, true},
        {3, {true, true, true, true, true, true, true}, true},
        {8, {true, true, true, true, true, true, true}, false},
        {9, {true, true, true, true, true, true, true}, true},
        {10, {true, true, true, true, true, true, true}, true},
        {7, {false, false, true, false, false, false, false}, true},  // a job runs: only Stop
    };
    for (const auto& row : rows) {
        PanelMenuState s;
        s.uiState = row.state;
        const auto items = VideoPanelMenu::Build(s);
        for (size_t i = 0; i < seven.size(); ++i)
            EXPECT_EQ(Enabled(items, seven[i]), row.seven[i]) << "state " << row.state << " item " << seven[i];
        for (int v : {kViewCH1, kViewCH2, kViewDual}) EXPECT_EQ(Enabled(items, v), row.views) << "state " << row.state;
    }
    // In full screen too a job leaves only the views and the aspect modes.
    PanelMenuState s;
    s.anyFullScreen = s.thisFullScreen = true;
    s.uiState = 7;
    const auto items = VideoPanelMenu::Build(s);
    for (int c : {kFullPlayPause, kFullFast, kFullSlow}) EXPECT_FALSE(Enabled(items, c)) << c;
    for (int c : {kRatioKeep, kRatioStretch, kRatioOriginal}) EXPECT_TRUE(Enabled(items, c)) << c;
}

TEST_F(PanelMenu, SnapshotGreyedAwayFromNormalSpeed) {
    for (int speed = 0; speed <= 8; ++speed) {
        PanelMenuState s;
        s.uiState = 3;
        s.speedIndex = speed;
        EXPECT_EQ(Enabled(VideoPanelMenu::Build(s), kSnapshot), speed == 4) << speed;
    }
}

TEST_F(PanelMenu, FullScreenPopup) {
    PanelMenuState s;
    s.anyFullScreen = true;
    s.thisFullScreen = true;
    s.panelIndex = 1;
    s.aspectMode = 3;
    s.uiState = 8;
    auto items = VideoPanelMenu::Build(s);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(VideoPanelMenu::Find(items, kSnapshot), nullptr);  // no snapshot in full screen
    EXPECT_EQ(items[5].text, "1 : 1");
    EXPECT_TRUE(Checked(items, kFullCH1));
    EXPECT_FALSE(Checked(items, kFullCH2));
    EXPECT_TRUE(Checked(items, kRatioStretch));
    EXPECT_FALSE(Checked(items, kRatioKeep));
    EXPECT_FALSE(Enabled(items, kFullCH1));
    EXPECT_TRUE(Enabled(items, kFullPlayPause));
    // State 10 changes no enable state of the full-screen pop-up; channel 0's panel checks CH2.
    s.uiState = 10;
    s.panelIndex = 0;
    s.aspectMode = 7;
    items = VideoPanelMenu::Build(s);
    EXPECT_TRUE(Enabled(items, kFullCH1));
    EXPECT_TRUE(Checked(items, kFullCH2));
    EXPECT_TRUE(Checked(items, kRatioOriginal));
}

// A main window stand-in that records what the panels ask of it.
class Host : public QWidget, public VideoPanelHost {
public:
    Host() {
        resize(700, 400);
        for (int i = 0; i < 2; ++i) {
            panel[i] = new CColorCStatic(this, 1078 + i);
            panel[i]->SetIndex(i);
            panel[i]->setGeometry(10 + 330 * i, 20, 320, 240);
        }
    }
    QWidget* PanelParent() override { return this; }
    PanelMenuState PanelMenuBase() const override { return state; }
    void OnPanelCommand(int command) override { commands.push_back(command); }
    void ShowBothPanels() override {
        panel[0]->show();
        panel[1]->show();
    }
    void OnPanelLeftFullScreen() override {
        ++leftFullScreen;
        if (channelView == 1) panel[0]->hide();
    }
    void RedrawVideo() override { ++redraws; }

    CColorCStatic* panel[2];
    PanelMenuState state;
    std::vector<int> commands;
    int leftFullScreen = 0, redraws = 0, channelView = 0;
    int clicksReceived = 0;  // presses and double clicks that reached the window
    int contextMenus = 0;    // context-menu requests that reached it

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicksReceived; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++clicksReceived; }
    void contextMenuEvent(QContextMenuEvent*) override { ++contextMenus; }
};

TEST(VideoPanel, DoubleClickBeforeTheMainWindowIsKnownDoesNothing) {
    Host host;
    host.show();
    QTest::mouseDClick(host.panel[0], Qt::LeftButton);
    EXPECT_FALSE(host.panel[0]->IsFullScreen());
    EXPECT_EQ(host.panel[0]->parentWidget(), &host);
}

TEST(VideoPanel, FullScreenAndBackToItsPlaceInTheWindow) {
    Host host;
    host.move(150, 90);
    for (CColorCStatic* p : host.panel) p->SetMainWindow(&host);
    host.channelView = 1;
    host.panel[0]->hide();  // the one-channel view
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    test::Flush();
    host.redraws = 0;

    CColorCStatic* p = host.panel[1];
    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_TRUE(p->IsFullScreen());
    EXPECT_TRUE(CColorCStatic::AnyFullScreen());
    EXPECT_TRUE(p->isWindow());
    EXPECT_EQ(p->geometry(), p->screen()->geometry());
    EXPECT_TRUE(host.panel[0]->isVisible());  // entering shows both panels
    const platform::Rect client = p->Presenter().ClientRect();
    EXPECT_EQ(client.Width(), p->screen()->geometry().width());

    test::Flush();
    EXPECT_EQ(host.redraws, 1);  // the panel's new size has its picture drawn again

    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_FALSE(p->IsFullScreen());
    EXPECT_FALSE(CColorCStatic::AnyFullScreen());
    EXPECT_FALSE(p->isWindow());
    EXPECT_EQ(p->parentWidget(), &host);
    EXPECT_EQ(p->geometry(), QRect(340, 20, 320, 240));  // the window's coordinates, not the screen's
    EXPECT_EQ(host.leftFullScreen, 1);
    EXPECT_FALSE(host.panel[0]->isVisible());  // the view re-applied
    test::Flush();
    EXPECT_EQ(host.redraws, 2);
    EXPECT_EQ(host.clicksReceived, 0);  // the panel's clicks are its own
}

// The main window runs modally: the full-screen panel, a window of the main window's, still
// takes the pointer (events through its window, as the window system delivers them).
TEST(VideoPanel, FullScreenPanelTakesClicksWhileTheMainWindowIsModal) {
    platform::SetCurrentLangId(1033);
    Host host;
    for (CColorCStatic* p : host.panel) p->SetMainWindow(&host);
    host.setWindowModality(Qt::ApplicationModal);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    CColorCStatic* p = host.panel[0];
    QTest::mouseDClick(host.windowHandle(), Qt::LeftButton, {}, p->mapTo(&host, QPoint(50, 50)));
    ASSERT_TRUE(p->IsFullScreen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));

    // Its menu opens there (the full-screen pop-up) and sends its command.
    host.state.uiState = 3;
    QStringList texts;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) {
            texts << a->text();
            if (a->data().toInt() == kRatioKeep) a->trigger();
        }
        menu->close();
    });
    QTest::mousePress(p->windowHandle(), Qt::RightButton, {}, QPoint(200, 200));
    EXPECT_EQ(texts.size(), 7);
    test::Flush();
    EXPECT_EQ(host.commands, std::vector<int>{kRatioKeep});

    QTest::mouseDClick(p->windowHandle(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(p->IsFullScreen());
    EXPECT_EQ(p->parentWidget(), &host);
    EXPECT_EQ(host.clicksReceived, 0);
}

// Two right presses close together, the first one's menu closed in between (a command chosen
// by its keys): the window system reports the second as a double click, and it opens the menu
// again.
TEST(VideoPanel, ARightPressRightAfterTheMenuClosedOpensItAgain) {
    platform::SetCurrentLangId(1033);
    Host host;
    for (CColorCStatic* p : host.panel) p->SetMainWindow(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    int menus = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++menus;
            menu->close();
        }
    });
    closer.start(0);
    QTest::mouseDClick(host.windowHandle(), Qt::RightButton, {}, host.panel[0]->mapTo(&host, QPoint(20, 20)));
    EXPECT_EQ(menus, 2);
    EXPECT_FALSE(host.panel[0]->IsFullScreen());
    EXPECT_EQ(host.clicksReceived, 0);
}

TEST(VideoPanel, ResizeAndShowAskForOneRedrawAfterTheirEventsNeverAPaint) {
    Host host;
    for (CColorCStatic* p : host.panel) p->SetMainWindow(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    test::Flush();
    host.redraws = 0;
    // A paint shows the front buffer only.
    host.panel[0]->repaint();
    test::Flush();
    EXPECT_EQ(host.redraws, 0);
    // A layout change: both panels resized, one hidden and shown; one redraw, after them.
    host.panel[0]->setGeometry(10, 20, 640, 480);
    host.panel[1]->hide();
    host.panel[1]->setGeometry(10, 20, 300, 200);
    host.panel[1]->show();
    EXPECT_EQ(host.redraws, 0);
    test::Flush();
    EXPECT_EQ(host.redraws, 1);
    // A move alone keeps the picture.
    host.panel[0]->move(30, 40);
    test::Flush();
    EXPECT_EQ(host.redraws, 1);
}

TEST(VideoPanel, RightClickMenuSendsTheChosenCommandToTheHost) {
    platform::SetCurrentLangId(1033);
    Host host;
    for (CColorCStatic* p : host.panel) p->SetMainWindow(&host);
    host.state.uiState = 3;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QStringList texts;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) {
            texts << a->text();
            if (a->data().toInt() == kStop) a->trigger();
        }
        menu->close();
    });
    QTest::mousePress(host.panel[0], Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(texts.size(), 10);
    // Not inside the click's handling: a command may move full screen, re-parenting the panel.
    EXPECT_TRUE(host.commands.empty());
    test::Flush();
    EXPECT_EQ(host.commands, std::vector<int>{kStop});
    // The context-menu request that follows the click on the window system is the panel's own:
    // it never reaches the window (whose own opens the system menu).
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(20, 20), host.panel[0]->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(host.panel[0], &request);
    EXPECT_EQ(host.contextMenus, 0);
}

TEST(VideoPanel, FrameBlittedFromAnotherThreadShowsInAGrab) {
    Host host;
    for (CColorCStatic* p : host.panel) p->SetMainWindow(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    CColorCStatic* panel = host.panel[0];
    const platform::Rect client = panel->Presenter().ClientRect();
    ASSERT_EQ(client.Width(), 320);

    std::thread output([&] {
        platform::Surface frame(320, 240, platform::PixelFormat::BGRA);
        frame.Fill(0x0080FF);  // orange, 0x00BBGGRR
        panel->Presenter().Blit(frame, frame.Bounds(), client, platform::Mirror::None);
    });
    output.join();
    // The repaint is queued by the blit; wait for the grab to show the frame.
    EXPECT_TRUE(test::WaitUntil([&] { return test::PixelRef(test::Grab(panel), 160, 120) == 0x0080FFu; }));
}

// The engine's video context drawing into a panel taller than the 16:9 pictures (424 x 480) and
// of view size 2 with one channel (640 x 360). Pictures of the 16:9 classes take the panel's width
// and their own height, and half-height fields shown alone are blitted from a source wider than
// their fitted picture: the window shows only the picture (a uniform red) and around it the
// panel's background, never what else the surface holds.
TEST(VideoPanel, AroundThePictureThePanelShowsItsBackground) {
    const struct {
        int width, height, view;
        QSize panel;
    } cases[] = {{640, 360, 0, {424, 480}}, {640, 390, 0, {424, 480}}, {720, 288, 1, {640, 360}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Host host;
        CColorCStatic* panel = host.panel[0];
        panel->SetMainWindow(&host);
        panel->SetBkColor(0);
        panel->resize(c.panel);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        VideoContextOwner owner;
        owner.channelView = c.view;
        owner.viewSizeMode = 1;
        CVideoCtx video(&owner);
        ASSERT_TRUE(video.InitDevice(&panel->Presenter()));
        std::vector<uint8_t> jpeg = test::FfmpegJpeg(
            "color=c=red:size=" + std::to_string(c.width) + "x" + std::to_string(c.height), "-pix_fmt yuvj422p");
        ASSERT_FALSE(jpeg.empty());
        FrameDesc frame{};
        frame.data = jpeg.data();
        frame.size = static_cast<uint32_t>(jpeg.size());
        frame.frameType = kFrameTypeMjpeg;
        frame.speedCode = 1;
        ASSERT_EQ(video.RenderFrame(frame), 0);
        const QImage shown = test::Grab(panel);
        ASSERT_EQ(shown.size(), c.panel);
        // The picture: the box of its red (a field's date caption stands inside it).
        QRect picture;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) picture |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(picture.isEmpty());
        EXPECT_LT(picture.width() * picture.height(), c.panel.width() * c.panel.height()) << "a margin beside it";
        int margin = 0, other = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (picture.contains(x, y)) continue;
                ++margin;
                const QRgb p = shown.pixel(x, y);
                if ((p & 0xFFFFFF) != 0 && ++other <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " beside the picture " << picture.x() << ","
                                  << picture.y() << " " << picture.width() << "x" << picture.height() << ": "
                                  << std::hex << p;
            }
        EXPECT_EQ(other, 0) << "of " << margin << " pixels beside the picture";
    }
}

// Counts the events the application delivers to one object, told by its address alone.
class EventCount : public QObject {
public:
    explicit EventCount(const QObject* watched) : m_watched(watched) { qApp->installEventFilter(this); }
    ~EventCount() override { qApp->removeEventFilter(this); }
    int all = 0, paints = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (receiver == m_watched) {
            ++all;
            if (event->type() == QEvent::Paint) ++paints;
        }
        return false;
    }

private:
    const QObject* m_watched;
};

// The panel goes with a repaint of the thread's last frame still queued: nothing reaches it
// afterwards (a touch of it is a use after free for the sanitizer build).
TEST(VideoPanel, PanelDestroyedWhileAThreadBlitsIsNeverTouched) {
    auto host = std::make_unique<Host>();
    for (CColorCStatic* p : host->panel) p->SetMainWindow(host.get());
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    test::Flush();
    EventCount events(host->panel[0]);
    platform::Presenter* presenter = &host->panel[0]->Presenter();
    std::atomic<bool> stop{false};
    std::atomic<int> blits{0};
    platform::Surface frame(32, 24, platform::PixelFormat::BGRA);
    // The presenter lives with the panel; the thread stops before the panel goes.
    std::thread output([&] {
        while (!stop) {
            presenter->Blit(frame, frame.Bounds(), presenter->ClientRect(), platform::Mirror::None);
            ++blits;
        }
    });
    const bool repainted = test::WaitUntil([&] { return blits > 50 && events.paints > 0; });
    // A blit the event loop has not seen: its repaint is still queued when the panel goes.
    const int seen = blits;
    const bool blitAfter = test::WaitFor([&] { return blits > seen; });
    stop = true;
    output.join();
    ASSERT_TRUE(repainted) << "the thread's frames are repainted";
    ASSERT_TRUE(blitAfter);
    host.reset();
    const int atDestruction = events.all;
    test::Flush();
    EXPECT_EQ(events.all, atDestruction);
}

TEST(TransStatic, TextKeepsTheFirstBackgroundAndPicturesAreSeeThroughOnRed) {
    QWidget parent;
    parent.resize(200, 100);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 200));
    parent.setPalette(pal);
    auto* text = new CTransStatic(&parent);
    text->setGeometry(10, 10, 80, 20);
    text->SetTextColor(0xFFFFFF);
    text->setText(" ");
    auto* picture = new CTransStatic(&parent);
    picture->setGeometry(100, 10, 20, 20);
    QImage pic(20, 20, QImage::Format_RGB32);
    pic.fill(QColor(255, 0, 0));
    for (int x = 0; x < 10; ++x) pic.setPixel(x, 5, qRgb(254, 0, 0));  // near red stays
    picture->SetBitmap(QPixmap::fromImage(pic));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QImage img = test::Grab(&parent);
    EXPECT_EQ(QColor(img.pixel(50, 20)), QColor(0, 0, 200));
    EXPECT_TRUE(text->HasBackgroundCopy());
    EXPECT_EQ(QColor(img.pixel(115, 15)), QColor(0, 0, 200));  // red: the parent shows
    EXPECT_EQ(QColor(img.pixel(105, 15)), QColor(254, 0, 0));

    // The parent changes colour: the text static keeps showing the first background.
    pal.setColor(QPalette::Window, QColor(0, 200, 0));
    parent.setPalette(pal);
    text->setText("  ");
    text->repaint();
    img = test::Grab(&parent);
    EXPECT_EQ(QColor(img.pixel(50, 20)), QColor(0, 0, 200));
    EXPECT_EQ(QColor(img.pixel(150, 60)), QColor(0, 200, 0));
}

}  // namespace
}  // namespace kd::app
