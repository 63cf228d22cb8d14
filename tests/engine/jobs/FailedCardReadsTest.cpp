// Every single read of the card that fails, one run each, while the card is listed and while a
// two-clip save reads it (the controller's job thread on a memory disk): each run ends either as
// the fault-free one did, or with the failure said. The card-presence poll, which reads too, is
// held on a manual clock so that the reads are counted alike in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/facade/KDCtrl.h"
#include "engine/jobs/CSourceBoxCtx.h"
#include "engine/messages/EngineMessages.h"
#include "fixtures/CardImageBuilder.h"
#include "fixtures/ManualClock.h"
#include "fixtures/MemoryDisk.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SilentSound.h"
#include "fixtures/TempDir.h"
#include "fixtures/TwoChannelPlayer.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/system/NotifySink.h"
#include "storage/card/QDiskSystem.h"

namespace kd {
namespace {

// The sweep is bounded: a card whose listing or save took more reads than this is not small.
constexpr uint64_t kMostReads = 400;

test::CardRecording Rec(int channel, const char* date) {
    test::CardRecording r;
    r.channel = channel;
    r.date = date;
    r.frames = 60;
    r.fps = 30;
    r.width = 64;
    r.height = 48;
    r.gps = true;
    r.gsensor = true;
    return r;
}

// A card of a first-channel and a second-channel recording on a memory disk of the catalogue.
struct Card {
    Card() {
        test::CardSpec spec;
        spec.sizeMiB = 1024 + 2 * 128;
        spec.recordings = {Rec(0, "2016-01-06 12:00:00"), Rec(1, "2016-01-06 12:05:00")};
        disk = test::MemoryDisk::Create(spec.sizeMiB << 20);
        test::CardImageBuilder builder(spec);
        built = builder.WriteTo(*disk->Open(platform::DeviceAccess::kReadWrite, nullptr));
        const auto drive = platform::DriveCatalogue::Instance().AddDisk(disk);
        letter = drive->letter;
        physical = drive->physical;
    }
    ~Card() { platform::DriveCatalogue::Instance().RemoveDisk(disk); }
    test::ManualClock clock;  // installed before the card file system's poll starts
    std::shared_ptr<test::MemoryDisk> disk;
    bool built = false;
    char letter = 0;
    int physical = -1;
};

// What the listing shows of each clip, by its name: its times, frames and lock (unless without
// locks), or that it is listed as damaged.
std::map<std::string, std::string> Listed(const PlayCtrlManager& manager, bool locks = true) {
    std::map<std::string, std::string> clips;
    for (const _channel_info& p : manager.GetGroupList())
        for (int c = 0; c < 2; ++c) {
            if (!p.Has(c)) continue;
            const KDFileInfo& clip = p.clip[c];
            clips[clip.list.path] = clip.Empty()
                                        ? "damaged"
                                        : std::to_string(clip.list.start) + "-" + std::to_string(clip.list.end) +
                                              " frames " + std::to_string(clip.TotalFrames()) +
                                              (locks ? " lock " + std::to_string(clip.LockFlags()) : "");
        }
    return clips;
}

// Each failed read either leaves the listing as it is, or the listing says a read failed: then
// the recording it could not read is listed as damaged in its place (a slot it could not read is
// listed so too, for it may hold one) and every other is listed as it is (but for its lock when
// the lock map could not be read).
TEST(FailedCardReads, AListingEitherListsAllAsItIsOrSaysAReadFailed) {
    Card card;
    ASSERT_TRUE(card.built);
    std::map<std::string, std::string> whole, wholeWithoutLocks;
    uint64_t reads = 0;
    int said = 0;
    for (uint64_t n = 0; n == 0 || n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " fails");
        test::TwoChannelPlayer player;
        card.disk->ResetCounters();
        card.disk->FailNthRead(n);
        const int pairs = player.OpenCard(card.letter);
        const std::vector<std::string> problems = player.manager->ListingProblems();
        card.disk->FailNthRead(0);
        bool locksLost = false;
        std::set<std::string> unread;  // the clips the problems name
        for (const std::string& p : problems) {
            locksLost |= p.find("lock map") != std::string::npos;
            if (p.rfind("PICT", 0) == 0) unread.insert(p.substr(0, p.find(':')));
        }
        const std::map<std::string, std::string> listed = Listed(*player.manager, !locksLost);
        if (n == 0) wholeWithoutLocks = Listed(*player.manager, false);
        player.manager->StopPlay();
        g_pQDiskSystem->Close();
        if (n == 0) {
            reads = card.disk->GetCounters().reads;
            ASSERT_LE(reads, kMostReads);
            ASSERT_EQ(pairs, 2);
            ASSERT_TRUE(problems.empty());
            whole = listed;
            continue;
        }
        if (pairs < 0) continue;  // the card is refused as a camera card: said by its opening
        if (problems.empty()) {
            EXPECT_EQ(listed, whole) << "a recording changed or left out in silence";
            continue;
        }
        ++said;
        std::map<std::string, std::string> want = locksLost ? wholeWithoutLocks : whole;
        for (const std::string& name : unread) want[name] = "damaged";
        EXPECT_EQ(listed, want) << ::testing::PrintToString(problems);
    }
    EXPECT_GT(said, 0) << "no failed read reached the listing of a recording";
}

std::vector<_channel_info> Groups() {
    std::vector<_channel_info> list(1);
    _channel_info& pair = list[0];
    for (int c = 0; c < 2; ++c) {
        pair.clip[c].list.path = c == 0 ? "PICT0001" : "PICT0002";
        pair.clip[c].block[KDFileInfo::kDirIndexAt] = uint8_t(c);
        pair.clip[c].block[KDFileInfo::kFpsAt] = 30;
    }
    pair.presence = 3;
    return list;
}

// One save of the card's pair into folder: what it told and what it left there.
struct SaveRun {
    std::vector<int64_t> errors;  // the WM_JOB_ERROR values
    bool finished = false;
    std::string why;                                    // the job's error, or why it did not start
    std::map<std::string, std::vector<uint8_t>> files;  // the folder's files by name
};

SaveRun Save(const Card& card, const std::string& folder, uint64_t failRead) {
    std::filesystem::create_directories(folder);
    SaveRun run;
    if (g_pQDiskSystem->Init(card.letter, 1) != QDiskSystem::kOk) {
        run.why = "card not opened";
        return run;
    }
    platform::RecordingNotifySink sink;
    std::vector<_channel_info> groups = Groups();
    KDCtrl ctrl;
    ctrl.SetNotifySink(&sink);
    ctrl.GetJobWorker().SetGroupSource([&] { return &groups; }, [] { return true; });
    ctrl.Open("car2://" + std::to_string(card.physical));
    STRUCT_GROUPJOB job{};
    job.nGroupCount = 1;
    const std::string stem = folder + "/G";
    const std::u16string path(stem.begin(), stem.end());
    std::memcpy(job.szPath, path.data(), 2 * path.size());
    card.disk->ResetCounters();
    card.disk->FailNthRead(failRead);
    if (ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind(AVI_EVENT_RECORD_BY_GROUP), &job, 1, SaveFormat::Avi))) {
        EXPECT_TRUE(sink.WaitUntil(
            [](const std::vector<platform::Notification>& all) {
                for (const auto& n : all)
                    if (n.message == WM_JOB_ERROR && n.value == kJobFailed) return true;
                return !all.empty() && all.back().message == WM_JOB_FINISHED;
            },
            30000));
    }
    ctrl.Stop();
    card.disk->FailNthRead(0);
    for (const auto& n : sink.Notifications()) {
        if (n.message == WM_JOB_ERROR) run.errors.push_back(n.value);
        if (n.message == WM_JOB_FINISHED) run.finished = true;
    }
    run.why = ctrl.GetJobWorker().JobError();
    if (run.why.empty()) run.why = ctrl.GetJobWorker().StartError();
    g_pQDiskSystem->Close();
    for (const auto& e : std::filesystem::directory_iterator(folder))
        run.files[e.path().filename()] = test::ReadFileBytes(e.path());
    return run;
}

TEST(FailedCardReads, ASaveEndsAsTheFaultFreeOneOrSaysWhatFailed) {
    test::TempDir dir;
    Card card;
    ASSERT_TRUE(card.built);
    const SaveRun whole = Save(card, dir.file("0"), 0);
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(whole.errors, std::vector<int64_t>{});
    ASSERT_EQ(whole.files.size(), 2u);  // one file a channel
    const uint64_t reads = card.disk->GetCounters().reads;
    ASSERT_LE(reads, kMostReads);
    std::map<std::string, int> told;  // failure runs by the start of what they said
    for (uint64_t n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) + " fails");
        const SaveRun run = Save(card, dir.file(std::to_string(n)), n);
        if (run.errors.empty() && run.why.empty()) {
            EXPECT_TRUE(run.finished);
            EXPECT_TRUE(run.files == whole.files) << "a save that told of no failure is not the fault-free one";
            continue;
        }
        ASSERT_FALSE(run.errors.empty()) << run.why;
        EXPECT_EQ(run.errors.back(), kJobFailed);
        EXPECT_NE(run.why, "") << "a failure without its reason";
        ++told[run.why.substr(0, run.why.find(':'))];
        for (const auto& [name, bytes] : run.files)
            EXPECT_EQ(name.find(".part"), std::string::npos) << name << " left behind";
        if (std::find(run.errors.begin(), run.errors.end(), kJobCardDataLost) != run.errors.end()) {
            EXPECT_NE(run.why.find("PICT000"), std::string::npos) << "which clip lost what: " << run.why;
            EXPECT_FALSE(run.files.empty()) << "what was read stays saved";
        }
    }
    EXPECT_GT(told["reads of the card failed"], 0);
    for (const auto& [what, runs] : told) std::printf("%d runs: %s\n", runs, what.c_str());
}

}  // namespace
}  // namespace kd
