// kdtool facade-open and group-job on builder-made card images (facade-open also on a folder of
// recordings): the facade's calling order, and each group job read back with tools we did not
// write (ffprobe, ffmpeg, xmllint, gpsbabel) and by comparing the card image byte for byte with
// its copy from before the job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"
#include "storage/card/CardLayout.h"

namespace {

using namespace kd::test;
using nlohmann::json;

// Every kdtool run in this file gets this environment: times are read in UTC, whatever the host's
// time zone, and SDL gets its dummy audio driver, so no sound device is needed.
const std::string kEnv = "TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent";

// Builds one recording object for the card builder: 64x48, 60 frames at 30 fps (two seconds), with
// GPS. The extra text goes after the date and must begin with a comma. For example, Recording(R"(,
// "split": 16777216)") ends in "date": "2016-01-06 12:00:00", "split": 16777216}.
std::string Recording(const std::string& extra, const char* date = "2016-01-06 12:00:00") {
    return std::string(R"({"width": 64, "height": 48, "frames": 60, "fps": 30, "gps": true, "date": ")") + date + "\"" +
           extra + "}";
}

// Parsing with exceptions off turns output that is not JSON into a discarded value instead of
// throwing. The exit status of ffprobe is not checked, so a failed probe shows up as failed
// expectations on the fields.
json Probe(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -print_format json -show_streams " + Quote(path), &out);
    return json::parse(out, nullptr, false);
}

// Decodes every stream to ffmpeg's null output. Only errors are printed, and stderr is folded into
// the captured text, so an empty string means the file decoded without a reported error. -nostdin
// keeps ffmpeg off the test's standard input.
std::string DecodeErrors(const std::string& path) {
    std::string out;
    RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &out);
    return out;
}

// The job's summary (its last line) and the messages before it.
struct Job {
    KdtoolRun run;
    json summary;
    // The message number of each line before the summary; a line without a "message" key counts as
    // 0.
    std::vector<int> messages;
};

Job GroupJob(const std::string& args) {
    Job j;
    j.run = Kdtool("group-job " + args, kEnv);
    const auto lines = j.run.Lines();
    // Writing the bound as i + 1 < size leaves out the last line and stays correct for empty
    // output, where size() - 1 would wrap around to a huge count.
    for (size_t i = 0; i + 1 < lines.size(); ++i) j.messages.push_back(lines[i].value("message", 0));
    j.summary = j.run.LastLine();
    return j;
}

TEST(FacadeCommands, FacadeOpenCallsInTheWindowsOrderAndListsTheGroups) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    // Two recordings two seconds apart. The first is split at 16 MiB, so its slot holds both
    // channels.
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [)" + Recording(R"(, "split": 16777216)") + "," +
                                 Recording("", "2016-01-06 12:00:02") + "]}")
                  .status,
              0);
    // --calls makes kdtool print one line per facade call. The summary and other lines have no
    // "call" key and are skipped by the loop below.
    const KdtoolRun run = Kdtool("facade-open --calls " + Quote(card), kEnv);
    ASSERT_EQ(run.status, 0) << run.text;
    std::vector<std::string> calls;
    for (const json& line : run.Lines())
        if (line.contains("call")) calls.push_back(line["call"]);
    // The four calls in the string with commas come out as one line of output, so they are one
    // element of this list.
    const std::vector<std::string> order = {"KD_CreateCtrl",
                                            "KD_SetNotifyWindow",
                                            "KD_SetVideoWindows",
                                            "KD_CreatePlayers",
                                            "KD_RegisterEventCallback",
                                            "KD_SetSourceMode",
                                            "KD_SetDisplayOptions",
                                            "KD_SetFlipMode",
                                            "KD_StopPlay, KD_CloseFile, KD_CloseCard, KD_Stop",
                                            "KD_SetSourceType",
                                            "KD_Open",
                                            "KD_OpenCard",
                                            "KD_CloseFile",
                                            "KD_LoadFileList",
                                            "KD_SetTimeZone",
                                            "KD_SetCardDrive",
                                            "KD_SetSpeed",
                                            "KD_GetFirstClip",
                                            "KD_SeekList"};
    EXPECT_EQ(calls, order);
    const json result = run.LastLine();
    ASSERT_EQ(result["groups"].size(), 2u);
    // The second clip of the split slot is named SLAV0001.
    EXPECT_EQ(result["groups"][0]["clips"].size(), 2u);  // the split slot holds both channels
    EXPECT_EQ(result["groups"][0]["clips"][1]["path"], "SLAV0001");
}

TEST(FacadeCommands, SaveOfHalfHeightPairsAndThirtyPairsInFilesOfFourteen) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    // A half-height pair, then thirty small pairs (split slots: both channels in one slot).
    std::string recordings;
    for (int i = 0; i <= 30; ++i) {
        char date[32];
        // Recording i starts 2*i seconds after noon, so the minute is 2*i/60 and the second
        // 2*i%60; for i = 30 that is 12:01:00. Each recording lasts 60 frames at 30 fps, that is
        // two seconds, so the recordings follow one another with no gap.
        std::snprintf(date, sizeof date, "2016-01-06 12:%02d:%02d", 2 * i / 60, 2 * i % 60);
        // Recording 0 is 720x240, a half-height field; the other thirty are 32x32. All are split
        // at 64 MiB.
        recordings += (i ? "," : "") +
                      std::string(R"({"frames": 60, "fps": 30, "gps": true, "split": 67108864, "date": ")") + date +
                      "\"" + (i == 0 ? R"(, "width": 720, "height": 240)" : R"(, "width": 32, "height": 32)") + "}";
    }
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 5120, "recordings": [)" + recordings + "]}").status, 0);

    // Each entry gives the first group, the number of groups and the output stem. The clip counts
    // checked below bear this out: 1,30 yields 14 + 14 + 2 clips per channel.
    const Job half = GroupJob(Quote(card) + " save --entry 0,1," + Quote(dir.file("H")));
    ASSERT_EQ(half.run.status, 0) << half.run.text;
    EXPECT_EQ(half.messages.front(), 8044);
    EXPECT_EQ(half.messages.back(), 8025);
    // The names are stem-file-channel.avi, with channel 2's file listed before channel 1's.
    ASSERT_EQ(half.summary["outputs"], (json{dir.file("H-0-CH2.avi"), dir.file("H-0-CH1.avi")}));
    for (const auto& out : half.summary["outputs"]) {
        const json probe = Probe(out);
        EXPECT_EQ(probe["streams"][0]["width"], 720);
        // The 240-line field comes out at 480 lines, twice its height.
        EXPECT_EQ(probe["streams"][0]["height"], 480);
        // The sound track is written as 16-bit little-endian PCM.
        EXPECT_EQ(probe["streams"][1]["codec_name"], "pcm_s16le");
        EXPECT_EQ(DecodeErrors(out), "");
    }

    const Job all = GroupJob(Quote(card) + " save --entry 1,30," + Quote(dir.file("S")));
    ASSERT_EQ(all.run.status, 0) << all.run.text;
    std::vector<std::string> names;
    for (const auto& out : all.summary["outputs"])
        names.push_back(std::filesystem::path(out.get<std::string>()).filename());
    // Channel number 2 (slot 0) first, then channel number 1.
    EXPECT_EQ(names, (std::vector<std::string>{"S-0-CH2.avi", "S-1-CH2.avi", "S-2-CH2.avi", "S-0-CH1.avi",
                                               "S-1-CH1.avi", "S-2-CH1.avi"}));
    // The thirty groups fill files of at most fourteen: 14 + 14 + 2. Each clip has 60 frames, so a
    // full file has 840. ffprobe reports nb_frames as a string, hence to_string.
    const int clips[] = {14, 14, 2};
    for (int f = 0; f < 3; ++f)
        for (const char* ch : {"CH1", "CH2"})
            EXPECT_EQ(Probe(dir.file("S-" + std::to_string(f) + "-" + ch + ".avi"))["streams"][0]["nb_frames"],
                      std::to_string(60 * clips[f]));
}

// Two groups that start in the same second (a camera whose clock was reset) get one stem from
// the window: the later entry's files get " (2)" and both groups are kept. The names are known
// before the job runs, and files of those names are replaced only when the job is told so.
TEST(FacadeCommands, TwoEntriesOfOneStemKeepBothGroupsFiles) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    const std::string split = R"(, "split": 67108864, "width": 32, "height": 32)";
    // Both recordings use the default date, so they start in the same second. The second has 90
    // frames, which tells its files apart from the first's.
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [)" + Recording(split) + "," +
                                 Recording(split + R"(, "frames": 90)") + "]}")
                  .status,
              0);
    const std::string stem = dir.file("S");
    const std::string entries = " --entry 0,1," + Quote(stem) + " --entry 1,1," + Quote(stem);
    // Both entries' CH2 files come first, then both entries' CH1 files; within each channel the
    // second entry's name carries " (2)".
    const json names = json{stem + "-0-CH2.avi", stem + " (2)-0-CH2.avi", stem + "-0-CH1.avi", stem + " (2)-0-CH1.avi"};
    // --plan reports the names without writing anything: the plain save that follows succeeds
    // without --overwrite.
    const Job plan = GroupJob(Quote(card) + " save" + entries + " --plan");
    ASSERT_EQ(plan.run.status, 0) << plan.run.text;
    EXPECT_EQ(plan.summary["outputs"], names);

    const Job saved = GroupJob(Quote(card) + " save" + entries);
    ASSERT_EQ(saved.run.status, 0) << saved.run.text;
    ASSERT_EQ(saved.summary["outputs"], names);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string out = names[i];
        // Odd indices belong to the second entry, whose recording has 90 frames.
        EXPECT_EQ(Probe(out)["streams"][0]["nb_frames"], i % 2 ? "90" : "60") << out;
        EXPECT_EQ(DecodeErrors(out), "") << out;
    }

    // Again: refused, the files as they were; told to overwrite, written anew.
    const auto before = ReadFileBytes(names[0]);
    // A third save to the same names must stop with status 1 before touching the existing files.
    const Job again = GroupJob(Quote(card) + " save" + entries);
    EXPECT_EQ(again.run.status, 1);
    EXPECT_NE(again.summary["reason"].get<std::string>().find("exists"), std::string::npos) << again.run.text;
    EXPECT_EQ(ReadFileBytes(names[0]), before);
    // With --overwrite the same names are written again and the job succeeds.
    const Job replaced = GroupJob(Quote(card) + " save" + entries + " --overwrite");
    ASSERT_EQ(replaced.run.status, 0) << replaced.run.text;
    EXPECT_EQ(replaced.summary["outputs"], names);
}

// With a folder of recordings as the source, a KML document never goes over one of them, even
// by a link and with replacing allowed.
TEST(FacadeCommands, KmlNeverWritesOverARecordingItReads) {
    TempDir dir;
    const std::string folder = dir.file("trip");
    std::filesystem::create_directory(folder);
    SampleOptions o;
    o.date = "2016-01-06 12:00:00";
    const std::string recording = folder + "/a.avi";
    ASSERT_EQ(WriteSampleRecording(recording, o), "");
    const auto before = ReadFileBytes(recording);
    // The output name K.kml is a link to the recording, so the output path resolves to the input
    // file.
    std::filesystem::create_symlink(recording, dir.file("K.kml"));
    const Job kml = GroupJob(Quote(folder) + " kml --entry 0,1," + Quote(dir.file("K")) + " --overwrite");
    EXPECT_EQ(kml.run.status, 1);
    EXPECT_EQ(kml.messages.back(), 8032);
    EXPECT_NE(kml.summary["reason"].get<std::string>().find("the same file as the input"), std::string::npos)
        << kml.run.text;
    EXPECT_EQ(ReadFileBytes(recording), before);
    // The link itself is left in place and not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("K.kml")));
}

TEST(FacadeCommands, CardJobsChangeExactlyTheirOwnBytes) {
    TempDir dir;
    const std::string base = dir.file("base.img");
    // Three recordings with different lock values. The first is split at 16 MiB. The second is
    // left unclosed and has damaged seconds; the third starts five minutes later.
    ASSERT_EQ(
        MakeCard(base, R"({"size_mib": 4096, "recordings": [)" + Recording(R"(, "lock": 10, "split": 16777216)") + "," +
                           Recording(R"(, "lock": 8, "damage": {"unclosed": true, "short_seconds": {"1": 12}})",
                                     "2016-01-06 12:00:02") +
                           "," + Recording(R"(, "lock": 2)", "2016-01-06 12:05:00") + "]}")
            .status,
        0);
    const KdtoolRun listed = Kdtool("card-list " + Quote(base), kEnv);
    const uint64_t d = listed.Json()["data_offset"];
    // Start of slot k. Slots are 4096 units of 32768 bytes, that is 128 MiB, apart. Slot 0 is at d
    // + 32768 and slot 1 at d + 4097 * 32768.
    auto slot = [&](int k) { return d + (3 + 4096 * uint64_t(k) - 2) * 32768; };
    // The second byte of slot n's two-byte entry, in a table 0x2000 bytes past the data offset;
    // for n = 2 that is d + 0x2005.
    auto lockByte = [&](int n) { return d + 0x2000 + 2 * uint64_t(n) + 1; };
    const std::string card = dir.file("card.img");
    // Each job starts from a fresh copy of the base image, so the diff shows only that job's
    // writes. The sparse copy keeps the 4 GiB image small on disk.
    auto fresh = [&] { ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(base) + " " + Quote(card)), 0); };

    // Unlock the first group (both channels of the split slot) and the third.
    fresh();
    Job unlock =
        GroupJob(Quote(card) + " unlock --entry 0,1," + Quote(dir.file("U")) + " --entry 2,1," + Quote(dir.file("V")));
    ASSERT_EQ(unlock.run.status, 0) << unlock.run.text;
    EXPECT_EQ(unlock.messages, std::vector<int>{8025});
    // Only entries 0 and 2 change. The split group's two channels share slot 0 and so one lock
    // byte.
    EXPECT_EQ(ChangedOffsets(DiffImages(base, card)), (std::vector<uint64_t>{lockByte(0), lockByte(2)}));

    // Delete the first group: its lock byte and the first sector of both its files.
    fresh();
    Job del = GroupJob(Quote(card) + " delete --entry 0,1," + Quote(dir.file("D")));
    ASSERT_EQ(del.run.status, 0) << del.run.text;
    for (uint64_t at : ChangedOffsets(DiffImages(base, card)))
        EXPECT_TRUE(at == lockByte(0) || (at >= slot(0) && at < slot(0) + 512) ||
                    (at >= slot(0) + 16777216 && at < slot(0) + 16777216 + 512))
            << at;
    // After the delete only the other two groups are listed.
    EXPECT_EQ(Kdtool("facade-open " + Quote(card), kEnv).LastLine()["groups"].size(), 2u);

    // Repair the unclosed recording: header words, index sectors and its end zone only.
    fresh();
    Job repair = GroupJob(Quote(card) + " repair --entry 1,1," + Quote(dir.file("R")));
    ASSERT_EQ(repair.run.status, 0) << repair.run.text;
    EXPECT_EQ(repair.messages, (std::vector<int>{8026, 8026, 8033, 8025}));
    const auto head = ReadFileRange(card, slot(1), 512);
    // The header word at 504 gives the index position counted from byte 500 of the slot.
    const uint64_t index = slot(1) + 500 + Get32(head, 504);
    // Both words now equal the recording's 60 frames.
    EXPECT_EQ(Get32(head, 48), 60u);
    EXPECT_EQ(Get32(head, 140), 60u);
    EXPECT_EQ(Get32(head, 408), 32u);
    for (uint64_t at : ChangedOffsets(DiffImages(base, card))) {
        const uint64_t in = at - slot(1);
        const bool word = (in >= 48 && in < 52) || (in >= 140 && in < 144) || (in >= 408 && in < 412);
        // The index takes three 512-byte sectors, 1536 bytes.
        const bool indexSector = at >= index && at < index + 1536;
        // The last 64 KiB of the 128 MiB slot, from 0x7FF0000 up to 0x8000000.
        const bool zone = in >= 0x7FF0000 && in < 0x8000000;
        EXPECT_TRUE(word || indexSector || zone) << in;
    }
    const json groups = Kdtool("facade-open " + Quote(card), kEnv).LastLine()["groups"];
    ASSERT_EQ(groups.size(), 3u);
    // After the repair, the repaired group's first clip reports all 60 frames.
    EXPECT_EQ(groups[1]["clips"][0]["frames"], 60);
}

TEST(FacadeCommands, AFolderNamedWithADotLoadsWithOrWithoutItsTrailingSeparator) {
    TempDir dir;
    const std::string folder = dir.file("trip.2016");
    std::filesystem::create_directory(folder);
    const char* dates[] = {"2016-01-06 12:00:00", "2016-01-06 12:00:20"};
    for (int i = 0; i < 2; ++i) {
        SampleOptions o;
        o.date = dates[i];
        ASSERT_EQ(WriteSampleRecording(folder + "/" + std::to_string(i) + ".avi", o), "");
    }
    // The folder is first given with a trailing separator and then without it. The dot in its name
    // must not be taken for a file extension; both runs must load the same two recordings.
    const KdtoolRun slash = Kdtool("facade-open " + Quote(folder + "/"), kEnv);
    ASSERT_EQ(slash.status, 0) << slash.text;
    ASSERT_EQ(slash.LastLine()["loaded"], 2);
    const KdtoolRun plain = Kdtool("facade-open " + Quote(folder), kEnv);
    ASSERT_EQ(plain.status, 0) << plain.text;
    EXPECT_EQ(plain.LastLine()["loaded"], 2);
    EXPECT_EQ(plain.LastLine()["groups"], slash.LastLine()["groups"]);
}

// The coordinates of the records the builder puts on the card, as KML lines would give them.
std::vector<std::pair<double, double>> BuilderTrack(int seconds) {
    kd::test::CardRecording r;
    r.fps = 30;
    r.gps = true;
    std::vector<std::pair<double, double>> v;
    // Only records whose status is 'A' are kept, the ones that give a track point. The other
    // fields of r keep their defaults.
    for (int s = 0; s < seconds; ++s) {
        const kd::GpsRecord g = CardImageBuilder::DriveGpsRecord(r, s);
        if (g.status == 'A') v.push_back({kd::GpsLatitude(g), kd::GpsLongitude(g)});
    }
    return v;
}

TEST(FacadeCommands, KmlParsesAndGpsbabelReadsTheTrackInAnyLocale) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    // 150 frames at 30 fps is five seconds, hence BuilderTrack(5) below.
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [)" + Recording(R"(, "frames": 150)") + "]}").status,
              0);
    // A locale that writes numbers with a comma, made here (no system locale needs to exist).
    const std::string locales = dir.file("locales");
    // localedef builds de_DE.UTF-8 inside the temp dir, and LOCPATH points glibc at it. If the
    // build fails, the comma pass is skipped instead of failing.
    const bool comma = RunCommand("mkdir -p " + Quote(locales) + " && localedef -i de_DE -f UTF-8 " +
                                  Quote(locales + "/de_DE.UTF-8") + " 2>/dev/null") == 0;
    for (const std::string& env : {std::string(), "LOCPATH=" + locales + " LC_ALL=de_DE.UTF-8"}) {
        if (!env.empty() && !comma) continue;
        SCOPED_TRACE(env);
        const std::string stem = dir.file(env.empty() ? "plain" : "comma");
        const KdtoolRun run =
            Kdtool("group-job " + Quote(card) + " kml --entry 0,1," + Quote(stem) + ",Trip", kEnv + " " + env);
        ASSERT_EQ(run.status, 0) << run.text;
        if (!env.empty()) {
            // The summary names the numeric locale in force, which shows that the comma pass
            // really ran under it.
            EXPECT_EQ(run.LastLine()["numeric_locale"], "de_DE.UTF-8");
        }
        EXPECT_EQ(RunCommand("xmllint --noout " + Quote(stem + ".kml")), 0);
        std::string csv;
        // -t reads the KML's tracks, and unicsv writes one comma-separated line per point to
        // standard output.
        ASSERT_EQ(RunCommand("gpsbabel -t -i kml -f " + Quote(stem + ".kml") + " -o unicsv -F -", &csv), 0);
        std::istringstream lines(csv);
        std::string line;
        // The first line is the column header.
        std::getline(lines, line);
        const auto track = BuilderTrack(5);
        size_t n = 0;
        for (; std::getline(lines, line); ++n) {
            int no = 0;
            double lat = 0, lon = 0, alt = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &no, &lat, &lon, &alt), 4) << line;
            ASSERT_LT(n, track.size());
            // The tolerance of 5e-7 degrees allows only for rounding in the printed coordinates.
            EXPECT_NEAR(lat, track[n].first, 5e-7);
            EXPECT_NEAR(lon, track[n].second, 5e-7);
        }
        EXPECT_EQ(n, track.size());
    }
}

// A job does only what its outputs need: the KML job and a save of copied frames show no picture
// of the group, so the dynamic loader (LD_DEBUG) loads none of the media libraries into them.
TEST(FacadeCommands, JobsThatDecodeNothingLoadNoMediaLibrary) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [)" + Recording("") + "]}").status, 0);
    for (const char* job : {"kml", "save"}) {
        std::string loaded;
        // The redirections are applied left to right: stderr, which carries the loader trace, goes
        // to the captured pipe, then stdout goes to /dev/null.
        ASSERT_EQ(RunCommand(kEnv + " LD_DEBUG=libs " + KdtoolPath() + " group-job " + Quote(card) + " " + job +
                                 " --entry 0,1," + Quote(dir.file(job)) + " 2>&1 >/dev/null",
                             &loaded),
                  0)
            << job << loaded;
        // Without any trace, not finding the library names below would prove nothing.
        ASSERT_NE(loaded.find("calling init"), std::string::npos) << job << ": no loader trace";
        for (const char* library : {"libavcodec.so", "libavutil.so", "libswscale.so", "libjpeg.so", "libSDL2"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << job << " loads " << library;
    }
}

TEST(FacadeCommands, AStopAfterTheFirstProgressAndAFullDisk) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    // Two groups of four seconds each (120 frames at 30 fps), four seconds apart.
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [)" + Recording(R"(, "frames": 120)") + "," +
                                 Recording(R"(, "frames": 120)", "2016-01-06 12:00:04") + "]}")
                  .status,
              0);
    const Job stopped =
        GroupJob(Quote(card) + " save --entry 0,2," + Quote(dir.file("S")) + " --stop-after-progress 1");
    EXPECT_EQ(stopped.summary["ended_by"], "stopped");
    EXPECT_EQ(stopped.messages.back(), 8025);
    // Only the file being written when the stop came is listed. It must still be complete: it
    // decodes cleanly and carries its idx1 index and kdh1 chunk.
    ASSERT_EQ(stopped.summary["outputs"].size(), 1u);
    const std::string out = stopped.summary["outputs"][0];
    EXPECT_EQ(DecodeErrors(out), "");
    const auto bytes = ReadFileBytes(out);
    EXPECT_NE(FindFourcc(bytes, "idx1"), std::string::npos);
    EXPECT_NE(FindFourcc(bytes, "kdh1"), std::string::npos);

    // Files of at most 64 KiB (a signal of the limit ignored, so writes fail): the save cannot
    // write; the window is told the disk is full.
    std::string text;
    // With SIGXFSZ ignored, writes past the size limit fail with an error instead of killing
    // kdtool, so it can report the failure. stderr is dropped, and stdout holds the JSON lines.
    RunCommand("trap '' XFSZ; ulimit -f 128; " + kEnv + " " + KdtoolPath() + " group-job " + Quote(card) +
                   " save --entry 0,2," + Quote(dir.file("G")) + " 2>/dev/null",
               &text);
    std::istringstream lines(text);
    std::string line, last;
    std::vector<int64_t> errors;
    while (std::getline(lines, line)) {
        // Lines that are not JSON parse to a discarded value, which is not an object, and are
        // skipped.
        const json j = json::parse(line, nullptr, false);
        if (j.is_object() && j.value("message", 0) == 8032) errors.push_back(j["value"]);
        last = line;
    }
    // Exactly two 8032 messages come out, with values -11 and then -9.
    EXPECT_EQ(errors, (std::vector<int64_t>{-11, -9}));
    EXPECT_EQ(json::parse(last)["ended_by"], "error");
    // The file that could not be written is not left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("G-0-CH2.avi")));
}

}  // namespace
