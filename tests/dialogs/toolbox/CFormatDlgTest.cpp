// The ToolBox driven with QTest offscreen against the real engine (FacadeEngine) on card images
// from the fixture builder: format (then no recordings, and fsck.fat finds the PC volume whole),
// remove format, firmware upload, speed test with and without cancel (the card unchanged), the
// password change and the two checks, with the messages each result gives; Enter on the
// questions before the card changes answers No. One test on a
// scripted engine shows that a cancelled speed test keeps its button disabled until its worker
// has ended.
#include "dialogs/DialogTestKit.h"  // first: before Qt

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "app/bridge/FacadeEngine.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/main/CKDPLAYDlg.h"
#include "dialogs/factory/QtToolDialogs.h"
#include "dialogs/toolbox/CFormatDlg.h"
#include "fixtures/FatCheck.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/ReadOnlyLoop.h"
#include "fixtures/RecordingMaker.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/text/LangStrings.h"
#include "storage/card/CardLayout.h"
#include "storage/maintenance/FirmwareImage.h"

namespace kd::dialogs {
namespace {

using app::PromptAnswer;
using namespace kd::test;
namespace tb = toolbox;

constexpr int kWorkMs = 300000;  // a whole format or speed test under the sanitizers, on a loaded machine

CardSpec CardOf(uint64_t sizeMiB, int recordings) {
    CardSpec spec;
    spec.sizeMiB = sizeMiB;
    for (int i = 0; i < recordings; ++i) {
        CardRecording r;
        r.date = "2016-01-06 12:00:0" + std::to_string(2 * i);
        spec.recordings.push_back(r);
    }
    return spec;
}

// The groups kdtool lists for an image (the program's start-up and open), -1 when it fails.
int ListedGroups(const std::string& image) {
    const KdtoolRun run = Kdtool("facade-open " + Quote(image), "TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent");
    const nlohmann::json last = run.LastLine();
    if (run.status != 0 || !last.contains("groups")) return -1;
    return int(last["groups"].size());
}

class ToolBoxTest : public ::testing::Test {
protected:
    void SetUp() override { ctrl = engine->CreateCtrl(); }
    void TearDown() override {
        dialog.reset();
        engine->DestroyCtrl(ctrl);
    }

    // The ToolBox on the drive `root`, initialised and shown.
    CFormatDlg& Open(const std::string& root) {
        sourceText = {root};
        dialog = std::make_unique<CFormatDlg>(
            ToolBoxServices{*engine, ctrl, prompts, files, settings, sourceText, [this] { ++formattedCalls; }});
        dialog->OnInitDialog();
        dialog->show();
        EXPECT_EQ(dialog->DriveCombo()->currentText().toStdString(), root);
        return *dialog;
    }
    // A sparse copy of the card's image as it is now (empty when the copy failed).
    std::string CopyOf(const CatalogueCard& card) {
        const std::string copy = dir.file("before.img");
        return RunCommand("cp --sparse=always " + Quote(card.path()) + " " + Quote(copy)) == 0 ? copy : "";
    }
    void Click(int id) { QTest::mouseClick(dialog->Control(id), Qt::LeftButton); }
    bool WorkEnded() {
        return WaitUntil([this] { return dialog->Model().Running() == ToolBoxModel::Work::kIdle; }, kWorkMs);
    }
    std::vector<unsigned> EnabledStates(bool enabled) {
        std::vector<unsigned> off;
        for (int id : ToolBoxModel::SpeedTestDisables())
            if (QWidget* w = dialog->Control(id); w && w->isEnabled() != enabled) off.push_back(unsigned(id));
        return off;
    }

    TempDir dir;
    ScriptedPrompts prompts;
    ScriptedFiles files;
    app::MainSettings settings{app::ProfileFile(dir.file("Default_Folder.ini")), prompts};
    std::unique_ptr<app::KdEngine> engine = std::make_unique<app::FacadeEngine>();
    app::CtrlHandle ctrl = nullptr;
    std::vector<std::string> sourceText;
    int formattedCalls = 0;
    std::unique_ptr<CFormatDlg> dialog;
};

TEST_F(ToolBoxTest, FormatsACardImageThenItListsNoRecordingsAndItsPcVolumeChecksWhole) {
    CatalogueCard card(CardOf(3072, 2), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    ASSERT_GT(ListedGroups(card.path()), 0);
    prompts.answer = PromptAnswer::Yes;
    CFormatDlg& dlg = Open(card.root());

    Click(tb::kFormat);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{308});
    EXPECT_TRUE(dlg.ProgressBar()->isVisible());
    EXPECT_EQ(dlg.ProgressBar()->geometry(), QRect(195, 242, 200, 20));
    for (int id : ToolBoxModel::FormatDisables())
        if (QWidget* w = dlg.Control(id)) {
            EXPECT_FALSE(w->isEnabled()) << id;
        }
    EXPECT_TRUE(dlg.DriveCombo()->isEnabled());
    // The dialog cannot be closed while the format runs.
    dlg.reject();
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());

    ASSERT_TRUE(WaitUntil([this] { return formattedCalls == 1; }, kWorkMs));
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{308, 306}));
    EXPECT_EQ(prompts.shown[1].icon, app::PromptIcon::Information);
    EXPECT_EQ(dlg.CardFormatted(), 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.ProgressBar()->Model().Position(), 100);
    EXPECT_EQ(sourceText, std::vector<std::string>{card.root()});
    EXPECT_EQ(settings.File().ReadString("GoogleMap", "Enable", ""), "0");

    EXPECT_EQ(ListedGroups(card.path()), 0);
    const std::string pc = dir.file("pc.img");
    ASSERT_TRUE(CopyPcVolume(card.path(), pc));
    int status = 0;
    // fsck.fat's only remark is the label the root directory holds ("TN_DISK").
    for (const std::string& finding : FsckFindings(pc, &status))
        EXPECT_NE(finding.find("label"), std::string::npos) << finding;
}

TEST_F(ToolBoxTest, FormatRefusedOnACardOfTwoGigabytesEndsTheProgramToo) {
    CatalogueCard card(CardOf(2048, 1), dir.file("small.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    const std::string before = CopyOf(card);
    ASSERT_FALSE(before.empty());
    prompts.answer = PromptAnswer::Yes;
    CFormatDlg& dlg = Open(card.root());
    Click(tb::kFormat);
    ASSERT_TRUE(WaitUntil([this] { return formattedCalls == 1; }, kWorkMs));
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{308, 332, 328}));
    EXPECT_EQ(dlg.CardFormatted(), 1);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(DiffImages(before, card.path()).empty()) << "nothing written";
}

TEST_F(ToolBoxTest, AnsweringNoLeavesTheControlsEnabledAndTheCardAlone) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    prompts.answer = PromptAnswer::No;
    CFormatDlg& dlg = Open(card.root());
    for (int button : {tb::kFormat, tb::kFirmware}) {
        Click(button);
        Flush();
        EXPECT_TRUE(EnabledStates(true).empty());
        EXPECT_FALSE(dlg.ProgressBar()->isVisible());
        EXPECT_TRUE(dlg.isVisible());
    }
    dlg.OnRemoveCardFormat();
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{308, 311, 325}));
    EXPECT_EQ(dlg.Model().Running(), ToolBoxModel::Work::kIdle);
    EXPECT_TRUE(files.titles.empty());
    EXPECT_GT(ListedGroups(card.path()), 0);
    EXPECT_EQ(formattedCalls, 0);
}

// Enter on the questions before a format, a remove format and a firmware upload, shown as real
// message boxes, answers No: nothing starts, no file is asked for, and the card is unchanged.
TEST_F(ToolBoxTest, EnterOnEachCardChangingQuestionAnswersNo) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    const std::string before = CopyOf(card);
    ASSERT_FALSE(before.empty());
    app::QtPromptService boxes;
    sourceText = {card.root()};
    dialog = std::make_unique<CFormatDlg>(
        ToolBoxServices{*engine, ctrl, boxes, files, settings, sourceText, [this] { ++formattedCalls; }});
    dialog->OnInitDialog();
    dialog->show();
    // Each box, once it is open, gets Enter where its focus is.
    std::vector<std::string> asked;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        asked.push_back(box->text().toStdString());
        QWidget* focus = box->focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Return);
    });
    poll.start(1);
    Click(tb::kFormat);
    Click(tb::kFirmware);
    dialog->OnRemoveCardFormat();
    poll.stop();
    EXPECT_EQ(asked, (std::vector<std::string>{platform::LoadLangString(308), platform::LoadLangString(311),
                                               platform::LoadLangString(325)}));
    EXPECT_EQ(dialog->Model().Running(), ToolBoxModel::Work::kIdle);
    EXPECT_TRUE(EnabledStates(true).empty());
    EXPECT_TRUE(files.titles.empty());
    EXPECT_EQ(formattedCalls, 0);
    EXPECT_TRUE(DiffImages(before, card.path()).empty()) << "nothing written";
}

TEST_F(ToolBoxTest, RemovesTheFormatIntoOnePcVolume) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    prompts.answer = PromptAnswer::Yes;
    CFormatDlg& dlg = Open(card.root());
    dlg.OnRemoveCardFormat();
    EXPECT_TRUE(dlg.ProgressBar()->isVisible());
    ASSERT_TRUE(WaitUntil([this] { return formattedCalls == 1; }, kWorkMs));
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{325, 323}));
    EXPECT_EQ(prompts.shown[1].icon, app::PromptIcon::Warning);
    EXPECT_EQ(dlg.CardFormatted(), 1);
    int status = 0;
    const auto findings = FsckFindings(card.path(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(findings.empty()) << findings.front();
    EXPECT_LE(ListedGroups(card.path()), 0) << "no longer a camera card";
}

// A firmware file of `bytes` whose word at 4092 is the word sum of its bytes from 4096.
std::vector<uint8_t> FirmwareBytes(size_t bytes) {
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i) image[i] = uint8_t((i * 7 + i / 251) & 0xFF);
    const size_t checked = std::min<size_t>(bytes - 4096, cardfmt::kFirmwareCheckedBytes);
    const uint32_t check = cardfmt::FirmwareWordSum(image.data() + 4096, checked);
    std::memcpy(image.data() + 4092, &check, 4);
    return image;
}

std::string WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST_F(ToolBoxTest, FirmwareUploadChecksTheFileThenWritesItToTheCard) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    prompts.answer = PromptAnswer::Yes;

    // One byte short of the smallest image: refused before anything is written; the dialog stays.
    CFormatDlg& dlg = Open(card.root());
    files.answer = WriteFile(dir.file("short.bin"), FirmwareBytes(655359));
    Click(tb::kFirmware);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{311, 313}));
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(files.titles.size(), 1u);
    EXPECT_EQ(files.filters[0], "BIN files(*.bin)|*.bin;bin|*.*|");
    EXPECT_EQ(ReadFileRange(card.path(), card::kFirmwareArea2Offset, 8), std::vector<uint8_t>(8, 0));

    prompts.shown.clear();
    const std::vector<uint8_t> firmware = FirmwareBytes(655360);
    files.answer = WriteFile(dir.file("fw.bin"), firmware);
    Click(tb::kFirmware);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{311, 312}));
    EXPECT_FALSE(dlg.isVisible()) << "the dialog closes after an upload";
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(formattedCalls, 0) << "the program keeps running";
    // Head (the word sum of the whole file, then the length) and the image behind it, in the
    // second area: the image holds nothing at 688632.
    const std::vector<uint8_t> head = ReadFileRange(card.path(), card::kFirmwareArea2Offset, 8);
    const uint32_t sum = cardfmt::FirmwareWordSum(firmware.data(), firmware.size());
    uint32_t got[2];
    std::memcpy(got, head.data(), 8);
    EXPECT_EQ(got[0], sum);
    EXPECT_EQ(got[1], 655360u);
    EXPECT_EQ(ReadFileRange(card.path(), card::kFirmwareArea2Offset + cardfmt::kFirmwareHeadBytes, firmware.size()),
              firmware);
}

TEST_F(ToolBoxTest, ChangesThePasswordWithMaskedEditsClearedAfterUse) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    CFormatDlg& dlg = Open(card.root());
    for (QLineEdit* e : {dlg.OldPassword(), dlg.NewPassword(), dlg.ConfirmPassword()})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);

    auto change = [&](const char* old, const char* fresh, const char* confirm) {
        prompts.shown.clear();
        QTest::keyClicks(dlg.OldPassword(), old);
        QTest::keyClicks(dlg.NewPassword(), fresh);
        QTest::keyClicks(dlg.ConfirmPassword(), confirm);
        Click(tb::kPasswordSet);
        return prompts.Ids();
    };
    auto cleared = [&] {
        return dlg.OldPassword()->text().isEmpty() && dlg.NewPassword()->text().isEmpty() &&
               dlg.ConfirmPassword()->text().isEmpty();
    };
    EXPECT_EQ(change("", "s3cret", "s3cret"), std::vector<unsigned>{316});
    EXPECT_TRUE(cleared());
    // Differing only in letter case: refused before the card is asked.
    EXPECT_EQ(change("s3cret", "Other", "other"), std::vector<unsigned>{319});
    dlg.OldPassword()->clear(), dlg.NewPassword()->clear(), dlg.ConfirmPassword()->clear();
    EXPECT_EQ(change("wrong", "other", "other"), std::vector<unsigned>{320});
    EXPECT_TRUE(cleared());
    EXPECT_EQ(change("", "other", "other"), std::vector<unsigned>{318});
    EXPECT_TRUE(dlg.isVisible());

    // The card holds the first change only.
    EXPECT_EQ(engine->CheckPassword(ctrl, card.root(), "s3cret"), 0);
    for (const char* refused : {"", "S3cret", "other", "Other"})
        EXPECT_EQ(engine->CheckPassword(ctrl, card.root(), refused), -4) << refused;
}

// Enter in the password group's edits runs the password change (the group's own button); Enter
// in any other control that is not a button does nothing, so no Enter but one on the Format
// button itself asks to format the card.
TEST_F(ToolBoxTest, EnterInThePasswordGroupChangesThePasswordAndNowhereAsksToFormat) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    prompts.answer = PromptAnswer::No;  // a format asked for does not start
    CFormatDlg& dlg = Open(card.root());
    auto enterIn = [](QWidget* w) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    };
    QTest::keyClicks(dlg.NewPassword(), "s3cret");
    QTest::keyClicks(dlg.ConfirmPassword(), "s3cret");
    enterIn(dlg.ConfirmPassword());
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{316});
    EXPECT_EQ(engine->CheckPassword(ctrl, card.root(), "s3cret"), 0);
    prompts.shown.clear();
    QTest::keyClicks(dlg.OldPassword(), "wrong");
    QTest::keyClicks(dlg.NewPassword(), "other");
    QTest::keyClicks(dlg.ConfirmPassword(), "other");
    enterIn(dlg.OldPassword());
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{320});

    prompts.shown.clear();
    const std::vector<QWidget*> edits = {dlg.OldPassword(), dlg.NewPassword(), dlg.ConfirmPassword()};
    int tried = 0;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        const bool edit = std::find(edits.begin(), edits.end(), w) != edits.end();
        if (edit || qobject_cast<QPushButton*>(w) || !w->isVisible() || !w->isEnabled() ||
            w->focusPolicy() == Qt::NoFocus)
            continue;
        enterIn(w);
        ++tried;
    }
    EXPECT_GE(tried, 3);  // the drive, map and language combos at least
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{});
    enterIn(dlg.Control(tb::kFormat));
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{308});
    EXPECT_EQ(dlg.Model().Running(), ToolBoxModel::Work::kIdle);
}

TEST_F(ToolBoxTest, MainWindowPasswordChecksShowWhyACardRefused) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    CatalogueCard small(CardOf(2048, 1), dir.file("small.img"));
    ASSERT_TRUE(small.error().empty()) << small.error();
    ASSERT_EQ(engine->ChangePassword(ctrl, card.root(), "", "s3cret"), 0);
    FixedScreen screen;
    ScriptedFolders folders;
    QtToolDialogs tools(files, folders);
    app::CKDPLAYDlg main({*engine, prompts, screen, folders, dir.file("main.ini"), &tools, &files});
    ASSERT_NE(main.Controller().OpenCtrlSlot(0), nullptr);  // the window's controller 0, without its start-up

    EXPECT_TRUE(tools.CheckCardPassword(main.Controller(), card.root(), "s3cret"));
    EXPECT_FALSE(tools.CheckCardPassword(main.Controller(), card.root(), ""));
    const struct {
        std::string drive, password;
        std::vector<unsigned> ids;
        bool ok;
    } checks[] = {
        {card.root(), "s3cret", {}, true},
        {card.root(), "S3cret", {321}, false},
        {small.root(), "", {332}, false},
        {"B:\\", "", {314}, false},
    };
    for (const auto& c : checks) {
        prompts.shown.clear();
        EXPECT_EQ(tools.VerifyCardPassword(main.Controller(), c.drive, c.password), c.ok) << c.drive;
        EXPECT_EQ(prompts.Ids(), c.ids) << c.drive;
    }
    EXPECT_EQ(prompts.shown.back().args, std::vector<std::string>{"B"});
}

TEST_F(ToolBoxTest, SpeedTestToItsEndAndCancelledLeavesTheCardUnchanged) {
    CatalogueCard card(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    const std::string before = CopyOf(card);
    ASSERT_FALSE(before.empty());
    CFormatDlg& dlg = Open(card.root());

    Click(tb::kSpeedTest);
    EXPECT_EQ(dlg.SpeedTestButton()->text().toStdString(), "Cancel");
    EXPECT_EQ(dlg.ProgressBar()->geometry(), QRect(135, 244, 200, 20));
    EXPECT_TRUE(EnabledStates(false).empty()) << "all fourteen disabled";
    EXPECT_TRUE(dlg.SpeedTestButton()->isEnabled());
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_TRUE(WorkEnded());

    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].textId, 0u);
    EXPECT_FALSE(prompts.shown[0].text.empty()) << "the speeds";
    EXPECT_EQ(dlg.SpeedTestButton()->text().toStdString(), "Test");
    EXPECT_FALSE(dlg.ProgressBar()->isVisible());
    EXPECT_TRUE(EnabledStates(true).empty());
    EXPECT_TRUE(DiffImages(before, card.path()).empty());

    // Again, cancelled once the first step of the write phase has been reported.
    prompts.shown.clear();
    Click(tb::kSpeedTest);
    EXPECT_EQ(dlg.ProgressBar()->Model().Position(), 0) << "a new test starts from 0";
    ASSERT_TRUE(WaitUntil([&] { return dlg.ProgressBar()->Model().Position() > 0; }, kWorkMs));
    ASSERT_EQ(dlg.Model().Running(), ToolBoxModel::Work::kSpeedTest);
    dlg.SpeedTestButton()->click();
    EXPECT_EQ(dlg.SpeedTestButton()->text().toStdString(), "Test");
    EXPECT_FALSE(dlg.SpeedTestButton()->isEnabled());
    ASSERT_TRUE(WorkEnded());
    EXPECT_TRUE(prompts.shown.empty()) << "a cancelled test shows no speeds";
    EXPECT_TRUE(dlg.SpeedTestButton()->isEnabled());
    EXPECT_TRUE(DiffImages(before, card.path()).empty());
}

// A card that may only be read (write-protected; here its image behind a loop device attached
// read-only): every ToolBox operation that would change it says the card is read-only (359),
// once, after its question where it has one, and touches nothing. The dialog stays open but
// after a firmware upload, a format and a remove format, which close it whatever their result
// (the last two end the program too).
TEST_F(ToolBoxTest, EveryCardChangeOnAReadOnlyCardSaysItIsReadOnly) {
    CatalogueCard image(CardOf(3072, 1), dir.file("card.img"));
    ASSERT_TRUE(image.error().empty()) << image.error();
    const std::string before = CopyOf(image);
    ASSERT_FALSE(before.empty());
    ReadOnlyLoop loop(image.path());
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be attached read-only here";
    const auto drive = platform::DriveCatalogue::Instance().AddImage(loop.device());
    ASSERT_TRUE(drive);
    const std::string root = std::string(1, drive->letter) + ":\\";
    prompts.answer = PromptAnswer::Yes;
    files.answer = WriteFile(dir.file("fw.bin"), FirmwareBytes(655360));
    const struct {
        const char* what;
        std::function<void(CFormatDlg&)> start;
        std::vector<unsigned> ids;
        bool closes, endsTheProgram;
    } operations[] = {
        {"format", [&](CFormatDlg&) { Click(tb::kFormat); }, {308, app::kCardReadOnlyText}, true, true},
        {"remove format", [&](CFormatDlg& d) { d.OnRemoveCardFormat(); }, {325, app::kCardReadOnlyText}, true, true},
        {"firmware", [&](CFormatDlg&) { Click(tb::kFirmware); }, {311, app::kCardReadOnlyText}, true, false},
        {"password",
         [&](CFormatDlg& d) {
             QTest::keyClicks(d.NewPassword(), "s3cret");
             QTest::keyClicks(d.ConfirmPassword(), "s3cret");
             Click(tb::kPasswordSet);
         },
         {app::kCardReadOnlyText},
         false,
         false},
        {"device settings", [&](CFormatDlg&) { Click(tb::kDeviceSet); }, {app::kCardReadOnlyText}, false, false},
        {"time zone", [&](CFormatDlg&) { Click(tb::kTimeZoneSetting); }, {app::kCardReadOnlyText}, false, false},
        {"speed test", [&](CFormatDlg&) { Click(tb::kSpeedTest); }, {app::kCardReadOnlyText}, false, false},
    };
    for (const auto& o : operations) {
        SCOPED_TRACE(o.what);
        prompts.shown.clear();
        const int ended = formattedCalls;
        CFormatDlg& dlg = Open(root);
        o.start(dlg);
        ASSERT_TRUE(WorkEnded());
        EXPECT_EQ(prompts.Ids(), o.ids);
        EXPECT_EQ(formattedCalls, ended + (o.endsTheProgram ? 1 : 0));
        EXPECT_EQ(dlg.isVisible(), !o.closes);
        if (!o.closes) {
            EXPECT_TRUE(EnabledStates(true).empty());
        }
        EXPECT_TRUE(DiffImages(before, image.path()).empty()) << "the card was written";
    }
}

// A speed test that reports once and then waits until it is cancelled and let go.
class HeldSpeedTest : public RecordingEngine {
public:
    int SpeedTest(app::CtrlHandle c, const std::string& r, app::CardProgress progress, std::string* text) override {
        RecordingEngine::SpeedTest(c, r, progress, text);
        ++started;
        progress(10);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_release; });
        m_release = false;
        return 0;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_cv.notify_all();
    }

    std::atomic<int> started{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_release = false;
};

TEST_F(ToolBoxTest, CancelledSpeedTestKeepsItsButtonDisabledUntilTheWorkerHasEnded) {
    engine->DestroyCtrl(ctrl);
    auto* held = new HeldSpeedTest;
    engine.reset(held);
    ctrl = engine->CreateCtrl();
    CatalogueCard card(CardSpec{}, dir.file("card.img"));
    ASSERT_TRUE(card.error().empty()) << card.error();
    CFormatDlg& dlg = Open(card.root());

    Click(tb::kSpeedTest);
    ASSERT_TRUE(WaitUntil([&] { return dlg.ProgressBar()->Model().Position() == 10; }));
    Click(tb::kSpeedTest);  // cancel
    EXPECT_EQ(held->CallsNamed("SetSpeedTestRun").size(), 2u);
    EXPECT_EQ(held->calls.back(), "SetSpeedTestRun(ctrl1, 0)");
    EXPECT_FALSE(dlg.SpeedTestButton()->isEnabled());
    dlg.OnSpeedTest();  // a click that reaches the handler anyway
    Flush();
    EXPECT_EQ(held->CallsNamed("SpeedTest").size(), 1u) << "no second worker on the card";
    EXPECT_FALSE(dlg.SpeedTestButton()->isEnabled());

    held->Release();
    ASSERT_TRUE(WorkEnded());
    EXPECT_TRUE(dlg.SpeedTestButton()->isEnabled());
    EXPECT_FALSE(dlg.ProgressBar()->isVisible());
    Click(tb::kSpeedTest);
    EXPECT_EQ(dlg.Model().Running(), ToolBoxModel::Work::kSpeedTest);
    ASSERT_TRUE(WaitUntil([&] { return held->started == 2; }));
    dlg.SpeedTestButton()->click();
    held->Release();
    ASSERT_TRUE(WorkEnded());
    EXPECT_EQ(held->CallsNamed("SpeedTest").size(), 2u);
}

}  // namespace
}  // namespace kd::dialogs
