// Every single read of the card that fails, one run each, while the card is listed, while a
// two-clip save reads it and while a KML export of three clips reads it (the controller's job
// thread on a memory disk): each run ends either as the fault-free one did, or with the failure
// said. The card-presence poll, which reads too, is held on a manual clock so that the reads are
// counted alike in every run.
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
    test::CardRecording r = test::SmallRecording(channel);
    r.date = date;
    return r;
}

// A card of a first-channel and a second-channel recording (or of the recordings given) on a
// memory disk of the catalogue.
struct Card {
    explicit Card(std::vector<test::CardRecording> recordings = {Rec(0, "2016-01-06 12:00:00"),
                                                                 Rec(1, "2016-01-06 12:05:00")}) {
        const test::CardSpec spec = test::SmallCard(std::move(recordings));
        disk = test::MemoryDisk::Create(spec.sizeMiB << 20);
        test::CardImageBuilder builder(spec);
        built = builder.WriteTo(*disk->Open(platform::DeviceAccess::kReadWrite, nullptr));
        info = builder.Info();
        const auto drive = platform::DriveCatalogue::Instance().AddDisk(disk);
        letter = drive->letter;
        physical = drive->physical;
    }
    ~Card() { platform::DriveCatalogue::Instance().RemoveDisk(disk); }
    test::ManualClock clock;  // installed before the card file system's poll starts
    std::shared_ptr<test::MemoryDisk> disk;
    bool built = false;
    test::CardImageInfo info;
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

// The card's pair of recordings as one group.
std::vector<_channel_info> PairGroup() {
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

// Each of the card's first-channel recordings as a group of its own.
std::vector<_channel_info> SingleGroups(int count) {
    std::vector<_channel_info> list(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        KDFileInfo& clip = list[size_t(k)].clip[0];
        clip.list.path = "PICT000" + std::to_string(k + 1);
        clip.block[KDFileInfo::kDirIndexAt] = uint8_t(k);
        clip.block[KDFileInfo::kFpsAt] = 30;
        list[size_t(k)].presence = 1;
    }
    return list;
}

// One job over the groups into folder: what it told and what it left there.
struct JobRun {
    std::vector<int64_t> errors;  // the WM_JOB_ERROR values
    bool finished = false;
    std::string why;                                    // the job's error, or why it did not start
    std::vector<std::string> outputs;                   // the job's outputs, by name
    std::map<std::string, std::vector<uint8_t>> files;  // the folder's files by name
};

JobRun RunJob(const Card& card, const std::string& folder, uint64_t failRead, JobKind kind,
              std::vector<_channel_info> groups, SaveFormat format = SaveFormat::Avi) {
    std::filesystem::create_directories(folder);
    JobRun run;
    if (g_pQDiskSystem->Init(card.letter, 1) != QDiskSystem::kOk) {
        run.why = "card not opened";
        return run;
    }
    platform::RecordingNotifySink sink;
    KDCtrl ctrl;
    ctrl.SetNotifySink(&sink);
    ctrl.GetJobWorker().SetGroupSource([&] { return &groups; }, [] { return true; });
    ctrl.Open("car2://" + std::to_string(card.physical));
    STRUCT_GROUPJOB job{};
    job.nGroupCount = int32_t(groups.size());
    const std::string stem = folder + "/G";
    const std::u16string path(stem.begin(), stem.end());
    std::memcpy(job.szPath, path.data(), 2 * path.size());
    card.disk->ResetCounters();
    card.disk->FailNthRead(failRead);
    if (ctrl.BackupFATByGroup(ToGroupJobRequest(kind, &job, 1, format))) {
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
    for (const std::string& output : ctrl.GetJobWorker().Outputs())
        run.outputs.push_back(std::filesystem::path(output).filename());
    g_pQDiskSystem->Close();
    for (const auto& e : std::filesystem::directory_iterator(folder))
        run.files[e.path().filename()] = test::ReadFileBytes(e.path());
    return run;
}

bool Told(const JobRun& run, int64_t error) {
    return std::find(run.errors.begin(), run.errors.end(), error) != run.errors.end();
}

// A save that fails keeps under the files' own names only whole ones, the very files the
// fault-free save made, and lists only those; what it read of a file that is not whole is kept
// under a name that says so ("G-0-CH2.incomplete.avi"), as ffprobe reads it (an AVI file). AVI
// and "KDFF".
TEST(FailedCardReads, ASaveEndsAsTheFaultFreeOneOrSaysWhatFailed) {
    test::TempDir dir;
    Card card;
    ASSERT_TRUE(card.built);
    for (const SaveFormat format : {SaveFormat::Avi, SaveFormat::Kdff}) {
        const std::string kind = format == SaveFormat::Avi ? "avi" : "vlg";
        SCOPED_TRACE(kind);
        const JobRun whole = RunJob(card, dir.file(kind + "-0"), 0, JobKind::Save, PairGroup(), format);
        ASSERT_TRUE(whole.finished);
        ASSERT_EQ(whole.errors, std::vector<int64_t>{});
        ASSERT_EQ(whole.outputs, (std::vector<std::string>{"G-0-CH2." + kind, "G-0-CH1." + kind}));
        ASSERT_EQ(whole.files.size(), 2u);  // one file a channel
        for (const std::string& name : whole.outputs) {
            if (format == SaveFormat::Kdff) break;  // ffprobe reads no "KDFF" file
            const auto packets = test::FfprobePackets(dir.file(kind + "-0/" + name));
            EXPECT_EQ(std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.type == "video"; }),
                      60)
                << name;
        }
        const uint64_t reads = card.disk->GetCounters().reads;
        ASSERT_LE(reads, kMostReads);
        std::map<std::string, int> told;  // failure runs by the start of what they said
        int kept = 0;                     // runs that kept a file that is not whole
        for (uint64_t n = 1; n <= reads; ++n) {
            SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) + " fails");
            const std::string folder = dir.file(kind + "-" + std::to_string(n));
            const JobRun run = RunJob(card, folder, n, JobKind::Save, PairGroup(), format);
            if (run.errors.empty() && run.why.empty()) {
                EXPECT_TRUE(run.finished);
                EXPECT_TRUE(run.files == whole.files) << "a save that told of no failure is not the fault-free one";
                continue;
            }
            ASSERT_FALSE(run.errors.empty()) << run.why;
            EXPECT_EQ(run.errors.back(), kJobFailed);
            EXPECT_NE(run.why, "") << "a failure without its reason";
            ++told[run.why.substr(0, run.why.find(':'))];
            std::vector<std::string> wholeNames;  // the files under their own names
            for (const auto& [name, bytes] : run.files) {
                EXPECT_EQ(name.find(".part"), std::string::npos) << name << " left behind";
                if (name.find(".incomplete.") != std::string::npos) {
                    ++kept;
                    EXPECT_NE(run.why.find("kept as " + folder + "/" + name), std::string::npos) << run.why;
                    if (format == SaveFormat::Avi) {
                        EXPECT_FALSE(test::FfprobePackets(folder + "/" + name).empty()) << name;
                    }
                    continue;
                }
                wholeNames.push_back(name);
                EXPECT_TRUE(whole.files.count(name) && bytes == whole.files.at(name))
                    << name << " is under its name but not whole";
            }
            std::vector<std::string> outputs = run.outputs;
            std::sort(outputs.begin(), outputs.end());
            EXPECT_EQ(outputs, wholeNames) << "the outputs list the whole files";
            if (Told(run, kJobCardDataLost)) {
                EXPECT_NE(run.why.find("PICT000"), std::string::npos) << "which clip lost what: " << run.why;
            }
        }
        EXPECT_GT(told["reads of the card failed"], 0);
        EXPECT_GT(kept, 0);
        for (const auto& [what, runs] : told) std::printf("%s: %d runs: %s\n", kind.c_str(), runs, what.c_str());
    }
}

// A KML export of three clips: a read that failed is never taken for a clip without GPS data.
// The job either writes the fault-free document or fails as a loss of card data, naming the clip,
// with no document under its name and none left behind.
TEST(FailedCardReads, AKmlExportEndsAsTheFaultFreeOneOrSaysWhatFailed) {
    test::TempDir dir;
    Card card({Rec(0, "2016-01-06 12:00:00"), Rec(0, "2016-01-06 12:05:00"), Rec(0, "2016-01-06 12:10:00")});
    ASSERT_TRUE(card.built);
    const JobRun whole = RunJob(card, dir.file("0"), 0, JobKind::Kml, SingleGroups(3));
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(whole.errors, std::vector<int64_t>{});
    ASSERT_EQ(whole.outputs, std::vector<std::string>{"G.kml"});
    const std::vector<uint8_t>& kml = whole.files.at("G.kml");
    ASSERT_EQ(std::count(kml.begin(), kml.end(), '\n'), 19 + 3 * 1 + 4) << "a fix in the second second of each";
    const uint64_t reads = card.disk->GetCounters().reads;
    ASSERT_LE(reads, kMostReads);
    int failures = 0;
    for (uint64_t n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) + " fails");
        const JobRun run = RunJob(card, dir.file(std::to_string(n)), n, JobKind::Kml, SingleGroups(3));
        EXPECT_TRUE(run.finished);
        if (run.errors.empty() && run.why.empty()) {
            EXPECT_TRUE(run.files == whole.files) << "an export that told of no failure is not the fault-free one";
            continue;
        }
        ++failures;
        EXPECT_EQ(run.errors, (std::vector<int64_t>{kJobCardDataLost, kJobFailed}));
        EXPECT_EQ(run.why.rfind("reads of the card failed: PICT000", 0), 0u) << run.why;
        EXPECT_NE(run.why.find("G.kml not made"), std::string::npos) << run.why;
        EXPECT_TRUE(run.outputs.empty());
        EXPECT_TRUE(run.files.empty()) << run.files.begin()->first << " left";
    }
    EXPECT_GT(failures, 0) << "no failed read reached the GPS data";
}

// Recordings deleted after the listing (their first sector wiped, as a delete does) while a KML
// export of them runs: the export fails naming them, and no document is made.
TEST(FailedCardReads, AKmlExportOfRecordingsDeletedMeanwhileFails) {
    test::TempDir dir;
    Card card({Rec(0, "2016-01-06 12:00:00"), Rec(0, "2016-01-06 12:05:00")});
    ASSERT_TRUE(card.built);
    const std::vector<uint8_t> zeros(512, 0);
    card.disk->Poke(card.info.slots.at(1).offset, zeros.data(), zeros.size());
    const JobRun run = RunJob(card, dir.file("k"), 0, JobKind::Kml, SingleGroups(2));
    EXPECT_EQ(run.errors, (std::vector<int64_t>{kJobCardDataLost, kJobFailed}));
    EXPECT_EQ(run.why.rfind("reads of the card failed: PICT0002@1: no longer a recording", 0), 0u) << run.why;
    EXPECT_TRUE(run.files.empty());
}

}  // namespace
}  // namespace kd
