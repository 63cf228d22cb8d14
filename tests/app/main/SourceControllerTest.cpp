// The main window's source without widgets: the source controller held by the main controller on
// the recording engine and a recording view. What a closed or removed source leaves (a slider
// drag it cut short ended, the GPS panel with no position, black panels, nothing of the closed
// source shown by positions queued before its removal), the chosen drive named
// when the card went before Open, and the reload after a job.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ControllerKit.h"
#include "app/main/SourceController.h"
#include "engine/messages/EngineMessages.h"
#include "engine/output/FrameDesc.h"

namespace kd::app {
namespace {

using test::Message;

class SourceControl : public ::testing::Test, public test::ControllerKit {};

TEST_F(SourceControl, CardRemovedMidDragLetsThePlayButtonAndSliderFollowAgain) {
    Start();
    OpenCard();
    Play();
    c->OnSliderMoving(ctl::kPositionSlider, 30);
    ASSERT_TRUE(c->SliderDrag());
    c->Sources().OnCardRemoved();  // the slider is disabled, its drag cut short
    EXPECT_FALSE(c->SliderDrag());
    EXPECT_FALSE(view.Enabled(ctl::kPositionSlider));
    OpenCard();
    c->OnEngineMessage(Message(WM_GSENSOR_CURSOR, 12));
    EXPECT_EQ(view.sliderPosition, 12);
    const int draws = view.playButtonDraws;
    Play();
    EXPECT_EQ(view.playButtonDraws, draws + 1);
    EXPECT_EQ(view.playButtonPaused, 0);
}

TEST_F(SourceControl, AClosedSourceLeavesTheGpsPanelWithNoPositionAndBlackPanels) {
    Start();
    c->ShowGPSInfo(show::kShow);
    OpenCard();
    view.log.clear();
    c->Sources().OnCardRemoved();
    EXPECT_EQ(view.gpsShown, show::kShow);  // the panel stays
    EXPECT_TRUE(view.gpsCleared);
    EXPECT_TRUE(view.Logged("ClearPanels"));
    EXPECT_EQ(c->ShowInfo(), 1);
    // A failed open the same.
    engine.openCardResult = -4;
    view.gpsCleared = false;
    c->Sources().OnOpen();
    EXPECT_EQ(prompts.Ids().back(), 301u);
    EXPECT_EQ(view.gpsShown, show::kShow);
    EXPECT_TRUE(view.gpsCleared);
}

// The card removed while positions of its playback are still queued: afterwards neither the GPS
// panel nor the map shows them, and the map lets the closed source's track and marker go.
TEST_F(SourceControl, PositionsQueuedBeforeACardRemovalShowNothingOfTheClosedSource) {
    Start("[System]\nLanguageID=1033\n[GoogleMap]\nEnable=1\n");
    ASSERT_NE(c->Map(), nullptr);
    ASSERT_EQ(c->ShowInfo(), 1);
    OpenCard();
    Play();
    const auto position =
        platform::Notification::WithRecord(WM_GPS_POSITION, nullptr, _GpsValEntry{0, 1, 48.1, 11.5, 36, 90});
    const int shown = view.gpsPositions;
    dialogs.mapStatuses.clear();
    view.pending = 2;  // queued behind the removal
    c->OnEngineMessage(Message(WM_CARD_REMOVED));
    c->OnEngineMessage(position);
    c->OnEngineMessage(position);
    EXPECT_EQ(view.gpsPositions, shown);
    EXPECT_TRUE(view.gpsCleared);
    EXPECT_EQ(dialogs.mapStatuses, (std::vector<std::string>{"ready", "Createline"}));
    // The next source's positions are shown again.
    view.pending = 0;
    OpenCard();
    c->OnEngineMessage(position);
    EXPECT_EQ(view.gpsPositions, shown + 1);
    EXPECT_EQ(dialogs.mapStatuses.back(), "position");
}

TEST_F(SourceControl, ACardGoneBeforeOpenIsNamedByTheDriveChosen) {
    Start();
    // The source dialog found no drive number: no source text, only the chosen drive.
    dialogs.sourceDialog = [](MainWindowController& m) {
        m.Source().mode = SourceMode::Card;
        m.Source().sourceText.clear();
        m.Source().chosenRoot = "G:\\";
        return true;
    };
    c->Sources().OnOpen();
    ASSERT_EQ(prompts.Ids(), std::vector<unsigned>{314});
    EXPECT_EQ(prompts.shown[0].args, std::vector<std::string>{"G"});
    EXPECT_FALSE(c->Sources().Loaded());
}

TEST_F(SourceControl, AReloadRebuildsTheTableOrLeavesNoSourceWhenNothingLoads) {
    Start();
    OpenCard();
    engine.clips.pop_back();  // the job took the second group
    EXPECT_EQ(c->Sources().ReloadSource(), 2);
    EXPECT_EQ(c->Table().Count(), 2);
    EXPECT_EQ(c->CurRecord(), 1);
    EXPECT_TRUE(c->Sources().Loaded());
    engine.loadResult = 0;  // the card is empty now
    EXPECT_EQ(c->Sources().ReloadSource(), 0);
    EXPECT_FALSE(c->Sources().Loaded());
    EXPECT_EQ(c->RecIndex(), -1);
    EXPECT_EQ(c->CurrentUiState(), UiState::NoSource);
    EXPECT_TRUE(view.rows.empty());
}

}  // namespace
}  // namespace kd::app
