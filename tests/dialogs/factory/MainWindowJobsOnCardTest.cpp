#include "dialogs/DialogTestKit.h"  // first: before Qt

// The group jobs started from the main window on the real facade over a card image (offscreen),
// with the program's tool dialogs: a locked group saved through the backup dialog gives files
// that ffprobe and ffmpeg read, and saved onto a full file system it makes the window say the
// disk is too small, and saved again into the same folder it asks before replacing the files; a
// delete while another program holds the card says so and changes nothing; a KML of a checked
// group parses in xmllint and gpsbabel reads its track; an unlock clears only that group's lock
// on the card; a repair gives an unclosed recording its frames back, and the window's end
// releases the card; a write-protected card is read and saved from, and its delete and unlock
// say that it is read-only.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/MainWindowKit.h"
#include "app/bridge/FacadeEngine.h"
#include "app/controls/CColorListCtrl.h"
#include "app/main/CKDPLAYDlg.h"
#include "dialogs/backup/CBackUpDlg.h"
#include "dialogs/factory/QtToolDialogs.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/ReadOnlyLoop.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SmallFileSystem.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/text/LangStrings.h"
#include "storage/card/QDiskSystem.h"

namespace kd::dialogs {
namespace {

namespace fs = std::filesystem;
using namespace kd::test;

// Two groups of one two-channel recording each (2 s at 25 fps, with GPS), a minute apart; the
// second locked.
constexpr const char* kCard = R"({"size_mib": 4096, "recordings": [
 {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "gps": true, "audio": true},
 {"date": "2026-12-01 08:01:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "gps": true, "audio": true, "lock": 10}
]})";

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files of a folder with that extension, by name.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == extension) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class JobsOnCard : public ::testing::Test, public MainWindowKit {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        card = dir.file("card.img");
        ASSERT_EQ(MakeCard(card, CardSpecJson()).status, 0);
        const std::string source = Source(card);
        if (source.empty()) GTEST_SKIP() << "no loop device could be attached read-only here";
        environment.Set("UTC", source);
        out = dir.file("out");
        fs::create_directory(out);
        folders.answer = out;
        tools = &qtTools;
        main = OpenWindow(facade, "[System]\nLanguageID=1033\n");
        ASSERT_EQ(main->Controller().Source().mode, app::SourceMode::Card);
        ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);
    }
    virtual const char* CardSpecJson() const { return kCard; }
    // What the window opens for the card's image (empty: not to be had here).
    virtual std::string Source(const std::string& image) { return image; }
    // Runs the command and waits for its job's end (the window given back).
    void RunJob(int command) {
        main->Controller().OnCommand(command);
        ASSERT_TRUE(WaitUntil([this] { return !main->Controller().Jobs().m_bBackupActive; }, 120000))
            << "the job never ended";
    }
    // The locked group saved with Save through the backup dialog, all its rows checked.
    void SaveLockedGroup() {
        QTreeWidgetItem* locked = main->GroupList()->topLevelItem(1);
        QTest::mouseClick(main->GroupList()->viewport(), Qt::LeftButton, {},
                          main->GroupList()->visualItemRect(locked).center());
        QTimer::singleShot(0, [] {
            auto* d = dynamic_cast<CBackUpDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QTest::mouseClick(d->SaveAll(), Qt::LeftButton);
            QTest::mouseClick(d->SaveFile(), Qt::LeftButton);
        });
        RunJob(app::ctl::kSave);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the backup dialog stayed open";
    }

    FacadeEnvironment environment;
    std::string card, out;
    app::FacadeEngine facade;
    QtToolDialogs qtTools{files, folders};
    std::unique_ptr<app::CKDPLAYDlg> main;
};

TEST_F(JobsOnCard, LockedGroupSavedThroughTheBackupDialogPlaysInFfprobe) {
    QTreeWidgetItem* locked = main->GroupList()->topLevelItem(1);
    QTest::mouseClick(main->GroupList()->viewport(), Qt::LeftButton, {},
                      main->GroupList()->visualItemRect(locked).center());
    ASSERT_TRUE(locked->isSelected());
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        auto* d = dynamic_cast<CBackUpDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        shown = true;
        EXPECT_EQ(d->windowTitle().toStdString(), "BackUp");
        ASSERT_EQ(d->VideoList()->topLevelItemCount(), 1);
        QTest::mouseClick(d->SaveAll(), Qt::LeftButton);
        QTest::mouseClick(d->SaveFile(), Qt::LeftButton);
    });
    RunJob(app::ctl::kSave);
    EXPECT_TRUE(shown);
    EXPECT_EQ(folders.asked, 1);
    const std::vector<std::string> saved = FilesEndingWith(out, ".avi");
    ASSERT_EQ(saved, (std::vector<std::string>{"F2026-12-01-08-01-00-0-CH1.avi", "F2026-12-01-08-01-00-0-CH2.avi"}));
    for (const std::string& name : saved) {
        SCOPED_TRACE(name);
        const std::string path = out + "/" + name;
        EXPECT_EQ(FfprobeVideoFrames(path), 50);
        std::string errors;
        RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &errors);
        EXPECT_EQ(errors, "");
    }
    EXPECT_TRUE(main->GroupList()->isEnabled());
    EXPECT_EQ(main->GroupList()->topLevelItemCount(), 2);  // a backup leaves the card as it was
}

// The same save into a folder on a file system too small for it: the engine ends the job with
// its write error (-11, then its failure -9), and the window says the disk is full (353), once,
// nothing else, and is given back.
TEST_F(JobsOnCard, SaveOntoAFullFileSystemSaysTheDiskIsTooSmall) {
    SmallFileSystem small(dir, 2 * SmallFileSystem::PageSize());
    if (!small.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    folders.answer = small.path();
    const size_t shownBefore = prompts.shown.size();
    SaveLockedGroup();
    // The job thread has posted all it will once the controller has joined it.
    facade.Stop(main->Controller().Ctrl());
    Flush();
    const std::vector<unsigned> ids = prompts.Ids();
    EXPECT_EQ(std::vector<unsigned>(ids.begin() + long(shownBefore), ids.end()), std::vector<unsigned>{353});
    EXPECT_TRUE(main->GroupList()->isEnabled());
    EXPECT_FALSE(main->Controller().Jobs().m_bBackupActive);
}

// The inode of a file: a file put in place anew has another.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A second save of the same group into the same folder asks before it replaces the first one's
// files (356): Cancel starts nothing, leaves them byte for byte and the backup dialog open as it
// was; OK replaces them with files ffprobe reads, and the job ends as finished.
TEST_F(JobsOnCard, ASecondSaveIntoTheSameFolderAsksBeforeReplacing) {
    SaveLockedGroup();
    const std::vector<std::string> names = FilesEndingWith(out, ".avi");
    ASSERT_EQ(names, (std::vector<std::string>{"F2026-12-01-08-01-00-0-CH1.avi", "F2026-12-01-08-01-00-0-CH2.avi"}));
    std::vector<std::vector<uint8_t>> first;
    std::vector<ino_t> inodes;
    for (const std::string& name : names) {
        first.push_back(ReadFileBytes(out + "/" + name));
        inodes.push_back(InodeOf(out + "/" + name));
    }
    EXPECT_TRUE(prompts.shown.empty());

    // Cancel gives the backup dialog back as it was (then closed here).
    prompts.answer = app::PromptAnswer::Cancel;
    bool stayed = false;
    QTreeWidgetItem* locked = main->GroupList()->topLevelItem(1);
    QTest::mouseClick(main->GroupList()->viewport(), Qt::LeftButton, {},
                      main->GroupList()->visualItemRect(locked).center());
    QTimer::singleShot(0, [&stayed] {
        auto* d = dynamic_cast<CBackUpDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->SaveAll(), Qt::LeftButton);
        QTest::mouseClick(d->SaveFile(), Qt::LeftButton);
        stayed = QApplication::activeModalWidget() == d && d->Checks() == std::vector<bool>{true};
        d->reject();
    });
    RunJob(app::ctl::kSave);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{356});
    EXPECT_EQ(FilesEndingWith(out, ".avi"), names);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ReadFileBytes(out + "/" + names[i]), first[i]);
        EXPECT_EQ(InodeOf(out + "/" + names[i]), inodes[i]);
    }
    EXPECT_TRUE(main->GroupList()->isEnabled());
    EXPECT_TRUE(main->Controller().Jobs().m_job.entries.empty());

    prompts.shown.clear();
    prompts.answer = app::PromptAnswer::Ok;
    SaveLockedGroup();
    facade.Stop(main->Controller().Ctrl());  // the job thread has posted all it will
    Flush();
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{356});  // and no failure
    EXPECT_EQ(FilesEndingWith(out, ".avi"), names);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(InodeOf(out + "/" + names[i]), inodes[i]);
        EXPECT_EQ(FfprobeVideoFrames(out + "/" + names[i]), 50);
    }
    EXPECT_TRUE(main->GroupList()->isEnabled());
}

// Another program reads the card (kdtool holds it open, as a second player would): the window's
// delete is refused at its start, says the card is in use (358) once, and changes nothing on the
// card.
TEST_F(JobsOnCard, DeleteWhileAnotherProgramHoldsTheCardSaysSoAndChangesNothing) {
    const std::string before = dir.file("before.img"), held = dir.file("held.err");
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(card) + " " + Quote(before)), 0);
    // The watch ends at the line the test writes.
    FILE* other = ::popen(("TZ=UTC KDPLAY_SOUND=silent " + KdtoolPath() + " card-watch " + Quote(card) +
                           " --seconds 600 >/dev/null 2>" + Quote(held) + " & read line; kill $!; wait")
                              .c_str(),
                          "w");
    ASSERT_NE(other, nullptr);
    const bool holding = WaitUntil([&] { return ReadFileText(held).find("watching") != std::string::npos; }, 60000);
    if (holding) {
        QTreeWidgetItem* first = main->GroupList()->topLevelItem(0);
        QTest::mouseClick(main->GroupList()->viewport(), Qt::LeftButton, {},
                          main->GroupList()->visualItemRect(first).center());
        first->setCheckState(0, Qt::Checked);
        main->Controller().OnCommand(app::ctl::kDelete);
        Flush();
    }
    const std::vector<ImageChange> changed = DiffImages(before, card);
    ::fputs("go\n", other);
    const int status = ::pclose(other);  // the other program lets the card go
    ASSERT_TRUE(holding) << ReadFileText(held);
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{351, app::kCardInUseText}));
    EXPECT_TRUE(changed.empty()) << changed.size() << " bytes changed";
    EXPECT_FALSE(main->Controller().Jobs().m_bBackupActive);
    EXPECT_TRUE(main->GroupList()->isEnabled());
    EXPECT_EQ(main->GroupList()->topLevelItemCount(), 2);
    EXPECT_NE(status, -1) << ReadFileText(held);
}

TEST_F(JobsOnCard, KmlOfACheckedGroupParsesAndGpsbabelReadsItsTrack) {
    main->GroupList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    RunJob(1124);
    EXPECT_EQ(folders.asked, 1);
    const std::vector<std::string> kml = FilesEndingWith(out, ".kml");
    ASSERT_EQ(kml.size(), 1u);
    EXPECT_EQ(kml[0].rfind("G2026-12-01-08-00-00", 0), 0u) << kml[0];
    const std::string path = out + "/" + kml[0];
    EXPECT_EQ(RunCommand("xmllint --noout " + Quote(path)), 0);
    std::string csv;
    ASSERT_EQ(RunCommand("gpsbabel -t -i kml -f " + Quote(path) + " -o unicsv -F -", &csv), 0);
    EXPECT_GE(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;  // the header and the track
    EXPECT_FALSE(main->GroupList()->topLevelItem(0)->checkState(0) == Qt::Checked);
}

TEST_F(JobsOnCard, UnlockOfACheckedGroupClearsOnlyItsLockOnTheCard) {
    const nlohmann::json was = Kdtool("card-list " + Quote(card)).Json()["entries"];
    QTreeWidgetItem* locked = main->GroupList()->topLevelItem(1);
    ASSERT_NE(locked->text(0).toStdString().find("Locked"), std::string::npos);
    QTest::mouseClick(main->GroupList()->viewport(), Qt::LeftButton, {},
                      main->GroupList()->visualItemRect(locked).center());
    locked->setCheckState(0, Qt::Checked);
    RunJob(1113);
    ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);  // reloaded from the card
    EXPECT_EQ(main->GroupList()->topLevelItem(1)->text(0).toStdString().find("Locked"), std::string::npos);
    EXPECT_TRUE(main->GroupList()->topLevelItem(0)->isSelected());  // an unlock seeks the list's start
    // The card: the group's lock byte cleared, every other entry as it was.
    const nlohmann::json now = Kdtool("card-list " + Quote(card)).Json()["entries"];
    ASSERT_EQ(was.size(), now.size());
    ASSERT_GT(was.size(), 1u);
    for (size_t i = 0; i < was.size(); ++i) {
        SCOPED_TRACE(i);
        nlohmann::json expected = was[i];
        if (expected["name"] == "PICT0002") expected["lock"] = 0;
        EXPECT_EQ(now[i], expected);
    }
}

// The card write-protected (its image behind a loop device attached read-only, which root cannot
// write either), as the window opens it from KDPLAY_IMAGES.
class ReadOnlyCard : public JobsOnCard {
protected:
    std::string Source(const std::string& image) override {
        if (RunCommand("cp --sparse=always " + Quote(image) + " " + Quote(before)) != 0) return "";
        loop = std::make_unique<ReadOnlyLoop>(image);
        return loop->ok() ? loop->device() : "";
    }
    void TearDown() override { main.reset(); }
    std::string before = dir.file("before.img");
    std::unique_ptr<ReadOnlyLoop> loop;
};

// The window opens the card and lists its groups; a save of its locked group gives files; its
// delete and unlock are refused at their start, each saying once after its question that the
// card is read-only (359), and the window stays as it was; the card is not written.
TEST_F(ReadOnlyCard, ItIsReadAndSavedButItsDeleteAndUnlockSayItIsReadOnly) {
    SaveLockedGroup();
    EXPECT_EQ(FilesEndingWith(out, ".avi").size(), 2u);
    for (const int command : {app::ctl::kDelete, app::ctl::kUnlock}) {
        SCOPED_TRACE(command);
        prompts.shown.clear();
        QTreeWidgetItem* first = main->GroupList()->topLevelItem(1);
        QTest::mouseClick(main->GroupList()->viewport(), Qt::LeftButton, {},
                          main->GroupList()->visualItemRect(first).center());
        first->setCheckState(0, Qt::Checked);
        RunJob(command);
        // The engine posts the refusal's cause: it reaches the window with its next messages.
        EXPECT_TRUE(WaitUntil([this] { return prompts.shown.size() >= 2; }, 60000));
        Flush();
        EXPECT_EQ(prompts.Ids(),
                  (std::vector<unsigned>{command == app::ctl::kDelete ? 351u : 352u, app::kCardReadOnlyText}));
        EXPECT_TRUE(main->GroupList()->isEnabled());
        ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);
        EXPECT_NE(main->GroupList()->topLevelItem(1)->text(0).toStdString().find("Locked"), std::string::npos);
        first->setCheckState(0, Qt::Unchecked);
    }
    EXPECT_TRUE(DiffImages(before, card).empty()) << "the card was written";
}

// The same card with the first recording left unclosed by a power cut.
class RepairOnCard : public JobsOnCard {
protected:
    const char* CardSpecJson() const override {
        return R"({"size_mib": 4096, "recordings": [
 {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "audio": true,
  "damage": {"unclosed": true}},
 {"date": "2026-12-01 08:01:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "audio": true}
]})";
    }
};

TEST_F(RepairOnCard, RepairOfTheDamagedGroupGivesItsFramesBack) {
    QTreeWidgetItem* damaged = main->GroupList()->topLevelItem(0);
    ASSERT_NE(damaged->text(0).toStdString().find("Damaged"), std::string::npos) << damaged->text(0).toStdString();
    damaged->setCheckState(0, Qt::Checked);
    RunJob(1121);
    EXPECT_EQ(folders.asked, 0);  // a repair asks for no folder
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.Ids().back(), 336u);  // "Repair complete!!"
    ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);
    EXPECT_EQ(main->GroupList()->topLevelItem(0)->text(0).toStdString().find("Damaged"), std::string::npos);
    const nlohmann::json clip = Kdtool("card-clip " + Quote(card) + " PICT0001").Json();
    EXPECT_EQ(clip["video"]["frames"], 50);
    EXPECT_EQ(clip["frames"].size(), 50u);
}

// A window that ends after a repair releases its card: a window opened later in the process on
// another card keeps that card while the first card's image is gone (no card-gone report of
// the first card reaches it).
TEST_F(RepairOnCard, WindowOpenedAfterARepairedCardsWindowEndedKeepsItsCard) {
    main->GroupList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    RunJob(1121);
    ASSERT_EQ(prompts.Ids().back(), 336u);
    main.reset();
    EXPECT_FALSE(g_pQDiskSystem->IsOpen());

    const std::string second = dir.file("second.img");
    ASSERT_EQ(MakeCard(second, kCard).status, 0);
    fs::remove(card);
    environment.Set("UTC", second);
    main = OpenWindow(facade, "[System]\nLanguageID=1033\n");
    ASSERT_EQ(main->Controller().Source().mode, app::SourceMode::Card);
    // Two looks of the card's presence poll: a full poll cycle has passed.
    auto& drives = platform::DriveCatalogue::Instance();
    const uint64_t looks = drives.Listings();
    ASSERT_TRUE(WaitUntil([&] { return drives.Listings() >= looks + 2; }, 20000));
    Flush();
    EXPECT_EQ(main->Controller().Source().mode, app::SourceMode::Card);
    EXPECT_EQ(main->GroupList()->topLevelItemCount(), 2);
}

}  // namespace
}  // namespace kd::dialogs
