// The main window's decisions without widgets: the controller on the recording engine and a
// recording view. The user-interface states as a table, every engine message's effect, the
// channel choice of a recording, full screen moved between channels, play and pause reaching the
// map, the speed caption after a language change, a snapshot's failure told once, and the
// no-source state after a job that ended when its card had gone.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "app/ControllerKit.h"
#include "app/MainWindowKit.h"
#include "app/RecordingEngine.h"
#include "app/RecordingView.h"
#include "app/WidgetTestKit.h"
#include "app/main/MainWindowController.h"
#include "engine/messages/EngineMessages.h"
#include "engine/output/FrameDesc.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

using test::CardClip;
using test::Message;

// Turns a list of control ids into a set, so a table row matches whatever order or repeats
// UiStateControls gives its ids in.
std::set<int> Ids(const std::vector<int>& ids) { return {ids.begin(), ids.end()}; }

using Kit = test::ControllerKit;

// gtest builds a new fixture for each TEST_F, so every test below starts from its own
// ControllerKit, with its controller c, view, engine, prompts, dialogs and dir members.
class Controller : public ::testing::Test, public Kit {};

// Checks the pure table that UiStateControls returns, with no controller or view involved; each
// row names every id to enable, disable, show and hide, and any id too many or too few fails the
// row.
TEST(ControllerUiStates, EachStateEnablesAndShowsItsControls) {
    using S = std::set<int>;
    // The six playback and file buttons that most states switch together; the edit set below is
    // the per-recording tools, and views is the three channel-view buttons.
    const S six = {ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast};
    const S edit = {ctl::kDelete,    ctl::kUnlock,  ctl::kKml,     ctl::kRotateCh1,
                    ctl::kRotateCh2, ctl::kFlipCh1, ctl::kFlipCh2, ctl::kRepeat};
    const S views = {ctl::kViewCh2, ctl::kViewCh1, ctl::kViewDual};
    // Merges several sets into one; ids in more than one set count once, so rows can overlap
    // freely.
    auto join = [](std::initializer_list<S> sets) {
        S all;
        for (const S& s : sets) all.insert(s.begin(), s.end());
        return all;
    };
    // What TransportShown and TransportHidden move: open and tool box plus the six.
    const S transport = join({{ctl::kOpen, ctl::kToolBox}, six});
    // flag is read only by EnableByFlag (true enables six and edit, false disables them), and
    // smallScreen only changes the transport rows, where it adds the three view buttons.
    const struct Case {
        UiState state;
        bool flag, smallScreen;
        S enable, disable, show, hide;
    } cases[] = {
        {UiState::StartUp, false, false, {ctl::kOpen}, join({six, {ctl::kRepair}, edit}), {}, {}},
        {UiState::NoSource, false, false, {}, join({six, {ctl::kRepair}, edit}), {}, {}},
        {UiState::SourceLoaded, false, false, join({six, {ctl::kRepair}, edit}), {}, {}, {}},
        {UiState::TransportShown, false, false, {}, {}, transport, {}},
        {UiState::TransportShown, false, true, {}, {}, join({transport, views}), {}},
        {UiState::TransportHidden, false, false, {}, {}, {}, transport},
        {UiState::TransportHidden, false, true, {}, {}, {}, join({transport, views})},
        {UiState::EnableByFlag, true, false, join({six, edit}), {}, {}, {}},
        {UiState::EnableByFlag, false, false, {}, join({six, edit}), {}, {}},
        {UiState::JobRunning,
         false,
         false,
         {ctl::kStop},
         join({{ctl::kOpen, ctl::kPlay, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast, ctl::kRepair},
               edit,
               {ctl::kToolBox, ctl::kGroupList, ctl::kGrid}}),
         {},
         {}},
        {UiState::ViewsOff, false, false, {}, views, {}, {}},
        {UiState::ViewsOn, false, false, views, {}, {}, {}},
        {UiState::FileOpened,
         false,
         false,
         {ctl::kOpen, ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSlow, ctl::kFast, ctl::kKml, ctl::kRotateCh1,
          ctl::kRotateCh2, ctl::kFlipCh1, ctl::kFlipCh2, ctl::kRepeat},
         {},
         {},
         {}},
    };
    // TransportShown and TransportHidden each appear twice, once per screen size, so a failure
    // printing the state's number alone can point at either row.
    for (const Case& k : cases) {
        const UiStateChange got = UiStateControls(k.state, k.flag, k.smallScreen);
        const int state = int(k.state);
        EXPECT_EQ(Ids(got.enable), k.enable) << state;
        EXPECT_EQ(Ids(got.disable), k.disable) << state;
        EXPECT_EQ(Ids(got.show), k.show) << state;
        EXPECT_EQ(Ids(got.hide), k.hide) << state;
    }
}

// Goes through the controller rather than the table, so the view must actually receive the changes
// and the controller must remember the state it applied.
TEST_F(Controller, SetUIStateAppliesTheTableAndKeepsTheState) {
    Start();
    // The screen is set before SetUIState so the transport change is applied with the small-screen
    // rule in force.
    view.screen = {1024, 768};  // at most 1024 wide: the view buttons go with the transport
    c->SetUIState(UiState::TransportHidden);
    EXPECT_EQ(c->CurrentUiState(), UiState::TransportHidden);
    // kViewDual hidden here comes from the small-screen TransportHidden row; on a wider screen it
    // would stay.
    for (int id : {ctl::kOpen, ctl::kPlay, ctl::kToolBox, ctl::kViewDual}) EXPECT_FALSE(view.shown[id]) << id;
    c->SetUIState(UiState::JobRunning);
    EXPECT_TRUE(view.Enabled(ctl::kStop));
    // kRepeat is part of the edit set, which JobRunning disables along with the tool box, group
    // list and grid.
    for (int id : {ctl::kOpen, ctl::kPlay, ctl::kToolBox, ctl::kGroupList, ctl::kGrid, ctl::kRepeat})
        EXPECT_FALSE(view.Enabled(id)) << id;
    EXPECT_EQ(c->PanelMenuBase().uiState, 7);  // the menus read the state's number
}

// One message per case: each gets a new kit with a card open, runs prepare, then clears prompts
// and map statuses so that check sees only what the message itself did.
TEST(ControllerMessages, EveryEngineMessageHasItsEffect) {
    // A valid GPS fix copied byte for byte into the payload, since WM_GPS_POSITION carries a raw
    // entry, not fields.
    _GpsValEntry fix{};
    fix.valid = 1;
    fix.latitude = 48.1;
    fix.longitude = 11.5;
    std::vector<uint8_t> position(sizeof fix);
    std::memcpy(position.data(), &fix, sizeof fix);
    const std::vector<uint8_t> header = {16, 0, 0, 0, 1, 1, 1};  // two samples
    // prepare builds the situation the message acts on; check runs right after OnEngineMessage.
    struct Case {
        const char* name;
        platform::Notification n;
        std::function<void(Kit&)> prepare;
        std::function<void(Kit&)> check;
    };
    const Case cases[] = {
        {"list end: paused at normal speed, drawn again", Message(WM_PLAY_LIST_END),
         [&](Kit& k) {
             // Playing and then one fast step, so the list end must undo both the playback and the
             // speed change.
             k.Play();
             k.c->OnFastPlay();
         },
         [&](Kit& k) {
             EXPECT_TRUE(k.c->Paused());
             EXPECT_EQ(k.c->SpeedIndex(), kNormalSpeed);
             EXPECT_TRUE(k.view.Enabled(ctl::kSnapshot));
             // The held picture is redrawn as the last engine call, after the speed goes back to
             // normal.
             EXPECT_EQ(k.engine.calls.back(), "Redraw(ctrl1)");
         }},
        {"job error -9: its message, the source's state again", Message(WM_JOB_ERROR, -9),
         [&](Kit& k) {
             // A save job over one empty entry is started so the job error has a running job to
             // end; afterwards the state must fall back to SourceLoaded, not stay JobRunning.
             ASSERT_EQ(
                 k.c->Jobs().StartBackupJob(GroupJobRequest{JobKind::Save, "", {GroupJobEntry{}}, SaveFormat::Avi}, 60),
                 JobStart::Started);
         },
         [&](Kit& k) {
             EXPECT_EQ(k.prompts.Ids(), std::vector<unsigned>{328});
             EXPECT_EQ(k.c->CurrentUiState(), UiState::SourceLoaded);
             EXPECT_TRUE(k.view.Enabled(ctl::kOpen));
         }},
        {"repair done: its message", Message(WM_REPAIR_DONE), [](Kit&) {},
         [&](Kit& k) { EXPECT_EQ(k.prompts.Ids(), std::vector<unsigned>{336}); }},
        {"next group: the grid line follows", Message(WM_PLAY_NEXT, 2), [](Kit&) {},
         [&](Kit& k) {
             EXPECT_EQ(k.c->CurRecord(), 3);
             EXPECT_EQ(k.view.selectedRow, 1);
         }},
        {"pause request pauses playback", Message(WM_PLAY_PAUSE, 1), [&](Kit& k) { k.Play(); },
         [&](Kit& k) {
             EXPECT_TRUE(k.c->Paused());
             // Pausing gives back the group list and grid, which playback takes away.
             EXPECT_TRUE(k.view.Enabled(ctl::kGroupList) && k.view.Enabled(ctl::kGrid));
         }},
        {"resume request plays what a drag paused", Message(WM_PLAY_PAUSE, 0),
         [&](Kit& k) {
             k.Play();
             k.c->OnSliderMoving(ctl::kPositionSlider, 10);  // remembers: it played
             // Before the message the player is left paused; the message with 0 must then start it
             // again, because the drag began while it was playing.
             k.c->OnPlayPause();
         },
         [&](Kit& k) { EXPECT_FALSE(k.c->Paused()); }},
        {"enable", Message(WM_UI_ENABLE), [&](Kit& k) { k.c->SetUIState(UiState::NoSource); },
         [&](Kit& k) {
             EXPECT_EQ(k.c->CurrentUiState(), UiState::SourceLoaded);
             EXPECT_TRUE(k.view.Enabled(ctl::kGrid) && k.view.Enabled(ctl::kPlay));
         }},
        {"disable", Message(WM_UI_DISABLE), [](Kit&) {},
         [&](Kit& k) {
             EXPECT_EQ(k.c->CurrentUiState(), UiState::NoSource);
             EXPECT_FALSE(k.view.Enabled(ctl::kGroupList) || k.view.Enabled(ctl::kPlay));
         }},
        {"position: the GPS texts and the map", Message(WM_GPS_POSITION, 0, position),
         [&](Kit& k) { k.c->ShowGoogleMap(show::kShow, 1); },
         [&](Kit& k) {
             EXPECT_EQ(k.view.gpsPositions, 1);
             EXPECT_EQ(k.dialogs.mapStatuses.back(), "position");
         }},
        {"map update: ready", Message(WM_MAP_UPDATE), [&](Kit& k) { k.c->ShowGoogleMap(show::kShow, 1); },
         [&](Kit& k) { EXPECT_EQ(k.dialogs.mapStatuses.back(), "ready"); }},
        {"G-sensor samples: as many as the header counts, kept for a window opened later",
         Message(WM_GSENSOR_DATA, 0, std::vector<uint8_t>(24, 7)),
         [&](Kit& k) { k.c->OnEngineMessage(Message(WM_GSENSOR_HEADER, 0, header)); },
         [&](Kit& k) {
             k.c->CreateGSensorWnd(show::kShow);
             ASSERT_NE(k.dialogs.gsensor, nullptr);
             EXPECT_EQ(k.dialogs.gsensor->header, header);
             // 24 bytes were sent but 16 are kept: the header's sample count limits what is
             // stored.
             EXPECT_EQ(k.dialogs.gsensor->samples, std::vector<uint8_t>(16, 7));
             EXPECT_EQ(k.dialogs.gsensor->curves, 1);
         }},
        {"cursor: the slider and the G-sensor cursor follow", Message(WM_GSENSOR_CURSOR, 40),
         [&](Kit& k) {
             k.c->CreateGSensorWnd(show::kShow);
             // The thumb centre is fixed and the redraw count reset, so the cursor's x and the
             // repaint check depend on this message alone.
             k.view.thumbCentre = 100;
             k.view.redraws = 0;
         },
         [&](Kit& k) {
             EXPECT_EQ(k.view.sliderPosition, 40);
             EXPECT_EQ(k.dialogs.gsensor->cursor, std::make_pair(110, 40));
             // The cursor must move without a repaint of the whole window on every frame.
             EXPECT_EQ(k.view.redraws, 0) << "the whole window repainted for a frame";
         }},
        {"G-sensor window closed by itself: forgotten", Message(WM_GSENSOR_CLOSED),
         [&](Kit& k) { k.c->CreateGSensorWnd(show::kShow); },
         [&](Kit& k) {
             EXPECT_EQ(k.c->GSensor(), nullptr);
             EXPECT_TRUE(k.view.Logged("Item 183 off"));
             delete k.dialogs.gsensor;  // what the window's own close does
         }},
        {"job progress: the bar moves", Message(WM_JOB_PROGRESS),
         [&](Kit& k) {
             // Same one-entry save job as the error case but with 2 instead of 60 as its last
             // argument; one progress message must move the bar to 25.
             ASSERT_EQ(
                 k.c->Jobs().StartBackupJob(GroupJobRequest{JobKind::Save, "", {GroupJobEntry{}}, SaveFormat::Avi}, 2),
                 JobStart::Started);
         },
         [&](Kit& k) { EXPECT_EQ(k.view.progress, 25); }},
        {"range, then redraw: the slider's bounds", Message(WM_SLIDER_REDRAW),
         [&](Kit& k) { k.c->OnEngineMessage(Message(WM_SLIDER_RANGE, 50)); },
         [&](Kit& k) {
             EXPECT_EQ(k.view.sliderMin, 0);
             EXPECT_EQ(k.view.sliderMax, 49);
         }},
        {"map closed", Message(WM_MAP_CLOSED), [&](Kit& k) { k.c->ShowGoogleMap(show::kShow, 1); },
         [&](Kit& k) {
             EXPECT_EQ(k.c->Map(), nullptr);
             EXPECT_TRUE(k.view.Logged("Item 165 off"));
         }},
        {"map double click: it floats", Message(WM_DOCK_TOGGLE, lay::kMapWindow),
         [&](Kit& k) { k.c->ShowGoogleMap(show::kShow, 1); },
         [&](Kit& k) { EXPECT_TRUE(k.view.Logged("Item 165 floats")); }},
        {"card removed: no source", Message(WM_CARD_REMOVED), [](Kit&) {},
         [&](Kit& k) {
             EXPECT_FALSE(k.c->SourceLoaded());
             EXPECT_EQ(k.c->CurrentUiState(), UiState::NoSource);
             EXPECT_TRUE(k.view.rows.empty());
         }},
        {"show map: hidden and shown again", Message(WM_SHOW_MAP), [&](Kit& k) { k.c->ShowGoogleMap(show::kShow, 1); },
         [](Kit&) {}},
        {"tick: nothing", Message(WM_PLAY_TICK), [](Kit&) {}, [](Kit&) {}},
    };
    // SCOPED_TRACE puts the case's name on every failing expectation inside prepare and check.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Kit k;
        k.Start();
        k.OpenCard();
        t.prepare(k);
        k.prompts.shown.clear();
        k.dialogs.mapStatuses.clear();
        k.c->OnEngineMessage(t.n);
        t.check(k);
        // A map still open is hidden before the kit goes out of scope.
        if (k.c->Map()) k.c->ShowGoogleMap(show::kHide, 0);
    }
}

// The turn and flip buttons enabled are those of the panel shown, and they act on its picture
// whatever its size (the engine's setting 0 turns channel 1's pictures, setting 1 channel 0's).
TEST_F(Controller, EachRecordingIsShownInThePanelThatHasItsChannel) {
    // Each case reopens the card with one clip, so the channel view and the turn and flip buttons
    // are chosen again from that clip alone.
    Start();
    // presence 3 gives the dual view, 1 the CH2 view and 2 the CH1 view in every row, whatever the
    // resolution.
    const struct Case {
        uint8_t presence, resolution;
        int view;
        UiState state;
        bool ch1Buttons, ch2Buttons;  // rotation and flip of "CH1" (1125, 1127) and "CH2" (1126, 1128)
    } cases[] = {
        {3, 1, view::kDual, UiState::ViewsOn, true, true},
        {1, 3, view::kCh2, UiState::ViewsOff, false, true},  // the second camera's NTSC
        {1, 4, view::kCh2, UiState::ViewsOff, false, true},  // and PAL
        {1, 1, view::kCh2, UiState::ViewsOff, false, true},  // a front recording alone (1280 x 720)
        {1, 6, view::kCh2, UiState::ViewsOff, false, true},  // and 640 x 360
        {2, 1, view::kCh1, UiState::ViewsOff, true, false},
        {2, 6, view::kCh1, UiState::ViewsOff, true, false},  // channel 1 alone at 640 x 360
        {2, 3, view::kCh1, UiState::ViewsOff, true, false},  // channel 1 alone whatever its size
    };
    for (const Case& k : cases) {
        auto clip = CardClip(1, 0, k.presence);
        // Only the first stream's resolution is changed; the rows show that it never changes the
        // chosen view.
        clip.first.resolution = k.resolution;
        engine.clips = {clip};
        OpenCard();
        // kCh1 uses panel 1 and every other view uses panel 0; in the dual view both panels are
        // shown.
        const int panel = k.view == view::kCh1 ? 1 : 0;
        EXPECT_EQ(c->ChannelView(), k.view) << int(k.presence) << "/" << int(k.resolution);
        EXPECT_TRUE(view.panelShown[panel]);
        // The other panel is shown only in the dual view.
        EXPECT_EQ(view.panelShown[1 - panel], k.view == view::kDual);
        EXPECT_EQ(c->CurrentUiState(), k.state);
        EXPECT_EQ(view.Enabled(ctl::kRotateCh1) && view.Enabled(ctl::kFlipCh1), k.ch1Buttons);
        EXPECT_EQ(view.Enabled(ctl::kRotateCh2) && view.Enabled(ctl::kFlipCh2), k.ch2Buttons);
    }
    // Each button sets its panel's setting and has the held picture drawn again at once; a
    // second press of the same kind takes it back, the other kind replaces it.
    const struct Press {
        int id;
        const char* setFlip;
    } presses[] = {{ctl::kRotateCh1, "SetFlipMode(ctrl1, 0, 1)"}, {ctl::kFlipCh1, "SetFlipMode(ctrl1, 0, 2)"},
                   {ctl::kFlipCh1, "SetFlipMode(ctrl1, 0, 0)"},   {ctl::kFlipCh2, "SetFlipMode(ctrl1, 1, 2)"},
                   {ctl::kRotateCh2, "SetFlipMode(ctrl1, 1, 1)"}, {ctl::kRotateCh2, "SetFlipMode(ctrl1, 1, 0)"}};
    // Each press must produce exactly one SetFlipMode and one Redraw. Traced for CH1: turn gives
    // mode 1, flip replaces it with 2, flip again takes it back to 0; CH2 goes 2, 1, 0 on engine
    // setting 1.
    for (const Press& p : presses) {
        const size_t from = engine.calls.size();
        c->OnCommand(p.id);
        EXPECT_EQ(CallsFrom(from), (std::vector<std::string>{p.setFlip, "Redraw(ctrl1)"})) << p.id;
    }
}

// A click on the grid seeks the clicked cell's entry, in either layout, wherever the grid's
// current cell stands; the header line and lines past the entries do nothing.
TEST_F(Controller, AGridClickSeeksTheClickedEntry) {
    Start();
    OpenCard();
    const struct {
        bool rows;  // layout 1: clips in rows
        int row, column;
        const char* seek;  // null: no seek
    } cases[] = {
        {false, 1, 3, "SeekList(play1, 2)"},
        {false, 1, 2, "SeekList(play1, 1)"},
        {true, 3, 1, "SeekList(play1, 2)"},
        {true, 1, 1, "SeekList(play1, 0)"},
        {true, 0, 1, nullptr},
        {true, 4, 1, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.row) + "," + std::to_string(k.column));
        // Switches the grid to layout 1, with clips in rows, before the rows cases.
        if (k.rows) c->List().OnGridPlaced(true, false);
        // The selection is moved to the clicked line or column first, as the grid does before a
        // click.
        c->List().OnGridSelChanging(k.rows ? k.row : k.column);
        view.gridRow = view.gridColumn = 1;  // the current cell elsewhere
        const size_t before = engine.calls.size();
        c->List().OnLButtonDownGrid(k.row, k.column);
        const std::vector<std::string> calls = CallsFrom(before);
        // The seeks are counted so a row with no expected seek can require that none at all was
        // made.
        const auto seeks = std::count_if(calls.begin(), calls.end(),
                                         [](const std::string& call) { return call.rfind("SeekList(", 0) == 0; });
        if (k.seek) {
            // Only the expected seek's presence is checked; other engine calls from the click are
            // allowed around it.
            EXPECT_NE(std::find(calls.begin(), calls.end(), k.seek), calls.end());
        } else {
            EXPECT_EQ(seeks, 0);
        }
    }
}

TEST_F(Controller, FullScreenMovesToTheChosenChannelInItsAspect) {
    Start();
    OpenCard();
    // Dual view first so both panels exist and full screen can move between them.
    c->OnViewDual();
    // Channel 1's panel full screen with the picture's ratio kept; "CH2" moves it to channel 0.
    view.TogglePanelFullScreen(1);
    c->OnRatioKeep();
    view.log.clear();
    const size_t from = engine.calls.size();
    // Moving to CH2 must take panel 1 out of full screen, put panel 0 in, keep the aspect mode,
    // send it to the engine again and end with a redraw.
    c->OnCommand(panelcmd::kFullCH2);
    EXPECT_FALSE(view.fullScreen[1]);
    EXPECT_TRUE(view.fullScreen[0]);
    EXPECT_EQ(c->AspectMode(), aspect::kKeep);
    EXPECT_EQ(CallsFrom(from).back(), "Redraw(ctrl1)");
    EXPECT_NE(std::find(engine.calls.begin() + long(from), engine.calls.end(), "SetAspectMode(ctrl1, 2)"),
              engine.calls.end());
    // And back with "CH1", stretched.
    c->OnRatioStretch();
    c->OnCommand(panelcmd::kFullCH1);
    EXPECT_TRUE(view.fullScreen[1]);
    EXPECT_FALSE(view.fullScreen[0]);
    EXPECT_EQ(c->AspectMode(), aspect::kStretch);
    // The channel already full screen: nothing changes; Escape leaves it.
    c->OnCommand(panelcmd::kFullCH1);
    EXPECT_TRUE(view.fullScreen[1]);
    // OnEscape returns true only when it left full screen, and leaving it sets the aspect back to
    // original; a second Escape has nothing to leave and returns false.
    EXPECT_TRUE(c->OnEscape());
    EXPECT_FALSE(view.fullScreen[0] || view.fullScreen[1]);
    EXPECT_EQ(c->AspectMode(), aspect::kOriginal);
    EXPECT_FALSE(c->OnEscape());
}

TEST_F(Controller, PlayAndPauseReachTheMapPage) {
    Start();
    OpenCard();
    // The map is opened before playback, so every play, pause and stop has a page to reach.
    c->OnGoogleMap();
    ASSERT_NE(c->Map(), nullptr);
    dialogs.mapStatuses.clear();
    c->OnPlayPause();
    c->OnPlayPause();
    c->OnStop();
    // The whole list is compared, so a status missing or added by any of the three commands fails.
    EXPECT_EQ(dialogs.mapStatuses, (std::vector<std::string>{"ready", "pause", "ready", "stop"}));
}

// A map opened while a frame is shown (paused, or before playback) gets the frame's position at
// once, and the GPS panel shows it; once the source has gone a map opened shows none.
TEST_F(Controller, AMapOpenedLaterShowsThePositionOfTheFrameShown) {
    Start();
    OpenCard();
    _GpsValEntry fix{};
    fix.time = 75;
    fix.valid = 1;
    fix.latitude = 22.5;
    fix.longitude = 113.75;
    std::vector<uint8_t> position(sizeof fix);
    std::memcpy(position.data(), &fix, sizeof fix);
    // The position comes in before any map is open; the controller must keep it for a map opened
    // later.
    c->OnEngineMessage(Message(WM_GPS_POSITION, 0, position));
    EXPECT_EQ(view.gpsPositions, 0);  // the GPS panel is hidden with the map
    // Opening the map delivers the kept position once: the frame number 75 comes from the fix's
    // time, and the GPS panel is filled at the same moment.
    c->OnGoogleMap();
    auto* map = static_cast<test::RecordingMap*>(c->Map());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::count(dialogs.mapStatuses.begin(), dialogs.mapStatuses.end(), "position"), 1);
    EXPECT_EQ(map->frame, 75u);
    EXPECT_DOUBLE_EQ(map->sample.latitude, 22.5);
    EXPECT_EQ(view.gpsPositions, 1);
    EXPECT_DOUBLE_EQ(view.gpsSample.longitude, 113.75);

    // OnGoogleMap toggles: this call closes the map, the removal drops the kept position, and the
    // next call opens an empty map.
    c->OnGoogleMap();
    c->OnEngineMessage(Message(WM_CARD_REMOVED));
    dialogs.mapStatuses.clear();
    c->OnGoogleMap();
    ASSERT_NE(c->Map(), nullptr);
    EXPECT_EQ(std::count(dialogs.mapStatuses.begin(), dialogs.mapStatuses.end(), "position"), 0);
    // Closed again so the kit ends without a map.
    c->OnGoogleMap();
}

// The view-size button skips a size whose window does not fit the screen: it keeps the one shown
// (and playback goes on untouched).
TEST_F(Controller, TheViewSizeButtonSkipsASizeThatDoesNotFitTheScreen) {
    Start();
    OpenCard();
    Play();
    // tooBig lists the size modes the view reports as not fitting the screen.
    view.tooBig = {4};
    engine.calls.clear();
    c->OnCommand(ctl::kViewSize);
    // The button alternates between modes 5 and 4. With 4 too big, the mode stays 5, the engine is
    // not asked for a new size and playback is not paused.
    EXPECT_EQ(c->ViewSizeMode(), 5);
    EXPECT_TRUE(engine.CallsNamed("SetViewSize").empty());
    EXPECT_FALSE(c->Paused());
    view.tooBig.clear();
    c->OnCommand(ctl::kViewSize);
    EXPECT_EQ(c->ViewSizeMode(), 4);
    view.tooBig = {5};
    c->OnCommand(ctl::kViewSize);
    EXPECT_EQ(c->ViewSizeMode(), 4);
}

TEST_F(Controller, PausingAtAFastSpeedDrawsThePictureAtNormalSpeed) {
    Start();
    OpenCard();
    Play();
    // Two fast steps take the speed far enough from normal that snapshots are disabled.
    c->OnFastPlay();
    c->OnFastPlay();
    EXPECT_FALSE(view.Enabled(ctl::kSnapshot));
    size_t from = engine.calls.size();
    c->OnPlayPause();
    // The order matters: pause first, then speed 4 so the held picture is drawn at normal speed,
    // then the redraw; the snapshot button comes back.
    EXPECT_EQ(CallsFrom(from), (std::vector<std::string>{"Pause(play1)", "SetSpeed(play1, 4)", "Redraw(ctrl1)"}));
    EXPECT_TRUE(view.Enabled(ctl::kSnapshot));
    // The view-size toggle pauses and resumes at the speed it had.
    Play();
    // One slow step gives speed index 3; the view-size toggle must resume at 3, so no SetSpeed to
    // 4 may appear among its calls.
    c->OnSlowPlay();
    from = engine.calls.size();
    c->OnViewSize();
    EXPECT_EQ(c->SpeedIndex(), 3);
    const std::vector<std::string> toggle = CallsFrom(from);
    EXPECT_EQ(std::count(toggle.begin(), toggle.end(), "SetSpeed(play1, 4)"), 0);
    EXPECT_FALSE(c->Paused());
    EXPECT_EQ(c->ViewSizeMode(), 4);
}

TEST_F(Controller, LanguageChangeRelabelsTheSpeedCaptionAndTheStateTips) {
    Start();
    OpenCard();
    // Repeat is turned on and playback is not started, so the relabelling must keep both the
    // repeat mark and the paused play button.
    c->OnRepeat();
    c->OnLanguageChanged(0);
    EXPECT_EQ(view.speedCaptions, 1);
    EXPECT_TRUE(view.Logged("ListTitles"));
    EXPECT_TRUE(view.Logged("ToolTips"));
    // The play button is set to its paused look exactly once, since the source is loaded but not
    // playing.
    EXPECT_EQ(view.playButtonPaused, 1);
    EXPECT_TRUE(view.repeatOn);
    EXPECT_EQ(view.toolTips[ctl::kViewSize], 32796u);  // small size shown: "large size display"
}

TEST_F(Controller, AJobEndingAfterTheCardWentLeavesTheNoSourceState) {
    Start();
    OpenCard();
    // A running save job puts the window in JobRunning, the state the card's removal then meets.
    ASSERT_EQ(c->Jobs().StartBackupJob(GroupJobRequest{JobKind::Save, "", {GroupJobEntry{}}, SaveFormat::Avi}, 60),
              JobStart::Started);
    ASSERT_EQ(c->CurrentUiState(), UiState::JobRunning);
    c->OnEngineMessage(Message(WM_CARD_REMOVED));
    // When the job ends the state must not go back to SourceLoaded, because the card has gone;
    // only Open stays enabled and the progress bar is hidden.
    c->OnEngineMessage(Message(WM_JOB_FINISHED));
    EXPECT_EQ(c->CurrentUiState(), UiState::NoSource);
    for (int id : {ctl::kPlay, ctl::kStop, ctl::kSave, ctl::kSnapshot, ctl::kDelete, ctl::kGrid})
        EXPECT_FALSE(view.Enabled(id)) << id;
    EXPECT_TRUE(view.Enabled(ctl::kOpen));
    EXPECT_FALSE(view.shown[ctl::kProgress]);
}

// A snapshot whose file could not be written says so (305) once per command, whether the
// engine's result said it at once, its notification said it later, or both; a dangling link at
// the name is a file there and is asked about first.
TEST_F(Controller, ASnapshotThatFailedIsToldOncePerCommand) {
    Start();
    OpenCard();
    // A single channel view writes one file under the chosen name, so the path set next is the one
    // checked.
    c->OnViewCH1();  // one file: the name as chosen
    view.snapshotPath = dir.file("shot.jpg");
    const struct {
        const char* what;
        std::vector<int> results;  // SnapShot's answer per command, in order
        int notifications;         // WM_SNAPSHOT_ERROR posted after them
        std::vector<unsigned> shown;
    } cases[] = {
        {"written", {1}, 0, {}},
        {"failed at once: its notification follows", {-1}, 1, {305}},
        {"failed with a later frame", {1}, 1, {305}},
        {"two commands failed at once", {-1, -1}, 2, {305, 305}},
        {"one at once, one later", {-1, 1}, 2, {305, 305}},
    };
    // The prompt must appear once per failed command, never twice when both the result and the
    // notification report the same failure: {-1} followed by one notification gives one 305.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        prompts.shown.clear();
        for (int result : k.results) {
            engine.snapshotResult = result;
            c->OnSnapshot();
        }
        for (int i = 0; i < k.notifications; ++i) c->OnEngineMessage(Message(WM_SNAPSHOT_ERROR, 1));
        EXPECT_EQ(prompts.Ids(), k.shown);
        // Every failure prompt uses the warning icon.
        for (const auto& r : prompts.shown) EXPECT_EQ(r.icon, PromptIcon::Warning);
        // After each command the window ends switched back on, whatever the outcome.
        EXPECT_EQ(view.log.back(), "WindowOn");
    }
    // A symlink to a missing file is put at the snapshot name, so the name counts as taken even
    // though its target does not exist.
    std::filesystem::create_symlink(dir.file("gone.jpg"), view.snapshotPath);
    prompts.shown.clear();
    // Answering Cancel to the prompt about the existing name must stop the snapshot before the
    // engine is called.
    prompts.answer = PromptAnswer::Cancel;
    engine.calls.clear();
    c->OnSnapshot();
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{356});
    EXPECT_EQ(engine.IndexOf("SnapShot"), -1);
}

}  // namespace
}  // namespace kd::app
