// kdtool's playback commands: one channel played on the real clock over recordings in the
// camera's layout (timing with generous bounds), and the IMA ADPCM decoder over FFmpeg's files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

namespace {

using namespace kd::test;
using nlohmann::json;

struct ToolRun {
    int status = -1;
    std::vector<json> events;
    json summary;

    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const json& e : events) codes.push_back(e["code"].get<int>());
        return codes;
    }
};

ToolRun PlayChannel(const std::string& args) {
    ToolRun run;
    const KdtoolRun played = Kdtool("play-channel " + args);
    run.status = played.status;
    for (const json& j : played.Lines()) {
        if (j.contains("event")) {
            run.events.push_back(j);
        } else if (j.contains("frames_shown")) {
            run.summary = j;
        }
    }
    return run;
}

// Recordings in the camera's layout: one second each, 10 frames a second, one sound chunk a
// second.
class PlaybackTool : public testing::Test {
protected:
    void SetUp() override {
        SampleOptions o;
        o.fps = 10;
        o.seconds = 1;
        for (int i = 0; i < 3; ++i) {
            clips.push_back(dir.file("clip" + std::to_string(i) + ".avi"));
            ASSERT_EQ(WriteSampleRecording(clips.back(), o), "");
        }
    }
    std::string Clips(size_t n = 3) const {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += Quote(clips[i]) + " ";
        return s;
    }

    TempDir dir;
    std::vector<std::string> clips;
};

TEST_F(PlaybackTool, AListOfThreeClipsPlaysEveryFrameWithTheSwitchesAndKeepsTime) {
    ToolRun run = PlayChannel(Clips());
    ASSERT_EQ(run.status, 0);
    std::vector<int> sw = {9, 2, 1, 8, 10};
    std::vector<int> expected = {1, 8, 3};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), sw.begin(), sw.end());
    expected.insert(expected.end(), {6, 7});
    std::vector<int> codes = run.Codes();
    codes.erase(std::remove(codes.begin(), codes.end(), 12), codes.end());  // sound stops on resync
    EXPECT_EQ(codes, expected);
    std::vector<int> listIndexes;
    for (const json& e : run.events) {
        if (e["code"] == 10) listIndexes.push_back(e["value"].get<int>());
    }
    EXPECT_EQ(listIndexes, (std::vector<int>{1, 2}));

    const json& s = run.summary;
    EXPECT_EQ(s["frames_shown"], 30) << "every frame: the run begins with the frame shown before the start";
    EXPECT_EQ(s["frames_skipped"], 0);
    EXPECT_EQ(s["audio_packets"], 3);
    EXPECT_LE(std::abs(s["wall_ms"].get<int64_t>() - s["media_ms"].get<int64_t>()), 100) << s.dump();
    EXPECT_LE(s["max_late_ms"].get<int64_t>(), 100) << s.dump();
    EXPECT_LE(s["max_early_ms"].get<int64_t>(), 0) << "no frame is shown before it is due: " << s.dump();
}

TEST_F(PlaybackTool, FramesAreShownWhenDueAtEverySpeedAndWallTimeFollowsIt) {
    // Five-second clips, long enough at five times for the next clip to be prepared (half a
    // second after each switch). Lateness depends on the machine's load and is bounded
    // generously; showing a frame early depends only on the pacing: never.
    SampleOptions o;
    o.fps = 10;
    o.seconds = 5;
    std::string longClips;
    for (int i = 0; i < 3; ++i) {
        std::string path = dir.file("long" + std::to_string(i) + ".avi");
        ASSERT_EQ(WriteSampleRecording(path, o), "");
        longClips += Quote(path) + " ";
    }
    struct Case {
        int speed;
        double rate;
        std::string files;
    } cases[] = {{8, 5.0, longClips}, {5, 2.0, Clips(2)}, {0, 0.2, Quote(clips[0]) + " "}};
    for (const Case& c : cases) {
        ToolRun run = PlayChannel(c.files + "--speed " + std::to_string(c.speed));
        ASSERT_EQ(run.status, 0) << c.speed;
        const json& s = run.summary;
        double wall = s["wall_ms"].get<double>(), media = s["media_ms"].get<double>();
        ASSERT_GT(media, 0) << s.dump();
        EXPECT_LE(std::abs(wall - media / c.rate), 100) << c.speed << " " << s.dump();
        EXPECT_LE(s["max_late_ms"].get<double>(), 100 * c.rate) << c.speed << " " << s.dump();
        EXPECT_LE(s["max_early_ms"].get<int64_t>(), 0) << c.speed << " " << s.dump();
        EXPECT_EQ(run.Codes().back(), 7) << "ends on frame 0 of the last clip";
    }
}

TEST_F(PlaybackTool, SeekFrameAndRepeatRangeStartAndEndTheRun) {
    ToolRun run = PlayChannel(Clips() + "--seek-frame 4 --repeat 1 2");
    ASSERT_EQ(run.status, 0);
    std::vector<int> codes = run.Codes();
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(run.events[2]["code"], 7);
    EXPECT_EQ(run.events[2]["value"], 4);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 6), 0) << "no end of data: a group end";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 15), 1);
    EXPECT_EQ(run.summary["frames_shown"], 6 + 10) << "clip 1 from the frame sought, then clip 2";
    EXPECT_EQ(run.summary["frames_skipped"], 0);
}

TEST_F(PlaybackTool, SoundOfSeveralPacketsASecondPlaysOnWithoutStops) {
    // A clip whose IMA ADPCM sound comes in 256-byte blocks (62.5 ms each, as FFmpeg copies a
    // camera's sound) between two clips of one chunk a second. Each packet plays for its own
    // samples: the sound stays in step with its times and is never stopped for a resync.
    const std::string blocks = dir.file("blocks.avi");
    ASSERT_TRUE(MakeFfmpegAvi(blocks, {.rate = 10, .seconds = 3, .sampleRate = 8080, .blockSize = 256}));
    int blockPackets = 0;
    for (const ProbePacket& p : FfprobePackets(blocks)) blockPackets += p.type == "audio";
    ASSERT_GT(blockPackets, 40);
    ToolRun run = PlayChannel(Quote(clips[0]) + " " + Quote(blocks) + " " + Quote(clips[1]));
    ASSERT_EQ(run.status, 0);
    std::vector<int> codes = run.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 12), 0) << run.summary.dump();
    EXPECT_EQ(run.summary["audio_packets"], 1 + blockPackets + 1);
    EXPECT_EQ(run.summary["frames_skipped"], 0) << run.summary.dump();
}

TEST_F(PlaybackTool, BadArgumentsFail) {
    // Usage errors: numbers out of their range, nothing to play.
    for (std::string args : {std::string("--speed 9 ") + Quote(clips[0]), Quote(clips[0]) + " --repeat 0 1",
                             Clips() + "--repeat 4294967296 1", Clips() + "--repeat 2 1", std::string("")}) {
        EXPECT_EQ(PlayChannel(args).status, kUsageExit) << args;
    }
    // Failures: a clip that does not open (also in the middle of the list), a frame it lacks.
    for (std::string args :
         {Quote(dir.file("none.avi")), Quote(clips[0]) + " " + Quote(dir.file("none.avi")) + " " + Quote(clips[1]),
          Quote(clips[0]) + " --seek-frame 10"}) {
        const KdtoolRun run = Kdtool("play-channel " + args);
        EXPECT_EQ(run.status, 1) << args;
        EXPECT_EQ(run.LastLine()["result"], 1) << args;
    }
}

std::vector<int16_t> ReadPcm(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

TEST(AdpcmTool, DecodesTheSoundOfAnFfmpegRecordingAsFfmpegHearsIt) {
    TempDir dir;
    struct Case {
        int block, channels;
    } cases[] = {{256, 1}, {1024, 1}, {1024, 2}};
    for (const auto [block, channels] : cases) {
        std::string avi = dir.file("a.avi"), ours = dir.file("ours.pcm"), theirs = dir.file("theirs.pcm");
        ASSERT_TRUE(MakeFfmpegAvi(
            avi,
            {.rate = 10, .seconds = 2, .sampleRate = 8080, .channels = channels, .quality = 0, .blockSize = block}));
        const KdtoolRun decoded = Kdtool("adpcm-decode " + Quote(avi) + " " + Quote(ours) + " --overwrite");
        ASSERT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.Json()["block_size"], block);
        const std::string toPcm = " -f s16le -c:a pcm_s16le " + Quote(theirs);
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -loglevel error -y -i " + Quote(avi) + toPcm), 0);
        std::vector<int16_t> a = ReadPcm(ours), b = ReadPcm(theirs);
        ASSERT_EQ(a.size(), b.size()) << block << " " << channels;
        ASSERT_FALSE(a.empty());
        // FFmpeg rounds each step differently, so the two differ by a few steps of the smallest size.
        int maxDiff = 0;
        for (size_t i = 0; i < a.size(); ++i) maxDiff = std::max(maxDiff, std::abs(a[i] - b[i]));
        EXPECT_LE(maxDiff, 32) << block << " " << channels;
    }
}

TEST(AdpcmTool, RefusesARecordingWithoutAdpcmSound) {
    TempDir dir;
    std::string avi = dir.file("pcm.avi");
    SampleOptions o;
    o.seconds = 1;
    ASSERT_EQ(WriteSampleRecording(avi, o), "");
    EXPECT_EQ(Kdtool("adpcm-decode " + Quote(avi) + " " + Quote(dir.file("x.pcm"))).status, 1);
}

}  // namespace
