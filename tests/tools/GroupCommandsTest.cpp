// kdtool's group commands over cards made by the card builder and over files copied out of
// them: the groups as the manager builds them, playback through the real controller, manager
// and channels on the real clock, the per-frame GPS tags and the controller's snapshots (read
// back with ffprobe and exiftool).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"

namespace {

using namespace kd::test;
using nlohmann::json;

struct Played {
    int status = -1;
    std::vector<json> notes;
    json summary;
    std::vector<int64_t> Values(int msg) const {
        std::vector<int64_t> v;
        for (const json& n : notes)
            if (n["msg"] == msg) v.push_back(n["value"].get<int64_t>());
        return v;
    }
};

Played PlayGroups(const std::string& args) {
    Played p;
    const KdtoolRun run = Kdtool("play-groups " + args);
    p.status = run.status;
    for (const json& j : run.Lines()) (j.contains("msg") ? p.notes.push_back(j) : void(p.summary = j));
    return p;
}

const char* kTwoGroups = R"({"size_mib":2048,"recordings":[
  {"date":"2016-01-06 12:00:00","split":50331648,"fps":10,"frames":20},
  {"date":"2016-01-06 12:00:02","split":50331648,"fps":10,"frames":20},
  {"date":"2016-01-06 12:00:06","split":50331648,"fps":10,"frames":20,"audio_rate":16160}]})";

TEST(GroupCommands, GroupsListsTheSplitPartsPairsAndPlayLists) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kTwoGroups).status, 0);
    const KdtoolRun run = Kdtool("groups " + Quote(card));
    ASSERT_EQ(run.status, 0);
    const json out = run.Json();
    EXPECT_EQ(out["source"], "card");
    ASSERT_EQ(out["pairs"].size(), 3u);
    EXPECT_EQ(out["pairs"][1]["group"], 0);
    EXPECT_EQ(out["pairs"][2]["group"], 1);
    EXPECT_EQ(out["pairs"][2]["ch1"]["name"], "SLAV0003");
    EXPECT_EQ(out["play_lists"][1], json({"SLAV0001", "SLAV0002", "SLAV0003"}));
    int slaves = 0;
    for (const json& e : out["directory"]) slaves += e["name"].get<std::string>().rfind("SLAV", 0) == 0;
    EXPECT_EQ(slaves, 3);
}

// A listing builds the players but shows no frame: the dynamic loader (LD_DEBUG) loads none of
// the media libraries into it, for the groups as for the card's directory.
TEST(GroupCommands, ListingsLoadNoMediaLibrary) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kTwoGroups).status, 0);
    for (const char* command : {"groups", "card-list"}) {
        std::string loaded;
        ASSERT_EQ(RunCommand("LD_DEBUG=libs " + KdtoolPath() + " " + command + " " + Quote(card) + " 2>&1 >/dev/null",
                             &loaded),
                  0)
            << command;
        ASSERT_NE(loaded.find("calling init"), std::string::npos) << command << ": no loader trace";
        for (const char* library : {"libavcodec.so", "libavutil.so", "libswscale.so", "libjpeg.so", "libSDL2"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << command << " loads " << library;
    }
}

TEST(GroupCommands, AFolderOfSavedFilesPairsFilesLessThanFiveSecondsApart) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib":2048,"recordings":[
      {"date":"2016-01-06 12:00:00","fps":10,"frames":20},
      {"date":"2016-01-06 12:00:04","fps":10,"frames":20},
      {"date":"2016-01-06 12:00:10","fps":10,"frames":20}]})")
                  .status,
              0);
    std::filesystem::create_directory(dir.path() / "saved");
    const char* names[] = {"a.avi", "b.AVI", "c.avi"};
    for (int i = 0; i < 3; ++i) {
        const std::string out = dir.file(std::string("saved/") + names[i]);
        ASSERT_EQ(
            Kdtool("avi-copy PICT000" + std::to_string(i + 1) + " " + Quote(out) + " --card " + Quote(card)).status, 0);
        if (i > 0) {  // b and c are channel 1's: the channel byte of their file-info record
            auto bytes = ReadFileBytes(out);
            const size_t at = FindFourcc(bytes, "kdh1");
            ASSERT_NE(at, std::string::npos);
            ASSERT_TRUE(WriteFileRange(out, at + 8 + 172, {1}));
        }
        EXPECT_FALSE(FfprobePackets(out).empty()) << "ffprobe reads the saved file";
    }
    const KdtoolRun run = Kdtool("groups " + Quote(dir.file("saved")));
    ASSERT_EQ(run.status, 0);
    const json pairs = run.Json()["pairs"];
    ASSERT_EQ(pairs.size(), 2u) << run.text;
    EXPECT_EQ(pairs[0]["presence"], 3) << "4 s apart: one pair";
    EXPECT_EQ(pairs[1]["presence"], 2) << "10 s apart: a pair of its own";
    EXPECT_EQ(std::filesystem::path(pairs[1]["ch1"]["name"].get<std::string>()).filename(), "c.avi");
}

// On the real clock a loaded machine may leave a frame late enough to be skipped: what holds
// under any load is asserted (how close to its time each frame comes is the benchmarks' part).
// Each pair's sound records (8045, one per second) are posted while that pair plays (between
// the next-pair messages, 8027), each once, never before its time on the playback clock.
TEST(GroupCommands, PlayGroupsPlaysEveryPairOnBothChannelsInOrderToTheListEnd) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kTwoGroups).status, 0);
    const KdtoolRun groups = Kdtool("groups " + Quote(card));
    ASSERT_EQ(groups.status, 0);
    const json listing = groups.Json();
    std::vector<int64_t> startMs;
    for (const json& pair : listing["pairs"]) startMs.push_back(pair["start"].get<int64_t>() * 1000);
    ASSERT_EQ(startMs.size(), 3u);

    const Played p = PlayGroups(Quote(card));
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.summary["end"], "list_end");
    EXPECT_EQ(p.summary["groups_started"], 2);
    EXPECT_EQ(p.Values(8027), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(p.Values(8024).size(), 1u);
    for (const char* pair : {"0", "1", "2"})
        for (int ch = 0; ch < 2; ++ch) EXPECT_GE(p.summary["frames_per_pair"][pair][ch].get<int>(), 1) << pair;
    EXPECT_EQ(p.summary["in_order"], true);
    EXPECT_GE(p.summary["min_late_ms"].get<int>(), 0) << "a frame shown before its time on the media clock";
    // The third pair's sound is at 16160 Hz: it plays like the others (user data reach the window).
    std::vector<std::vector<int64_t>> records(1);  // per pair, the clock of each post
    for (const json& n : p.notes) {
        if (n["msg"] == 8027) records.emplace_back();
        if (n["msg"] == 8045) records.back().push_back(n["clock_ms"].get<int64_t>());
    }
    ASSERT_EQ(records.size(), 3u);
    for (size_t pair = 0; pair < 3; ++pair) {
        ASSERT_EQ(records[pair].size(), 2u) << "pair " << pair;
        for (size_t k = 0; k < 2; ++k)
            EXPECT_GE(records[pair][k], startMs[pair] + 1000 * static_cast<int64_t>(k)) << "pair " << pair << " " << k;
    }
}

TEST(GroupCommands, ARepeatRangeWrapsToItsFirstPair) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kTwoGroups).status, 0);
    const Played p = PlayGroups(Quote(card) + " --repeat 0 1 --wraps 2");
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.summary["end"], "wraps");
    const auto next = p.Values(8027);
    EXPECT_GE(std::count(next.begin(), next.end(), 0), 3);
    for (int64_t v : next) EXPECT_LE(v, 1);
    EXPECT_TRUE(p.Values(8024).empty());
}

TEST(GroupCommands, GpsFramesCarryTheSampleOnceItsTimeHasComeAndGoStale) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    // Records at frames 0 (no fix) and 10; the clip runs to frame 99.
    ASSERT_EQ(MakeCard(card, R"({"size_mib":2048,"recordings":[
      {"date":"2016-01-06 12:00:00","fps":10,"frames":100,"gps":true,"gps_seconds":2}]})")
                  .status,
              0);
    const KdtoolRun run = Kdtool("gps-frames " + Quote(card) + " --group 0");
    ASSERT_EQ(run.status, 0);
    auto lines = run.Lines();
    ASSERT_EQ(lines.size(), 102u) << "frame 0 shown on opening, a line a frame played, then the result";
    EXPECT_EQ(lines.back(), json({{"result", 0}}));
    lines.pop_back();
    EXPECT_EQ(lines[0]["frame"], 0);
    EXPECT_EQ(lines[0]["tag"], 2) << "the first record, without a fix";
    for (size_t i = 1; i < lines.size(); ++i) {
        const int f = lines[i]["frame"];
        EXPECT_EQ(f, static_cast<int>(i) - 1);
        // Frame 0 played brings nothing new: the opening took its record.
        const int want = f < 10 ? 0 : f <= 70 ? 1 : 2;
        EXPECT_EQ(lines[i]["tag"], want) << "frame " << f;
    }
    EXPECT_NEAR(lines[11]["latitude"].get<double>(), 22.5 + 0.00002, 1e-6);
    EXPECT_NEAR(lines[11]["longitude"].get<double>(), 113.75 + 0.0001, 1e-6);
}

// The picture path timed as fast as it goes shows every frame of a recording without sound (the
// clock jumps to each frame's time, so none is late or skipped); one with sound is refused.
TEST(GroupCommands, PlayBenchShowsEveryFrameOfARecordingWithoutSound) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib":1024,"recordings":[
      {"date":"2016-01-06 12:00:00","fps":30,"frames":45,"width":1280,"height":720,"audio":false},
      {"date":"2016-01-06 12:01:00","fps":30,"frames":30}]})")
                  .status,
              0);
    const std::string silent = dir.file("silent.avi"), sound = dir.file("sound.avi");
    ASSERT_EQ(Kdtool("avi-copy PICT0001 " + Quote(silent) + " --card " + Quote(card)).status, 0);
    ASSERT_EQ(Kdtool("avi-copy PICT0002 " + Quote(sound) + " --card " + Quote(card)).status, 0);
    const KdtoolRun run = Kdtool("play-bench " + Quote(silent) + " --window 800x600");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.LastLine()["frames"], 45);
    EXPECT_EQ(run.LastLine()["scaled"], json::array({800, 450}));
    EXPECT_EQ(Kdtool("play-bench " + Quote(sound) + " --window 800x600").status, 1);
}

TEST(GroupCommands, SnapshotGroupWritesOneFilePerShownChannel) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib":2048,"recordings":[
      {"date":"2016-01-06 12:00:00","fps":10,"frames":30,"width":720,"height":288,"gps":true,
       "split":50331648}]})")
                  .status,
              0);
    const std::string path = dir.file("snap.jpg");
    KdtoolRun run = Kdtool("snapshot-group " + Quote(card) + " --group 0 --frame 15 --view 2 " + Quote(path));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.LastLine()["files"], json({path}));
    // A half-height field is written at double height with its GPS position.
    std::string size, gps;
    ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + Quote(path), &size), 0);
    EXPECT_EQ(size, "720,576\n");
    ASSERT_EQ(RunCommand("exiftool -n -s3 -GPSLatitude " + Quote(path), &gps), 0);
    ASSERT_FALSE(gps.empty());
    EXPECT_NEAR(std::stod(gps), 22.5 + 0.00002, 1e-4) << "the sample of frame 10, as EXIF keeps it";

    run = Kdtool("snapshot-group " + Quote(card) + " --group 0 --view 0 " + Quote(dir.file("both.jpg")));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.LastLine()["files"], json({dir.file("both-ch2.jpg"), dir.file("both-ch1.jpg")}));
}

}  // namespace
