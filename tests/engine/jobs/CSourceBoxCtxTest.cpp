// The group-job thread through the controller on builder-made card images: the card checks
// before a card job, each job's notifications in order, what it changed on the card, and a stop.
// ctest-label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/facade/KDCtrl.h"
#include "engine/jobs/CSourceBoxCtx.h"
#include "engine/messages/EngineMessages.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/OpenedCard.h"
#include "fixtures/ReadOnlyLoop.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/system/Event.h"
#include "platform/system/NotifySink.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"

namespace kd {
namespace {

using test::CardRecording;
using test::CardSpec;

CardRecording Rec(int channel = 0, uint8_t lock = 0) {
    CardRecording r = test::SmallRecording(channel);
    r.gsensor = false;
    r.lock = lock;
    return r;
}

// One group per recording, as the group builder makes them from a card of single files.
std::vector<_channel_info> GroupsOf(const CardSpec& spec) {
    std::vector<_channel_info> list;
    for (size_t k = 0; k < spec.recordings.size(); ++k) {
        _channel_info pair;
        const int c = spec.recordings[k].channel;
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04d", int(k + 1));
        pair.clip[c].list.path = name;
        pair.clip[c].block[KDFileInfo::kDirIndexAt] = uint8_t(k);
        pair.clip[c].block[KDFileInfo::kFpsAt] = uint8_t(spec.recordings[k].fps);
        pair.presence = uint8_t(1 << c);
        pair.groupId = int32_t(k);
        list.push_back(pair);
    }
    return list;
}

STRUCT_GROUPJOB Job(const std::string& stem, int dirIndex, int start, int count) {
    STRUCT_GROUPJOB j{};
    j.nDirIndex = dirIndex;
    j.nStartGroup = start;
    j.nGroupCount = count;
    const std::u16string path(stem.begin(), stem.end());
    std::memcpy(j.szPath, path.data(), 2 * std::min<size_t>(path.size(), 253));
    return j;
}

struct JobRun {
    explicit JobRun(const CardSpec& s, platform::NotifyHandler handler = nullptr)
        : spec(s), card(s, dir.file("card.img")), sink(std::move(handler)), groups(GroupsOf(s)) {
        EXPECT_TRUE(card.ok()) << card.error();
        EXPECT_TRUE(card.CopyTo(dir.file("before.img")));
        ctrl.SetNotifySink(&sink);
        ctrl.GetJobWorker().SetGroupSource([this] { return &groups; }, [] { return true; });
        ctrl.Open("car2://" + std::to_string(card.physical()));
    }
    ~JobRun() { ctrl.Stop(); }
    // Starts the job and waits for its last notification.
    bool Run(const std::vector<STRUCT_GROUPJOB>& j, JobKind kind, int format = 0) {
        jobs = j;
        sink.Clear();  // the wait below looks for this run's end, not an earlier run's
        const SaveFormat f = format == 1 ? SaveFormat::Kdff : SaveFormat::Avi;
        if (!ctrl.BackupFATByGroup(ToGroupJobRequest(kind, jobs.data(), int(jobs.size()), f))) return false;
        EXPECT_TRUE(sink.WaitUntil(
            [](const std::vector<platform::Notification>& all) {
                for (const auto& n : all)
                    if (n.message == WM_JOB_ERROR && n.value == kJobFailed) return true;
                return !all.empty() && all.back().message == WM_JOB_FINISHED;
            },
            30000));
        ctrl.Stop();  // joins the finished thread
        return true;
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> m;
        for (const auto& n : sink.Notifications())
            if (m.empty() || m.back() != n.message || n.message != WM_JOB_PROGRESS) m.push_back(n.message);
        return m;
    }
    int Count(uint32_t message) const {
        int n = 0;
        for (const auto& x : sink.Notifications()) n += x.message == message ? 1 : 0;
        return n;
    }
    // The values of the WM_JOB_ERROR notifications, in order.
    std::vector<int64_t> Errors() const {
        std::vector<int64_t> values;
        for (const auto& n : sink.Notifications())
            if (n.message == WM_JOB_ERROR) values.push_back(n.value);
        return values;
    }
    std::vector<uint64_t> Changed() const {
        return test::ChangedOffsets(test::DiffImages(dir.file("before.img"), card.image()));
    }
    uint64_t LockByte(int n) const { return card.info().dataOffset + card::kLockMapOffset + 2 * n + 1; }

    CardSpec spec;
    test::TempDir dir;
    test::OpenedCard card;
    platform::RecordingNotifySink sink;
    std::vector<_channel_info> groups;
    KDCtrl ctrl;
    std::vector<STRUCT_GROUPJOB> jobs;
};

TEST(CSourceBoxCtx, CardJobsNeedTheCameraCard) {
    struct Case {
        const char* what;
        std::function<void(JobRun&)> damage;
    } cases[] = {
        {"no signature at 2048",
         [](JobRun& r) {
             test::WriteFileRange(r.card.image(), 2048 + 510, {0, 0});
         }},
        {"no KDFAT", [](JobRun& r) { test::WriteFileRange(r.card.image(), 2048 + 3, {'X'}); }},
        {"no recording", [](JobRun& r) { test::WriteFileRange(r.card.image(), r.card.slot(0), {'X'}); }},
        {"an unknown directory entry",
         [](JobRun& r) { test::WriteFileRange(r.card.image(), r.card.info().dataOffset + 32, {'Q'}); }},
        {"not a card source", [](JobRun& r) { r.ctrl.Open("/a/folder"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobRun run(test::SmallCard({Rec()}));
        c.damage(run);
        EXPECT_FALSE(run.Run({Job(run.dir.file("G"), 0, 0, 1)}, JobKind::Unlock));
        EXPECT_EQ(run.Messages(), std::vector<uint32_t>{WM_JOB_ERROR});
        EXPECT_EQ(run.Errors(), std::vector<int64_t>{kJobFailed});  // no cause the window names
        EXPECT_NE(run.ctrl.GetJobWorker().StartError(), "");
        // The KML job reads no card device: it runs.
        ASSERT_TRUE(run.Run({Job(run.dir.file("G"), 0, 0, 1)}, JobKind::Kml));
        EXPECT_EQ(run.Count(WM_JOB_FINISHED), 1);
    }
}

TEST(CSourceBoxCtx, UnlockAndDeleteChangeOnlyTheirOwnBytes) {
    JobRun run(test::SmallCard({Rec(0, 0x0A), Rec(1, 0x0A), Rec(0, 0x02), Rec(0, 0x08)}));
    // Unlock groups 0 and 1 (marked), and group 3 through an entry whose first recording is not
    // marked (group 2): only 0 and 1 change.
    ASSERT_TRUE(run.Run({Job(run.dir.file("G"), 0, 0, 2), Job(run.dir.file("H"), 2, 2, 0)}, JobKind::Unlock));
    EXPECT_EQ(run.Messages(), std::vector<uint32_t>{WM_JOB_FINISHED});
    EXPECT_EQ(run.Changed(), (std::vector<uint64_t>{run.LockByte(0), run.LockByte(1)}));

    // Delete group 3: its lock byte and its first sector.
    ASSERT_TRUE(run.Run({Job(run.dir.file("G"), 3, 3, 1)}, JobKind::Delete));
    EXPECT_EQ(run.Count(WM_JOB_PROGRESS), 1);
    for (uint64_t at : run.Changed())
        EXPECT_TRUE(at == run.LockByte(0) || at == run.LockByte(1) || at == run.LockByte(3) ||
                    (at >= run.card.slot(3) && at < run.card.slot(3) + 512))
            << at;
    KDCardAVICodec codec;
    EXPECT_NE(codec.AVIDec::Open("PICT0004", 1), 0);
}

// Another handle on the card (a second program reading it) holds its lock: the jobs that change
// the card are refused at their start with the reason and write nothing; the save, which only
// reads the card, runs. Once the lock is let go the job runs, beside this program's own open card.
TEST(CSourceBoxCtx, CardJobsAreRefusedWhileAnotherHoldsTheCard) {
    JobRun run(test::SmallCard({Rec(0, 0x0A), Rec(0, 0x0A)}));
    auto holder = platform::DriveCatalogue::Instance().OpenPhysical(run.card.physical(),
                                                                    platform::DeviceAccess::kReadWrite, false, nullptr);
    ASSERT_TRUE(holder && holder->LockShared());
    for (const JobKind kind : {JobKind::Unlock, JobKind::Delete, JobKind::Repair}) {
        SCOPED_TRACE(FacadeJobKind(kind));
        EXPECT_FALSE(run.Run({Job(run.dir.file("G"), 0, 0, 2)}, kind));
        EXPECT_EQ(run.Errors(), (std::vector<int64_t>{kJobCardBusy, kJobFailed}));  // and nothing else
        EXPECT_EQ(run.sink.Notifications().size(), 2u);
        EXPECT_EQ(run.ctrl.GetJobWorker().StartError(), kCardBusyText);
    }
    ASSERT_TRUE(run.Run({Job(run.dir.file("S"), 0, 0, 1)}, JobKind::Save));
    EXPECT_EQ(run.Count(WM_JOB_FINISHED), 1);
    EXPECT_EQ(run.Changed(), std::vector<uint64_t>{});

    holder.reset();
    ASSERT_TRUE(run.Run({Job(run.dir.file("G"), 0, 0, 2)}, JobKind::Unlock));
    EXPECT_EQ(run.Changed(), (std::vector<uint64_t>{run.LockByte(0), run.LockByte(1)}));
}

// The card write-protected (its image behind a loop device attached read-only): the jobs that
// change the card are refused at their start as read-only, with that reason, and write nothing;
// the save and the KML export, which only read it, run.
TEST(CSourceBoxCtx, CardJobsOnACardThatMayOnlyBeReadAreRefusedAsSuch) {
    JobRun run(test::SmallCard({Rec(0, 0x0A), Rec(0)}));
    test::ReadOnlyLoop loop(run.card.image());
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be attached read-only here";
    const auto drive = platform::DriveCatalogue::Instance().AddImage(loop.device());
    ASSERT_TRUE(drive);
    run.ctrl.Stop();
    run.ctrl.Open("car2://" + std::to_string(drive->physical));
    for (const JobKind kind : {JobKind::Unlock, JobKind::Delete, JobKind::Repair}) {
        SCOPED_TRACE(FacadeJobKind(kind));
        EXPECT_FALSE(run.Run({Job(run.dir.file("G"), 0, 0, 2)}, kind));
        EXPECT_EQ(run.Errors(), (std::vector<int64_t>{kJobCardReadOnly, kJobFailed}));  // and nothing else
        EXPECT_EQ(run.ctrl.GetJobWorker().StartError(), kCardReadOnlyText);
    }
    ASSERT_TRUE(run.Run({Job(run.dir.file("S"), 0, 0, 1)}, JobKind::Save));
    EXPECT_EQ(run.Count(WM_JOB_FINISHED), 1);
    ASSERT_TRUE(run.Run({Job(run.dir.file("K"), 0, 0, 2)}, JobKind::Kml));
    EXPECT_EQ(run.Count(WM_JOB_FINISHED), 1);
    EXPECT_EQ(run.Changed(), std::vector<uint64_t>{});
}

TEST(CSourceBoxCtx, RepairSendsItsProgressAndUpdatesTheGroups) {
    CardRecording broken = Rec();
    broken.damage.unclosed = true;
    broken.damage.shortSeconds = {{0, 10}};
    JobRun run(test::SmallCard({broken, Rec(1)}));
    ASSERT_TRUE(run.Run({Job(run.dir.file("G"), 0, 0, 2)}, JobKind::Repair));
    EXPECT_EQ(run.Count(WM_JOB_PROGRESS), 3);  // its start and each file
    EXPECT_EQ(run.Messages(), (std::vector<uint32_t>{WM_JOB_PROGRESS, WM_REPAIR_DONE, WM_JOB_FINISHED}));
    EXPECT_EQ(run.groups[0].clip[0].TotalFrames(), 60u);
    KDCardAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open("PICT0001", 1), 0);
    EXPECT_EQ(codec.AVIDec::GetTotalFrames(), 60u);
}

// A job that did not do all it was asked ends after its end with a failure and the reason: a
// repair that refused a recording (and no "repair complete"), entries that name groups past the
// list (whatever the job).
TEST(CSourceBoxCtx, AJobThatDidNotDoAllItWasAskedFailsWithTheReason) {
    CardRecording misplaced = Rec();
    misplaced.damage.unclosed = true;
    misplaced.damage.moviSize = 0x10000 + 7;
    JobRun run(test::SmallCard({misplaced, Rec(1)}));
    ASSERT_TRUE(run.Run({Job(run.dir.file("G"), 0, 0, 2)}, JobKind::Repair));
    EXPECT_EQ(run.Messages(), (std::vector<uint32_t>{WM_JOB_PROGRESS, WM_JOB_FINISHED, WM_JOB_ERROR}));
    EXPECT_EQ(run.Errors(), std::vector<int64_t>{kJobFailed});
    const std::string why = run.ctrl.GetJobWorker().JobError();
    EXPECT_EQ(why.rfind("not repaired: PICT0001: its movi size puts the index at", 0), 0u) << why;
    EXPECT_EQ(why.find("PICT0002"), std::string::npos) << why;
    EXPECT_EQ(run.Changed().size(), 0u);

    for (const JobKind kind : {JobKind::Unlock, JobKind::Delete, JobKind::Repair, JobKind::Save, JobKind::Kml}) {
        SCOPED_TRACE(FacadeJobKind(kind));
        ASSERT_TRUE(run.Run({Job(run.dir.file("P"), 0, 2, 1)}, kind));
        EXPECT_EQ(run.Errors().back(), kJobFailed);
        EXPECT_NE(run.ctrl.GetJobWorker().JobError().find("entry 0 (groups 2 + 1) lies past the list of 2 groups"),
                  std::string::npos)
            << run.ctrl.GetJobWorker().JobError();
        EXPECT_EQ(run.Count(WM_REPAIR_DONE), 0);
        EXPECT_EQ(run.Changed().size(), 0u);
    }
}

// The user's own files in the folder, of a temporary file's shape too, stay as they are.
TEST(CSourceBoxCtx, SaveAndKmlWriteTheirFilesAndNothingOnTheCard) {
    JobRun run(test::SmallCard({Rec(0), Rec(1), Rec(0)}));
    const std::vector<std::string> theirs = {"notes.backup.part", "holiday.second.part"};
    for (const std::string& name : theirs) test::WriteFileBytes(run.dir.file(name), {'m', 'i', 'n', 'e'});
    ASSERT_TRUE(run.Run({Job(run.dir.file("A"), 0, 0, 2), Job(run.dir.file("B"), 0, 2, 1)}, JobKind::Save));
    EXPECT_EQ(run.Messages(), (std::vector<uint32_t>{WM_SHOW_MAP, WM_JOB_PROGRESS, WM_JOB_FINISHED}));
    EXPECT_EQ(run.Count(WM_JOB_PROGRESS), 6);  // one a second of sound
    EXPECT_EQ(run.ctrl.GetJobWorker().Outputs(),
              (std::vector<std::string>{run.dir.file("A-0-CH2.avi"), run.dir.file("B-0-CH2.avi"),
                                        run.dir.file("A-0-CH1.avi")}));

    ASSERT_TRUE(run.Run({Job(run.dir.file("A"), 0, 0, 3)}, JobKind::Kml));
    EXPECT_EQ(run.ctrl.GetJobWorker().Outputs(), std::vector<std::string>{run.dir.file("A.kml")});
    const auto kml = test::ReadFileBytes(run.dir.file("A.kml"));
    EXPECT_EQ(std::count(kml.begin(), kml.end(), '\n'), 19 + 3 * 1 + 4);  // a fix in the second second of each
    EXPECT_EQ(run.Changed(), std::vector<uint64_t>{});
    for (const std::string& name : theirs)
        EXPECT_EQ(test::ReadFileBytes(run.dir.file(name)), (std::vector<uint8_t>{'m', 'i', 'n', 'e'})) << name;
}

// The save's last chunk (the 177-byte file-info record) does not fit: the disk takes every byte
// of the file but its last one. The record goes into the stream's buffer; the buffer fails when
// the writer asks its position to rewrite the headers. The job fails as a write error, in the
// order the window relies on, and no file is left.
TEST(CSourceBoxCtx, ASaveWhoseLastChunkDoesNotFitFailsAndLeavesNoFile) {
    JobRun run(test::SmallCard({Rec(0)}));
    ASSERT_TRUE(run.Run({Job(run.dir.file("W"), 0, 0, 1)}, JobKind::Save));
    const auto whole = test::ReadFileBytes(run.dir.file("W-0-CH2.avi"));
    ASSERT_EQ(std::string(whole.end() - 185, whole.end() - 177), std::string("kdh1\xB1\0\0\0", 8));

    {
        test::FileSizeLimit limit(whole.size() - 1);
        ASSERT_TRUE(run.Run({Job(run.dir.file("F"), 0, 0, 1)}, JobKind::Save));
    }
    EXPECT_EQ(run.Messages(),
              (std::vector<uint32_t>{WM_SHOW_MAP, WM_JOB_PROGRESS, WM_JOB_FINISHED, WM_JOB_ERROR, WM_JOB_ERROR}));
    std::vector<int64_t> errors;
    for (const auto& n : run.sink.Notifications())
        if (n.message == WM_JOB_ERROR) errors.push_back(n.value);
    EXPECT_EQ(errors, (std::vector<int64_t>{kJobDiskFull, kJobFailed}));
    EXPECT_NE(run.ctrl.GetJobWorker().JobError().find("File too large"), std::string::npos)
        << run.ctrl.GetJobWorker().JobError();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(run.dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"W-0-CH2.avi", "before.img", "card.img"}));
}

// No job writes over the card, by any name, nor over an earlier output unless it was allowed to
// replace for that job; the setting ends with the job it was given for.
TEST(CSourceBoxCtx, OutputsNeverGoOverTheCardNorOverFilesUnlessAllowed) {
    JobRun run(test::SmallCard({Rec(0)}));
    std::filesystem::create_symlink(run.card.image(), run.dir.file("L.kml"));
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        run.ctrl.GetJobWorker().SetReplaceOutputs(replace);
        ASSERT_TRUE(run.Run({Job(run.dir.file("L"), 0, 0, 1)}, JobKind::Kml));
        EXPECT_EQ(run.Messages(),
                  (std::vector<uint32_t>{WM_JOB_PROGRESS, WM_JOB_FINISHED, WM_JOB_ERROR, WM_JOB_ERROR}));
        EXPECT_EQ(run.Errors(), (std::vector<int64_t>{kJobOutputFailed, kJobFailed}));
        EXPECT_NE(run.ctrl.GetJobWorker().JobError().find("a card drive"), std::string::npos)
            << run.ctrl.GetJobWorker().JobError();
        EXPECT_EQ(run.Changed(), std::vector<uint64_t>{});
        EXPECT_EQ(
            test::RunCommand("cmp -s " + test::Quote(run.card.image()) + " " + test::Quote(run.dir.file("before.img"))),
            0);
    }

    const std::string out = run.dir.file("S-0-CH2.avi");
    ASSERT_TRUE(run.Run({Job(run.dir.file("S"), 0, 0, 1)}, JobKind::Save));
    test::WriteFileBytes(out, {'m', 'i', 'n', 'e'});
    const struct {
        bool replace;
        bool replaced;
    } runs[] = {{false, false}, {true, true}, {false, false}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.replace);
        test::WriteFileBytes(out, {'m', 'i', 'n', 'e'});
        run.ctrl.GetJobWorker().SetReplaceOutputs(r.replace);
        ASSERT_TRUE(run.Run({Job(run.dir.file("S"), 0, 0, 1)}, JobKind::Save));
        EXPECT_EQ(run.Errors(),
                  r.replaced ? std::vector<int64_t>() : (std::vector<int64_t>{kJobOutputFailed, kJobFailed}));
        EXPECT_EQ(test::ReadFileBytes(out).size() > 4, r.replaced);
        if (!r.replaced) {
            EXPECT_NE(run.ctrl.GetJobWorker().JobError().find("exists"), std::string::npos);
        }
    }
}

// Recordings on disk exported as KML while another program deletes one of them: the export does
// not take the deleted one for a clip without GPS data; it fails naming it and makes no document.
TEST(CSourceBoxCtx, AKmlExportOfFilesDeletedSinceTheyWereListedFails) {
    test::TempDir dir;
    GpsRecord fix{};
    fix.status = 'A';
    fix.latitude = 2503;
    fix.northSouth = 'N';
    fix.longitude = 12131;
    fix.eastWest = 'E';
    std::vector<_channel_info> groups(2);
    for (int k = 0; k < 2; ++k) {
        test::SampleOptions options;
        options.seconds = 1;
        options.date = "2016-01-06 12:00:00";
        options.gps.resize(sizeof fix);
        std::memcpy(options.gps.data(), &fix, sizeof fix);
        const std::string path = dir.file("rec" + std::to_string(k) + ".avi");
        ASSERT_EQ(test::WriteSampleRecording(path, options), "");
        groups[size_t(k)].clip[0].list.path = path;
        groups[size_t(k)].presence = 1;
    }
    platform::RecordingNotifySink sink;
    KDCtrl ctrl;
    ctrl.SetNotifySink(&sink);
    ctrl.GetJobWorker().SetGroupSource([&] { return &groups; }, [] { return false; });
    const auto kml = [&](const std::string& stem) {
        sink.Clear();
        const std::vector<STRUCT_GROUPJOB> jobs = {Job(dir.file(stem), 0, 0, 2)};
        EXPECT_TRUE(ctrl.BackupFATByGroup(ToGroupJobRequest(JobKind::Kml, jobs.data(), 1, SaveFormat::Avi)));
        EXPECT_TRUE(sink.WaitUntil(
            [](const std::vector<platform::Notification>& all) {
                return !all.empty() && (all.back().message == WM_JOB_FINISHED ||
                                        (all.back().message == WM_JOB_ERROR && all.back().value == kJobFailed));
            },
            30000));
        ctrl.Stop();
        std::vector<int64_t> errors;
        for (const auto& n : sink.Notifications())
            if (n.message == WM_JOB_ERROR) errors.push_back(n.value);
        return errors;
    };
    EXPECT_EQ(kml("A"), std::vector<int64_t>{});
    const auto whole = test::ReadFileBytes(dir.file("A.kml"));
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 19 + 2 + 4);

    std::filesystem::remove(dir.file("rec1.avi"));
    EXPECT_EQ(kml("B"), (std::vector<int64_t>{kJobCardDataLost, kJobFailed}));
    const std::string why = ctrl.GetJobWorker().JobError();
    EXPECT_EQ(why.rfind("recordings not read: " + dir.file("rec1.avi") + ": not opened", 0), 0u) << why;
    EXPECT_TRUE(ctrl.GetJobWorker().Outputs().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("B.kml")));
}

TEST(CSourceBoxCtx, AStopAfterTheFirstProgressEndsInOrder) {
    platform::Event progressed(true);
    std::atomic<KDCtrl*> ctrl{nullptr};
    JobRun run(test::SmallCard({Rec(), Rec()}), [&](const platform::Notification& n) {
        if (n.message != WM_JOB_PROGRESS || progressed.IsSignalled()) return;
        progressed.Set();
        // Hold the job thread until the stop has been asked for.
        test::WaitFor([&] { return !ctrl.load()->GetJobWorker().IsRunning(); });
    });
    ctrl.store(&run.ctrl);
    for (const JobKind kind : {JobKind::Save, JobKind::Kml}) {
        SCOPED_TRACE(FacadeJobKind(kind));
        progressed.Reset();
        run.sink.Clear();
        run.jobs = {Job(run.dir.file("S"), 0, 0, 2), Job(run.dir.file("T"), 0, 0, 2)};
        ASSERT_TRUE(run.ctrl.BackupFATByGroup(ToGroupJobRequest(kind, run.jobs.data(), 2, SaveFormat::Avi)));
        ASSERT_TRUE(progressed.WaitFor(30000));
        run.ctrl.Stop();
        EXPECT_EQ(run.sink.Notifications().back().message, WM_JOB_FINISHED);
        EXPECT_EQ(run.Count(WM_JOB_ERROR), 0);
        // What was written is whole: one finished file (or document).
        const auto outputs = run.ctrl.GetJobWorker().Outputs();
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0], run.dir.file(kind == JobKind::Kml ? "S.kml" : "S-0-CH2.avi"));
        if (kind == JobKind::Kml) {
            EXPECT_EQ(test::RunCommand("xmllint --noout " + test::Quote(outputs[0])), 0);
        } else {
            EXPECT_EQ(test::VideoFrameMd5(outputs[0]).size(), 30u);
        }
        EXPECT_FALSE(std::filesystem::exists(run.dir.file("T.kml")));
    }
}

}  // namespace
}  // namespace kd
