// kdplay's dialogs in a real X server (Xvfb), driven with xdotool as a user drives them, on card
// images of three groups, each case with no window manager and under openbox: files dropped on
// the window (from a drag source of the test's own, a file manager's part) while a save from the
// card runs are refused and the save ends whole; Enter in the ToolBox's password fields changes
// the password and never asks to format; Enter in the delete picker asks before it deletes;
// Cancel on the question before a save replaces files gives the backup dialog back; and the
// backup dialog ends when its card is removed. Checked on kdplay's debug output (the prompts it
// shows), the files it writes and kdtool's reading of the card (tests/app/KdplayOnX.h).
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/KdplayOnX.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"

namespace kd::test {
namespace {

// Three two-channel recordings five minutes apart, the first locked.
constexpr const char* kThreeGroups = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "lock": 2},
  {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48},
  {"date": "2026-12-01 08:10:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48}]})";

// The second group's saved files, by name.
const std::vector<std::string> kSecondGroupFiles = {"F2026-12-01-08-05-00-0-CH1.avi", "F2026-12-01-08-05-00-0-CH2.avi"};

// Client places of the main window's start-up layout: a group row's text and check box (rows 18
// high below the list's header), and the buttons of the bottom row.
QPoint RowText(int r) { return QPoint(300, 315 + 18 * r + 9); }
QPoint RowCheckBox(int r) { return QPoint(18, 315 + 18 * r + 9); }
const QPoint kSaveButton(128, 485), kDeleteButton(163, 485), kToolBoxButton(218, 485);
// A place inside the group list below its rows, where a drop lands.
const QPoint kListFree(400, 400);

// kdplay's environment here: its debug output (the prompts it shows) on, no leak check at its end
// (which alone takes seconds under the sanitizer), the further sanitizer options and entries.
std::vector<std::string> DebugEnv(const std::string& moreAsan = "", const std::vector<std::string>& more = {}) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {"KDPLAY_DEBUG=1",
                                    std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0" + moreAsan};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The ids of the prompts kdplay has shown, in order.
std::vector<unsigned> Prompts(const KdplayOnX& k) {
    std::vector<unsigned> ids;
    const std::string log = k.Log(), line = "PromptService - message ";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ids.push_back(unsigned(std::stoul(log.substr(at + line.size()))));
    return ids;
}

// The prompt kdplay shows after the `seen` ones it had shown, once its debug output names it: its
// id and its window; id 0 when none came within a minute.
struct Prompt {
    unsigned id = 0;
    std::string window;
};
Prompt PromptAfter(KdplayOnX& k, size_t seen) {
    if (!WaitFor([&] { return Prompts(k).size() > seen; }, 60000)) return {};
    return {Prompts(k)[seen], k.FindWindow("^HM4Player$", k.id)};
}

// Whether a visible window of that name is there now.
bool Shown(const KdplayOnX& k, const std::string& pattern) {
    std::string ids;
    RunCommand(k.display + " xdotool search --onlyvisible --name " + Quote(pattern), &ids);
    return ids.find_first_not_of("\n") != std::string::npos;
}

bool HasText(const QImage& part) {
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (qGray(part.pixel(x, y)) < 128) return true;
    return false;
}

// The Save button as the screen shows it.
QImage SaveButtonOn(const KdplayOnX& k, const QImage& shot) {
    return shot.copy(QRect(kSaveButton - QPoint(20, 10), QSize(40, 20)).translated(k.window.topLeft()));
}

// The window manager started when asked, then in the test's folder the card image of three
// groups ("card.img") and an empty folder for saved files ("out").
::testing::AssertionResult Prepare(KdplayOnX& k, bool windowManager) {
    if (windowManager && !k.StartWindowManager()) return ::testing::AssertionFailure() << k.why();
    if (MakeCard(k.dir.file("card.img"), kThreeGroups).status != 0)
        return ::testing::AssertionFailure() << "no card image";
    std::filesystem::create_directory(k.dir.file("out"));
    return ::testing::AssertionSuccess();
}

// Started on the card (in that environment), with its three groups listed; *saveShown: the Save
// button as the window first shows it, enabled.
::testing::AssertionResult StartOn(KdplayOnX& k, const std::string& card,
                                   const std::vector<std::string>& env = DebugEnv(), QImage* saveShown = nullptr) {
    if (!k.Start(card, KdplayOnX::kPlainSettings, env)) return ::testing::AssertionFailure() << k.why();
    const QRect third = QRect(9, 315 + 36, 635, 18).translated(k.window.topLeft());
    QImage listed;
    if (!k.ShotUntil(60, [&](const QImage& s) {
            listed = s;
            return HasText(s.copy(third));
        }))
        return ::testing::AssertionFailure() << "no third group";
    if (saveShown) *saveShown = SaveButtonOn(k, listed);
    return ::testing::AssertionSuccess();
}

// Whether the window has been given back after a job (its Save button shown enabled again) within
// two minutes.
bool GivenBack(const KdplayOnX& k, const QImage& saveShown) {
    return k.ShotUntil(120, [&](const QImage& s) { return SaveButtonOn(k, s) == saveShown; });
}

// The second group picked (made the current one with a click on its row's text, or checked with
// one on its check box: nothing of it is read then), Save, the folder typed into the folder
// picker: the backup dialog's window, open over the main window (empty when a step failed).
std::string BackupDialogOfSecondGroup(KdplayOnX& k, const std::string& folder, QPoint pick = RowText(1)) {
    if (k.Click(pick) != 0 || k.Click(kSaveButton) != 0) return "";
    const std::string picker = k.FindWindow("^Select the backup folder$");
    if (picker.empty() || k.Xdo("windowfocus --sync " + picker + " type --delay 20 " + Quote(folder + "/")) != 0 ||
        k.Xdo("key Return") != 0)
        return "";
    return k.FindWindow("^BackUp$");
}

// A click at a place of a window of kdplay's, from its top left corner (xdotool's own reckoning of
// the window's place, which stays true where a window manager frames the window).
int ClickIn(const KdplayOnX& k, const std::string& window, QPoint at) {
    return k.Xdo("mousemove --window " + window + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                 " click 1");
}

// A place of the backup dialog (300 x 214 dialog units) from dialog units: "SaveAll" at 7,163,
// "SaveFile" at 233,161 (60 x 14).
QPoint InBackupDialog(const KdplayOnX& k, const std::string& dialog, double x, double y) {
    const QRect d = k.Geometry(dialog);
    return QPoint(int(x * d.width() / 300), int(y * d.height() / 214));
}
int ClickSaveAll(const KdplayOnX& k, const std::string& dialog) {
    return ClickIn(k, dialog, InBackupDialog(k, dialog, 7 + 3, 163 + 5));
}
int ClickSaveFile(const KdplayOnX& k, const std::string& dialog) {
    return ClickIn(k, dialog, InBackupDialog(k, dialog, 233 + 30, 161 + 7));
}

// Whether the folder holds the second group's two files, whole (every frame read by ffprobe),
// within two minutes.
bool SecondGroupSaved(const std::string& folder) {
    return WaitFor(
        [&] {
            for (const std::string& name : kSecondGroupFiles)
                if (FfprobeVideoFrames(folder + "/" + name) != 50) return false;
            return true;
        },
        120000);
}

// The groups kdtool lists on the card.
size_t CardGroups(const std::string& card) {
    return Kdtool("facade-open " + Quote(card), "TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent")
        .LastLine()["groups"]
        .size();
}

// A drag of the files, from the test's drag source, onto a point of the main window: the pointer
// pressed in the source, moved onto the point and released there once kdplay has answered the
// drag at that point (what its cursor shows). What the drag source printed ("status ..." lines
// and its "drop ..." line last), or why it failed.
std::string DragOnto(KdplayOnX& k, QPoint client, const std::vector<std::string>& files) {
    const std::string said = k.dir.file("drag.txt");
    std::filesystem::remove(said);
    std::vector<std::string> argv = {BinPath("kd_drag_source"), "1140", "880"};
    argv.insert(argv.end(), files.begin(), files.end());
    ChildGuard source;
    source.pid = Spawn(argv, {k.display, "QT_QPA_PLATFORM=xcb", "QT_XCB_GL_INTEGRATION=none"}, "", said);
    auto output = [&] {
        std::string text;
        RunCommand("cat " + Quote(said), &text);
        return text;
    };
    auto lines = [&](const std::string& start) {
        const std::string text = output();
        size_t n = 0;
        for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++n;
        return n;
    };
    const std::string window = k.FindWindow("^kd-drag-source$");
    if (window.empty()) return "no drag source";
    // The pointer onto the source's middle; where that is on the screen.
    std::string where;
    if (k.Xdo("mousemove --sync --window " + window + " 40 40") != 0 ||
        RunCommand(k.display + " xdotool getmouselocation --shell", &where) != 0)
        return "not moved onto the drag source";
    QPoint from;
    std::istringstream in(where);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("X=", 0) == 0) from.setX(std::stoi(line.substr(2)));
        if (line.rfind("Y=", 0) == 0) from.setY(std::stoi(line.substr(2)));
    }
    const QPoint to = k.window.topLeft() + client;
    auto move = [&](QPoint at) {
        return k.Xdo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y())) == 0;
    };
    if (k.Xdo("mousedown 1") != 0 || !WaitFor([&] { return lines("dragging") == 1; }, 30000))
        return "the drag did not start\n" + output();
    // Across to the point, then a step more within the window, released once kdplay has answered
    // that step.
    const std::string answer = "status " + k.id + " ";
    for (int step = 1; step <= 4; ++step)
        if (!move(from + (to - from) * step / 4)) return "not moved";
    if (!WaitFor([&] { return lines(answer) > 0; }, 30000)) return "kdplay never answered the drag\n" + output();
    const size_t answered = lines(answer);
    if (!move(to + QPoint(3, 3)) || !WaitFor([&] { return lines(answer) > answered; }, 30000))
        return "kdplay never answered the last step\n" + output();
    if (k.Xdo("mouseup 1") != 0 || !WaitFor([&] { return lines("drop ") == 1; }, 30000)) return "no drop\n" + output();
    // The dropped data is asked for after the drop: the source runs on until kdplay has it (kdplay
    // names what it opens) or refused the drop.
    if (lines("drop accepted") == 1) WaitFor([&] { return k.Log().find(files.front()) != std::string::npos; }, 30000);
    return output();
}

// The byte of the second recording's file at which the hold stops a save of it (near its end,
// which nothing but a save or playback of the group reads): an offset on the image.
uint64_t SecondRecordingHold(const std::string& card) {
    const nlohmann::json listed = Kdtool("card-list " + Quote(card)).Json();
    return listed.value("data_offset", uint64_t{0}) + (listed["entries"][1]["cluster"].get<uint64_t>() - 2) * 32768 +
           60000;
}

// Files dropped on the window while a save from the card runs (held inside the card's reads, so
// that it runs for as long as the test needs): kdplay refuses the drag where it is dropped (its
// answer, what the cursor shows, is "refused"), the card stays open under the job, and once the
// reads go on the save ends whole, with nothing said. After the job a drop is taken again.
void DropDuringASave(bool windowManager) {
    KdplayOnX k;
    ASSERT_TRUE(Prepare(k, windowManager));
    const std::string card = k.dir.file("card.img"), out = k.dir.file("out"), release = k.dir.file("release");
    const std::string dropped = k.dir.file("dropped.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(dropped)).status, 0);
    QImage saveShown;
    ASSERT_TRUE(
        StartOn(k, card,
                DebugEnv(":verify_asan_link_order=0",  // the preloaded library comes before the sanitizer's
                         {"LD_PRELOAD=" + std::string(KD_FAIL_IO), "KD_FAIL_PATH=" + card,
                          "KD_HOLD_READ_AT=" + std::to_string(SecondRecordingHold(card)), "KD_HOLD_UNTIL=" + release}),
                &saveShown));
    const std::string dialog = BackupDialogOfSecondGroup(k, out, RowCheckBox(1));
    ASSERT_FALSE(dialog.empty()) << "no backup dialog";
    ASSERT_EQ(ClickSaveFile(k, dialog), 0);  // its recording ticked, as the main window's row is
    // The save runs: its first file is being written.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& e : std::filesystem::directory_iterator(out))
                if (e.path().extension() == ".part") return true;
            return false;
        },
        60000))
        << k.Log();

    const std::string during = DragOnto(k, kListFree, {dropped});
    std::ofstream(release) << "go";
    EXPECT_NE(during.find("status " + k.id + " refused"), std::string::npos) << during;
    EXPECT_EQ(during.find("status " + k.id + " taken"), std::string::npos) << during;
    EXPECT_NE(during.find("drop refused"), std::string::npos) << during;
    EXPECT_TRUE(SecondGroupSaved(out)) << k.Log();
    EXPECT_EQ(Prompts(k), std::vector<unsigned>{}) << k.Log();
    EXPECT_EQ(k.Log().find(dropped), std::string::npos) << "the dropped file was opened";

    // Once the job has given the window back, a drop is taken (the file is no recording: 355).
    ASSERT_TRUE(GivenBack(k, saveShown));
    const std::string after = DragOnto(k, kListFree, {dropped});
    EXPECT_NE(after.find("status " + k.id + " taken"), std::string::npos) << after;
    EXPECT_NE(after.find("drop accepted"), std::string::npos) << after;
    EXPECT_TRUE(WaitFor([&] { return Prompts(k) == std::vector<unsigned>{355}; }, 60000)) << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayDialogsXvfb, DropWhileASaveRunsIsRefusedAndTheSaveEndsWhole) { DropDuringASave(false); }

TEST(KdplayDialogsXvfb, DropWhileASaveRunsIsRefusedAndTheSaveEndsWholeUnderAWindowManager) { DropDuringASave(true); }

// In the ToolBox, the new password typed twice and Enter in the confirmation field: the password
// is changed (316), no format is asked for (308), and the card takes the new password.
void EnterInTheToolBoxPasswordFields(bool windowManager) {
    KdplayOnX k;
    ASSERT_TRUE(Prepare(k, windowManager));
    const std::string card = k.dir.file("card.img");
    ASSERT_TRUE(StartOn(k, card));
    ASSERT_EQ(k.Click(kToolBoxButton), 0);
    const std::string toolBox = k.FindWindow("^ToolBox$");
    ASSERT_FALSE(toolBox.empty());
    // The new and confirmation edits of its template (dialog units, 1.5 pixels each).
    const QPoint newPassword(423, 66), confirm(423, 93);
    ASSERT_EQ(ClickIn(k, toolBox, newPassword), 0);
    ASSERT_EQ(k.Xdo("type --delay 20 s3cret"), 0);
    ASSERT_EQ(ClickIn(k, toolBox, confirm), 0);
    ASSERT_EQ(k.Xdo("type --delay 20 s3cret"), 0);
    ASSERT_EQ(k.Xdo("key Return"), 0);
    const Prompt told = PromptAfter(k, 0);
    EXPECT_EQ(told.id, 316u) << k.Log();
    ASSERT_FALSE(told.window.empty());
    ASSERT_EQ(k.Xdo("windowfocus --sync " + told.window + " key Return"), 0);
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    EXPECT_EQ(Prompts(k), std::vector<unsigned>{316}) << "a format was asked for";
    EXPECT_EQ(Kdtool("card-check-password " + Quote(card) + " s3cret").LastLine().value("result", -1), 0);
}

TEST(KdplayDialogsXvfb, EnterInTheToolBoxPasswordFieldsChangesThePassword) { EnterInTheToolBoxPasswordFields(false); }

TEST(KdplayDialogsXvfb, EnterInTheToolBoxPasswordFieldsChangesThePasswordUnderAWindowManager) {
    EnterInTheToolBoxPasswordFields(true);
}

// In the picker that Delete opens, Space ticks the recording and Enter asks before it deletes
// (351): Cancel gives the picker back and the card keeps the group; Enter there again and OK
// delete it.
void EnterInTheDeletePicker(bool windowManager) {
    KdplayOnX k;
    ASSERT_TRUE(Prepare(k, windowManager));
    const std::string card = k.dir.file("card.img");
    ASSERT_TRUE(StartOn(k, card));
    ASSERT_EQ(k.Click(RowText(1)), 0);
    ASSERT_EQ(k.Click(kDeleteButton), 0);
    const std::string picker = k.FindWindow("^Delete$");
    ASSERT_FALSE(picker.empty());
    ASSERT_EQ(k.Xdo("windowfocus --sync " + picker + " key space Return"), 0);
    Prompt asked = PromptAfter(k, 0);
    ASSERT_EQ(asked.id, 351u) << "deleted without asking\n" << k.Log();
    ASSERT_EQ(k.Xdo("windowfocus --sync " + asked.window + " key Escape"), 0);
    EXPECT_EQ(CardGroups(card), 3u);
    EXPECT_TRUE(Shown(k, "^Delete$"));

    ASSERT_EQ(k.Xdo("windowfocus --sync " + picker + " key Return"), 0);
    asked = PromptAfter(k, 1);
    ASSERT_EQ(asked.id, 351u) << k.Log();
    ASSERT_EQ(k.Xdo("windowfocus --sync " + asked.window + " key Return"), 0);
    EXPECT_TRUE(WaitFor([&] { return CardGroups(card) == 2; }, 120000));
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayDialogsXvfb, EnterInTheDeletePickerAsksBeforeItDeletes) { EnterInTheDeletePicker(false); }

TEST(KdplayDialogsXvfb, EnterInTheDeletePickerAsksBeforeItDeletesUnderAWindowManager) { EnterInTheDeletePicker(true); }

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The second group saved again into the same folder: Cancel on "Sure to overwrite?" (356) gives
// the backup dialog back as it was, its recording still ticked: "SaveFile" there asks again, and
// OK then replaces the files.
void CancelOnTheReplaceQuestion(bool windowManager) {
    KdplayOnX k;
    ASSERT_TRUE(Prepare(k, windowManager));
    const std::string card = k.dir.file("card.img"), out = k.dir.file("out");
    QImage saveShown;
    ASSERT_TRUE(StartOn(k, card, DebugEnv(), &saveShown));
    std::string dialog = BackupDialogOfSecondGroup(k, out);
    ASSERT_FALSE(dialog.empty());
    ASSERT_EQ(ClickSaveAll(k, dialog), 0);
    ASSERT_EQ(ClickSaveFile(k, dialog), 0);
    ASSERT_TRUE(SecondGroupSaved(out)) << k.Log();
    ASSERT_TRUE(GivenBack(k, saveShown));
    const ino_t first = InodeOf(out + "/" + kSecondGroupFiles[0]);

    dialog = BackupDialogOfSecondGroup(k, out);
    ASSERT_FALSE(dialog.empty());
    ASSERT_EQ(ClickSaveAll(k, dialog), 0);
    ASSERT_EQ(ClickSaveFile(k, dialog), 0);
    Prompt asked = PromptAfter(k, 0);
    ASSERT_EQ(asked.id, 356u) << k.Log();
    ASSERT_EQ(k.Xdo("windowfocus --sync " + asked.window + " key Escape"), 0);
    ASSERT_EQ(ClickSaveFile(k, dialog), 0);
    asked = PromptAfter(k, 1);
    ASSERT_EQ(asked.id, 356u) << "the backup dialog went with the question\n" << k.Log();
    EXPECT_EQ(InodeOf(out + "/" + kSecondGroupFiles[0]), first);
    ASSERT_EQ(k.Xdo("windowfocus --sync " + asked.window + " key Return"), 0);
    EXPECT_TRUE(WaitFor([&] { return InodeOf(out + "/" + kSecondGroupFiles[0]) != first; }, 120000));
    EXPECT_TRUE(SecondGroupSaved(out));
    EXPECT_EQ(Prompts(k), (std::vector<unsigned>{356, 356})) << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayDialogsXvfb, CancelOnTheReplaceQuestionGivesTheBackupDialogBack) { CancelOnTheReplaceQuestion(false); }

TEST(KdplayDialogsXvfb, CancelOnTheReplaceQuestionGivesTheBackupDialogBackUnderAWindowManager) {
    CancelOnTheReplaceQuestion(true);
}

// The card's image removed while the backup dialog lists its recordings: the dialog ends with the
// source (the window has no source then), and nothing is said.
void CardRemovedUnderTheBackupDialog(bool windowManager) {
    KdplayOnX k;
    ASSERT_TRUE(Prepare(k, windowManager));
    const std::string card = k.dir.file("card.img"), out = k.dir.file("out");
    ASSERT_TRUE(StartOn(k, card));
    const std::string dialog = BackupDialogOfSecondGroup(k, out);
    ASSERT_FALSE(dialog.empty());
    ASSERT_EQ(ClickSaveAll(k, dialog), 0);
    std::filesystem::remove(card);
    EXPECT_TRUE(WaitFor([&] { return !Shown(k, "^BackUp$"); }, 60000)) << "the dialog outlived its card";
    const QRect firstRow = QRect(9, 315, 635, 18).translated(k.window.topLeft());
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return !HasText(s.copy(firstRow)); })) << "the list stayed";
    EXPECT_EQ(Prompts(k), std::vector<unsigned>{}) << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayDialogsXvfb, BackupDialogEndsWhenItsCardIsRemoved) { CardRemovedUnderTheBackupDialog(false); }

TEST(KdplayDialogsXvfb, BackupDialogEndsWhenItsCardIsRemovedUnderAWindowManager) {
    CardRemovedUnderTheBackupDialog(true);
}

}  // namespace
}  // namespace kd::test
