// The group jobs and the GPS panel wired into the main window, on the recording engine: a delete
// of checked rows with the window during the job and the same recording selected after the
// reload, the source kept while a job runs (drops, Open, the ToolBox and Space refused), a drop's
// prompt shown once the drop has ended, Save's folder picker opening on the folder kept, Stop
// during a job, and a position notification reaching the GPS texts.
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/settings/ProfileFile.h"
#include "engine/messages/EngineMessages.h"
#include "engine/output/FrameDesc.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

using test::CardClip;

class MainWindowJobs : public ::testing::Test, public test::MainWindowKit {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        engine.clips = {CardClip(1, 0), CardClip(1, 1), CardClip(2, 5), CardClip(3, 10)};
        engine.loadResult = 4;
        engine.opened = true;
        dialogs.drives = {"E:\\"};
        engine.passwordResults = {{"E:\\", 0}};
        engine.openCardResult = 0;
        dlg = OpenWindow(engine, "[System]\nLanguageID=1033\n");
        ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 3);
    }
    void CheckRow(int row) { dlg->GroupList()->topLevelItem(row)->setCheckState(0, Qt::Checked); }

    std::unique_ptr<CKDPLAYDlg> dlg;
};

TEST_F(MainWindowJobs, DeleteOfCheckedRowsKeepsTheCurrentRecordingSelected) {
    // The last recording (G3) is the current one.
    ASSERT_EQ(dlg->Controller().GridOrient(), 1);
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {},
                      dlg->Grid()->visualItemRect(dlg->Grid()->item(4, 1)).center());
    CheckRow(0);
    CheckRow(1);
    dlg->Controller().OnCommand(1112);
    ASSERT_EQ(prompts.Ids(), std::vector<unsigned>{351});
    ASSERT_EQ(engine.CallsNamed("DeleteByGroup").size(), 1u);
    ASSERT_EQ(engine.jobs.size(), 2u);
    EXPECT_EQ(engine.jobs[0].groupCount, 2);
    EXPECT_EQ(engine.jobs[1].startGroup, 2);
    EXPECT_EQ(engine.jobs[1].dirIndex, 5);
    // During the job only Stop is usable.
    EXPECT_EQ(int(dlg->Controller().CurrentUiState()), 7);
    EXPECT_TRUE(dlg->Button(ctl::kStop)->isEnabled());
    for (int id : {ctl::kPlay, ctl::kSave, ctl::kToolBox}) EXPECT_FALSE(dlg->Button(id)->isEnabled()) << id;
    EXPECT_FALSE(dlg->GroupList()->isEnabled());
    EXPECT_TRUE(dlg->Progress()->isVisible());

    dlg->Controller().OnEngineMessage({WM_JOB_PROGRESS, nullptr, 0, {}});
    engine.clips = {CardClip(3, 10)};
    engine.loadResult = 1;
    engine.calls.clear();
    dlg->Controller().OnEngineMessage({WM_JOB_FINISHED, nullptr, 0, {}});
    EXPECT_NE(engine.IndexOf("LoadCardFileEntry()"), -1);
    EXPECT_NE(engine.IndexOf("SeekList(play1, 0)"), -1);
    EXPECT_EQ(dlg->GroupList()->topLevelItemCount(), 1);
    EXPECT_TRUE(dlg->GroupList()->topLevelItem(0)->isSelected());
    EXPECT_NE(int(dlg->Controller().CurrentUiState()), 7);
    EXPECT_TRUE(dlg->GroupList()->isEnabled());
    EXPECT_FALSE(dlg->Progress()->isVisible());
}

// Whether the window takes a drag of that file: the drag entering it, and then the drop.
struct DropTaken {
    bool enter = false, drop = false;
};
DropTaken DropFile(QWidget* window, const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at(200, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &drop);
    QCoreApplication::sendPostedEvents();  // what the drop left to do once it has ended
    return {enter.isAccepted(), drop.isAccepted()};
}

// While a job runs its card stays open: a drop is refused (the drag is not taken, so the cursor
// says so), and so are Open and the ToolBox of the panels' menu and the Space key; the job then
// ends as it would have, and a drop after it opens the files.
TEST_F(MainWindowJobs, WhileAJobRunsTheSourceStays) {
    CheckRow(2);
    dlg->Controller().OnCommand(ctl::kUnlock);
    ASSERT_EQ(engine.CallsNamed("UnlockByGroup").size(), 1u);
    ASSERT_TRUE(dlg->Controller().Jobs().m_bBackupActive);
    engine.calls.clear();
    const DropTaken during = DropFile(dlg.get(), dir.file("a.avi"));
    EXPECT_FALSE(during.enter);
    EXPECT_FALSE(during.drop);
    for (int command : {panelcmd::kOpen, panelcmd::kToolBox, panelcmd::kPlayPause})
        dlg->Controller().OnCommand(command);
    QTest::keyClick(dlg.get(), Qt::Key_Space);
    EXPECT_EQ(engine.calls, std::vector<std::string>{}) << "the engine was asked nothing";
    EXPECT_EQ(dialogs.sourceDialogRuns, 0);
    EXPECT_EQ(dialogs.toolBoxRuns, 0);
    EXPECT_EQ(dlg->Controller().Source().mode, SourceMode::Card);
    EXPECT_EQ(dlg->GroupList()->topLevelItemCount(), 3);
    EXPECT_EQ(int(dlg->Controller().CurrentUiState()), 7);

    dlg->Controller().OnEngineMessage({WM_JOB_FINISHED, nullptr, 0, {}});
    EXPECT_NE(engine.IndexOf("LoadCardFileEntry()"), -1);
    EXPECT_FALSE(dlg->Controller().Jobs().m_bBackupActive);
    engine.calls.clear();
    const DropTaken after = DropFile(dlg.get(), dir.file("a.avi"));
    EXPECT_TRUE(after.enter);
    EXPECT_TRUE(after.drop);
    EXPECT_EQ(engine.CallsNamed("CloseCard").size(), 1u);
    EXPECT_EQ(engine.CallsNamed("LoadFiles").size(), 1u);
}

// A dropped file that is no recording is told of (355) once the drop has ended, not from within
// the drop's handling: the drag source hears of the drop at once, and ending the program with the
// prompt open ends no drop under a window gone.
TEST_F(MainWindowJobs, ADropsPromptComesAfterTheDrop) {
    engine.loadResult = 0;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("a.avi")))});
    const QPoint at(200, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(dlg.get(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(dlg.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{}) << "asked within the drop";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{355});
}

// Save asks for the folder with the ToolBox's picker: it opens on the folder kept, and a folder
// the settings file keeps is the next one it opens on.
TEST_F(MainWindowJobs, SavesFolderPickerOpensOnTheFolderKept) {
    const std::string kept = dir.path().string() + "/";
    ASSERT_TRUE(ProfileFile(SettingsPath()).Write("FolderPath", "Path", kept));
    CheckRow(0);
    folders.answer = dir.file("out");
    std::filesystem::create_directory(folders.answer);  // a picker gives folders that exist
    dlg->Controller().OnCommand(ctl::kSave);
    ASSERT_EQ(folders.asked, 1);
    EXPECT_EQ(folders.starts[0], kept);
    EXPECT_EQ(folders.titles[0], platform::LoadLangString(335));
    EXPECT_EQ(ProfileFile(SettingsPath()).Read("FolderPath", "Path"), dir.file("out") + "/");
    EXPECT_EQ(dlg->Controller().Jobs().m_strFolderPath, dir.file("out") + "/");
    folders.answer.clear();  // cancelled: no job
    dlg->Controller().OnCommand(ctl::kSave);
    ASSERT_EQ(folders.asked, 2);
    EXPECT_EQ(folders.starts[1], dir.file("out") + "/");
}

TEST_F(MainWindowJobs, StopEndsTheJobAndItsFailureShowsItsMessage) {
    CheckRow(2);
    dlg->Controller().OnCommand(1113);  // unlock
    ASSERT_EQ(engine.CallsNamed("UnlockByGroup").size(), 1u);
    engine.calls.clear();
    dlg->Controller().OnCommand(ctl::kStop);
    EXPECT_EQ(engine.CallsNamed("Stop").size(), 1u);
    dlg->Controller().OnEngineMessage({WM_JOB_ERROR, nullptr, -9, {}});
    EXPECT_EQ(prompts.Ids().back(), 328u);
    EXPECT_TRUE(dlg->GroupList()->isEnabled());
    EXPECT_FALSE(dlg->Progress()->isVisible());
    EXPECT_TRUE(dlg->Button(ctl::kPlay)->isEnabled());
}

TEST_F(MainWindowJobs, PositionNotificationReachesTheGpsTexts) {
    dlg->Controller().ShowGPSInfo(5);
    _GpsValEntry e{};
    e.valid = 1;
    e.latitude = 24.0;
    e.longitude = 121.0;
    e.speed = 50;
    e.course = 90;
    dlg->Controller().OnEngineMessage(platform::Notification::WithRecord(WM_GPS_POSITION, nullptr, e));
    EXPECT_EQ(dlg->Gps().Item(0).Text().toStdString(), "121.0000 E      ");
    EXPECT_EQ(dlg->Gps().CompassShown(), 2);
    EXPECT_EQ(dlg->Controller().MapSelect(), 0);
    // A short payload is ignored.
    dlg->Controller().OnEngineMessage({WM_GPS_POSITION, nullptr, 0, {1, 2, 3}});
    EXPECT_EQ(dlg->Gps().Item(0).Text().toStdString(), "121.0000 E      ");
}

}  // namespace
}  // namespace kd::app
