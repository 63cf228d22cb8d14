// The group-job launchers on the engine's recording fake: the rows a job takes, the entries it
// builds, the confirmations, the progress arithmetic, the window's state during a job and what
// the end and error notifications restore.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/FakeJobWindow.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/main/GroupJobLauncher.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

using test::FakeJobWindow;

class Launcher : public ::testing::Test {
protected:
    // Four rows: G1 two recordings, G2 one locked, G3 three, G4 one damaged.
    void SetUp() override {
        window.AddRow("1", 2);
        window.AddRow("2 -Locked", 1, 0x0A);
        window.AddRow("3", 3);
        window.AddRow("4 -Damaged", 1, 0, 1);
    }
    std::vector<std::string> Jobs() const {
        std::vector<std::string> out;
        for (const GroupJobEntry& j : engine.jobs)
            out.push_back(std::to_string(j.dirIndex) + "," + std::to_string(j.startGroup) + "," +
                          std::to_string(j.groupCount));
        return out;
    }

    test::RecordingEngine engine;
    test::ScriptedPrompts prompts;
    FakeJobWindow window;
    GroupJobLauncher launcher{engine, prompts, window};
};

// A job's stems: its folder, one '/', the entry's name; they fit the engine's field or the job
// is not started (never cut).
TEST(GroupJobPath, OneSeparatorAndNeverCut) {
    const int64_t t = FakeJobWindow::Base() + 5;
    const std::string name = job::JobName('G', t);
    EXPECT_EQ(name, "G2024-06-03-10-00-05");
    EXPECT_EQ(job::JobName('F', t), "F2024-06-03-10-00-05");
    const auto request = [&](const std::string& folder) {
        return GroupJobRequest{JobKind::Save, folder, {GroupJobEntry{0, 0, 1, name, ""}}, SaveFormat::Avi};
    };
    const auto stem = [&](const std::string& folder) {
        const GroupJobRequest r = request(folder);
        return r.OutputStem(r.entries[0]);
    };
    EXPECT_EQ(stem("/b/"), "/b/G2024-06-03-10-00-05");
    EXPECT_EQ(stem("/b"), "/b/G2024-06-03-10-00-05");
    EXPECT_EQ(stem(""), "G2024-06-03-10-00-05");
    // 253 units fit the engine's field; one more does not, and nothing is cut.
    const std::string fits(kMaxStemUnits - name.size() - 1, 'a');
    EXPECT_EQ(stem(fits).size(), kMaxStemUnits);
    EXPECT_TRUE(request(fits).StemsFit());
    EXPECT_FALSE(request(fits + "a").StemsFit());
    EXPECT_EQ(ToGroupJobArray(request(fits))[0].szPath[kMaxStemUnits - 1], u'5');
    // Counted in UTF-16 units, not bytes: 116 two-byte letters and the stem fit.
    std::string wide;
    for (int i = 0; i < 116; ++i) wide += "\xC3\xA9";
    EXPECT_TRUE(request(wide).StemsFit());
    // A time that is no date gives no name, and such a job is not started either.
    GroupJobRequest nameless = request("/b");
    nameless.entries[0].name = job::JobName('G', int64_t{1} << 60);
    EXPECT_FALSE(nameless.StemsFit());
}

TEST_F(Launcher, DeleteBuildsOneEntryPerCheckedRowAndReselectsTheSameRecording) {
    // Current recording: the second of G3 (table index 4); G1 and G2 are deleted before it.
    window.Check({0, 1});
    window.focusLine = 5;
    launcher.OnDelete();
    ASSERT_EQ(prompts.Ids(), std::vector<unsigned>{351});
    EXPECT_EQ(Jobs(), (std::vector<std::string>{"0,0,2", "4,2,1"}));
    EXPECT_EQ(engine.job.OutputStem(engine.jobs[0]), "G2024-06-03-10-00-00");  // no folder asked for a delete
    EXPECT_EQ(launcher.m_nReselect, 1);
    EXPECT_NE(engine.IndexOf("Stop("), -1);
    EXPECT_LT(engine.IndexOf("Stop("), engine.IndexOf("DeleteByGroup("));
    EXPECT_TRUE(window.Logged("Begin"));
    // The locked row shows unlocked while the job runs; every row is unchecked.
    EXPECT_EQ(window.rows[1].text, "2");
    EXPECT_EQ(window.table[2].lock, 0);
    for (const auto& r : window.rows) EXPECT_FALSE(r.checked);

    // Three groups: each progress adds a third of 50 %.
    launcher.OnJobProgress();
    launcher.OnJobProgress();
    EXPECT_EQ(window.log.back(), "Progress 33");

    // The card lost G1 and G2: the reload finds four recordings, and index 1 is the same one.
    window.table.erase(window.table.begin(), window.table.begin() + 3);
    engine.calls.clear();
    launcher.OnJobFinished();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Stop(ctrl1)", "LoadCardFileEntry()", "CloseFile(play1)",
                                                      "SeekList(play1, 1)"}));
    EXPECT_TRUE(window.Logged("Select 1"));
    EXPECT_FALSE(launcher.m_bDelete);
    EXPECT_FALSE(launcher.m_bBackupActive);
    // A second end (or a late error) releases nothing again.
    window.log.clear();
    launcher.OnJobFinished();
    launcher.OnJobError(-9);
    EXPECT_TRUE(window.log.empty());
}

TEST_F(Launcher, ReselectStaysInsideTheTable) {
    window.Check({2, 3});
    window.focusLine = 7;  // the last recording, deleted with G3 and G4
    launcher.OnDelete();
    EXPECT_EQ(launcher.m_nReselect, 2);
    window.table.resize(2);
    window.reloadResult = 2;
    launcher.OnJobFinished();
    EXPECT_TRUE(window.Logged("Select 1"));

    // A reload that finds nothing leaves the job released.
    window.focusLine = 1;
    window.Check({0});
    launcher.OnDelete();
    window.reloadResult = 0;
    launcher.OnJobFinished();
    EXPECT_FALSE(launcher.m_bBackupActive);
}

TEST_F(Launcher, RefusedConfirmationsLeaveEverythingUnchanged) {
    window.Check({1});
    prompts.answer = PromptAnswer::Cancel;
    launcher.OnDelete();
    window.Check({1});
    launcher.OnUnLock();
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{351, 352}));
    EXPECT_EQ(engine.jobs.size(), 0u);
    EXPECT_FALSE(launcher.m_bDelete || launcher.m_bUnLock || launcher.m_bBackupActive);
    EXPECT_FALSE(window.rows[1].checked);
    EXPECT_EQ(window.rows[1].text, "2 -Locked");
    EXPECT_EQ(window.table[2].lock, 0x0A);
    EXPECT_FALSE(window.Logged("Begin"));

    // Nothing checked, the current row locked: a refused warning opens no picker.
    window.rows[1].checked = false;
    window.currentRow = 1;
    window.focusLine = 3;
    launcher.OnDelete();
    EXPECT_EQ(prompts.Ids().back(), 354u);
    EXPECT_FALSE(window.Logged("Dialog"));
    prompts.answer = PromptAnswer::Ok;
    launcher.OnDelete();
    EXPECT_TRUE(window.Logged("Dialog"));
    EXPECT_EQ(launcher.Pending(), JobKind::Delete);
}

TEST_F(Launcher, FailedUnlockBringsTheLocksBackAndReleasesTheWindow) {
    window.Check({1, 2});
    launcher.OnUnLock();
    EXPECT_EQ(Jobs(), (std::vector<std::string>{"4,2,1", "6,3,3"}));
    EXPECT_EQ(window.table[2].lock, 0);
    launcher.OnJobError(-9);
    EXPECT_EQ(prompts.Ids().back(), 328u);
    EXPECT_EQ(window.table[2].lock, 0x0A);
    EXPECT_EQ(window.rows[1].text, "2 -Locked");
    EXPECT_EQ(window.rows[1].image, 1);
    EXPECT_EQ(window.log.back(), "End");
    EXPECT_EQ(launcher.Pending(), JobKind::None);
    EXPECT_FALSE(launcher.m_bBackupActive);
    // Codes other than -9 and -10 change nothing.
    launcher.OnJobError(-12);
    EXPECT_EQ(prompts.Ids().size(), 2u);
}

TEST_F(Launcher, EngineRefusingAJobRestoresTheWindow) {
    engine.jobResult = false;
    window.Check({1});
    launcher.OnUnLock();
    EXPECT_EQ(window.log.back(), "End");
    EXPECT_EQ(window.table[2].lock, 0x0A);
    EXPECT_FALSE(launcher.m_bBackupActive);
    // What the engine posts for a start it refused while another program holds the card: that
    // cause once, nothing for the failure behind it, and the window stays as it was.
    launcher.OnJobError(-20);
    launcher.OnJobError(-9);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{352, kCardInUseText}));
    EXPECT_EQ(window.table[2].lock, 0x0A);
    EXPECT_EQ(launcher.Pending(), JobKind::None);

    // Refused from the backup dialog: the dialog says so (305) and keeps its purpose; the failure
    // the engine posts says nothing more, a cause it names still does.
    prompts.shown.clear();
    launcher.m_bKML = true;
    const GroupJobRequest kml{JobKind::Kml, "/b", {GroupJobEntry{0, 0, 1, "x", ""}}, SaveFormat::Avi};
    EXPECT_EQ(launcher.StartBackupJob(kml, 60), JobStart::Refused);
    EXPECT_FALSE(launcher.m_bBackupActive);
    EXPECT_EQ(launcher.Pending(), JobKind::Kml);
    launcher.OnJobError(-9);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(launcher.StartBackupJob(kml, 60), JobStart::Refused);
    launcher.OnJobError(-20);
    launcher.OnJobError(-9);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{kCardInUseText});
}

// A card that may only be read: the engine refuses the delete, unlock and repair at their start
// and posts that cause before the failure. The window says the card is read-only (359) once,
// after the question, and nothing for the failure; the locks the unlock cleared come back.
TEST_F(Launcher, ACardJobOnACardThatMayOnlyBeReadSaysSoOnce) {
    EXPECT_EQ(kCardReadOnlyText, 359u);
    const struct {
        const char* what;
        void (GroupJobLauncher::*start)();
        unsigned question;
        int row;
    } cases[] = {
        {"unlock", &GroupJobLauncher::OnUnLock, 352, 1},
        {"delete", &GroupJobLauncher::OnDelete, 351, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.shown.clear();
        engine.jobResult = false;
        window.focusLine = 1;
        window.Check({c.row});
        (launcher.*c.start)();
        launcher.OnJobError(-21);
        launcher.OnJobError(-9);
        EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{c.question, kCardReadOnlyText}));
        EXPECT_EQ(window.table[2].lock, 0x0A);
        EXPECT_FALSE(launcher.m_bBackupActive);
        EXPECT_EQ(launcher.Pending(), JobKind::None);
    }
    // The repair, from the backup dialog.
    prompts.shown.clear();
    launcher.m_bRepair = true;
    const GroupJobRequest repair{JobKind::Repair, "/b", {GroupJobEntry{6, 3, 1, "R", ""}}, SaveFormat::Avi};
    EXPECT_EQ(launcher.StartBackupJob(repair, 60), JobStart::Refused);
    launcher.OnJobError(-21);
    launcher.OnJobError(-9);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{kCardReadOnlyText});
}

// A save or a KML job whose files exist asks first (356); OK lets that one job replace them,
// anything else starts nothing and leaves the window as before a job. With no file there it asks
// nothing and replaces nothing. A dangling link at a name counts as a file there.
TEST_F(Launcher, SaveAndKmlAskBeforeReplacingFiles) {
    test::TempDir dir;
    const std::string taken = dir.file("F1-0-CH2.avi"), free = dir.file("F1-0-CH1.avi"), link = dir.file("F1.kml");
    std::ofstream(taken) << "mine";
    std::filesystem::create_symlink(dir.file("gone"), link);
    const std::vector<GroupJobEntry> entries{{0, 0, 1, dir.file("F1"), ""}};
    enum class From { Dialog, CheckedRows };
    const struct {
        const char* what;
        From from;
        bool kml;
        std::vector<std::string> outputs;
        PromptAnswer answer;
        const char* start;  // the call that starts the job; null: none
    } cases[] = {
        {"save, nothing there", From::Dialog, false, {free}, PromptAnswer::Ok, "BackupByGroup(ctrl1, 1, 1)"},
        {"save over a file: OK", From::Dialog, false, {free, taken}, PromptAnswer::Ok, "BackupByGroup(ctrl1, 1, 1)"},
        {"save over a file: Cancel", From::Dialog, false, {taken}, PromptAnswer::Cancel, nullptr},
        {"KML picked over a link: OK", From::Dialog, true, {link}, PromptAnswer::Ok, "KMLByGroup(ctrl1, 1)"},
        {"KML picked over a link: Cancel", From::Dialog, true, {link}, PromptAnswer::Cancel, nullptr},
        {"KML of checked rows over a link: OK",
         From::CheckedRows,
         true,
         {link},
         PromptAnswer::Ok,
         "KMLByGroup(ctrl1, 1)"},
        {"KML of checked rows over a link: Cancel", From::CheckedRows, true, {link}, PromptAnswer::Cancel, nullptr},
        {"KML of checked rows, nothing there",
         From::CheckedRows,
         true,
         {free},
         PromptAnswer::Cancel,
         "KMLByGroup(ctrl1, 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupJobLauncher l(engine, prompts, window);
        engine.calls.clear();
        engine.jobOutputs = c.outputs;
        prompts.shown.clear();
        prompts.answer = c.answer;
        window.log.clear();
        JobStart result = JobStart::Started;
        if (c.from == From::Dialog) {
            l.m_bKML = c.kml;
            result = l.StartBackupJob({c.kml ? JobKind::Kml : JobKind::Save, "", entries, SaveFormat::Kdff}, 60);
            EXPECT_EQ(engine.calls[size_t(engine.IndexOf("JobOutputs("))],
                      c.kml ? "JobOutputs(ctrl1, 1, 9, 1)" : "JobOutputs(ctrl1, 1, 4, 1)");
        } else {
            window.Check({0});
            l.OnKML();
            EXPECT_EQ(engine.calls[size_t(engine.IndexOf("JobOutputs("))], "JobOutputs(ctrl1, 1, 9, 0)");
        }
        const bool asked = c.outputs.back() != free;
        EXPECT_EQ(prompts.Ids(), asked ? std::vector<unsigned>{356} : std::vector<unsigned>{});
        if (c.start) {
            ASSERT_NE(engine.IndexOf(c.start), -1);
            EXPECT_EQ(engine.IndexOf("SetReplaceOutputs(ctrl1, 1)"), asked ? engine.IndexOf(c.start) - 1 : -1);
            EXPECT_EQ(result, JobStart::Started);
            EXPECT_TRUE(l.m_bBackupActive);
        } else {
            EXPECT_EQ(engine.IndexOf("SetReplaceOutputs"), -1);
            EXPECT_EQ(engine.IndexOf("KMLByGroup"), -1);
            EXPECT_EQ(engine.IndexOf("BackupByGroup"), -1);
            EXPECT_FALSE(l.m_bBackupActive);
            if (c.from == From::Dialog) {
                // Asked before anything changed: the dialog goes on with its purpose as it was.
                EXPECT_EQ(result, JobStart::Declined);
                EXPECT_FALSE(window.Logged("Begin"));
                EXPECT_EQ(engine.IndexOf("Stop("), -1);
                EXPECT_EQ(l.Pending(), c.kml ? JobKind::Kml : JobKind::None);
            } else {
                // Nothing started, nothing pending, the window as before a job (the rows still
                // checked).
                EXPECT_TRUE(window.rows[0].checked);
                EXPECT_EQ(window.log.back(), "End");
                EXPECT_EQ(l.Pending(), JobKind::None);
            }
        }
        EXPECT_EQ(test::ReadFileBytes(taken), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
        window.rows[0].checked = false;
    }
    // A delete, unlock or repair makes no files: nothing is asked of the engine.
    engine.calls.clear();
    window.Check({0});
    launcher.OnUnLock();
    EXPECT_EQ(engine.IndexOf("JobOutputs"), -1);
}

// A delete picked in the backup dialog is confirmed as the main window's Delete is (351), before
// anything changes: Cancel starts nothing and keeps the dialog's purpose, OK starts it. A source
// gone while a question was open starts nothing (a replace allowed then is never handed on).
TEST_F(Launcher, DeletePickedInTheDialogIsConfirmedFirst) {
    const GroupJobRequest del{JobKind::Delete, "/b", {GroupJobEntry{4, 2, 1, "x", ""}}, SaveFormat::Avi};
    launcher.m_bDelete = true;
    prompts.answer = PromptAnswer::Cancel;
    EXPECT_EQ(launcher.StartBackupJob(del, 60), JobStart::Declined);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{351});
    EXPECT_EQ(engine.calls, std::vector<std::string>{});
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(launcher.Pending(), JobKind::Delete);
    prompts.answer = PromptAnswer::Ok;
    EXPECT_EQ(launcher.StartBackupJob(del, 60), JobStart::Started);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{351, 351}));
    EXPECT_EQ(engine.calls.back(), "DeleteByGroup(ctrl1, 1)");

    window.mode = SourceMode::None;  // the card went while the question was open
    engine.calls.clear();
    GroupJobLauncher gone(engine, prompts, window);
    gone.m_bDelete = true;
    EXPECT_EQ(gone.StartBackupJob(del, 60), JobStart::Declined);
    test::TempDir dir;
    const std::string taken = dir.file("F1-0-CH1.avi");
    std::ofstream(taken) << "mine";
    engine.jobOutputs = {taken};
    gone.m_bDelete = false;
    EXPECT_EQ(gone.StartBackupJob({JobKind::Save, "", {{0, 0, 1, dir.file("F1"), ""}}, SaveFormat::Avi}, 60),
              JobStart::Declined);
    EXPECT_EQ(prompts.Ids().back(), 356u);
    EXPECT_EQ(engine.IndexOf("SetReplaceOutputs"), -1);
    EXPECT_EQ(engine.IndexOf("DeleteByGroup"), -1);
    EXPECT_EQ(engine.IndexOf("BackupByGroup"), -1);
    EXPECT_FALSE(gone.m_bBackupActive);
}

TEST_F(Launcher, SaveAndKmlPreparation) {
    // No folder: nothing starts and playback goes on.
    window.playing = true;
    window.folderChosen = false;
    launcher.OnSave();
    EXPECT_TRUE(window.playing);
    EXPECT_FALSE(window.Logged("Dialog"));

    // A folder chosen while none is known yet, and the settings file keeps none: the command ends
    // there (the settings' messages say why), playback goes on; once one is known it is not asked.
    window.folderChosen = true;
    window.folderKept = false;
    launcher.OnSave();
    EXPECT_EQ(window.folderPathAsked, 1);
    EXPECT_TRUE(window.playing);
    EXPECT_FALSE(window.Logged("Dialog"));
    EXPECT_EQ(launcher.m_strFolderPath, "");
    window.folderKept = true;

    // Only a damaged row checked: it is unchecked and the dialog opens.
    window.Check({3});
    launcher.OnSave();
    EXPECT_FALSE(window.rows[3].checked);
    EXPECT_TRUE(window.Logged("Dialog"));
    EXPECT_EQ(launcher.m_strFolderPath, "/backup/");
    EXPECT_EQ(window.folderPathAsked, 2);
    launcher.OnSave();
    EXPECT_EQ(window.folderPathAsked, 2);

    // Repair with no damaged row checked: the dialog opens, no repair starts.
    window.log.clear();
    launcher.m_bRepair = true;
    window.Check({0});
    launcher.OnSave();
    EXPECT_TRUE(window.Logged("Dialog"));
    EXPECT_FALSE(window.Logged("Folder"));
    EXPECT_EQ(engine.IndexOf("RepairByGroup"), -1);
    // A damaged row checked: the repair runs over it.
    window.Check({3});
    launcher.OnSave();
    EXPECT_EQ(Jobs(), std::vector<std::string>{"0,6,1"});
    EXPECT_TRUE(launcher.m_bJobRunning);
    launcher.m_bRepair = false;
    launcher.OnJobFinished();
    EXPECT_TRUE(window.Logged("Reload"));

    // KML over checked rows, damaged ones too, on a file source: no reload, card commands off.
    window.log.clear();
    window.mode = SourceMode::File;
    window.Check({0, 3});
    launcher.OnKML();
    ASSERT_EQ(Jobs(), (std::vector<std::string>{"0,0,2", "0,6,1"}));
    EXPECT_EQ(engine.job.OutputStem(engine.jobs[0]), "/backup/G2024-06-03-10-00-00");
    launcher.OnJobFinished();
    EXPECT_TRUE(window.Logged("CardCommandsOff"));
    EXPECT_FALSE(window.Logged("Reload"));
}

// A damaged row is known by its first recording, not by its text: the rows drawn in English stay
// damaged or not in another language, and a row whose text holds the mark of the current
// language by chance is a plain one. Save leaves the damaged row out, Repair takes it alone.
TEST_F(Launcher, DamagedRowsAreKnownByTheirRecordingsInEveryLanguage) {
    for (const uint16_t language : {1033, 1031, 2052}) {
        SCOPED_TRACE(language);
        platform::SetCurrentLangId(language);
        FakeJobWindow w;
        w.AddRow("1", 2);
        w.AddRow("2" + platform::LoadLangString(175), 1);
        w.AddRow("3 -Damaged", 1, 0, 1);
        GroupJobLauncher l(engine, prompts, w);
        w.Check({2});
        l.OnSave();
        EXPECT_FALSE(w.rows[2].checked);
        w.Check({1});
        l.OnSave();
        EXPECT_TRUE(w.rows[1].checked);

        engine.jobs.clear();
        l.m_bRepair = true;
        w.Check({1, 2});
        l.OnSave();
        EXPECT_EQ(Jobs(), std::vector<std::string>{"0,3,1"});
        EXPECT_FALSE(w.rows[1].checked);
        l.OnJobFinished();
    }
    platform::SetCurrentLangId(0);
}

TEST_F(Launcher, StartBackupJobStartsThePendingJobWithItsProgressStep) {
    const std::vector<GroupJobEntry> entries{{0, 0, 2, "F1", ""}, {0, 3, 1, "F2", ""}};
    struct Case {
        const char* what;
        bool GroupJobLauncher::*flag;
        JobKind kind;
        const char* call;
        double step;
    };
    const Case cases[] = {
        {"save", nullptr, JobKind::Save, "BackupByGroup(ctrl1, 2, 1)", 1.0 / 240},
        {"repair", &GroupJobLauncher::m_bRepair, JobKind::Repair, "RepairByGroup(ctrl1, 2)", 1.0 / 4},
        {"delete", &GroupJobLauncher::m_bDelete, JobKind::Delete, "DeleteByGroup(ctrl1, 2)", 1.0 / 2},
        {"unlock", &GroupJobLauncher::m_bUnLock, JobKind::Unlock, "UnlockByGroup(ctrl1, 2)", 1.0 / 2},
        {"kml", &GroupJobLauncher::m_bKML, JobKind::Kml, "KMLByGroup(ctrl1, 2)", 1.0 / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupJobLauncher l(engine, prompts, window);
        if (c.flag) l.*(c.flag) = true;
        engine.calls.clear();
        window.log.clear();
        ASSERT_EQ(l.StartBackupJob({c.kind, "/b", entries, SaveFormat::Kdff}, 240), JobStart::Started);
        EXPECT_EQ(engine.calls.back(), c.call);
        EXPECT_DOUBLE_EQ(l.m_dProgressStep, c.step);
        EXPECT_TRUE(window.Logged("Begin"));
        EXPECT_EQ(l.m_nJobCount, 2);
    }
    // No seconds: the step stays finite.
    GroupJobLauncher l(engine, prompts, window);
    ASSERT_EQ(l.StartBackupJob({JobKind::Save, "/b", entries, SaveFormat::Avi}, 0), JobStart::Started);
    EXPECT_DOUBLE_EQ(l.m_dProgressStep, 1.0);
}

TEST_F(Launcher, ProgressNeverShowsMoreThanAHundred) {
    const GroupJobRequest save{JobKind::Save, "/b", {GroupJobEntry{0, 0, 1, "F1", ""}}, SaveFormat::Avi};
    launcher.StartBackupJob(save, 1);  // a step of 50 % per message
    window.log.clear();
    for (int i = 0; i < 4; ++i) launcher.OnJobProgress();
    EXPECT_EQ(window.log, (std::vector<std::string>{"Progress 50", "Progress 100"}));
    // Stop during the job stops the controller; its end restores the window.
    engine.calls.clear();
    launcher.OnStop();
    EXPECT_EQ(engine.calls, std::vector<std::string>{"Stop(ctrl1)"});
    launcher.OnJobFinished();
    EXPECT_TRUE(window.Logged("End"));
    const size_t logged = window.log.size();
    launcher.OnJobProgress();  // late: nothing shown
    EXPECT_EQ(window.log.size(), logged);
}

// What the job errors of one save show, in the engine's order: a failure 328, a display too
// small 333, a save that could not write its output 353 (information), one that could not read
// all of the card 302, a delete that wiped only part of a recording 361, and nothing more for the
// failure behind it, other codes nothing. Whatever was shown, a failure releases the window.
TEST_F(Launcher, EachJobErrorShowsItsOwnMessageOnce) {
    const GroupJobRequest save{JobKind::Save, "/b", {GroupJobEntry{0, 0, 1, "F1", ""}}, SaveFormat::Avi};
    const struct {
        std::vector<int> codes;
        std::vector<unsigned> shown;
    } cases[] = {
        {{-9}, {328}},
        {{-10}, {333}},
        {{-11, -9}, {353}},
        {{-11}, {353}},
        {{-13, -9}, {305}},
        {{-13}, {305}},
        {{-14, -9}, {302}},
        {{-15, -9}, {361}},
        {{-20, -9}, {kCardInUseText}},
        {{-21, -9}, {kCardReadOnlyText}},
        {{-12}, {}},
        {{-1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes));
        prompts.shown.clear();
        window.log.clear();
        ASSERT_EQ(launcher.StartBackupJob(save, 60), JobStart::Started);
        for (int code : c.codes) launcher.OnJobError(code);
        EXPECT_EQ(prompts.Ids(), c.shown);
        if (c.shown == std::vector<unsigned>{353}) {
            EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Information);
        }
        EXPECT_EQ(launcher.m_bBackupActive, c.shown.empty());
        launcher.OnJobFinished();
        EXPECT_FALSE(launcher.m_bBackupActive);
    }
    // The engine's order for a full disk, and for a KML document not made: the end first, then
    // the two errors.
    // A save that could not read all of the card, and a delete or repair that did not do all it
    // was asked (a delete of part of a recording said so), end the same way.
    for (const int cause : {-11, -13, -14, -15, 0}) {
        prompts.shown.clear();
        ASSERT_EQ(launcher.StartBackupJob(save, 60), JobStart::Started);
        launcher.OnJobFinished();
        if (cause) launcher.OnJobError(cause);
        launcher.OnJobError(-9);
        const unsigned shown = cause == -11   ? 353u
                               : cause == -13 ? 305u
                               : cause == -14 ? 302u
                               : cause == -15 ? 361u
                                              : 328u;
        EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{shown}) << cause;
    }
    // The next job's failure is its own.
    ASSERT_EQ(launcher.StartBackupJob(save, 60), JobStart::Started);
    launcher.OnJobError(-9);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{328, 328}));
}

TEST_F(Launcher, ZeroLengthRecordingsCountOneSecond) {
    for (JobRecording& r : window.table) r.tRowEnd = r.tRowStart;
    window.Check({0});
    launcher.OnUnLock();
    EXPECT_DOUBLE_EQ(launcher.m_dProgressStep, 0.5);
}

}  // namespace
}  // namespace kd::app
