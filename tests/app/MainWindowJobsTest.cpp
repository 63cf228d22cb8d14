// The group jobs and the GPS panel wired into the main window, on the recording engine: a delete
// of checked rows with the window during the job and the same recording selected after the
// reload, Stop during a job, and a position notification reaching the GPS texts.
#include <fstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/CColorListCtrl.h"
#include "app/CGridCtrl.h"
#include "app/CKDPLAYDlg.h"
#include "app/CTextProgressCtrl.h"
#include "app/CVxSkinButton.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "engine/EngineMessages.h"
#include "engine/FrameDesc.h"
#include "fixtures/TempDir.h"
#include "platform/LangStrings.h"

namespace kd::app {
namespace {

// Clip pairs of channel 0 at 10:mm of 2024-03-05, one minute each, in group `group`.
std::vector<std::pair<ClipEntry, ClipPairInfo>> Clips(std::initializer_list<std::pair<int, int>> groupAndMinute) {
    std::vector<std::pair<ClipEntry, ClipPairInfo>> out;
    for (auto [group, minute] : groupAndMinute) {
        std::pair<ClipEntry, ClipPairInfo> c;
        uint8_t* b = c.first.block;
        b[ClipBlock::kResolution] = 3;
        b[ClipBlock::kFps] = 30;
        b[ClipBlock::kDirIndex] = uint8_t(minute);
        const uint8_t date[6] = {24, 3, 5, 10, uint8_t(minute), 0};
        std::copy(date, date + 6, b + ClipBlock::kCardDate);
        // The low byte comes first: 0x08 + 0x07 * 256 = 1800.
        b[ClipBlock::kFrames] = 0x08;  // 1800 frames
        b[ClipBlock::kFrames + 1] = 0x07;
        c.second.groupId = group;
        c.second.presence = 1;
        out.push_back(c);
    }
    return out;
}

class MainWindowJobs : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        // Four clips in groups 1, 1, 2 and 3 make the three list rows that SetUp asserts at its
        // end.
        engine.clips = Clips({{1, 0}, {1, 1}, {2, 5}, {3, 10}});
        engine.loadResult = 4;
        engine.opened = true;
        dialogs.drives = {"E:\\"};
        engine.passwordResults = {{"E:\\", 0}};
        engine.openCardResult = 0;
        // The settings file is written before the window is built, because its path is handed over
        // in the services.
        std::ofstream(dir.file("Default_Folder.ini")) << "[System]\nLanguageID=1033\n";
        dlg = std::make_unique<CKDPLAYDlg>(
            MainWindowServices{engine, prompts, screen, folders, dir.file("Default_Folder.ini"), &dialogs, &files});
        dlg->OnInitDialog();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 3);
    }
    void CheckRow(int row) { dlg->GroupList()->topLevelItem(row)->setCheckState(0, Qt::Checked); }

    test::TempDir dir;
    test::RecordingEngine engine;
    test::ScriptedPrompts prompts;
    test::FixedScreen screen{QSize(1280, 1024)};
    test::ScriptedFolders folders;
    test::ScriptedDialogs dialogs;
    test::ScriptedFiles files;
    std::unique_ptr<CKDPLAYDlg> dlg;
};

TEST_F(MainWindowJobs, DeleteOfCheckedRowsKeepsTheCurrentRecordingSelected) {
    // The last recording (G3) is the current one.
    ASSERT_EQ(dlg->m_byGridOrient, 1);
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {},
                      dlg->Grid()->visualItemRect(dlg->Grid()->item(4, 1)).center());
    // Rows 0 and 1, groups 1 and 2, are checked; the command must lead to exactly one
    // DeleteByGroup call.
    CheckRow(0);
    CheckRow(1);
    dlg->OnCommand(1112);
    ASSERT_EQ(prompts.Ids(), std::vector<unsigned>{351});
    ASSERT_EQ(engine.CallsNamed("DeleteByGroup").size(), 1u);
    ASSERT_EQ(engine.jobs.size(), 2u);
    EXPECT_EQ(engine.jobs[0].groupCount, 2);
    // The second entry traces back to the clip {2, 5}: group 2, directory index 5.
    EXPECT_EQ(engine.jobs[1].startGroup, 2);
    EXPECT_EQ(engine.jobs[1].dirIndex, 5);
    // During the job only Stop is usable.
    EXPECT_EQ(dlg->m_nUIState, 7);
    EXPECT_TRUE(dlg->Button(ctl::kStop)->isEnabled());
    for (int id : {ctl::kPlay, ctl::kSave, ctl::kToolBox}) EXPECT_FALSE(dlg->Button(id)->isEnabled()) << id;
    EXPECT_FALSE(dlg->GroupList()->isEnabled());
    EXPECT_TRUE(dlg->Progress()->isVisible());

    dlg->OnEngineMessage({WM_JOB_PROGRESS, nullptr, 0, {}});
    // Before the finish, the fake is turned into the card as it is after the delete, with only
    // G3's clip left. Clearing the calls leaves just the reload in the log.
    engine.clips = Clips({{3, 10}});
    engine.loadResult = 1;
    engine.calls.clear();
    dlg->OnEngineMessage({WM_JOB_FINISHED, nullptr, 0, {}});
    EXPECT_NE(engine.IndexOf("LoadCardFileEntry()"), -1);
    // play1 is the handle CreatePlayers hands out, Handle(1), as Put prints it.
    EXPECT_NE(engine.IndexOf("SeekList(play1, 0)"), -1);
    EXPECT_EQ(dlg->GroupList()->topLevelItemCount(), 1);
    // The one remaining row is G3, the recording that was current before the delete.
    EXPECT_TRUE(dlg->GroupList()->topLevelItem(0)->isSelected());
    EXPECT_NE(dlg->m_nUIState, 7);
    EXPECT_TRUE(dlg->GroupList()->isEnabled());
    EXPECT_FALSE(dlg->Progress()->isVisible());
}

TEST_F(MainWindowJobs, StopEndsTheJobAndItsFailureShowsItsMessage) {
    // Row 2 is group 3.
    CheckRow(2);
    dlg->OnCommand(1113);  // unlock
    ASSERT_EQ(engine.CallsNamed("UnlockByGroup").size(), 1u);
    engine.calls.clear();
    // Stop must reach the engine once on the control handle.
    dlg->OnCommand(ctl::kStop);
    EXPECT_EQ(engine.CallsNamed("Stop").size(), 1u);
    // The failure code -9 travels in the value slot. After it, the window must restore the idle
    // controls just as a finish does.
    dlg->OnEngineMessage({WM_JOB_ERROR, nullptr, -9, {}});
    EXPECT_EQ(prompts.Ids().back(), 328u);
    EXPECT_TRUE(dlg->GroupList()->isEnabled());
    EXPECT_FALSE(dlg->Progress()->isVisible());
    EXPECT_TRUE(dlg->Button(ctl::kPlay)->isEnabled());
}

TEST_F(MainWindowJobs, PositionNotificationReachesTheGpsTexts) {
    // The GPS panel is shown first, so the position has texts to update.
    dlg->ShowGPSInfo(5);
    _GpsValEntry e{};
    e.valid = 1;
    e.latitude = 24.0;
    e.longitude = 121.0;
    e.speed = 50;
    e.course = 90;
    dlg->OnEngineMessage(platform::Notification::WithRecord(WM_GPS_POSITION, nullptr, e));
    // 121.0 is written with four decimals and the hemisphere letter, then padded with spaces to 16
    // characters.
    EXPECT_EQ(dlg->Gps().Item(0).Text().toStdString(), "121.0000 E      ");
    EXPECT_EQ(dlg->Gps().CompassShown(), 2);
    EXPECT_EQ(dlg->m_nMapSelect, 0);
    // A short payload is ignored.
    dlg->OnEngineMessage({WM_GPS_POSITION, nullptr, 0, {1, 2, 3}});
    EXPECT_EQ(dlg->Gps().Item(0).Text().toStdString(), "121.0000 E      ");
}

}  // namespace
}  // namespace kd::app
