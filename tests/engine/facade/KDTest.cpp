// The facade's own rules: its globals, the values it computes and what it refuses.
// ctest-label: threads
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/KD.h"
#include "engine/facade/KDCtrl.h"
#include "engine/jobs/BackupPassword.h"
#include "engine/messages/EngineMessages.h"
#include "fixtures/CardImageBuilder.h"
#include "fixtures/MemoryDisk.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SilentSound.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/display/Presenter.h"
#include "platform/system/NotifySink.h"
#include "storage/card/CardLayout.h"

namespace kd {
namespace {

// A camera card of two-channel recordings on a memory disk of the drive catalogue.
class CardDisk {
public:
    explicit CardDisk(const test::CardSpec& spec) : m_disk(test::MemoryDisk::Create(spec.sizeMiB << 20)) {
        auto device = m_disk->Open(platform::DeviceAccess::kReadWrite, nullptr);
        test::CardImageBuilder builder(spec);
        m_built = builder.WriteTo(*device);
        device.reset();
        const auto drive = platform::DriveCatalogue::Instance().AddDisk(m_disk);
        letter = drive->letter;
        physical = drive->physical;
    }
    ~CardDisk() { platform::DriveCatalogue::Instance().RemoveDisk(m_disk); }
    bool built() const { return m_built; }

    char letter = 0;
    int physical = -1;

private:
    std::shared_ptr<test::MemoryDisk> m_disk;
    bool m_built = false;
};

test::CardSpec TwoChannelCard(int frames) {
    test::CardRecording r;
    r.frames = frames;
    r.fps = 30;
    r.split = 0x3000000;
    test::CardSpec spec;
    spec.sizeMiB = 4096;  // the password check refuses cards of 2 GiB or less
    spec.recordings = {r};
    return spec;
}

// The facade wired as the main window wires it at start-up: a controller with its notify sink
// and two video windows, and the players.
// The facade holds no players: the calls that need them answer -1.
bool NoPlayers() { return KD_CloseFile(nullptr) == -1; }

struct Facade {
    Facade() {
        ctrl = KD_CreateCtrl();
        KD_SetNotifyWindow(ctrl, &sink, &sink);
        KD_SetVideoWindows(ctrl, &windows[0], &windows[1]);
        play = KD_CreatePlayers(ctrl);
    }
    ~Facade() {
        KD_StopPlay(play);
        KD_CloseFile(play);
        KD_DestroyPlayers();
        KD_Stop(ctrl);
        KD_CloseCard();
        KD_DestroyCtrl(ctrl);
    }
    // The card opened as the window opens it when it finds one: the number of groups.
    int OpenCard(const CardDisk& card) {
        KD_SetSourceType(play, 2);
        KD_Open(ctrl, "car2://" + std::to_string(card.physical));
        if (KD_OpenCard(std::string(1, card.letter), u"") != 0) return -1;
        KD_CloseFile(play);
        return KD_LoadFileList(play, nullptr);
    }
    // A folder opened after that source, as the window opens one: the number of groups.
    int OpenFolder(const std::string& folder) {
        KD_StopPlay(play);
        KD_CloseFile(play);
        KD_CloseCard();
        KD_Stop(ctrl);
        KD_SetSourceType(play, 1);
        return KD_LoadFiles(play, {folder});
    }

    platform::RecordingNotifySink sink;
    platform::MemoryPresenter windows[2] = {platform::MemoryPresenter(320, 240), platform::MemoryPresenter(320, 240)};
    KDCtrl* ctrl = nullptr;
    MediaPlayCtrl* play = nullptr;
};

TEST(KD, BeforeThePlayersNothingIsTouched) {
    KD_OnDiskEvent(QDiskSystem::kEventCardGone);  // no controller: nothing
    KD_OnDiskEvent(QDiskSystem::kEventDirectoryLoaded);
    EXPECT_EQ(KD_OpenCard("D", u""), -99);
    EXPECT_EQ(KD_LoadFileList(nullptr, nullptr), -1);
    EXPECT_EQ(KD_SeekList(nullptr, 0), -1);
    EXPECT_EQ(KD_SetSpeed(nullptr, 4), -1);
    EXPECT_FALSE(KD_Play(nullptr));
    EXPECT_EQ(KD_GetFirstClip(nullptr, nullptr), nullptr);
    STRUCT_GROUPJOB job{};
    job.szPath[0] = u'/';
    EXPECT_FALSE(KD_KMLByGroup(nullptr, &job, 1, 0));
}

TEST(KD, PlayersAreMadeOnceAndCarryTheControllersSettings) {
    KDCtrl* ctrl = KD_CreateCtrl();
    ASSERT_NE(ctrl, nullptr);
    platform::RecordingNotifySink sink;
    KD_SetNotifyWindow(ctrl, &sink, &sink);
    MediaPlayCtrl* play = KD_CreatePlayers(ctrl);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(KD_CreatePlayers(ctrl), play);
    EXPECT_FALSE(NoPlayers());

    struct Speed {
        int index, code;
    } speeds[] = {{4, 1}, {0, 9}, {3, 6}, {8, 5}};
    for (const Speed& s : speeds) {
        KD_SetSpeed(play, s.index);
        EXPECT_EQ(ctrl->speedCode.load(), s.code) << s.index;
    }
    EXPECT_EQ(KD_SetSpeed(play, 9), -1);
    EXPECT_EQ(KD_SetSpeed(play, -1), -1);
    EXPECT_EQ(ctrl->speedCode.load(), 5);

    struct Volume {
        int level, value;
    } volumes[] = {{0, -10000}, {1, -1800}, {9, -200}, {10, 0}, {11, 0}, {-3, -10000}};
    for (const Volume& v : volumes) {
        KD_SetVolume(play, v.level);
        EXPECT_EQ(ctrl->GetVolume(0), v.value) << v.level;
        EXPECT_EQ(ctrl->GetVolume(1), v.value) << v.level;
    }

    // Group jobs: no entries, or an empty first path, start nothing.
    STRUCT_GROUPJOB job{};
    EXPECT_FALSE(KD_DeleteByGroup(ctrl, &job, 1, 0));
    job.szPath[0] = u'/';
    EXPECT_FALSE(KD_UnlockByGroup(ctrl, &job, 0, 0));
    EXPECT_FALSE(KD_RepairByGroup(ctrl, nullptr, 1, 0));
    EXPECT_EQ(sink.Count(WM_JOB_ERROR), 0u);

    KD_OnDiskEvent(QDiskSystem::kEventCardGone);
    EXPECT_EQ(sink.Messages(), std::vector<uint32_t>{WM_CARD_REMOVED});

    KD_DestroyPlayers();
    EXPECT_TRUE(NoPlayers());
    sink.Clear();
    KD_OnDiskEvent(QDiskSystem::kEventCardGone);  // no current controller to tell
    EXPECT_EQ(sink.Count(WM_CARD_REMOVED), 0u);
    KD_DestroyCtrl(ctrl);
    KD_DestroyCtrl(nullptr);
}

// The engine's speed test sets its run flag itself: called with it cleared (as the last test's
// end or cancel leaves it), it runs to its end and gives the speeds rather than none at once.
TEST(KD, TheSpeedTestRunsWithoutItsFlagSetBeforehand) {
    CardDisk card(TwoChannelCard(30));
    ASSERT_TRUE(card.built());
    KDCtrl* ctrl = KD_CreateCtrl();
    KD_SetSpeedTestRun(ctrl, 0);
    std::vector<int> progress;
    std::string message;
    const int result = KD_SpeedTest(
        ctrl, std::string(1, card.letter) + ":\\",
        [](void* user, int percent) { static_cast<std::vector<int>*>(user)->push_back(percent); }, &progress, &message);
    KD_DestroyCtrl(ctrl);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_NE(message.find(" kB/sec"), std::string::npos) << message;
}

TEST(KD, BackupPasswordLengthsAndWipe) {
    const std::string p63(63, 'p'), p64(64, 'p');
    EXPECT_EQ(KD_SetBackupPassword(nullptr, p64.c_str(), nullptr), -1);
    EXPECT_FALSE(backup_password::IsSet());
    EXPECT_EQ(KD_SetBackupPassword(nullptr, nullptr, nullptr), -1);
    const std::u16string hint(200, u'h');
    EXPECT_EQ(KD_SetBackupPassword(nullptr, p63.c_str(), hint.c_str()), 0);
    EXPECT_TRUE(backup_password::IsSet());
    EXPECT_EQ(backup_password::Hint(), std::u16string(127, u'h'));
    backup_password::Wipe();
    EXPECT_FALSE(backup_password::IsSet());
    EXPECT_EQ(backup_password::Hint(), u"");
}

TEST(KD, DestroyingTheCurrentControllerTakesItsPlayersAlong) {
    Facade facade;
    ASSERT_NE(facade.play, nullptr);
    KD_DestroyCtrl(facade.ctrl);
    facade.ctrl = nullptr;
    EXPECT_TRUE(NoPlayers());
    EXPECT_EQ(KD_LoadFileList(facade.play, nullptr), -1);  // nothing is left on the freed controller
    KD_OnDiskEvent(QDiskSystem::kEventCardGone);           // nor is it the current one
}

TEST(KD, DestroyingThePlayersWhileBothChannelsPlayStopsTheirThreadsFirst) {
    CardDisk card(TwoChannelCard(600));
    ASSERT_TRUE(card.built());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        auto facade = std::make_unique<Facade>();
        ASSERT_EQ(facade->OpenCard(card), 1);
        ASSERT_EQ(KD_SeekList(facade->play, 0), 0);
        facade->sink.Clear();
        ASSERT_TRUE(KD_Play(facade->play));
        // Frames reach the windows: both output threads run.
        ASSERT_TRUE(
            test::WaitFor([&] { return facade->windows[0].Updates() > 3 && facade->windows[1].Updates() > 3; }, 20000));
        ASSERT_TRUE(KD_IsPlaying(facade->play));
        KD_DestroyPlayers();  // no stop first: what a channel still reports finds its manager
        EXPECT_TRUE(NoPlayers());
        facade.reset();
    }
}

// The GPS track that CardImageBuilder's drive gives for each second of a recording: what the
// camera records on a card, here in the "gps1" chunk of files on disk.
std::vector<uint8_t> DriveGps(int seconds) {
    test::CardRecording r;
    r.fps = 10;
    std::vector<uint8_t> bytes;
    for (int s = 0; s < seconds; ++s) {
        const GpsRecord g = test::CardImageBuilder::DriveGpsRecord(r, s);
        const auto* p = reinterpret_cast<const uint8_t*>(&g);
        bytes.insert(bytes.end(), p, p + sizeof g);
    }
    return bytes;
}

STRUCT_GROUPJOB KmlJob(const std::string& stem, int start, int count) {
    STRUCT_GROUPJOB job{};
    job.nStartGroup = start;
    job.nGroupCount = count;
    for (size_t i = 0; i < stem.size() && i < 253; ++i) job.szPath[i] = static_cast<char16_t>(stem[i]);
    return job;
}

// The coordinate lines of a KML document.
std::vector<std::string> Coordinates(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "</coordinates>") inside = false;
        if (inside) lines.push_back(line);
        if (line == "<coordinates>") inside = true;
    }
    return lines;
}

TEST(KD, KmlOfAFolderReadsTheFilesAlsoAfterACardWasOpened) {
    test::TempDir dir;
    const std::string folder = dir.file("trip");
    std::filesystem::create_directory(folder);
    const char* dates[] = {"2016-01-06 12:00:00", "2016-01-06 12:00:20"};  // two groups
    for (int i = 0; i < 2; ++i) {
        test::SampleOptions o;
        o.seconds = 4;
        o.date = dates[i];
        o.gps = DriveGps(4);
        ASSERT_EQ(test::WriteSampleRecording(folder + "/" + std::to_string(i) + ".avi", o), "");
    }
    CardDisk card(TwoChannelCard(60));
    ASSERT_TRUE(card.built());

    std::vector<std::string> documents;
    for (const bool cardFirst : {false, true}) {
        SCOPED_TRACE(cardFirst ? "a card opened first" : "the folder alone");
        Facade facade;
        if (cardFirst) {
            ASSERT_EQ(facade.OpenCard(card), 1);
        }
        ASSERT_EQ(facade.OpenFolder(folder), 2);
        const std::string stem = dir.file(cardFirst ? "after-card" : "folder");
        const STRUCT_GROUPJOB job = KmlJob(stem, 0, 2);
        KD_Stop(facade.ctrl);
        ASSERT_TRUE(KD_KMLByGroup(facade.ctrl, &job, 1, 0));
        ASSERT_TRUE(facade.sink.WaitForCount(WM_JOB_FINISHED, 1, 30000));
        KD_Stop(facade.ctrl);  // joins the job's thread
        EXPECT_EQ(facade.sink.Count(WM_JOB_ERROR), 0u);
        documents.push_back(stem + ".kml");
    }
    // Three fixes a file (its first second has none), in group order, the same either way.
    const std::vector<std::string> alone = Coordinates(documents[0]);
    EXPECT_EQ(alone.size(), 6u);
    EXPECT_EQ(Coordinates(documents[1]), alone);
    for (const std::string& doc : documents) {
        EXPECT_EQ(test::RunCommand("xmllint --noout " + test::Quote(doc)), 0) << doc;
        std::string csv;
        ASSERT_EQ(test::RunCommand("gpsbabel -t -i kml -f " + test::Quote(doc) + " -o unicsv -F -", &csv), 0) << doc;
        std::istringstream lines(csv);
        std::string line;
        std::getline(lines, line);  // the column names
        std::vector<std::pair<double, double>> read;
        while (std::getline(lines, line)) {
            int no = 0;
            double lat = 0, lon = 0, alt = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &no, &lat, &lon, &alt), 4) << line;
            read.push_back({lat, lon});
        }
        test::CardRecording r;
        r.fps = 10;
        ASSERT_EQ(read.size(), 6u) << doc;
        for (size_t n = 0; n < read.size(); ++n) {
            const GpsRecord g = test::CardImageBuilder::DriveGpsRecord(r, int(n % 3) + 1);
            EXPECT_NEAR(read[n].first, GpsLatitude(g), 5e-7) << doc << " point " << n;
            EXPECT_NEAR(read[n].second, GpsLongitude(g), 5e-7) << doc << " point " << n;
        }
    }
}

}  // namespace
}  // namespace kd
