// The main window's sources, table commands and engine messages on the recording engine: the
// card discovery at start-up, the open results, folders and dropped files, the card removal,
// the speeds, the grid's clicks and the snapshot's overwrite question.
#include <fstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/main/CKDPLAYDlg.h"
#include "engine/messages/EngineMessages.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

using test::CardClip;

// Fixture for the source tests: each test starts from an opened engine with three clips whose
// first arguments name two groups, which the tests expect as two group-list rows and grid rows
// G1-1 and G2-1.
class Sources : public ::testing::Test, public test::MainWindowKit {
protected:
    void SetUp() override {
        // 1033 is the English language id, so the prompt ids and texts checked below are the
        // English ones.
        platform::SetCurrentLangId(1033);
        engine.clips = {CardClip(1, 0), CardClip(1, 1), CardClip(2, 5)};
        // loadResult goes with the two groups the clips form; tests set it to 0 to get a load with
        // no recordings.
        engine.loadResult = 2;
        engine.opened = true;
    }
    // The settings fix the window's language to the same id as SetUp, so the window does not
    // switch language after opening.
    std::unique_ptr<CKDPLAYDlg> Make() { return OpenWindow(engine, "[System]\nLanguageID=1033\n"); }
    // The source dialog "chooses" the card of drive E.
    void ChooseCard() {
        dialogs.sourceDialog = [](MainWindowController& main) {
            main.Source().mode = SourceMode::Card;
            main.Source().sourceText = {"E:\\"};
            return true;
        };
    }
    // The state every failed or empty open must leave: no groups, record index -1, UI state 2,
    // Play disabled and the position slider at 0.
    static bool Reset(CKDPLAYDlg& dlg) {
        return dlg.GroupList()->topLevelItemCount() == 0 && dlg.Controller().RecIndex() == -1 &&
               int(dlg.Controller().CurrentUiState()) == 2 && !dlg.Button(ctl::kPlay)->isEnabled() &&
               dlg.PositionSlider()->Model().Position() == 0;
    }
    // Clicks go to the viewport, so the cell is found through its visual rectangle and hit at its
    // centre.
    QPoint GridCell(CKDPLAYDlg& dlg, int row, int column) {
        return dlg.Grid()->visualItemRect(dlg.Grid()->item(row, column)).center();
    }
};

// D: answers the empty password with -4 and E: with 0, so start-up skips D: and opens E:.
TEST_F(Sources, StartUpOpensTheFirstCardThatAcceptsTheEmptyPassword) {
    dialogs.drives = {"D:\\", "E:\\"};
    engine.passwordResults = {{"D:\\", -4}, {"E:\\", 0}};
    engine.openCardResult = 0;
    auto dlg = Make();
    EXPECT_NE(engine.IndexOf("CheckPassword(ctrl1, D:\\)"), -1);
    const int open = engine.IndexOf("Open(ctrl1, car2://1)");
    const int card = engine.IndexOf("OpenCard(E:\\)");
    const int load = engine.IndexOf("LoadFileList(play1, 0)");
    // The expected offset comes from the engine's own TimeZoneOffset, so the string matches on any
    // machine.
    const int zone = engine.IndexOf("SetTimeZone(ctrl1, E:\\, " + std::to_string(engine.TimeZoneOffset()) + ")");
    const int seek = engine.IndexOf("SeekList(play1, 0)");
    // Each index must exist and come after the one before: open, card, load, time zone, then the
    // seek to clip 0.
    EXPECT_TRUE(open >= 0 && open < card && card < load && load < zone && zone < seek)
        << open << card << load << zone << seek;
    EXPECT_EQ(engine.IndexOf("Play("), -1);  // it waits, paused
    EXPECT_EQ(int(dlg->Controller().Paused()), 1);
    EXPECT_EQ(dlg->Controller().Source().mode, SourceMode::Card);
    EXPECT_NE(engine.IndexOf("SetCardDrive(ctrl1, \\\\.\\E:)"), -1);
    ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(0), "001");
    // The start column must use the same format as FormatTime applied to the table's first tStart.
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(2),
              QString::fromStdString(FormatTime("%Y/%m/%d %H:%M:%S", dlg->Controller().Table()[0].tStart)));
    EXPECT_EQ(dlg->GroupList()->topLevelItem(1)->text(3), "00:01:00");
    EXPECT_TRUE(dlg->GroupList()->topLevelItem(0)->isSelected());
    // Row 0 of the grid is its header, so clip 0 sits on row 1 and the first clip of group 2 on
    // row 3.
    EXPECT_EQ(dlg->Grid()->item(1, 0)->text(), "G1-1");
    EXPECT_EQ(dlg->Grid()->item(3, 0)->text(), "G2-1");
    EXPECT_TRUE(dlg->Button(ctl::kPlay)->isEnabled());
    EXPECT_EQ(int(dlg->Controller().CurrentUiState()), 8);  // one channel: the channel buttons follow it
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(Sources, ACardWithoutRecordingsAtStartUpGetsTheTimeZoneAndNoMessage) {
    dialogs.drives = {"E:\\"};
    engine.passwordResults = {{"E:\\", 0}};
    engine.openCardResult = 0;
    engine.loadResult = 0;
    auto dlg = Make();
    EXPECT_NE(engine.IndexOf("SetTimeZone(ctrl1, E:\\"), -1);
    EXPECT_TRUE(Reset(*dlg));
    EXPECT_TRUE(prompts.shown.empty());
}

// Each case pairs an OpenCard result and a group count with the one message it must give; several
// codes share a message, for example -1, -3 and 7 all give 314.
TEST_F(Sources, EachCardOpenFailureGivesItsMessageAndResetsTheWindow) {
    struct Case {
        int code;
        int loaded;
        unsigned message;
    };
    auto dlg = Make();
    ChooseCard();
    engine.passwordResults = {{"E:\\", 0}};
    // For example Case{-8, 2, 357}: OpenCard returns -8 with two groups loadable, and only prompt
    // 357 may appear before the window resets. The last case opens successfully but loads nothing,
    // giving 302.
    for (const Case c : {Case{-99, 2, 321}, Case{-1, 2, 314}, Case{-3, 2, 314}, Case{7, 2, 314}, Case{-8, 2, 357},
                         Case{-4, 2, 301}, Case{-6, 2, 301}, Case{0, 0, 302}}) {
        engine.openCardResult = c.code;
        engine.loadResult = c.loaded;
        prompts.shown.clear();
        dlg->Controller().OnOpen();
        EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{c.message}) << c.code;
        EXPECT_TRUE(Reset(*dlg)) << c.code;
    }
    // Only the last prompt, from the empty card, is checked for caption 147.
    EXPECT_EQ(prompts.shown.back().captionId, 147u);
    // A card that opens with groups is listed.
    engine.openCardResult = 0;
    engine.loadResult = 2;
    prompts.shown.clear();
    dlg->Controller().OnOpen();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(dlg->GroupList()->topLevelItemCount(), 2);
}

TEST_F(Sources, FolderAndDroppedFilesAreListSources) {
    auto dlg = Make();
    dialogs.sourceDialog = [](MainWindowController& main) {
        main.Source().mode = SourceMode::List;
        main.Source().sourcePaths = {"/recordings"};
        return true;
    };
    // One folder path gives a load count of 1; the drop below gives 3 for three files.
    dlg->Controller().OnOpen();
    EXPECT_NE(engine.IndexOf("LoadFiles(play1, 1)"), -1);
    EXPECT_NE(engine.IndexOf("SetSourceType(play1, 1)"), -1);
    EXPECT_EQ(dlg->GroupList()->topLevelItemCount(), 2);

    engine.calls.clear();
    // The run count is kept so the drop can be shown not to run the source dialog.
    const int runs = dialogs.sourceDialogRuns;
    dlg->Controller().Sources().OnDropFiles({"/a.avi", "/b.avi", "/c.avi"});
    EXPECT_EQ(dialogs.sourceDialogRuns, runs);  // no dialog and no password scan
    EXPECT_EQ(engine.CallsNamed("CheckPassword").size(), 0u);
    EXPECT_NE(engine.IndexOf("LoadFiles(play1, 3)"), -1);
    EXPECT_EQ(dlg->Controller().Source().mode, SourceMode::List);
    EXPECT_EQ(dlg->GroupList()->topLevelItemCount(), 2);

    // A drop that loads nothing gives message 355 and the same reset as a failed card.
    engine.loadResult = 0;
    dlg->Controller().Sources().OnDropFiles({"/nothing.avi"});
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{355});
    EXPECT_TRUE(Reset(*dlg));
}

TEST_F(Sources, CardRemovalDropsQueuedNextGroupsAndHandlesTheRest) {
    dialogs.drives = {"E:\\"};
    engine.passwordResults = {{"E:\\", 0}};
    engine.openCardResult = 0;
    auto dlg = Make();
    ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 2);
    engine.calls.clear();
    platform::NotifySink& sink = dlg->NotifySink();
    // A removal, a next-group request for clip 2, a second removal and a slider range are queued
    // before any is handled.
    sink.Post({WM_CARD_REMOVED, nullptr, 0, {}});
    sink.Post({WM_PLAY_NEXT, nullptr, 2, {}});
    sink.Post({WM_CARD_REMOVED, nullptr, 0, {}});
    sink.Post({WM_SLIDER_RANGE, nullptr, 50, {}});
    // The range message is posted last, so a pending maximum of 49 (range 50 less one) shows the
    // whole queue has drained.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return dlg->NotifySink().Pending() == 0 && dlg->Controller().PendingSliderMax() == 49; }));
    EXPECT_TRUE(Reset(*dlg));
    EXPECT_EQ(dlg->Controller().CurRecord(), 0);
    // No SeekList means the next-group request queued after the removal was dropped, not handled
    // on the emptied table.
    EXPECT_EQ(engine.CallsNamed("CloseCard").size(), 1u);  // a removal inside the drain does not nest
    EXPECT_EQ(engine.IndexOf("SeekList"), -1);
}

TEST_F(Sources, NextGroupMessagesMoveTheFocusWithinTheTable) {
    dialogs.drives = {"E:\\"};
    engine.passwordResults = {{"E:\\", 0}};
    engine.openCardResult = 0;
    auto dlg = Make();
    // Clip index 2 becomes record 3, its grid row after the header, and selects the second group.
    dlg->Controller().OnEngineMessage({WM_PLAY_NEXT, nullptr, 2, {}});
    EXPECT_EQ(dlg->Controller().CurRecord(), 3);
    EXPECT_TRUE(dlg->GroupList()->topLevelItem(1)->isSelected());
    // 3 is past the last of the three clips, -1 is negative and 300 is far out; each leaves the
    // record at 3.
    for (int64_t bad : {int64_t(3), int64_t(-1), int64_t(300)}) {
        dlg->Controller().OnEngineMessage({WM_PLAY_NEXT, nullptr, bad, {}});
        EXPECT_EQ(dlg->Controller().CurRecord(), 3);
    }
}

TEST_F(Sources, SpeedsStayWithinTheirIndexesAndPausingReturnsToNormal) {
    dialogs.drives = {"E:\\"};
    engine.passwordResults = {{"E:\\", 0}};
    engine.openCardResult = 0;
    auto dlg = Make();
    dlg->Controller().OnFastPlay();  // paused: nothing
    EXPECT_EQ(dlg->Controller().SpeedIndex(), 4);
    dlg->Controller().OnPlayPause();
    // Six steps from the normal index 4 would reach 10, but the index stops at 8.
    for (int i = 0; i < 6; ++i) dlg->Controller().OnFastPlay();
    EXPECT_EQ(dlg->Controller().SpeedIndex(), 8);
    EXPECT_FALSE(dlg->Button(ctl::kSnapshot)->isEnabled());
    // Ten slow steps from 8 stop at 0.
    for (int i = 0; i < 10; ++i) dlg->Controller().OnSlowPlay();
    EXPECT_EQ(dlg->Controller().SpeedIndex(), 0);
    // Four steps from 0 bring the speed back to normal, where snapshots are allowed again.
    for (int i = 0; i < 4; ++i) dlg->Controller().OnFastPlay();
    EXPECT_TRUE(dlg->Button(ctl::kSnapshot)->isEnabled());
    // Two more steps put the index at 6 before the pause.
    dlg->Controller().OnFastPlay();
    dlg->Controller().OnFastPlay();
    engine.calls.clear();
    dlg->Controller().OnPlayPause();  // pause at 6: back to normal
    EXPECT_EQ(dlg->Controller().SpeedIndex(), 4);
    EXPECT_NE(engine.IndexOf("SetSpeed(play1, 4)"), -1);
    EXPECT_TRUE(dlg->Button(ctl::kSnapshot)->isEnabled());
}

TEST_F(Sources, GridClickSeeksDoubleClickPlaysAndTheNextClickCounts) {
    dialogs.drives = {"E:\\"};
    engine.passwordResults = {{"E:\\", 0}};
    engine.openCardResult = 0;
    auto dlg = Make();
    // The row-to-clip mapping below holds for orientation 1, so the test stops if the grid is laid
    // out otherwise.
    ASSERT_EQ(dlg->Controller().GridOrient(), 1);
    engine.calls.clear();
    // Row 3 is G2-1, so the seek goes to clip 2 and the second group row is selected.
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, GridCell(*dlg, 3, 1));
    EXPECT_EQ(engine.CallsNamed("SeekList"), std::vector<std::string>{"SeekList(play1, 2)"});
    EXPECT_TRUE(dlg->GroupList()->topLevelItem(1)->isSelected());
    QTest::mouseDClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, GridCell(*dlg, 3, 1));
    // One double click starts play exactly once.
    EXPECT_EQ(engine.CallsNamed("Play").size(), 1u);
    engine.calls.clear();
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, GridCell(*dlg, 1, 1));
    EXPECT_EQ(engine.CallsNamed("SeekList"), std::vector<std::string>{"SeekList(play1, 0)"});
    // The header line and empty lines do nothing.
    engine.calls.clear();
    // Row 0 is the header and row 5 lies past the three clips; neither may seek.
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, GridCell(*dlg, 0, 1));
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, GridCell(*dlg, 5, 1));
    EXPECT_EQ(engine.CallsNamed("SeekList").size(), 0u);
}

TEST_F(Sources, ListClickSeeksTheGroupsFirstClip) {
    dialogs.drives = {"E:\\"};
    engine.passwordResults = {{"E:\\", 0}};
    engine.openCardResult = 0;
    auto dlg = Make();
    engine.calls.clear();
    QTreeWidgetItem* second = dlg->GroupList()->topLevelItem(1);
    QTest::mouseClick(dlg->GroupList()->viewport(), Qt::LeftButton, {},
                      dlg->GroupList()->visualItemRect(second).center());
    // The second group starts at clip 2, so the list click seeks there and sets the record to its
    // grid row 3.
    EXPECT_EQ(engine.CallsNamed("SeekList"), std::vector<std::string>{"SeekList(play1, 2)"});
    EXPECT_EQ(dlg->Controller().CurRecord(), 3);
}

TEST_F(Sources, SnapshotAsksBeforeOverwritingEitherChannelsFile) {
    // Single channel: ".jpg" is added only when missing; two channels put "-ch1" and "-ch2" before
    // it.
    EXPECT_EQ(SnapshotNames(engine, "/s/a.jpg", false), std::vector<std::string>{"/s/a.jpg"});
    EXPECT_EQ(SnapshotNames(engine, "/s/a", false), std::vector<std::string>{"/s/a.jpg"});
    EXPECT_EQ(SnapshotNames(engine, "/s/a.jpg", true), (std::vector<std::string>{"/s/a-ch1.jpg", "/s/a-ch2.jpg"}));
    EXPECT_EQ(SnapshotNames(engine, "/s/a", true), (std::vector<std::string>{"/s/a-ch1.jpg", "/s/a-ch2.jpg"}));
    // Only the last ".jpg" of the file name is replaced, as the files are written.
    EXPECT_EQ(SnapshotNames(engine, "/s/a.jpg.jpg", true),
              (std::vector<std::string>{"/s/a.jpg-ch1.jpg", "/s/a.jpg-ch2.jpg"}));
    auto dlg = Make();
    // The dual view makes the snapshot write two files; only the second already exists, so either
    // channel's file raises the question.
    dlg->Controller().OnViewDual();
    files.answer = dir.file("shot.jpg");
    std::ofstream(dir.file("shot-ch2.jpg")) << "x";
    prompts.answer = PromptAnswer::Cancel;
    dlg->Controller().OnSnapshot();
    // Cancel on question 356 must stop the snapshot before any engine call.
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{356});
    EXPECT_EQ(engine.CallsNamed("SnapShot").size(), 0u);
    prompts.answer = PromptAnswer::Ok;
    dlg->Controller().OnSnapshot();
    // The engine gets the name as chosen, not the per-channel names, and is called once.
    EXPECT_EQ(engine.CallsNamed("SnapShot"),
              std::vector<std::string>{"SnapShot(ctrl1, 0, 0, 255, " + files.answer + ")"});
    EXPECT_TRUE(dlg->isEnabled());
}

}  // namespace
}  // namespace kd::app
