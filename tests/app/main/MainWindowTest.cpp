// The main window shell on the recording engine: start-up calls, system menu and About box,
// one shutdown for every exit (also a termination request with a prompt open), the keys, the
// view-size double click, the view buttons, the progress bar's colours, the volume slider and
// the GPS panel's place.
#include <fstream>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/PromptService.h"
#include "app/controls/SkinPictures.h"
#include "app/main/CAboutDlg.h"
#include "app/main/CKDPLAYApp.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/settings/ProfileFile.h"
#include "app/video/CColorCStatic.h"
#include "engine/messages/EngineMessages.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

class MainWindow : public ::testing::Test, public test::MainWindowKit {
protected:
    void SetUp() override { platform::SetCurrentLangId(1033); }
    std::unique_ptr<CKDPLAYDlg> Make(const std::string& settings = "[System]\nLanguageID=1033\n") {
        return MakeWith(engine, settings);
    }
    std::unique_ptr<CKDPLAYDlg> MakeWith(test::RecordingEngine& e, const std::string& settings) {
        return OpenWindow(e, settings);
    }
    std::string Path() const { return SettingsPath(); }
};

TEST_F(MainWindow, StartUpCallsTheEngineInOrder) {
    auto dlg = Make();
    const std::vector<std::string> expect = {
        "CreateCtrl()",
        "SetNotifyWindow(ctrl1)",
        "SetVideoWindows(ctrl1)",
        "CreatePlayers(ctrl1)",
        "RegisterEventCallback(play1, 0, callback)",
        "SetSourceMode(play1, C)",
        "SetDisplayOptions(play1, 1, 0)",
        "SetFlipMode(ctrl1, 0, 0)",
        "SetFlipMode(ctrl1, 1, 0)",
        "Redraw(ctrl1)",  // the panels placed and shown: their pictures drawn once
    };
    EXPECT_EQ(engine.calls, expect);
    EXPECT_EQ(dlg->windowTitle(), "HM4Player");
    EXPECT_EQ(dlg->size(), QSize(936, 505));  // the layout of the start-up view size
    EXPECT_EQ(int(dlg->Controller().CurrentUiState()), 0);
    EXPECT_TRUE(dlg->Button(ctl::kOpen)->isEnabled());
    EXPECT_FALSE(dlg->Button(ctl::kPlay)->isEnabled());
    QStringList titles;
    for (int i = 0; i < 5; ++i) titles << dlg->GroupList()->headerItem()->text(i);
    EXPECT_EQ(titles, (QStringList{"ID", "Resolution", "StartTime", "Length", "Estimate Size"}));
    EXPECT_EQ(dlg->Button(ctl::kExit)->pos(), QPoint(936 - 50, 1));
    EXPECT_EQ(dlg->Button(ctl::kPlay)->size(), QSize(45, 24));
    // The settings read at start-up took their defaults and wrote them.
    EXPECT_EQ(ProfileFile(Path()).Read("GSensor", "Enable"), "1");
    EXPECT_EQ(ProfileFile(Path()).Read("GoogleMap", "Enable"), "0");
}

TEST_F(MainWindow, SystemMenuOpensTheAboutBox) {
    auto dlg = Make();
    const QList<QAction*> actions = dlg->SystemMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), "&About HM4Player");

    int shown = 0;
    dlg->SetModalRunner([&](QWidget* w) {
        auto* about = static_cast<CAboutDlg*>(w);
        ++shown;
        EXPECT_EQ(about->windowTitle(), "&About HM4Player");
        EXPECT_EQ(about->VersionLine()->text(), "HM4 Player Version 2.54 Release");
        EXPECT_FALSE(about->MakerLine()->text().isEmpty());
        EXPECT_EQ(about->OkButton()->text(), "Ok");
        EXPECT_TRUE(about->LinkText()->isHidden());
        EXPECT_TRUE(about->PictureFrame()->isHidden());
    });
    dlg->OnSysCommand(kSysAbout | 0x3);  // the low four bits do not matter
    actions.back()->trigger();
    EXPECT_EQ(shown, 2);
}

// Qt's own words (here its message boxes' standard buttons) come in the language the window
// starts in; English where the program's language is English, or none of Qt's.
TEST_F(MainWindow, QtsOwnWordsComeInTheWindowsLanguage) {
    const auto qtWords = [] {
        QMessageBox box;
        return (box.addButton(QMessageBox::Cancel)->text() + u'/' + box.addButton(QMessageBox::No)->text())
            .toStdString();
    };
    const struct {
        const char* settings;
        const char* words;
    } cases[] = {{"[System]\nLanguageID=1036\n", "Annuler/&Non"},
                 {"[System]\nLanguageID=1031\n", "Abbrechen/&Nein"},
                 {"[System]\nLanguageID=2052\n", "取消/否(&N)"},
                 {"[System]\nLanguageID=1033\n", "Cancel/&No"},
                 {"[System]\nLanguageID=999\n", "Cancel/&No"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        auto dlg = Make(c.settings);
        EXPECT_EQ(qtWords(), c.words);
    }
    platform::SetCurrentLangId(1033);
    auto english = Make();
    EXPECT_EQ(qtWords(), "Cancel/&No");
}

TEST_F(MainWindow, LanguageWithoutTheStringHasNoAboutItem) {
    // The system menu is built in the language the window starts with, before the settings.
    platform::SetCurrentLangId(999);
    auto dlg = Make("[System]\nLanguageID=999\n");
    for (QAction* a : dlg->SystemMenu()->actions()) EXPECT_FALSE(a->isSeparator());
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "");
    EXPECT_EQ(about.VersionLine()->text(), "HM4 Player Version 2.54 Release");
}

// Every road out runs the engine's teardown once, before any widget dies, and writes the
// settings once.
TEST_F(MainWindow, EveryExitRunsOneShutdown) {
    const struct {
        const char* name;
        std::function<void(CKDPLAYDlg&)> exit;
    } roads[] = {
        {"Exit button", [](CKDPLAYDlg& d) { QTest::mouseClick(d.Button(ctl::kExit), Qt::LeftButton); }},
        {"window closed", [](CKDPLAYDlg& d) { d.close(); }},
        {"Escape", [](CKDPLAYDlg& d) { QTest::keyClick(d.GroupList(), Qt::Key_Escape); }},
        {"system menu", [](CKDPLAYDlg& d) { d.OnSysCommand(kSysClose); }},
        {"destroyed", [](CKDPLAYDlg&) {}},
    };
    for (const auto& road : roads) {
        test::RecordingEngine engine;
        auto dlg = MakeWith(engine, "[System]\nLanguageID=1049\n");
        dlg->Controller().Source().mode = SourceMode::Card;
        QPointer<QWidget> panel = dlg->Panel(0);
        bool panelAliveAtTeardown = false;
        engine.observer = [&](const std::string& call) {
            if (call == "DestroyPlayers()") panelAliveAtTeardown = !panel.isNull();
        };
        engine.calls.clear();
        road.exit(*dlg);
        if (std::string(road.name) != "destroyed") {
            EXPECT_FALSE(dlg->isVisible()) << road.name;
            EXPECT_TRUE(dlg->IsShutDown()) << road.name;
            std::remove(Path().c_str());  // a second write would bring it back
        }
        dlg.reset();
        engine.observer = nullptr;
        const std::vector<std::string> expect = {"StopPlay(play1)", "CloseFile(play1)",   "DestroyPlayers()",
                                                 "Stop(ctrl1)",     "DestroyCtrl(ctrl1)", "CloseCard()"};
        EXPECT_EQ(engine.calls, expect) << road.name;
        EXPECT_TRUE(panelAliveAtTeardown) << road.name;
        ProfileFile file(Path());
        if (std::string(road.name) == "destroyed") EXPECT_EQ(file.Read("System", "LanguageID"), "1049") << road.name;
        else EXPECT_FALSE(file.Exists()) << road.name;
    }
}

// A termination request while a notification's prompt is open (the repair's "Repair
// complete!!" as a real message box in its modal loop, the job's end queued behind it): the
// prompt ends, the window runs its one shutdown and writes the settings once, and the end
// waiting behind the prompt is never handled by a window that has gone.
TEST_F(MainWindow, TerminationWithAPromptOpenEndsThePromptThenTheWindow) {
    QtPromptService boxes;
    auto dlg =
        std::make_unique<CKDPLAYDlg>(MainWindowServices{engine, boxes, screen, folders, SettingsPath(), tools, &files});
    dlg->OnInitDialog();
    dlg->show();
    ASSERT_NE(engine.sink, nullptr);
    QPointer<QWidget> box;
    bool writtenAtTermination = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == dlg.get()) return;
        poll.stop();
        box = modal;
        engine.calls.clear();
        dlg->Terminate();
        writtenAtTermination = ProfileFile(Path()).Exists();
        std::remove(Path().c_str());  // a second write would bring it back
    });
    poll.start(1);
    std::remove(Path().c_str());
    dlg->Controller().Jobs().m_bBackupActive = dlg->Controller().Jobs().m_bJobRunning = true;  // a repair runs
    engine.sink->Post(platform::Notification{WM_REPAIR_DONE, nullptr, 0, {}});
    engine.sink->Post(platform::Notification{WM_JOB_FINISHED, nullptr, 0, {}});
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->IsShutDown(); }));
    test::Flush();
    EXPECT_TRUE(box.isNull() || !box->isVisible()) << "the prompt stayed open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(writtenAtTermination);
    EXPECT_EQ(engine.CallsNamed("LoadCardFileEntry"), std::vector<std::string>{});
    // Later prompts answer at once, unseen.
    PromptRequest late;
    late.buttons = PromptButtons::YesNo;
    EXPECT_EQ(boxes.Show(late), PromptAnswer::No);
    dlg.reset();
    EXPECT_FALSE(ProfileFile(Path()).Exists());
}

TEST_F(MainWindow, KeysGoThroughTheWindowWhateverHasTheFocus) {
    auto dlg = Make();
    dlg->Controller().Source().mode = SourceMode::File;
    engine.opened = true;
    auto* item = new QTreeWidgetItem(dlg->GroupList(), QStringList{"1"});
    item->setCheckState(0, Qt::Unchecked);
    dlg->GroupList()->setCurrentItem(item);
    dlg->GroupList()->setFocus();
    engine.calls.clear();
    QTest::keyClick(dlg->GroupList(), Qt::Key_Space);
    EXPECT_EQ(engine.CallsNamed("Play"), std::vector<std::string>{"Play(play1)"});
    EXPECT_EQ(item->checkState(0), Qt::Unchecked);  // the list never took the key
    QTest::keyClick(dlg->Button(ctl::kOpen), Qt::Key_Space);
    EXPECT_EQ(engine.CallsNamed("Pause"), std::vector<std::string>{"Pause(play1)"});
    QTest::keyClick(dlg->GroupList(), Qt::Key_Return);
    QTest::keyClick(dlg->GroupList(), Qt::Key_Enter);
    EXPECT_TRUE(dlg->isVisible());

    // Escape leaves full screen first, and only then reaches the dialog.
    dlg->Panel(1)->ToggleFullScreen();
    ASSERT_TRUE(dlg->Panel(1)->IsFullScreen());
    QTest::keyClick(dlg->Panel(1), Qt::Key_Escape);
    EXPECT_FALSE(dlg->Panel(1)->IsFullScreen());
    EXPECT_EQ(dlg->Panel(1)->parentWidget(), dlg.get());
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(dlg->GroupList(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(MainWindow, LeavingFullScreenRestoresTheChannelView) {
    auto dlg = Make();
    dlg->Controller().OnViewCH1();
    ASSERT_TRUE(dlg->Panel(0)->isHidden());
    EXPECT_TRUE(dlg->Button(1117)->Logic().Latched());
    const QRect place = dlg->Panel(1)->geometry();
    engine.calls.clear();
    QTest::mouseDClick(dlg->Panel(1), Qt::LeftButton);
    EXPECT_TRUE(dlg->Panel(0)->isVisible());
    QTest::mouseDClick(dlg->Panel(1), Qt::LeftButton);
    EXPECT_EQ(dlg->Panel(1)->geometry(), place);
    EXPECT_TRUE(dlg->Panel(0)->isHidden());
    EXPECT_NE(engine.IndexOf("SetAspectMode(ctrl1, 1)"), -1);
    EXPECT_NE(engine.IndexOf("SetChannelView(ctrl1, 1)"), -1);
    // The panel's menu follows the window's state: start-up state 0.
    const auto items = dlg->Panel(1)->MenuItems();
    EXPECT_TRUE(VideoPanelMenu::Find(items, panelcmd::kOpen)->enabled);
    EXPECT_FALSE(VideoPanelMenu::Find(items, panelcmd::kPlayPause)->enabled);
}

TEST_F(MainWindow, DoubleClickOnAFreeSpotTogglesTheViewSizeOnLargeScreens) {
    auto dlg = Make();
    engine.calls.clear();
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 600));
    EXPECT_EQ(engine.CallsNamed("SetViewSize"), std::vector<std::string>{"SetViewSize(ctrl1, 1)"});
    EXPECT_EQ(dlg->Controller().ViewSizeMode(), 4);
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 600));
    EXPECT_EQ(dlg->Controller().ViewSizeMode(), 5);

    screen.size = QSize(1024, 768);
    engine.calls.clear();
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 600));
    EXPECT_TRUE(engine.CallsNamed("SetViewSize").empty());
    EXPECT_EQ(dlg->Controller().ViewSizeMode(), 5);
}

// On a 1024 x 768 screen the view-size button leaves the window at view size 5: the window of
// view size 4 (1144 wide) would not fit; on a larger screen it takes it.
TEST_F(MainWindow, TheViewSizeButtonKeepsTheWindowOnASmallScreen) {
    screen.size = QSize(1024, 768);
    auto dlg = Make();
    ASSERT_EQ(dlg->width(), 936);
    QTest::mouseClick(dlg->Button(ctl::kViewSize), Qt::LeftButton);
    EXPECT_EQ(dlg->Controller().ViewSizeMode(), 5);
    EXPECT_EQ(dlg->width(), 936);
    EXPECT_LE(dlg->frameGeometry().right(), 1023);
    dlg.reset();
    screen.size = QSize(1280, 1024);
    dlg = Make();
    QTest::mouseClick(dlg->Button(ctl::kViewSize), Qt::LeftButton);
    EXPECT_EQ(dlg->Controller().ViewSizeMode(), 4);
    EXPECT_EQ(dlg->width(), 1144);
}

// The channel-view buttons are state buttons: the pointer lights none of them, the latch alone
// shows the view.
TEST_F(MainWindow, ViewButtonsShowTheViewNotThePointer) {
    auto dlg = Make();
    dlg->Controller().OnViewCH1();
    for (int id : {1116, 1117, 1118}) {
        SCOPED_TRACE(id);
        CVxSkinButton* b = dlg->Button(id);
        ASSERT_TRUE(b->isVisible() && b->isEnabled());
        EXPECT_TRUE(b->Logic().StateButton());
        QTest::mouseMove(b, QPoint(5, 5));
        EXPECT_EQ(b->PictureIndex(), id == 1117 ? SkinButtonLogic::kLit : SkinButtonLogic::kNormal);
        QTest::mouseMove(dlg.get(), QPoint(700, 300));
        EXPECT_EQ(b->PictureIndex(), id == 1117 ? SkinButtonLogic::kLit : SkinButtonLogic::kNormal);
    }
}

TEST_F(MainWindow, ProgressBarTakesTheProfileColours) {
    auto dlg = Make();
    CTextProgressCtrl* bar = dlg->Progress();
    bar->show();
    bar->SetPos(50);
    const QImage img = test::Grab(bar);
    const auto colours = dlg->UiSet().ProgressColours();
    EXPECT_EQ(test::PixelRef(img, 2, img.height() / 2), colours[0]);                // the bar
    EXPECT_EQ(test::PixelRef(img, img.width() - 3, img.height() / 2), colours[1]);  // the rest
    EXPECT_EQ(colours, (std::array<uint32_t, 4>{0x3F1B16, 0xFFFFFF, 0, 0xFFFFFF}));
}

TEST_F(MainWindow, EngineNotificationsFromAnotherThreadMoveThePositionSlider) {
    auto dlg = Make();
    ASSERT_EQ(engine.sink, &dlg->NotifySink());
    std::thread channel([&] {
        for (auto [message, value] : {std::pair{8038u, 101}, {8039u, 0}, {8037u, 40}}) {
            platform::Notification n;
            n.message = message;
            n.value = value;
            engine.sink->Post(std::move(n));
        }
    });
    channel.join();
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->PositionSlider()->Position() == 40; }));
    EXPECT_EQ(dlg->PositionSlider()->Model().Maximum(), 100);
    dlg->Controller().OnExit();
    EXPECT_FALSE(engine.sink->Post(platform::Notification{}));  // closed by the shutdown
}

// The position slider is as wide as the layout makes it (848 while the G-sensor item is active,
// as at start-up) and its track picture fills it, also after a change of the view size.
TEST_F(MainWindow, ThePositionSlidersTrackFillsItsWidth) {
    auto dlg = Make();
    CBitmapSlider* slider = dlg->PositionSlider();
    for (int mode : {5, 4}) {
        SCOPED_TRACE(mode);
        if (mode != dlg->Controller().ViewSizeMode())
            QTest::mouseDClick(dlg.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 600));
        ASSERT_EQ(dlg->Controller().ViewSizeMode(), mode);
        EXPECT_EQ(slider->width(), mode == 5 ? 640 : 848);
        const QImage track = test::Grab(slider);
        EXPECT_EQ(test::PixelRef(track, track.width() - 3, track.height() / 2),
                  test::PixelRef(track, track.width() / 2, track.height() / 2))
            << "the track ends before the slider's right end";
    }
}

// The GPS panel on the window: the speed-unit buttons at the x the panel gives them, kept
// through later layouts; its black background under the captions and texts while it shows.
TEST_F(MainWindow, GpsPanelPlacesTheUnitButtonsAndPaintsItsBackground) {
    auto dlg = Make();
    const int unitX = dlg->Gps().Item(2).Rect().left() + 50;  // the panel's m + 300
    for (const auto& [id, picture] : {std::pair{1119, 202}, {1120, 203}}) {
        SCOPED_TRACE(id);
        const QPixmap strip = SkinPictures::Load(picture);  // four pictures side by side
        EXPECT_EQ(dlg->Button(id)->geometry(), QRect(unitX, 19, strip.width() / 4, strip.height()));
    }
    dlg->Controller().OnViewSizeChange(4);  // another view size: a full layout again
    EXPECT_EQ(dlg->Button(1119)->geometry().topLeft(), QPoint(unitX, 19));
    dlg->Controller().OnViewSizeChange(5);

    // A spot of the background that no picture, caption or text covers.
    const QRect band = dlg->Gps().BackgroundRect();
    const QPoint spot(band.left() + 100, band.top() + 2);
    auto colour = [&] { return QColor(dlg->grab().toImage().pixel(spot)); };
    ASSERT_TRUE(band.contains(spot));
    EXPECT_NE(colour(), QColor(Qt::black));  // hidden: the skin
    dlg->Controller().ShowGPSInfo(5);
    EXPECT_EQ(colour(), QColor(Qt::black));
    EXPECT_TRUE(dlg->Button(1119)->isVisible());
    dlg->Controller().ShowGPSInfo(0);
    EXPECT_NE(colour(), QColor(Qt::black));
}

TEST_F(MainWindow, UnitButtonsPaintTheRussianPicturesAfterALanguageChange) {
    auto dlg = Make();
    dlg->Controller().ShowGPSInfo(5);
    CVxSkinButton* mph = dlg->Button(1119);
    ASSERT_TRUE(mph->isVisible());
    test::Flush();
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    mph->installEventFilter(&counter);
    platform::SetCurrentLangId(1049);
    dlg->Controller().OnLanguageChanged(0);
    test::Flush();
    EXPECT_EQ(mph->SkinId(), 268);
    EXPECT_EQ(dlg->Button(1120)->SkinId(), 269);
    EXPECT_GT(counter.paints, 0);  // shown on the screen, not only taken
    platform::SetCurrentLangId(1033);
}

TEST_F(MainWindow, VolumeSliderSetsTheVolume) {
    auto dlg = Make();
    CBitmapSlider* volume = dlg->VolumeSlider();
    EXPECT_EQ(volume->Position(), 10);
    volume->setFocus();
    engine.calls.clear();
    QTest::keyClick(volume, Qt::Key_Home);
    QTest::keyClick(volume, Qt::Key_Right);
    ASSERT_TRUE(test::WaitUntil([&] { return engine.CallsNamed("SetVolume").size() == 2; }));
    EXPECT_EQ(engine.CallsNamed("SetVolume"), (std::vector<std::string>{"SetVolume(play1, 0)", "SetVolume(play1, 1)"}));
}

TEST(Application, RunsTheMainWindowAndReachesItMeanwhile) {
    test::TempDir dir;
    test::RecordingEngine engine;
    test::ScriptedPrompts prompts;
    test::FixedScreen screen;
    test::ScriptedFolders folders;
    CKDPLAYApp app;
    EXPECT_EQ(CKDPLAYApp::Instance(), &app);
    EXPECT_EQ(CKDPLAYApp::MainDialog(), nullptr);
    bool reached = false;
    QTimer::singleShot(0, [&] {
        CKDPLAYDlg* main = CKDPLAYApp::MainDialog();
        reached = main && main->isVisible();
        if (main) main->Controller().OnExit();
    });
    EXPECT_EQ(app.InitInstance({engine, prompts, screen, folders, dir.file("Default_Folder.ini")}), 0);
    EXPECT_TRUE(reached);
    EXPECT_EQ(CKDPLAYApp::MainDialog(), nullptr);
    EXPECT_EQ(engine.CallsNamed("DestroyPlayers").size(), 1u);
    EXPECT_TRUE(ProfileFile(dir.file("Default_Folder.ini")).Read("System", "LanguageID").has_value());
}

}  // namespace
}  // namespace kd::app
