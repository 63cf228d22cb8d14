#include "engine/facade/KDCtrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/messages/EngineMessages.h"
#include "engine/output/CVideoCtx.h"
#include "engine/playback/CABuffer2.h"
#include "engine/playback/CVBuffer2.h"
#include "fixtures/OpenedCard.h"
#include "fixtures/TempDir.h"
#include "fixtures/TwoChannelPlayer.h"
#include "platform/display/Presenter.h"
#include "platform/system/Clock.h"

namespace kd {
namespace {

TEST(KDCtrl, ParseSourceTakesTheSchemeInLowerCaseAndTheDriveNumberWhole) {
    struct Case {
        const char* locator;
        int card;
        const char* rest;
        int drive;
    } cases[] = {
        {"  car2://2  ", 1, "2", 2},
        {"CAR2://3", 1, "3", 3},
        {"car2://12", 1, "12", 12},
        {"car2://1x", 1, "1x", -1},
        {"car2://", 1, "", -1},
        {"file:///home/a.avi", 0, "/home/a.avi", -1},
        {"/media/rec/a.avi", 0, "edia/rec/a.avi", -1},
        {"", 0, "", -1},
    };
    KDCtrl ctrl;
    for (const Case& c : cases) {
        EXPECT_EQ(ctrl.Open(c.locator), c.card) << c.locator;
        EXPECT_EQ(ctrl.IsCardSource(), c.card == 1) << c.locator;
        EXPECT_EQ(ctrl.LocatorRest(), c.rest) << c.locator;
        EXPECT_EQ(ctrl.CardDriveNumber(), c.drive) << c.locator;
        EXPECT_EQ(ctrl.GetPlayState(), KDCtrl::kPlayStopped);
    }
}

TEST(KDCtrl, SnapshotPathPerRequest) {
    struct Case {
        const char* path;
        int request;
        const char* file;
    } cases[] = {
        {"/s/snap.jpg", 2, "/s/snap-ch2.jpg"},
        {"/s/snap.jpg", 3, "/s/snap-ch1.jpg"},
        {"/s/snap.jpg", 1, "/s/snap.jpg"},
        {"/s/a.jpg.jpg", 2, "/s/a.jpg-ch2.jpg"},                      // only the last ".jpg" is replaced
        {"/s/pics.jpg.d/shot.jpg", 2, "/s/pics.jpg.d/shot-ch2.jpg"},  // never one of a folder
        {"/s/pics.jpg.d/shot", 3, "/s/pics.jpg.d/shot-ch1.jpg"},
        {"/s/pics.jpg.d/shot.jpg", 1, "/s/pics.jpg.d/shot.jpg"},
        {"/s/snap", 1, "/s/snap.jpg"},
        {"/s/snap", 3, "/s/snap-ch1.jpg"},
        {".jpg", 2, ".jpg-ch2.jpg"},  // ".jpg" at index 0 does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(KDCtrl::SnapshotPath(c.path, c.request), c.file) << c.path << " " << c.request;
}

// A snapshot writes one file per channel shown: both channels with "-ch2" (channel 0) and "-ch1"
// (channel 1) at the name, one channel alone at the name itself. The channels' pictures differ in
// size, so ffprobe tells which channel each file shows.
TEST(KDCtrl, SnapShotWritesTheShownChannels) {
    EXPECT_EQ(KDCtrl().SnapShot(0, 0, 255, ""), 0) << "no video contexts";
    test::TempDir dir;
    test::CardSpec spec;
    spec.sizeMiB = 1024;
    test::CardRecording r;  // a split slot: channel 0 at 64 x 48, channel 1 at 96 x 64
    r.width = 64;
    r.height = 48;
    r.frames = 30;
    r.fps = 30;
    r.split = 50331648;
    r.splitSize = std::make_pair(96, 64);
    spec.recordings.push_back(r);
    test::OpenedCard card(spec, dir.file("card.img"));
    ASSERT_TRUE(card.ok()) << card.error();
    test::TwoChannelPlayer player;
    ASSERT_GT(player.OpenCard(card.letter()), 0);
    ASSERT_EQ(player.manager->SeekList(0), 0);
    const struct {
        int view;
        std::map<std::string, std::string> files;  // name: its picture's width x height
    } cases[] = {
        {0, {{"shot-ch1.jpg", "96x64"}, {"shot-ch2.jpg", "64x48"}}},
        {1, {{"shot.jpg", "96x64"}}},
        {2, {{"shot.jpg", "64x48"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("view " + std::to_string(c.view));
        const std::string folder = dir.file("view" + std::to_string(c.view));
        std::filesystem::create_directory(folder);
        player.ctrl.SetChannelView(c.view);
        EXPECT_EQ(player.ctrl.SnapShot(0, 0, 255, folder + "/shot.jpg"), 1);
        EXPECT_EQ(player.ctrl.GetSnapshotPath(), folder + "/shot.jpg");
        std::map<std::string, std::string> written;
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            std::string size;
            test::RunCommand(
                "ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x " + test::Quote(f.path().string()),
                &size);
            while (!size.empty() && (size.back() == '\n' || size.back() == '\r')) size.pop_back();
            written[f.path().filename().string()] = size;
        }
        EXPECT_EQ(written, c.files);
    }
    player.manager->StopPlay();
}

// A snapshot file that cannot be written (its name leads to the card, its folder is not there)
// reaches the window: SnapShot says so when it wrote at once, and WM_SNAPSHOT_ERROR goes out
// once for the command. The card keeps every byte.
TEST(KDCtrl, ASnapshotThatCannotBeWrittenReachesTheWindow) {
    test::TempDir dir;
    test::CardSpec spec;
    spec.sizeMiB = 1024;
    test::CardRecording r;  // a split slot: both channels in one group
    r.width = 64;
    r.height = 48;
    r.frames = 30;
    r.fps = 30;
    r.split = 50331648;
    spec.recordings.push_back(r);
    test::OpenedCard card(spec, dir.file("card.img"));
    ASSERT_TRUE(card.ok()) << card.error();
    ASSERT_TRUE(card.CopyTo(dir.file("before.img")));
    test::TwoChannelPlayer player;
    ASSERT_GT(player.OpenCard(card.letter()), 0);
    ASSERT_EQ(player.manager->SeekList(0), 0);
    std::filesystem::create_symlink(card.image(), dir.file("card.jpg"));
    const struct {
        int view;
        std::string path;
        int result;
        std::vector<int64_t> errors;  // the values of the WM_SNAPSHOT_ERROR posted
    } cases[] = {
        {2, dir.file("card.jpg"), KDCtrl::kSnapshotFailed, {1}},
        {2, dir.file("gone/shot.jpg"), KDCtrl::kSnapshotFailed, {1}},
        {0, dir.file("gone/pair.jpg"), KDCtrl::kSnapshotFailed, {2}},  // both files fail: told once
        {0, dir.file("pair.jpg"), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        player.ctrl.SetChannelView(c.view);
        player.sink.Clear();
        EXPECT_EQ(player.ctrl.SnapShot(0, 0, 255, c.path), c.result);
        std::vector<int64_t> errors;
        for (const auto& n : player.sink.Notifications())
            if (n.message == WM_SNAPSHOT_ERROR) errors.push_back(n.value);
        EXPECT_EQ(errors, c.errors);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("pair-ch1.jpg")) && std::filesystem::exists(dir.file("pair-ch2.jpg")));
    EXPECT_EQ(test::RunCommand("cmp -s " + test::Quote(card.image()) + " " + test::Quote(dir.file("before.img"))), 0);
    player.manager->StopPlay();
}

TEST(KDCtrl, CreateContextsMakesBothChannelsQueuesWithTheirSizes) {
    KDCtrl ctrl;
    ASSERT_TRUE(ctrl.CreateContexts());
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_NE(ctrl.GetFpsCtrl(ch), nullptr);
        ASSERT_NE(ctrl.GetVideoQueue(ch), nullptr);
        ASSERT_NE(ctrl.GetAudioQueue(ch), nullptr);
        EXPECT_NE(ctrl.GetVideoCtx(ch), nullptr);
        EXPECT_NE(ctrl.GetAudioCtx(ch), nullptr);
        EXPECT_EQ(ctrl.GetVideoQueue(ch)->Limit(), 3600u);
        EXPECT_EQ(ctrl.GetVideoQueue(ch)->Capacity(), 262144u);
        EXPECT_TRUE(ctrl.GetVideoQueue(ch)->IsSync());
    }
    CVBuffer2* before = ctrl.GetVideoQueue(0);
    ASSERT_TRUE(ctrl.CreateContexts());
    EXPECT_EQ(ctrl.GetVideoQueue(0), before) << "only what is missing is made";
    EXPECT_EQ(ctrl.GetVideoQueue(2), nullptr);
}

TEST(KDCtrl, NotificationsCarryTheControllerAndACopyOfTheGpsRecord) {
    KDCtrl ctrl;
    EXPECT_FALSE(ctrl.PostValue(WM_PLAY_NEXT, 1)) << "no sink: dropped";
    platform::RecordingNotifySink sink;
    ctrl.SetNotifySink(&sink);
    _GpsValEntry gps{};
    gps.valid = 1;
    gps.latitude = 48.5;
    ctrl.PostMessage(WM_GPS_POSITION, reinterpret_cast<intptr_t>(&gps));
    gps.latitude = 0;  // the video context refills it with the next frame
    ctrl.PostMessage(WM_GSENSOR_CURSOR, 42);
    EXPECT_EQ(ctrl.SendMessage(WM_JOB_PROGRESS, 0), platform::SendResult::Handled);

    auto all = sink.Notifications();
    ASSERT_EQ(all.size(), 3u);
    _GpsValEntry got{};
    ASSERT_TRUE(all[0].Record(&got));
    const double latitude = got.latitude;
    EXPECT_EQ(latitude, 48.5);
    EXPECT_EQ(all[0].sender, &ctrl);
    EXPECT_EQ(all[1].message, WM_GSENSOR_CURSOR);
    EXPECT_EQ(all[1].value, 42);
    EXPECT_EQ(all[2].message, WM_JOB_PROGRESS);
}

// A worker that records what the controller does with it.
class FakeWorker : public CSourceBoxCtx {
public:
    FakeWorker() : CSourceBoxCtx(nullptr) {}
    bool Start() override {
        ++starts;
        return startResult;
    }
    void Close() override {
        ++closes;
        CSourceBoxCtx::Close();
    }
    bool startResult = true;
    int starts = 0, closes = 0;
};

TEST(KDCtrl, BackupFATByGroupRefusesBadHandOversWithoutTouchingARunningWorker) {
    KDCtrl ctrl;
    FakeWorker worker;
    ctrl.UseJobWorker(&worker);
    STRUCT_GROUPJOB jobs[2]{};
    std::memcpy(jobs[0].szPath, u"/out/a", 14);

    EXPECT_FALSE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Save, nullptr, 1, SaveFormat::Kdff)));
    EXPECT_FALSE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Save, jobs, 0, SaveFormat::Kdff)));
    STRUCT_GROUPJOB empty{};
    EXPECT_FALSE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Save, &empty, 1, SaveFormat::Kdff)));
    EXPECT_EQ(worker.starts, 0);
    EXPECT_EQ(ctrl.GetCurrentJob(), nullptr);

    ASSERT_TRUE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Save, jobs, 2, SaveFormat::Kdff)));
    EXPECT_EQ(worker.Kind(), JobKind::Save);

    // A second job while the first is held: refused, the running job untouched.
    EXPECT_FALSE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Delete, jobs, 1, SaveFormat::Avi)));
    EXPECT_EQ(worker.closes, 0);
    EXPECT_EQ(worker.starts, 1);
    EXPECT_EQ(worker.Kind(), JobKind::Save);

    // Stop closes the worker; a job that cannot start is closed again.
    ctrl.Stop();
    EXPECT_EQ(worker.closes, 1);
    worker.startResult = false;
    EXPECT_FALSE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Unlock, jobs, 1, SaveFormat::Avi)));
    EXPECT_EQ(worker.closes, 2);
    EXPECT_FALSE(worker.HasJob());
    EXPECT_EQ(ctrl.GetPlayState(), KDCtrl::kPlayStopped);
}

// A worker whose job thread ends only once released (it takes no stop).
class HeldWorker : public CSourceBoxCtx {
public:
    HeldWorker() : CSourceBoxCtx(nullptr) {}
    ~HeldWorker() override {
        release = true;
        CMyThread::Stop(10000);
    }
    bool Start() override { return CMyThread::Start(); }
    std::atomic<bool> release{false};

protected:
    uint32_t ThreadProc() override {
        while (!release) platform::SleepMs(1);
        return 0;
    }
};

TEST(KDCtrl, StopWaitsOnlyForAJobThreadThatRuns) {
    KDCtrl ctrl;
    // No job thread: nothing to wait for (each stop used to sleep 100 ms).
    const uint64_t t0 = platform::MonotonicMs();
    for (int i = 0; i < 50; ++i) ctrl.Stop();
    EXPECT_LT(platform::MonotonicMs() - t0, 2500u);

    // A job thread that ends while the stop waits: the stop returns with it, the thread joined.
    HeldWorker worker;
    ctrl.UseJobWorker(&worker);
    ASSERT_TRUE(worker.Start());
    std::thread releaser([&] { worker.release = true; });
    ctrl.Stop();
    EXPECT_FALSE(worker.IsThreadActive());
    releaser.join();
    ctrl.UseJobWorker(nullptr);
}

TEST(KDCtrl, ACardJobThatCannotStartReachesTheWindow) {
    KDCtrl ctrl;
    platform::RecordingNotifySink sink;
    ctrl.SetNotifySink(&sink);
    STRUCT_GROUPJOB job{};
    std::memcpy(job.szPath, u"/out/a", 14);
    ctrl.Open("/some/folder");  // not a card
    EXPECT_FALSE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Delete, &job, 1, SaveFormat::Avi)));
    EXPECT_FALSE(ctrl.GetJobWorker().HasJob());
    const auto all = sink.Notifications();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].message, WM_JOB_ERROR);
    EXPECT_EQ(all[0].value, kJobFailed);
}

}  // namespace
}  // namespace kd
