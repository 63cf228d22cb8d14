// kdtool's card jobs (group-job delete, unlock, repair) on builder-made card images under what
// breaks them on a real card: a second program changing the same card, a damaged directory that
// names two entries alike, user-data records longer than a sound chunk's padding, reads, writes
// and syncs of the card that fail, an image cut short under a job. Judged with
// tools we did not write (cmp, dd, ffprobe) and by comparing the image with its copy from before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/messages/EngineMessages.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"
#include "storage/card/CStoReader.h"
#include "storage/card/CardLayout.h"

namespace {

using namespace kd::test;
using nlohmann::json;

const std::string kEnv = "TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent";

std::string Recording(const std::string& date, const std::string& extra = "") {
    return R"({"width": 64, "height": 48, "frames": 60, "fps": 30, "date": ")" + date + "\"" + extra + "}";
}

// A card image of these recordings (and directory names), with a sparse copy of it as it was.
struct Card {
    Card(const std::vector<std::string>& recordings, const std::string& extra = "") {
        std::string list;
        for (const std::string& r : recordings) list += (list.empty() ? "" : ",") + r;
        const KdtoolRun made = MakeCard(image, R"({"size_mib": 4096, "recordings": [)" + list + "]" + extra + "}");
        EXPECT_EQ(made.status, 0) << made.text;
        EXPECT_EQ(RunCommand("cp --sparse=always " + Quote(image) + " " + Quote(before)), 0);
        const json listed = Kdtool("card-list " + Quote(image), kEnv).Json();
        d = listed.value("data_offset", uint64_t{0});
        for (const json& e : listed["entries"]) clusters.push_back(e["cluster"]);
    }
    uint64_t Slot(size_t k) const { return d + (uint64_t{clusters.at(k)} - 2) * 32768; }
    uint64_t LockByte(int n) const { return d + 0x2000 + 2 * uint64_t(n) + 1; }
    std::vector<ImageChange> Changes() const { return DiffImages(before, image); }
    // cmp of count bytes at offset in the image and its copy from before: 0 when they are alike.
    int Compare(uint64_t offset, uint64_t count) const {
        return RunCommand("cmp --ignore-initial=" + std::to_string(offset) + " --bytes=" + std::to_string(count) + " " +
                          Quote(before) + " " + Quote(image));
    }
    TempDir dir;
    std::string image = dir.file("card.img"), before = dir.file("before.img");
    uint64_t d = 0;
    std::vector<uint32_t> clusters;
};

// The groups facade-open lists.
json Groups(const std::string& image) {
    const KdtoolRun open = Kdtool("facade-open " + Quote(image), kEnv);
    EXPECT_EQ(open.status, 0) << open.text;
    return open.LastLine()["groups"];
}

// The first clip of the one group facade-open lists (the name listed once).
json OnlyClip(const std::string& image) {
    const json groups = Groups(image);
    EXPECT_EQ(groups.size(), 1u) << groups;
    return groups.size() == 1 ? groups[0]["clips"][0] : json();
}

// kdtool group-job on the image: JOB --entry ENTRY, STEM in the card's folder.
KdtoolRun GroupJob(const Card& card, const std::string& job, const std::string& entry, const std::string& stem) {
    return Kdtool("group-job " + Quote(card.image) + " " + job + " --entry " + entry + "," + Quote(card.dir.file(stem)),
                  kEnv);
}

// kdtool ARGS with the card image's transfers failing as FAULT says (KD_FAIL_READ_AT=BYTE,
// KD_FAIL_WRITE_AT=BYTE, KD_FAIL_SYNC=1: tests/fixtures/FailIoPreload.c).
KdtoolRun Failing(const Card& card, const std::string& fault, const std::string& args) {
    return Kdtool(args, kEnv + " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=" +
                            Quote(KD_FAIL_IO) + " KD_FAIL_PATH=" + Quote(card.image) + " " + fault);
}

std::string ReadFileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The last JSON line of what a run wrote into a file.
json LastLine(const std::string& path) {
    KdtoolRun r;
    r.text = ReadFileText(path);
    return r.LastLine();
}

// Program A unlocks the first recording and holds the card after it read the lock map; meanwhile
// program B tries to unlock the second and to set the time zone, and a writer that takes no lock
// (dd) changes the third's lock byte. B is refused with the reason and changes nothing (it does not
// even open the card to list it while A writes); A writes only its own byte, so dd's stays. B's
// unlock afterwards joins A's: no update is lost.
TEST(CardJobCommands, TwoProgramsOnOneCardLoseNoLockMapUpdate) {
    Card card({Recording("2016-01-06 12:00:00", R"(, "lock": 10)"), Recording("2016-01-06 12:05:00", R"(, "lock": 10)"),
               Recording("2016-01-06 12:10:00", R"(, "lock": 10)")});
    const std::string kdtool = kEnv + " " + KdtoolPath(), img = Quote(card.image);
    const std::string errA = card.dir.file("a.err"), outA = card.dir.file("a.json"), outB = card.dir.file("b.json"),
                      outT = card.dir.file("t.json");
    const std::string whileHolding =
        "for i in $(seq 3000); do grep -qs holding " + Quote(errA) + " && break; sleep 0.01; done; " + kdtool +
        " group-job " + img + " unlock --entry 1,1," + Quote(card.dir.file("B")) + " >" + Quote(outB) +
        " 2>/dev/null; " + kdtool + " card-timezone " + img + " 5 >" + Quote(outT) + " 2>/dev/null; " +
        "printf '\\002' | dd of=" + img + " bs=1 seek=" + std::to_string(card.LockByte(2)) +
        " conv=notrunc status=none; echo go";
    ASSERT_EQ(RunCommand("{ " + whileHolding + "; } | " + kdtool + " group-job " + img + " unlock --entry 0,1," +
                         Quote(card.dir.file("A")) + " --hold-before-write >" + Quote(outA) + " 2>" + Quote(errA)),
              0)
        << ReadFileText(errA);
    const json a = LastLine(outA), b = LastLine(outB), t = LastLine(outT);
    EXPECT_EQ(a["result"], 0) << a;
    EXPECT_NE(b.value("error", "").find(kd::kCardBusyText), std::string::npos) << b;
    EXPECT_EQ(b["result"], 1);
    EXPECT_EQ(t["result"], -20) << t;
    EXPECT_EQ(t["reason"], kd::kCardBusyText);
    std::vector<ImageChange> changes = card.Changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].offset, card.LockByte(0));
    EXPECT_EQ(changes[0].after, 0);
    EXPECT_EQ(changes[1].offset, card.LockByte(2));
    EXPECT_EQ(changes[1].after, 2) << "the byte another writer changed meanwhile stays its";

    const KdtoolRun again = GroupJob(card, "unlock", "1,1", "B");
    EXPECT_EQ(again.status, 0) << again.text;
    EXPECT_EQ(ChangedOffsets(card.Changes()),
              (std::vector<uint64_t>{card.LockByte(0), card.LockByte(1), card.LockByte(2)}));
}

// A damaged directory names an empty slot like a locked recording. The name is listed once, from
// the recording; the delete the window would ask for the twin's row finds no such group and says so,
// and the locked recording stays byte for byte as it was.
TEST(CardJobCommands, DeletingTheTwinOfALockedRecordingLeavesItWhole) {
    Card card({Recording("2016-01-06 12:00:00", R"(, "lock": 10)")}, R"(, "names": {"2": "PICT0001"})");
    const json clip = OnlyClip(card.image);
    EXPECT_EQ(clip["path"], "PICT0001@0");
    EXPECT_EQ(clip["lock"], 10);

    const KdtoolRun del = GroupJob(card, "delete", "1,1", "D");
    EXPECT_EQ(del.status, 1) << del.text;
    EXPECT_NE(del.LastLine().value("reason", "").find("lies past the list of 1 groups"), std::string::npos) << del.text;
    EXPECT_EQ(card.Compare(card.Slot(0), 1 << 20), 0) << "the locked recording";
    EXPECT_EQ(card.Compare(card.LockByte(0), 1), 0);
    EXPECT_EQ(card.Changes().size(), 0u);
}

// The first of two entries named alike holds no recording any more (stale bytes of a slot being
// reused): playback, the save and the delete all reach the second entry's recording by its
// position, and the first slot keeps its bytes.
TEST(CardJobCommands, JobsAndPlaybackFindAClipByItsDirectoryPosition) {
    Card card({Recording("2016-01-06 12:00:00"), Recording("2016-01-06 12:05:00")}, R"(, "names": {"2": "PICT0001"})");
    ASSERT_EQ(RunCommand("printf JUNK | dd of=" + Quote(card.image) + " bs=1 seek=" + std::to_string(card.Slot(0)) +
                         " conv=notrunc status=none"),
              0);
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(card.image) + " " + Quote(card.before)), 0);
    const json clip = OnlyClip(card.image);
    EXPECT_EQ(clip["path"], "PICT0001@1");
    EXPECT_EQ(clip["frames"], 60);

    const KdtoolRun save = GroupJob(card, "save", "0,1", "S");
    ASSERT_EQ(save.status, 0) << save.text;
    std::string frames;
    RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " +
                   Quote(card.dir.file("S-0-CH2.avi")),
               &frames);
    EXPECT_EQ(frames, "60\n");

    const KdtoolRun del = GroupJob(card, "delete", "0,1", "D");
    ASSERT_EQ(del.status, 0) << del.text;
    const std::vector<uint64_t> changed = ChangedOffsets(card.Changes());
    ASSERT_FALSE(changed.empty());
    for (uint64_t at : changed) EXPECT_TRUE(at >= card.Slot(1) && at < card.Slot(1) + 512) << at;
    EXPECT_EQ(card.Compare(card.Slot(0), 1 << 20), 0) << "the first entry's slot";
}

// Each sound chunk carries a user-data record of 499 bytes, one more than its sector padding
// holds, and the camera did not close the recording. The repair keeps every frame and says how
// much it walked; the player's reader and ffprobe read the repaired recording whole.
TEST(CardJobCommands, RepairOfRecordsLongerThanTheSoundPaddingKeepsEveryFrame) {
    Card card({R"({"width": 64, "height": 48, "frames": 90, "fps": 30, "gps": true, "user_data_bytes": 499,
                   "damage": {"unclosed": true}})"});
    const KdtoolRun repair = GroupJob(card, "repair", "0,1", "R");
    ASSERT_EQ(repair.status, 0) << repair.text;
    const json repaired = repair.LastLine()["repaired"];
    ASSERT_EQ(repaired.size(), 1u);
    EXPECT_EQ(repaired[0]["frames"], 90);
    EXPECT_EQ(repaired[0]["audio_chunks"], 3);
    EXPECT_EQ(repaired[0]["passed_over"], 0);
    EXPECT_EQ(repaired[0]["reached_index"], true);

    EXPECT_EQ(OnlyClip(card.image)["frames"], 90);

    // The slot's recording up to the end of its new index, as a file. ffprobe demuxes the movi
    // list in file order (the index sector's own "00dc" head and the index entries behind it read
    // as chunks of 16 bytes to it): inside the list it finds every frame and sound block, and all
    // 90 frames decode.
    const std::vector<uint8_t> head = ReadFileRange(card.image, card.Slot(0), 512);
    const uint64_t indexAt = 500 + (head[504] | head[505] << 8 | head[506] << 16 | uint64_t{head[507]} << 24);
    const uint64_t bytes = indexAt + 16 + 16 * uint64_t{repaired[0]["entries"].get<uint32_t>()};
    const std::string avi = card.dir.file("slot.avi");
    ASSERT_EQ(RunCommand("dd if=" + Quote(card.image) + " of=" + Quote(avi) +
                         " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(card.Slot(0)) +
                         " count=" + std::to_string(bytes) + " status=none"),
              0);
    std::string packets, frames;
    RunCommand("ffprobe -v error -show_packets -show_entries packet=stream_index,pos -of csv=p=0 " + Quote(avi),
               &packets);
    int video = 0, sound = 0;
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
        int stream = -1;
        unsigned long long pos = 0;
        if (std::sscanf(line.c_str(), "%d,%llu", &stream, &pos) == 2 && pos < indexAt) (stream == 0 ? video : sound)++;
    }
    EXPECT_EQ(video, 90);
    EXPECT_EQ(sound, 48) << "16 blocks of sound a second";
    RunCommand(
        "ffprobe -v quiet -count_frames -select_streams v -show_entries stream=nb_frames,nb_read_frames -of csv=p=0 " +
            Quote(avi),
        &frames);
    EXPECT_EQ(frames, "90,90\n");
}

// The user's own files of a temporary file's shape ("NAME.xxxxxx.part") in the folder a save and a
// KML export write into stay as they were.
TEST(CardJobCommands, TheUsersOwnFilesStayThroughASaveAndAKmlExport) {
    Card card({Recording("2016-01-06 12:00:00", R"(, "gps": true)")});
    const std::vector<std::string> theirs = {"notes.backup.part", "holiday.second.part"};
    for (const std::string& name : theirs) ASSERT_TRUE(WriteFileBytes(card.dir.file(name), {'m', 'i', 'n', 'e'}));
    for (const char* job : {"save", "kml"}) {
        const KdtoolRun run = GroupJob(card, job, "0,1", std::string("S-") + job);
        EXPECT_EQ(run.status, 0) << run.text;
        for (const std::string& name : theirs)
            EXPECT_EQ(ReadFileBytes(card.dir.file(name)), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}))
                << job << ": " << name;
    }
}

// A read of the card that fails while it is saved: the file keeps what was read under a name that
// says it is not whole (none under its own name, none among the outputs), and the job fails
// naming what of which clip is missing and where what was read is.
TEST(CardJobCommands, ASaveThatCannotReadAllOfAClipSaysWhatItLost) {
    Card card({Recording("2016-01-06 12:00:00"), Recording("2016-01-06 12:05:00")});
    const KdtoolRun save = Failing(card, "KD_FAIL_READ_AT=" + std::to_string(card.Slot(0) + 40 * 512),
                                   "group-job " + Quote(card.image) + " save --entry 0,2," + Quote(card.dir.file("S")));
    EXPECT_EQ(save.status, 1) << save.text;
    const json out = save.LastLine();
    EXPECT_EQ(out["ended_by"], "error") << out;
    const std::string reason = out.value("reason", "");
    EXPECT_EQ(reason.rfind("reads of the card failed: PICT0001@0: ", 0), 0u) << reason;
    EXPECT_EQ(reason.find("PICT0002"), std::string::npos) << reason;
    const std::string kept = card.dir.file("S-0-CH2.incomplete.avi");
    EXPECT_NE(reason.find("; not whole: kept as " + kept), std::string::npos) << reason;
    EXPECT_EQ(out["outputs"], json::array());
    EXPECT_FALSE(std::filesystem::exists(card.dir.file("S-0-CH2.avi")));
    const std::vector<ProbePacket> packets = FfprobePackets(kept);
    EXPECT_GT(std::count_if(packets.begin(), packets.end(), [](const ProbePacket& p) { return p.type == "video"; }), 60)
        << "what was read of both clips stays saved";
}

// A read of the card that fails on a clip's GPS data while it is exported as KML: the export
// fails naming the clip, and no document is made (not even of the clips it could read).
TEST(CardJobCommands, AKmlExportThatCannotReadAClipsGpsDataMakesNoDocument) {
    Card card(
        {Recording("2016-01-06 12:00:00", R"(, "gps": true)"), Recording("2016-01-06 12:05:00", R"(, "gps": true)")});
    const KdtoolRun kml = Failing(card, "KD_FAIL_READ_AT=" + std::to_string(card.Slot(1) + kd::card::kSlotGpsBlockAt),
                                  "group-job " + Quote(card.image) + " kml --entry 0,2," + Quote(card.dir.file("K")));
    EXPECT_EQ(kml.status, 1) << kml.text;
    const json out = kml.LastLine();
    EXPECT_EQ(out["error"], kd::kJobFailed) << out;
    EXPECT_EQ(out.value("reason", "").rfind("reads of the card failed: PICT0002@1: its GPS data not read", 0), 0u)
        << out;
    EXPECT_EQ(out["outputs"], json::array());
    EXPECT_FALSE(std::filesystem::exists(card.dir.file("K.kml")));
}

// A read that fails while the card is listed: the recording is listed as damaged in its place,
// the listing says a read failed, and no job starts over it (its entries might name others).
TEST(CardJobCommands, AFailedReadWhileListingKeepsTheRecordingsPlaceAndStopsJobs) {
    Card card({Recording("2016-01-06 12:00:00"), Recording("2016-01-06 12:05:00"), Recording("2016-01-06 12:10:00")});
    const std::string fault = "KD_FAIL_READ_AT=" + std::to_string(card.Slot(1));
    const KdtoolRun open = Failing(card, fault, "facade-open " + Quote(card.image));
    EXPECT_EQ(open.status, 1) << open.text;
    const json listed = open.LastLine();
    ASSERT_EQ(listed["groups"].size(), 3u) << listed;
    EXPECT_EQ(listed["listing_problems"], json::array({"PICT0002: a read of the card failed; listed as damaged"}));
    EXPECT_EQ(listed["groups"][2]["clips"][0]["path"], "PICT0003") << "the later recordings keep their places";

    const KdtoolRun del =
        Failing(card, fault, "group-job " + Quote(card.image) + " delete --entry 1,1," + Quote(card.dir.file("D")));
    EXPECT_EQ(del.status, 1);
    EXPECT_EQ(del.LastLine()["ended_by"], "refused") << del.text;
    EXPECT_EQ(card.Changes().size(), 0u);
}

// A delete whose wipe of the recording's first sector, or whose sync of the card, fails ends in
// a failure that says so; a failed wipe leaves the recording as it was.
TEST(CardJobCommands, ADeleteThatCouldNotWipeOrSyncFails) {
    const struct {
        const char* what;
        bool write;          // else the sync
        const char* reason;  // in what the job says
    } cases[] = {
        {"the wipe", true, "not deleted: "}, {"the sync", false, "sync"},  // of the lock map, or after the wipe
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Card card({Recording("2016-01-06 12:00:00"), Recording("2016-01-06 12:05:00")});
        const std::string fault = k.write ? "KD_FAIL_WRITE_AT=" + std::to_string(card.Slot(0)) : "KD_FAIL_SYNC=1";
        const KdtoolRun del =
            Failing(card, fault, "group-job " + Quote(card.image) + " delete --entry 0,1," + Quote(card.dir.file("D")));
        EXPECT_EQ(del.status, 1) << del.text;
        EXPECT_NE(del.LastLine().value("reason", "").find(k.reason), std::string::npos) << del.text;
        if (k.write) {
            EXPECT_NE(del.LastLine().value("reason", "").find("PICT0001"), std::string::npos) << del.text;
            EXPECT_EQ(card.Compare(card.Slot(0), 512), 0) << "the recording's first sector";
        }
    }
}

// A delete of a split recording (both channels in one slot) whose wipe of the second part fails
// after the first part was wiped: the job says the recording was partly deleted and which part
// went, and the window is told so (361), not that nothing was deleted.
TEST(CardJobCommands, ADeleteThatWipedOnlyOnePartOfASplitRecordingSaysSo) {
    const uint32_t split = 0x3000000;
    Card card({Recording("2016-01-06 12:00:00", R"(, "split": )" + std::to_string(split))});
    ASSERT_EQ(Groups(card.image)[0]["clips"].size(), 2u) << "one group of the two parts";
    const KdtoolRun del =
        Failing(card, "KD_FAIL_WRITE_AT=" + std::to_string(card.Slot(0) + split),
                "group-job " + Quote(card.image) + " delete --entry 0,1," + Quote(card.dir.file("D")));
    EXPECT_EQ(del.status, 1) << del.text;
    const json out = del.LastLine();
    const std::string reason = out.value("reason", "");
    EXPECT_EQ(reason.rfind("partly deleted: PICT0001@0 (CH2) deleted, but wiping SLAV0001@0 failed", 0), 0u) << reason;
    EXPECT_NE(del.text.find(R"("value":-15)"), std::string::npos) << del.text;
    EXPECT_NE(card.Compare(card.Slot(0), 512), 0) << "the first part is wiped";
    EXPECT_EQ(card.Compare(card.Slot(0) + split, 512), 0) << "the second part stays";
}

// The card image is cut short while the repair holds the card, before it writes: the job ends
// with an error that says so, and the image does not grow back past the cut.
TEST(CardJobCommands, ARepairOfACardCutShortUnderItWritesNothingPastTheEnd) {
    Card card({R"({"width": 64, "height": 48, "frames": 60, "fps": 30, "damage": {"unclosed": true}})",
               Recording("2016-01-06 12:05:00")});
    const uint64_t cut = card.Slot(0) + (64 << 20);
    const std::string err = card.dir.file("r.err"), out = card.dir.file("r.json");
    const std::string cutWhileHolding = "for i in $(seq 3000); do grep -qs holding " + Quote(err) +
                                        " && break; sleep 0.01; done; truncate -s " + std::to_string(cut) + " " +
                                        Quote(card.image) + "; echo go";
    RunCommand("{ " + cutWhileHolding + "; } | " + kEnv + " " + KdtoolPath() + " group-job " + Quote(card.image) +
               " repair --entry 0,1," + Quote(card.dir.file("R")) + " --hold-before-write >" + Quote(out) + " 2>" +
               Quote(err));
    const json repaired = LastLine(out);
    EXPECT_EQ(repaired["result"], 1) << repaired;
    EXPECT_NE(repaired.value("reason", "").find("shorter than when the job read it"), std::string::npos) << repaired;
    EXPECT_EQ(repaired["counts"].value("WM_REPAIR_DONE", 0), 0) << repaired;
    EXPECT_EQ(std::filesystem::file_size(card.image), cut);
}

// Another program cuts the card image short just before the repair's Nth write, or its Nth sync,
// reaches it (each in turn, until the repair has no more), cut where the clip's data begins and
// where its index lies: the repair fails every time, says no clip was repaired, and the image is
// never longer than the cut left it (a write that landed past the new end is taken back).
TEST(CardJobCommands, ARepairCutShortAtAnyOfItsWritesFailsAndDoesNotGrowTheImage) {
    const Card made({R"({"width": 64, "height": 48, "frames": 60, "fps": 30, "damage": {"unclosed": true}})",
                     Recording("2016-01-06 12:05:00")});
    const std::string image = made.dir.file("cut.img"), err = made.dir.file("cut.err"), out = made.dir.file("cut.json");
    for (const uint64_t cut : {made.Slot(0), made.Slot(0) + (64 << 20)}) {
        for (const std::string transfer : {"WRITE", "SYNC"}) {
            int cutRuns = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE("cut to " + std::to_string(cut) + " before " + transfer + " " + std::to_string(n));
                ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(made.before) + " " + Quote(image)), 0);
                RunCommand(kEnv +
                           " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=" + Quote(KD_FAIL_IO) +
                           " KD_FAIL_PATH=" + Quote(image) + " KD_CUT_AT_" + transfer + "=" + std::to_string(n) +
                           " KD_CUT_TO=" + std::to_string(cut) + " " + KdtoolPath() + " group-job " + Quote(image) +
                           " repair --entry 0,1," + Quote(made.dir.file("R")) + " >" + Quote(out) + " 2>" + Quote(err));
                if (ReadFileText(err).find("kd-fail: cut before") == std::string::npos) break;
                ++cutRuns;
                const json repaired = LastLine(out);
                EXPECT_EQ(repaired["result"], 1) << repaired;
                EXPECT_EQ(repaired["counts"].value("WM_REPAIR_DONE", 0), 0) << repaired;
                EXPECT_TRUE(repaired["repaired"].empty()) << repaired;
                EXPECT_LE(std::filesystem::file_size(image), cut);
            }
            EXPECT_GE(cutRuns, transfer == "WRITE" ? 3 : 1) << "the repair writes its index, header and blocks";
        }
    }
}

// Readers of a card share its lock, writers hold it alone, and a card's lock is its own: while
// one program watches card A (as the player does), another lists A too and unlocks a recording of
// card B, but its delete on A is refused with the reason before it changes anything. While a
// delete on A holds the card, a listing of A and a save from it are refused so, and B lists.
TEST(CardJobCommands, ReadersShareACardWritersHoldItAloneAndOtherCardsAreFree) {
    Card a({Recording("2016-01-06 12:00:00"), Recording("2016-01-06 12:05:00")});
    Card b({Recording("2016-01-06 12:00:00", R"(, "lock": 10)")});
    const std::string kdtool = kEnv + " " + KdtoolPath(), watchErr = a.dir.file("watch.err");
    const std::string del = a.dir.file("del.json"), list = a.dir.file("list.json"), unlock = b.dir.file("unlock.json");
    ASSERT_EQ(
        RunCommand(kdtool + " card-watch " + Quote(a.image) + " --seconds 120 >/dev/null 2>" + Quote(watchErr) +
                   " & k=$!; until grep -q watching " + Quote(watchErr) +
                   " || ! kill -0 $k 2>/dev/null; do sleep 0.01; done; " + kdtool + " card-list " + Quote(a.image) +
                   " >" + Quote(list) + " 2>/dev/null; " + kdtool + " group-job " + Quote(a.image) +
                   " delete --entry 0,1," + Quote(a.dir.file("D")) + " >" + Quote(del) + " 2>/dev/null; " + kdtool +
                   " group-job " + Quote(b.image) + " unlock --entry 0,1," + Quote(b.dir.file("U")) + " >" +
                   Quote(unlock) + " 2>/dev/null; kill $k; wait $k 2>/dev/null; true"),
        0);
    EXPECT_EQ(LastLine(list)["result"], 0) << LastLine(list);
    const json refused = LastLine(del);
    EXPECT_EQ(refused["result"], 1) << refused;
    EXPECT_NE(refused.value("error", "").find(kd::kCardBusyText), std::string::npos) << refused;
    EXPECT_TRUE(a.Changes().empty()) << "the refused delete changed the card";
    EXPECT_EQ(LastLine(unlock)["result"], 0) << LastLine(unlock);
    EXPECT_EQ(ChangedOffsets(b.Changes()), std::vector<uint64_t>{b.LockByte(0)});

    const std::string holdErr = a.dir.file("hold.err"), listA = a.dir.file("list-a.json"),
                      listB = b.dir.file("list-b.json"), save = a.dir.file("save.json");
    const std::string whileHolding = "until grep -qs holding " + Quote(holdErr) + "; do sleep 0.01; done; " + kdtool +
                                     " card-list " + Quote(a.image) + " >" + Quote(listA) + " 2>/dev/null; " + kdtool +
                                     " group-job " + Quote(a.image) + " save --entry 1,1," + Quote(a.dir.file("S")) +
                                     " >" + Quote(save) + " 2>/dev/null; " + kdtool + " card-list " + Quote(b.image) +
                                     " >" + Quote(listB) + " 2>/dev/null; echo go";
    ASSERT_EQ(
        RunCommand("{ " + whileHolding + "; } | " + kdtool + " group-job " + Quote(a.image) + " delete --entry 0,1," +
                   Quote(a.dir.file("D")) + " --hold-before-write >" + Quote(del) + " 2>" + Quote(holdErr)),
        0)
        << ReadFileText(holdErr);
    EXPECT_EQ(LastLine(del)["result"], 0) << LastLine(del);
    EXPECT_EQ(LastLine(listA)["init"], -20) << LastLine(listA);
    const json saved = LastLine(save);
    EXPECT_EQ(saved["result"], 1) << saved;
    EXPECT_NE(saved.value("error", "").find(kd::kCardBusyText), std::string::npos) << saved;
    EXPECT_FALSE(std::filesystem::exists(a.dir.file("S.avi")));
    EXPECT_EQ(LastLine(listB)["result"], 0) << LastLine(listB);
}

}  // namespace
