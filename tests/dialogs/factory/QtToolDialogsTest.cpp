/*
 * Each test builds a main window with scripted engine, prompts, folders and files, and gives it a
 * QtToolDialogs object, then calls one of that object's Run methods or a controller command that
 * opens a modal dialog. The call blocks in the dialog's own event loop. So each test first queues
 * its clicks through WhenShown, and they run on that loop while the dialog is the active modal
 * widget. HeldCardWork blocks the card worker thread on a condition variable. That lets the
 * shutdown test check the order in which the worker and the controllers are let go.
 */
#include "dialogs/DialogTestKit.h"  // first: before Qt

// The tool dialogs as the main window runs them (QtToolDialogs): the source dialog's result in
// the main window's members and the controller opened on the card; the close box; the ToolBox's
// format, after which the main window ends; a termination of the main window while a card
// operation runs waits for it before the controllers go; the backup dialog over the main window
// for its pending job (ending with its card), and the ToolBox's repair action without the ToolBox.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/controls/CColorListCtrl.h"
#include "app/main/CKDPLAYDlg.h"
#include "dialogs/backup/CBackUpDlg.h"
#include "dialogs/factory/QtToolDialogs.h"
#include "dialogs/source/CSourcegetDlg.h"
#include "dialogs/toolbox/CFormatDlg.h"
#include "engine/messages/EngineMessages.h"

namespace kd::dialogs {
namespace {

using namespace kd::test;

// An engine whose format reports 50 and succeeds.
class FormattingEngine : public RecordingEngine {
public:
    // The base call records the call. The fixed 50 and zero error then drive the ToolBox's format
    // path to its success end.
    bool FormatCard(app::CtrlHandle c, const std::string& r, const std::vector<uint8_t>& image,
                    app::CardProgress progress, int* error) override {
        RecordingEngine::FormatCard(c, r, image, progress, error);
        progress(50);
        *error = 0;
        return true;
    }
};

// Must be called before the blocking Run call: the zero-delay timer only fires once an event loop
// turns, which here is the modal dialog's own loop. If the active modal widget is not a Dialog,
// the ASSERT returns from the lambda only, so act never runs and the dialog stays open.
template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(*d);
    });
}

class ToolDialogsTest : public ::testing::Test {
protected:
    // The card image is built in the temporary folder before SetUp. An empty error string means it
    // was written, so the drive catalogue can list its root.
    ToolDialogsTest() : card(CardSpec{}, dir.file("card.img")) { EXPECT_TRUE(card.error().empty()) << card.error(); }
    void SetUp() override {
        main = std::make_unique<app::CKDPLAYDlg>(
            app::MainWindowServices{engine, prompts, screen, folders, dir.file("Default_Folder.ini"), &tools, &files});
        // The start-up and its engine calls and prompts happen here. Clearing them afterwards
        // leaves only what the test body causes in the assertions.
        main->OnInitDialog();
        engine.calls.clear();
        prompts.shown.clear();
    }

    TempDir dir;
    CatalogueCard card;
    FormattingEngine engine;
    ScriptedPrompts prompts;
    FixedScreen screen;
    ScriptedFolders folders;
    ScriptedFiles files;
    // Declared after files and folders, because it keeps them by reference and members are built
    // in declaration order. main is declared last, so it is destroyed first, while the engine and
    // tools it uses still exist.
    QtToolDialogs tools{files, folders};
    std::unique_ptr<app::CKDPLAYDlg> main;
};

TEST_F(ToolDialogsTest, SourceDialogOpenFillsTheMainWindowAndOpensTheController) {
    EXPECT_NE(std::find(tools.RefreshDriveList().begin(), tools.RefreshDriveList().end(), card.root()),
              tools.RefreshDriveList().end());
    // With a password asked for, the text typed into the dialog's password edit is what ends up in
    // the source.
    main->Controller().Source().askPassword = 1;
    WhenShown<CSourcegetDlg>([this](CSourcegetDlg& d) {
        d.DriveCombo()->setCurrentIndex(d.DriveCombo()->findText(QString::fromStdString(card.root())));
        QTest::keyClicks(d.PasswordEdit(), "pa55");
        QTest::mouseClick(d.OpenButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(tools.RunSourceDialog(main->Controller()));
    const auto drive = platform::DriveCatalogue::Instance().FindByLetter(card.root()[0]);
    ASSERT_TRUE(drive);
    EXPECT_EQ(main->Controller().Source().mode, app::SourceMode::Card);
    EXPECT_EQ(main->Controller().Source().password, "pa55");
    EXPECT_EQ(main->Controller().Source().sourceText, std::vector<std::string>{card.root()});
    // The device path is the drive letter in the \\.\X: form; for a root starting with E it is
    // \\.\E:.
    EXPECT_EQ(main->Controller().Source().drivePath, std::string("\\\\.\\") + card.root()[0] + ":");
    EXPECT_EQ(main->Controller().CtrlCount(), 1);
    // The controller is stopped before it is opened on the card's physical drive number, which is
    // taken from the catalogue entry found above.
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"Stop(ctrl1)", "Open(ctrl1, car2://" + std::to_string(drive->physical) + ")"}));
    EXPECT_EQ(tools.Source().path, card.root());
}

TEST_F(ToolDialogsTest, SourceDialogClosedKeepsTheComboTextAndOpensNothing) {
    main->Controller().Source().mode = app::SourceMode::None;
    WhenShown<CSourcegetDlg>([this](CSourcegetDlg& d) {
        d.DriveCombo()->setCurrentIndex(d.DriveCombo()->findText(QString::fromStdString(card.root())));
        d.close();
    });
    // Closing the box returns false, yet the combo's selection is still copied into sourceText.
    EXPECT_FALSE(tools.RunSourceDialog(main->Controller()));
    EXPECT_EQ(main->Controller().Source().mode, app::SourceMode::None);
    EXPECT_EQ(main->Controller().Source().sourceText, std::vector<std::string>{card.root()});
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(ToolDialogsTest, ToolBoxFormatEndsTheProgram) {
    main->Controller().Source().sourceText = {card.root()};
    prompts.answer = app::PromptAnswer::Yes;
    WhenShown<CFormatDlg>([](CFormatDlg& d) { d.OnFormatCard(); });
    EXPECT_TRUE(tools.RunToolBox(main->Controller()));
    // Both prompts are answered Yes by the scripted prompts, and they come in this order.
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{308, 306}));
    EXPECT_EQ(engine.CallsNamed("FormatCard"), std::vector<std::string>{"FormatCard(ctrl1, " + card.root() + ")"});
    // The shutdown after the format is not done within RunToolBox, so it is polled for.
    ASSERT_TRUE(WaitUntil([this] { return main->IsShutDown(); }));
    EXPECT_EQ(main->result(), QDialog::Accepted);
}

TEST_F(ToolDialogsTest, ToolBoxClosedLeavesTheProgramRunning) {
    main->Controller().Source().sourceText = {card.root()};
    WhenShown<CFormatDlg>([](CFormatDlg& d) { d.close(); });
    EXPECT_FALSE(tools.RunToolBox(main->Controller()));
    // Handles queued events, so a shutdown posted by the closed ToolBox would have happened before
    // the check.
    Flush();
    EXPECT_FALSE(main->IsShutDown());
    EXPECT_EQ(main->Controller().Source().sourceText, std::vector<std::string>{card.root()});
}

// A format and a speed test that hold until the main window's shutdown begins: the stop request
// lets them go, and so do the shutdown's controller calls (noted when they come while holding).
class HeldCardWork : public RecordingEngine {
public:
    bool FormatCard(app::CtrlHandle, const std::string&, const std::vector<uint8_t>&, app::CardProgress progress,
                    int* error) override {
        Hold(progress);
        *error = 0;
        return true;
    }
    int SpeedTest(app::CtrlHandle, const std::string&, app::CardProgress progress, std::string*) override {
        Hold(progress);
        return 0;  // cancelled
    }
    // Stopping the speed test releases the held worker without counting as a controller call.
    void SetSpeedTestRun(app::CtrlHandle c, bool run) override {
        RecordingEngine::SetSpeedTestRun(c, run);
        if (!run) Let(false);
    }
    void DestroyPlayers() override {
        RecordingEngine::DestroyPlayers();
        Let(true);
    }
    void Stop(app::CtrlHandle c) override {
        RecordingEngine::Stop(c);
        Let(true);
    }
    void DestroyCtrl(app::CtrlHandle c) override {
        RecordingEngine::DestroyCtrl(c);
        Let(true);
    }

    // Atomic, because the worker thread writes it inside Hold while the GUI thread reads it in
    // WaitUntil.
    std::atomic<bool> holding{false};
    std::atomic<bool> controllerCallWhileHeld{false};

private:
    // Progress is reported before blocking. m_release is never reset, so once let go, any later
    // Hold returns at once.
    void Hold(const app::CardProgress& progress) {
        progress(50);
        std::unique_lock<std::mutex> lock(m_mutex);
        holding = true;
        m_cv.wait(lock, [this] { return m_release; });
        holding = false;
    }
    // A call arriving when nothing is held is ignored, so calls made before the worker blocks
    // cannot release it early. A controller call that does the releasing is noted, since it means
    // the controllers were touched while the worker still ran.
    void Let(bool controllerCall) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!holding) return;
        if (controllerCall) controllerCallWhileHeld = true;
        m_release = true;
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_release = false;
};

TEST(ToolBoxShutdown, EndingTheMainWindowWaitsForTheCardWorkerBeforeTheControllersGo) {
    // start is the ToolBox handler that begins the work. messages are the prompt ids each case
    // should show; the speed test shows none.
    const struct {
        const char* name;
        void (CFormatDlg::*start)();
        std::vector<unsigned> messages;
    } cases[] = {
        {"format", &CFormatDlg::OnFormatCard, {308, 306}},
        {"speed test", &CFormatDlg::OnSpeedTest, {}},
    };
    // Each case builds its own card, engine and main window; they are destroyed in reverse order
    // at the end of the iteration, main first.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        CatalogueCard card(CardSpec{}, dir.file("card.img"));
        ASSERT_TRUE(card.error().empty()) << card.error();
        HeldCardWork engine;
        ScriptedPrompts prompts;
        prompts.answer = app::PromptAnswer::Yes;
        FixedScreen screen;
        ScriptedFolders folders;
        ScriptedFiles files;
        QtToolDialogs tools{files, folders};
        app::CKDPLAYDlg main(
            app::MainWindowServices{engine, prompts, screen, folders, dir.file("Default_Folder.ini"), &tools, &files});
        main.OnInitDialog();
        main.Controller().Source().sourceText = {card.root()};
        WhenShown<CFormatDlg>([&](CFormatDlg& d) {
            (d.*k.start)();
            // The main window is ended only once the worker is blocked inside the engine, so the
            // shutdown meets running card work.
            ASSERT_TRUE(WaitUntil([&] { return engine.holding.load(); }));
            main.reject();  // as a termination signal does
            EXPECT_FALSE(d.isVisible()) << "the ToolBox outlived the main window";
            // Lets the worker finish and ends the dialog by hand, so that a failure does not leave
            // OnToolBox blocked in its modal loop.
            if (d.isVisible()) {  // not to hang here
                WaitUntil([&] { return !d.Model().WorkerExists(); });
                d.done(QDialog::Rejected);
            }
        });
        // Blocks in the ToolBox's modal loop; the WhenShown lambda runs inside it.
        main.Controller().OnToolBox();
        EXPECT_TRUE(main.IsShutDown());
        EXPECT_FALSE(engine.controllerCallWhileHeld) << "the controllers went while the worker used them";
        // The controller is destroyed exactly once, even though the worker and the shutdown both
        // finish.
        EXPECT_EQ(engine.CallsNamed("DestroyCtrl").size(), 1u);
        EXPECT_EQ(prompts.Ids(), k.messages);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the ToolBox has closed";
        // Runs deferred events before this iteration's objects are destroyed and the next case
        // begins.
        Flush();
    }
}

// The main window on the catalogue card, opened at start-up: G1 one recording, G2 one damaged.
class ToolDialogsOnCard : public ToolDialogsTest {
protected:
    ToolDialogsOnCard() {
        auto damaged = CardClip(2, 5);
        damaged.second.clip[0].emptyClip = 1;
        engine.clips = {CardClip(1, 0), damaged};
        // These results make the start-up in SetUp open the card and load its groups; the
        // assertion there checks for two.
        engine.loadResult = 2;
        engine.opened = true;
        engine.passwordResults = {{card.root(), 0}};
        engine.openCardResult = 0;
    }
    void SetUp() override {
        ToolDialogsTest::SetUp();
        ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);
    }
};

TEST_F(ToolDialogsOnCard, BackupDialogPicksTheRecordingsOfThePendingDelete) {
    // The pending delete sets the backup dialog's purpose, seen below in its title and in the
    // recordings it lists.
    main->Controller().Jobs().m_bDelete = true;
    WhenShown<CBackUpDlg>([](CBackUpDlg& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Delete");
        ASSERT_EQ(d.VideoList()->topLevelItemCount(), 1);
        d.SetRowChecked(0, true);
        QTest::mouseClick(d.SaveFile(), Qt::LeftButton);
    });
    tools.RunBackupDialog(main->Controller());
    EXPECT_EQ(engine.CallsNamed("DeleteByGroup"), std::vector<std::string>{"DeleteByGroup(ctrl1, 1)"});
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].startGroup, 0);
    EXPECT_EQ(int(main->Controller().CurrentUiState()), 7);  // only Stop while the job runs
}

// The card removed while the backup dialog lists its recordings: the dialog ends with the source,
// and nothing is started or said about a save of the gone card.
TEST_F(ToolDialogsOnCard, BackupDialogEndsWhenItsCardIsRemoved) {
    main->Controller().Jobs().m_bDelete = true;
    bool stayed = false;
    WhenShown<CBackUpDlg>([this, &stayed](CBackUpDlg& d) {
        d.SetRowChecked(0, true);
        // The removal is handled synchronously while the dialog is open. The nested zero-delay
        // timer then checks, on the next turn of the loop, whether the dialog is still the modal
        // one.
        main->Controller().OnEngineMessage(Message(WM_CARD_REMOVED));
        QTimer::singleShot(0, [&d, &stayed] {
            if (QApplication::activeModalWidget() != &d) return;
            stayed = true;
            // Clicks Save only if the dialog stayed open, so a save that would start work on the
            // removed card shows up in the assertions below; reject then ends the loop.
            QTest::mouseClick(d.SaveFile(), Qt::LeftButton);
            d.reject();
        });
    });
    tools.RunBackupDialog(main->Controller());
    EXPECT_FALSE(stayed) << "the dialog outlived its card";
    EXPECT_EQ(main->Controller().Source().mode, app::SourceMode::None);
    EXPECT_EQ(main->GroupList()->topLevelItemCount(), 0);
    // No prompt at all, so nothing is said about the save.
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{});
    EXPECT_EQ(engine.IndexOf("DeleteByGroup"), -1);
    EXPECT_EQ(main->Controller().Jobs().Pending(), JobKind::None);
}

TEST_F(ToolDialogsOnCard, RepairActionAsksNoFolderAndRepairsTheDamagedRecording) {
    // Nothing checked: the backup dialog picks for the repair; it lists the damaged recording.
    WhenShown<CBackUpDlg>([](CBackUpDlg& d) {
        ASSERT_EQ(d.VideoList()->topLevelItemCount(), 1);
        d.SetRowChecked(0, true);
        QTest::mouseClick(d.SaveFile(), Qt::LeftButton);
    });
    tools.RunRepairAction(main->Controller());
    // The repair picks no output folder, so the folder prompt is never asked.
    EXPECT_EQ(folders.asked, 0);
    EXPECT_FALSE(main->Controller().Jobs().m_bRepair);
    EXPECT_EQ(engine.CallsNamed("RepairByGroup"), std::vector<std::string>{"RepairByGroup(ctrl1, 1)"});
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].startGroup, 1);

    // A checked damaged row repairs at once, without the dialog.
    main->Controller().OnEngineMessage({WM_JOB_FINISHED, nullptr, 0, {}});
    // The finished job reloads the list, so both group rows are back before one is checked.
    ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);
    engine.calls.clear();
    // Row 1 is the damaged group G2. Checking it should make RunRepairAction repair without
    // opening the backup dialog.
    main->GroupList()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    int dialogs = 0;
    QTimer closer;  // closes a dialog that should not have opened
    closer.setSingleShot(true);
    // Counts and closes any modal widget found when the timer fires, so a wrongly opened dialog
    // fails the count instead of hanging the test.
    QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
        if (QWidget* d = QApplication::activeModalWidget()) {
            ++dialogs;
            d->close();
        }
    });
    closer.start(0);
    tools.RunRepairAction(main->Controller());
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(engine.CallsNamed("RepairByGroup"), std::vector<std::string>{"RepairByGroup(ctrl1, 1)"});
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].startGroup, 1);
}

}  // namespace
}  // namespace kd::dialogs
