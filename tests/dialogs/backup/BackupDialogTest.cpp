// The backup dialog: what it lists for each purpose, the size label, the GPS-log days, the job
// entries of a selection, and the dialog driven offscreen against the launcher and the engine's
// recording fake (its questions answered Cancel give it back as it was).
#include <fstream>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/FakeJobWindow.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/controls/CColorListCtrl.h"
#include "dialogs/backup/BackupSelection.h"
#include "dialogs/backup/CBackUpDlg.h"
#include "fixtures/TempDir.h"

namespace kd::dialogs {
namespace {

using test::FakeJobWindow;

// G1 three recordings, G2 one locked, G3 one damaged, G4 two (the second locked).
FakeJobWindow Window() {
    // Its rows take table entries in order: G1 entries 0 to 2, G2 entry 3, G3 entry 4 and G4
    // entries 5 and 6.
    FakeJobWindow w;
    w.AddRow("1", 3);
    w.AddRow("2 -Locked", 1, 0x0A);
    w.AddRow("3 -Damaged", 1, 0, 1);
    w.AddRow("4", 2);
    // Entry 6 is 3 + 1 + 1 + 1, the second recording of G4; the unlock tests below expect this
    // lock byte back after a refusal or cleared after a job.
    w.table[6].lock = 0x02;
    return w;
}

// The ids come in listed order, so each case compares both the whole list and its order.
std::vector<std::string> Ids(const BackupSelection& s) {
    std::vector<std::string> ids;
    for (const BackupRow& r : s.Rows()) ids.push_back(r.id);
    return ids;
}

TEST(BackupSelection, RowsListedForEachPurpose) {
    struct Case {
        const char* what;
        JobKind purpose;
        std::vector<int> checked;  // main window rows
        int current;
        std::vector<std::string> ids;
        std::vector<bool> mainAfter;  // the main rows' checks after the dialog filtered them
        bool startChecked;
    };
    // In the first case rows 0, 2 and 3 are checked: G3 (row 2) is dropped from the list and its
    // main check cleared, while G1 and G4 keep theirs; when no usable row is checked the current
    // row is listed and StartChecked is false.
    const Case cases[] = {
        {"backup of checked rows, the damaged one left out",
         JobKind::None,
         {0, 2, 3},
         0,
         {"G1-1", "G1-2", "G1-3", "G4-1", "G4-2"},
         {true, false, false, true},
         true},
        {"backup, nothing checked: the current row",
         JobKind::None,
         {},
         3,
         {"G4-1", "G4-2"},
         {false, false, false, false},
         false},
        {"only a damaged row checked: the current row, nothing checked",
         JobKind::Delete,
         {2},
         1,
         {"G2-1"},
         {false, false, false, false},
         false},
        {"repair keeps the damaged row and lists every damaged recording",
         JobKind::Repair,
         {0, 2},
         0,
         {"3"},
         {false, false, true, false},
         true},
        {"unlock: the locked recordings of the current row",
         JobKind::Unlock,
         {},
         3,
         {"G4-1"},
         {false, false, false, false},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh window because Fill changes the main rows' checks, and one case
        // must not see the previous one's.
        FakeJobWindow w = Window();
        // These indices are main window rows, not table entries: row 2 is G3 although its
        // recording is entry 4.
        for (int r : c.checked) w.rows[size_t(r)].checked = true;
        BackupSelection s;
        ASSERT_TRUE(s.Fill(c.purpose, w.table, w, c.current));
        EXPECT_EQ(Ids(s), c.ids);
        // The streamed index names the row whose check differs.
        for (size_t r = 0; r < w.rows.size(); ++r) EXPECT_EQ(w.rows[r].checked, c.mainAfter[r]) << r;
        EXPECT_EQ(s.StartChecked(), c.startChecked);
    }
    // Texts and pictures of the rows.
    FakeJobWindow w = Window();
    BackupSelection s;
    // Current row 3 is G4, so Rows()[0] is entry 5 and Rows()[1] is entry 6, the locked one, which
    // takes picture 1 where the unlocked one takes 0.
    ASSERT_TRUE(s.Fill(JobKind::None, w.table, w, 3));
    EXPECT_EQ(s.Rows()[0].start, "2024/06/03 10:05:00");
    EXPECT_EQ(s.Rows()[0].end, "2024/06/03 10:06:00");
    EXPECT_EQ(s.Rows()[0].image, 0);
    EXPECT_EQ(s.Rows()[1].image, 1);
    // A repair lists every damaged recording whatever the current row, so row 0 here is G3's,
    // whose unknown end time is shown as question marks.
    ASSERT_TRUE(s.Fill(JobKind::Repair, w.table, w, 0));
    EXPECT_EQ(s.Rows()[0].end, "??: ??: ??");
    // With nothing checked and no current row (-1) there is no row to fall back to, so Fill fails.
    EXPECT_FALSE(s.Fill(JobKind::None, w.table, w, -1));
}

TEST(BackupSelection, SizeLabel) {
    // This window has one group of three, so its table entries are just 0, 1 and 2.
    FakeJobWindow w;
    w.AddRow("1", 3);
    w.table[0].sizeMiB = 120;
    w.table[1].sizeMiB = 7;
    w.table[2].sizeMiB = 0;
    BackupSelection s;
    s.Fill(JobKind::None, w.table, w, 0);
    // 120 + 7 gives 127; a checked 0 MiB recording alone still shows 1, and nothing checked shows
    // a question mark.
    EXPECT_EQ(s.SizeLabel({true, true, false}), "127  MB");
    EXPECT_EQ(s.SizeLabel({false, false, true}), "1  MB");
    EXPECT_EQ(s.SizeLabel({false, false, false}), "?   MB");
    w.table[0].damaged = 1;
    // Under a repair the damaged entry 0 has no known size, so even a checked row gives the
    // question mark.
    s.Fill(JobKind::Repair, w.table, w, 0);
    EXPECT_EQ(s.SizeLabel({true}), "?   MB");
}

TEST(BackupSelection, JobEntriesOfASelection) {
    FakeJobWindow w = Window();
    BackupSelection s;
    s.Fill(JobKind::None, w.table, w, 0);
    // All three of G1 checked make one entry from group 0 over 3 groups; its stem takes the first
    // recording's start time, and the three recordings give 180 seconds.
    BackupJobs all = s.Build({true, true, true}, "/b", SaveFormat::Avi);
    ASSERT_EQ(all.job.entries.size(), 1u);
    EXPECT_EQ(all.job.entries[0].startGroup, 0);
    EXPECT_EQ(all.job.entries[0].groupCount, 3);
    EXPECT_EQ(all.job.OutputStem(all.job.entries[0]), "/b/F2024-06-03-10-00-00");
    EXPECT_DOUBLE_EQ(all.seconds, 180);
    // Unchecking the middle recording splits the run: the second entry starts at group 2, and its
    // stem takes that recording's start, two minutes after the first.
    BackupJobs gap = s.Build({true, false, true}, "/b", SaveFormat::Avi);
    ASSERT_EQ(gap.job.entries.size(), 2u);
    EXPECT_EQ(gap.job.entries[1].startGroup, 2);
    EXPECT_EQ(gap.job.entries[1].dirIndex, 4);
    EXPECT_EQ(gap.job.OutputStem(gap.job.entries[1]), "/b/F2024-06-03-10-02-00");

    // Checked rows of two group rows next to each other stay two entries.
    w.Check({0, 1});
    s.Fill(JobKind::None, w.table, w, 0);
    EXPECT_EQ(s.Build({true, true, true, true}, "/b", SaveFormat::Avi).job.entries.size(), 2u);

    // A repair takes each recording alone.
    FakeJobWindow r;
    // One damaged group of two recordings, entries 0 and 1.
    r.AddRow("1 -Damaged", 2, 0, 1);
    s.Fill(JobKind::Repair, r.table, r, 0);
    BackupJobs repair = s.Build({true, true}, "/b", SaveFormat::Avi);
    // Even with both checked, a repair makes one entry per recording: the second starts at group 1
    // with a count of 1.
    ASSERT_EQ(repair.job.entries.size(), 2u);
    EXPECT_EQ(repair.job.entries[1].startGroup, 1);
    EXPECT_EQ(repair.job.entries[1].groupCount, 1);

    // An unlock names the entries whose locks it clears.
    FakeJobWindow u = Window();
    // Current row 1 is G2, whose single recording is table entry 3, the index that unlockEntries
    // names.
    s.Fill(JobKind::Unlock, u.table, u, 1);
    EXPECT_EQ(s.Build({true}, "/b", SaveFormat::Avi).unlockEntries, std::vector<int>{3});
}

TEST(BackupSelection, GpsLogDaysListedOnceWhereTheyFollowAnotherDay) {
    auto entry = [](uint8_t day, uint8_t hour) {
        app::GpsLogEntry e;
        // The first three bytes of cardDate are year, month and day: 24, 6, 3 prints as
        // 2024/06/03.
        const uint8_t date[6] = {24, 6, day, hour, 0, 0};
        std::copy(date, date + 6, e.cardDate);
        return e;
    };
    // Days 3, 3, 4 give two days: the second entry of day 3 follows the same day and adds nothing.
    EXPECT_EQ(BackupSelection::GpsLogDays({entry(3, 9), entry(3, 18), entry(4, 7)}),
              (std::vector<std::string>{"2024/06/03", "2024/06/04"}));
    // Days 4, 3, 4 give three, since the second day 4 follows day 3: a day is listed again
    // wherever it comes back.
    EXPECT_EQ(BackupSelection::GpsLogDays({entry(4, 7), entry(3, 9), entry(4, 8)}).size(), 3u);
    EXPECT_TRUE(BackupSelection::GpsLogDays({}).empty());
}

class BackupDialog : public ::testing::Test {
protected:
    FakeJobWindow window = Window();
    test::RecordingEngine engine;
    test::ScriptedPrompts prompts;
    // The launcher is declared last so the window, engine and prompts it is given are already
    // built, since members initialize in declaration order.
    app::GroupJobLauncher launcher{engine, prompts, window};
};

TEST_F(BackupDialog, SaveAllFormatChoiceAndTheJobReachingTheEngine) {
    // Only main row 0 (G1) is checked, so the dialog lists G1's three recordings, all ticked, with
    // SaveAll on.
    window.Check({0});
    launcher.m_strFolderPath = "/backup/";
    CBackUpDlg dlg(launcher, window, prompts);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "BackUp");
    EXPECT_EQ(dlg.SaveFile()->text().toStdString(), "SaveFile");
    EXPECT_TRUE(dlg.FormatGroup()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.Avi()->isChecked());
    EXPECT_FALSE(dlg.ChannelGroup()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.ModeGroup()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.SaveAll()->isChecked());
    EXPECT_EQ(dlg.Checks(), (std::vector<bool>{true, true, true}));
    // The label reads 30 and then 20 after one row is unticked, so each of these three recordings
    // counts 10.
    EXPECT_EQ(dlg.SizeLabel()->text().toStdString(), "30  MB");

    // Unchecking one row unchecks "SaveAll"; the label follows.
    dlg.SetRowChecked(1, false);
    EXPECT_FALSE(dlg.SaveAll()->isChecked());
    EXPECT_EQ(dlg.SizeLabel()->text().toStdString(), "20  MB");
    // Clicking SaveAll ticks every row again.
    QTest::mouseClick(dlg.SaveAll(), Qt::LeftButton);
    EXPECT_EQ(dlg.Checks(), (std::vector<bool>{true, true, true}));

    dlg.Vlg()->setChecked(true);
    QTest::mouseClick(dlg.SaveFile(), Qt::LeftButton);
    // The middle number of the call follows the entry count: one entry here, and two in the
    // replace test where the middle row is unticked.
    EXPECT_EQ(engine.calls.back(), "BackupByGroup(ctrl1, 1, 1)");
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].groupCount, 3);
    EXPECT_EQ(engine.job.OutputStem(engine.jobs[0]), "/backup/F2024-06-03-10-00-00");
    // A started job accepts the dialog, and the window logs Begin.
    EXPECT_TRUE(dlg.Confirmed());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(window.Logged("Begin"));
}

TEST_F(BackupDialog, CancelledPickerLeavesNoPendingJob) {
    launcher.m_bDelete = true;
    {
        // The dialog lives in its own scope so it is destroyed before the launcher is asked; a
        // rejected delete picker leaves nothing pending.
        CBackUpDlg dlg(launcher, window, prompts);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Delete");
        EXPECT_EQ(dlg.SaveAll()->text().toStdString(), "Delete all");
        EXPECT_EQ(dlg.SizeLabel()->text().toStdString(), "0   MB");
        EXPECT_FALSE(dlg.FormatGroup()->isVisibleTo(&dlg));
        dlg.reject();
    }
    EXPECT_EQ(launcher.Pending(), JobKind::None);
    EXPECT_TRUE(engine.jobs.empty());
}

TEST_F(BackupDialog, NoCurrentRowCancelsWithAMessageOutsideTheRepair) {
    window.currentRow = -1;
    {
        CBackUpDlg dlg(launcher, window, prompts);
        // With no current row, Run ends Rejected after message 303, and the scope destroys this
        // dialog before the repair one is built.
        EXPECT_EQ(dlg.Run(), QDialog::Rejected);
    }
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{303});
    launcher.m_bRepair = true;
    CBackUpDlg repair(launcher, window, prompts);
    // A repair's init fails here too, but without a second message, so the count stays at 1.
    EXPECT_FALSE(repair.OnInitDialog());
    EXPECT_EQ(prompts.Ids().size(), 1u);
}

TEST_F(BackupDialog, RefusedJobKeepsTheDialogOpenAndUnlockClearsTheListedLocks) {
    launcher.m_bUnLock = true;
    // Current row 3 is G4; its one locked recording is listed unticked, since no main row is
    // checked.
    window.currentRow = 3;
    CBackUpDlg dlg(launcher, window, prompts);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "UnLock");
    dlg.SetRowChecked(0, true);
    // The engine refuses the job: message 305 appears, the dialog is not confirmed, entry 6's lock
    // is restored and the tick is kept for a retry.
    engine.jobResult = false;
    dlg.OnSaveFile();
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{305});
    EXPECT_FALSE(dlg.Confirmed());
    EXPECT_EQ(window.table[6].lock, 0x02);  // back after the refusal
    EXPECT_EQ(dlg.Checks(), std::vector<bool>{true});

    engine.jobResult = true;
    // Once accepted, the unlock clears entry 6's lock byte to 0.
    dlg.OnSaveFile();
    EXPECT_EQ(engine.calls.back(), "UnlockByGroup(ctrl1, 1)");
    EXPECT_EQ(engine.jobs[0].dirIndex, 12);
    EXPECT_EQ(window.table[6].lock, 0);
    EXPECT_TRUE(dlg.Confirmed());
}

// Space ticks a row of the delete picker and Enter presses its "Delete", which asks first, as the
// main window's Delete does (351): Cancel gives the dialog back as it was and deletes nothing; OK
// deletes.
TEST_F(BackupDialog, EnterInTheDeletePickerAsksBeforeDeleting) {
    launcher.m_bDelete = true;
    CBackUpDlg dlg(launcher, window, prompts);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    // The key clicks need the dialog mapped, so the test waits until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget* list = dlg.VideoList();
    // Focus and the current item are set on the list so Space and Return reach it; Space then
    // ticks listed row 1 of G1's three.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(dlg.Checks(), (std::vector<bool>{false, true, false}));
    prompts.answer = app::PromptAnswer::Cancel;
    // Cancel on question 351 makes no DeleteByGroup call, keeps the dialog shown with its tick,
    // and leaves Delete pending in the launcher.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{351});
    EXPECT_EQ(engine.IndexOf("DeleteByGroup"), -1);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Checks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(launcher.Pending(), JobKind::Delete);
    EXPECT_FALSE(window.Logged("Begin"));

    prompts.answer = app::PromptAnswer::Ok;
    // OK on the same question deletes from listed row 1, so the job starts at group 1.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{351, 351}));
    EXPECT_EQ(engine.calls.back(), "DeleteByGroup(ctrl1, 1)");
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].startGroup, 1);
    EXPECT_TRUE(dlg.Confirmed());
}

// Cancel on the question before a save replaces files there gives the dialog back as it was:
// open, its rows and its format as they were chosen; OK then starts the save.
TEST_F(BackupDialog, CancelOnTheReplaceQuestionKeepsTheDialogAsItWas) {
    test::TempDir dir;
    // A file already sits at a name the save will write; engine.jobOutputs lists it among the
    // job's outputs, so the dialog finds a file to replace and asks 356.
    const std::string taken = dir.file("F-CH1.avi");
    std::ofstream(taken) << "mine";
    engine.jobOutputs = {taken};
    window.Check({0});
    launcher.m_strFolderPath = dir.path().string() + "/";
    CBackUpDlg dlg(launcher, window, prompts);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    dlg.SetRowChecked(1, false);
    dlg.Vlg()->setChecked(true);
    prompts.answer = app::PromptAnswer::Cancel;
    // Cancel keeps the dialog shown with its ticks (the middle one off) and Vlg chosen, and no
    // backup call reaches the engine.
    QTest::mouseClick(dlg.SaveFile(), Qt::LeftButton);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{356});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Checks(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(dlg.Vlg()->isChecked());
    EXPECT_EQ(engine.IndexOf("BackupByGroup"), -1);
    EXPECT_FALSE(window.Logged("Begin"));

    prompts.answer = app::PromptAnswer::Ok;
    QTest::mouseClick(dlg.SaveFile(), Qt::LeftButton);
    // There are two entries because the middle row is unticked, and once accepted the dialog
    // hides.
    EXPECT_EQ(engine.calls.back(), "BackupByGroup(ctrl1, 2, 1)");
    EXPECT_TRUE(dlg.Confirmed());
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(BackupDialog, KmlShowsTheGpsLogDays) {
    launcher.m_bKML = true;
    app::GpsLogEntry e;
    const uint8_t date[6] = {24, 6, 3, 9, 0, 0};
    std::copy(date, date + 6, e.cardDate);
    // Two entries of the same day and hour list one day.
    launcher.m_vecGpsLog = {e, e};
    CBackUpDlg dlg(launcher, window, prompts);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Output KML");
    EXPECT_FALSE(dlg.SizeLabel()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.ModeGroup()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.VideoListMode()->isChecked());
    ASSERT_EQ(dlg.GpsLogList()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.GpsLogList()->topLevelItem(0)->text(1).toStdString(), "2024/06/03");
    // The GPS-log list stays hidden while the video-list mode is checked; clicking the GPS-log
    // mode swaps the two lists.
    EXPECT_FALSE(dlg.GpsLogList()->isVisibleTo(&dlg));
    dlg.show();
    QTest::mouseClick(dlg.GpsLogMode(), Qt::LeftButton);
    EXPECT_TRUE(dlg.GpsLogList()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.VideoList()->isVisibleTo(&dlg));
}

}  // namespace
}  // namespace kd::dialogs
