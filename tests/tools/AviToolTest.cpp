// kdtool's container commands checked against FFmpeg's own reading of the same files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/MountedLoop.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SmallFileSystem.h"

namespace {

using namespace kd::test;
using nlohmann::json;

json AviInfo(const std::string& path) {
    const KdtoolRun run = Kdtool("avi-info " + Quote(path));
    EXPECT_EQ(run.status, 0) << path;
    return run.Json();
}

std::vector<int64_t> Sizes(const json& list) {
    std::vector<int64_t> sizes;
    for (const auto& e : list) sizes.push_back(e["size"].get<int64_t>());
    return sizes;
}

std::vector<int64_t> ProbeSizes(const std::string& path, const std::string& type) {
    std::vector<int64_t> sizes;
    for (const auto& p : FfprobePackets(path))
        if (p.type == type) sizes.push_back(p.size);
    return sizes;
}

// What ffmpeg prints while decoding the whole file (nothing for a sound file).
std::string FfmpegErrors(const std::string& path) {
    std::string out;
    RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &out);
    return out;
}

std::string Md5(const std::string& path) {
    std::string out;
    RunCommand("md5sum < " + Quote(path), &out);
    return out.substr(0, 32);
}

TEST(AviTool, FfmpegRecordingsAgreeWithFfprobe) {
    struct Case {
        const char* codec;
        int channels;
        int format, bits;
    } cases[] = {
        {"adpcm_ima_wav", 1, 1, 4}, {"adpcm_ima_wav", 2, 2, 4}, {"pcm_s16le", 1, 3, 16},
        {"pcm_s16le", 2, 4, 16},    {"pcm_u8", 1, 1, 8},        {"", 0, 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " x" + std::to_string(c.channels));
        std::string path = dir.file("ff.avi");
        ASSERT_TRUE(MakeFfmpegAvi(path, {.rate = 25, .audioCodec = c.codec, .channels = c.channels}));
        json info = AviInfo(path);
        ASSERT_FALSE(info.is_discarded());
        EXPECT_EQ(info["magic"], "RIFF");
        EXPECT_EQ(info["video"]["format"], 16);
        EXPECT_EQ(info["video"]["width"], 320);
        EXPECT_EQ(info["video"]["height"], 240);
        EXPECT_EQ(info["video"]["fps"], 25);
        EXPECT_EQ(info["video"]["frame_time_ns"], 40000000);
        std::vector<int64_t> video = ProbeSizes(path, "video");
        ASSERT_EQ(video.size(), 50u);
        EXPECT_EQ(info["video"]["frames"], video.size());
        EXPECT_EQ(Sizes(info["frames"]), video);  // the same frames in the same order
        for (size_t i = 0; i < info["frames"].size(); ++i) {
            EXPECT_EQ(info["frames"][i]["index"], i);
            EXPECT_EQ(info["frames"][i]["time_ms"], 40 * i);
        }
        if (!*c.codec) {
            EXPECT_TRUE(info["audio"].is_null());
            EXPECT_TRUE(info["audio_packets"].empty());
            continue;
        }
        EXPECT_EQ(info["audio"]["format"], c.format);
        EXPECT_EQ(info["audio"]["channels"], c.channels);
        EXPECT_EQ(info["audio"]["bits"], c.bits);
        EXPECT_EQ(info["audio"]["rate"], 16000);
        EXPECT_EQ(Sizes(info["audio_packets"]), ProbeSizes(path, "audio"));
    }
}

TEST(AviTool, CopiesAreReadByFfmpegAndDecodeToTheSamePictures) {
    TempDir dir;
    std::string adpcm = dir.file("adpcm.avi"), stereo = dir.file("stereo.avi"), pcm = dir.file("pcm.avi"),
                sample = dir.file("sample.avi");
    ASSERT_TRUE(MakeFfmpegAvi(adpcm, {.rate = 10}));
    ASSERT_TRUE(MakeFfmpegAvi(stereo, {.rate = 10, .sampleRate = 22050, .channels = 2, .blockSize = 1024}));
    ASSERT_TRUE(MakeFfmpegAvi(pcm, {.audioCodec = "pcm_s16le", .channels = 2}));
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    struct Case {
        std::string source;
        std::string options;
    } cases[] = {
        {adpcm, ""},
        {stereo, ""},
        {pcm, ""},
        {sample, ""},
        {sample, "--segment-bytes 300000"},
        {adpcm, "--segment-bytes 20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.options);
        std::string copy = dir.file("copy.avi");
        ASSERT_EQ(Kdtool("avi-copy " + Quote(c.source) + " " + Quote(copy) + " --overwrite " + c.options).status, 0);
        EXPECT_EQ(FfmpegErrors(copy), "");
        std::vector<std::string> source = VideoFrameMd5(c.source);
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(VideoFrameMd5(copy), source);
        // The copy's sound is PCM; IMA ADPCM comes out decoded, at the same rate.
        json in = AviInfo(c.source), out = AviInfo(copy);
        EXPECT_EQ(out["audio"]["bits"], 16);
        EXPECT_EQ(out["audio"]["rate"], in["audio"]["rate"]);
        EXPECT_EQ(out["audio_packets"].size(), in["audio_packets"].size());
        EXPECT_EQ(out["frames"].size(), in["frames"].size());
        if (in["audio"]["bits"] == 4) {  // IMA ADPCM
            // Decoded by the program's own decoder: the very samples playback turns it into.
            const std::string ours = dir.file("ours.pcm"), copied = dir.file("copied.pcm");
            ASSERT_EQ(Kdtool("adpcm-decode " + Quote(c.source) + " " + Quote(ours) + " --overwrite").status, 0);
            ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(copy) + " -map 0:a -c:a copy -f s16le " +
                                 Quote(copied)),
                      0);
            EXPECT_FALSE(ReadFileBytes(ours).empty());
            EXPECT_TRUE(ReadFileBytes(copied) == ReadFileBytes(ours)) << "the copy's sound is not the program's decode";
        }
    }
}

TEST(AviTool, SegmentedCopyHasAvixSegmentsOfTheWrittenSizes) {
    TempDir dir;
    std::string sample = dir.file("sample.avi"), copy = dir.file("copy.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    for (const char* size : {"0", "2097152001", "12abc"})
        EXPECT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(copy) + " --segment-bytes " + Quote(size)).status,
                  kUsageExit)
            << size;
    ASSERT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(copy) + " --segment-bytes 250000").status, 0);
    std::vector<uint8_t> bytes = ReadFileBytes(copy);
    // The first RIFF chunk, then "AVIX" segments whose RIFF and movi sizes frame exactly their
    // chunks, each ending past the threshold except the last; no idx1 anywhere.
    size_t at = 8 + Get32(bytes, 4);
    int segments = 0;
    while (at < bytes.size()) {
        ASSERT_LE(at + 24, bytes.size());
        ASSERT_EQ(std::memcmp(&bytes[at], "RIFF", 4), 0) << at;
        ASSERT_EQ(std::memcmp(&bytes[at + 8], "AVIXLIST", 8), 0);
        uint32_t riff = Get32(bytes, at + 4), movi = Get32(bytes, at + 16);
        EXPECT_EQ(riff, movi + 12);
        // Walk the segment's chunks: they fill the movi list to the byte.
        size_t chunk = at + 24, end = at + 8 + riff;
        while (chunk < end) {
            uint32_t size = Get32(bytes, chunk + 4);
            bool audio = std::memcmp(&bytes[chunk], "01wb", 4) == 0;
            ASSERT_TRUE(audio || std::memcmp(&bytes[chunk], "00dc", 4) == 0) << chunk;
            chunk += 8 + size;
            if (audio && std::memcmp(&bytes[chunk], "USR1", 4) == 0)
                chunk += 6 + (bytes[chunk + 4] | bytes[chunk + 5] << 8);
        }
        EXPECT_EQ(chunk, end);
        if (end < bytes.size()) {
            EXPECT_GT(movi - 4, 250000u);
        }
        at = end;
        ++segments;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_GE(segments, 5);
    EXPECT_EQ(FindFourcc(bytes, "idx1"), std::string::npos);
    json info = AviInfo(copy);
    EXPECT_EQ(info["video"]["frames"], 100);
    EXPECT_EQ(info["frames"].size(), 100u);
    EXPECT_EQ(Sizes(info["audio_packets"]), Sizes(AviInfo(sample)["audio_packets"]));
}

TEST(AviTool, KdffCopyReadsBackWithItsUserData) {
    TempDir dir;
    std::string sample = dir.file("sample.avi"), copy = dir.file("copy.vlg");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    ASSERT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(copy) + " --kdff").status, 0);
    json in = AviInfo(sample), out = AviInfo(copy);
    EXPECT_EQ(in["magic"], "RIFF");
    EXPECT_EQ(out["magic"], "KDFF");
    EXPECT_EQ(out["video"], in["video"]);
    EXPECT_EQ(out["audio"], in["audio"]);
    EXPECT_EQ(out["frames"], in["frames"]);
    EXPECT_EQ(out["audio_packets"], in["audio_packets"]);
    for (const auto& p : out["audio_packets"]) EXPECT_EQ(p["user_data_size"], 32);
}

TEST(AviTool, AviFrameWritesTheFramesData) {
    TempDir dir;
    std::string ff = dir.file("ff.avi");
    ASSERT_TRUE(MakeFfmpegAvi(ff, {.rate = 10}));
    // ffmpeg's hashes of the packets as stored.
    std::string out;
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -v error -i " + Quote(ff) + " -map 0:v -c copy -f framemd5 - 2>/dev/null", &out),
        0);
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_EQ(hashes.size(), 20u);
    // The same file without its idx1: the frame is found by walking the chunks.
    std::vector<uint8_t> bytes = ReadFileBytes(ff);
    bytes.resize(FindFourcc(bytes, "idx1", 12));
    std::string noIndex = dir.file("noindex.avi");
    WriteFileBytes(noIndex, bytes);
    for (const std::string& file : {ff, noIndex}) {
        for (int n : {0, 7, 19}) {
            std::string jpg = dir.file("f.jpg");
            ASSERT_EQ(
                Kdtool("avi-frame " + Quote(file) + " " + std::to_string(n) + " " + Quote(jpg) + " --overwrite").status,
                0)
                << file << " " << n;
            EXPECT_EQ(Md5(jpg), hashes[n]) << file << " " << n;
        }
    }
    EXPECT_EQ(Kdtool("avi-frame " + Quote(ff) + " 20 " + Quote(dir.file("x.jpg"))).status, 1);
    for (const char* n : {"-1", "7x", "", "4294967296"})
        EXPECT_EQ(Kdtool("avi-frame " + Quote(ff) + " " + Quote(n) + " " + Quote(dir.file("x.jpg"))).status, kUsageExit)
            << n;
}

// A frame with no picture data (a damaged one) writes no file: avi-frame fails. A picture of
// 8 x 8 (its JPEG larger than 8 x 8 x 3 bytes) is read whole.
TEST(AviTool, AviFrameRefusesAFrameWithoutDataAndReadsTinyPictures) {
    TempDir dir;
    std::string tiny = dir.file("tiny.avi");
    ASSERT_TRUE(
        MakeFfmpegAvi(tiny, {.width = 8, .height = 8, .rate = 10, .seconds = 1, .audioCodec = "", .quality = 1}));
    std::vector<int64_t> sizes = ProbeSizes(tiny, "video");
    ASSERT_FALSE(sizes.empty());
    ASSERT_GT(sizes[0], 8 * 8 * 3) << "the case that matters: the JPEG exceeds width x height x 3";
    const std::string jpg = dir.file("tiny.jpg");
    ASSERT_EQ(Kdtool("avi-frame " + Quote(tiny) + " 0 " + Quote(jpg)).status, 0);
    EXPECT_EQ(static_cast<int64_t>(ReadFileBytes(jpg).size()), sizes[0]);
    EXPECT_EQ(AviInfo(tiny)["frames"][0]["size"], sizes[0]);

    // Frame 3 loses its JPEG start marker (ffprobe gives where its chunk is).
    std::vector<uint8_t> bytes = ReadFileBytes(tiny);
    std::vector<ProbePacket> video;
    for (const ProbePacket& p : FfprobePackets(tiny))
        if (p.type == "video") video.push_back(p);
    ASSERT_GT(video.size(), 3u);
    size_t at = static_cast<size_t>(video[3].pos);
    if (std::memcmp(&bytes[at], "00dc", 4) == 0) at += 8;
    ASSERT_EQ(bytes[at], 0xFF);
    bytes[at] = 0;
    std::string damaged = dir.file("damaged.avi");
    WriteFileBytes(damaged, bytes);
    const std::string out = dir.file("none.jpg");
    const KdtoolRun run = Kdtool("avi-frame " + Quote(damaged) + " 3 " + Quote(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.LastLine()["result"], 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// avi-copy never writes over its input, by whatever name it is given, nor over a card image.
TEST(AviTool, ACopyOntoItsInputIsRefusedAndTheInputStaysAsItWas) {
    TempDir dir;
    const std::string sample = dir.file("sample.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    const std::string before = Md5(sample);
    std::filesystem::create_symlink(sample, dir.file("link.avi"));
    std::filesystem::create_hard_link(sample, dir.file("hard.avi"));
    std::filesystem::create_directory(dir.file("sub"));
    for (const std::string& out : {sample, dir.file("link.avi"), dir.file("hard.avi"), dir.file("sub/../sample.avi")}) {
        const KdtoolRun run = Kdtool("avi-copy " + Quote(sample) + " " + Quote(out));
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_NE(run.LastLine()["error"].get<std::string>().find("same file"), std::string::npos) << run.text;
        EXPECT_EQ(Md5(sample), before) << out;
    }
    // The card a copy is read from, and a card image listed as a drive, are never outputs.
    const std::string image = dir.file("card.img");
    ASSERT_EQ(MakeCard(image, R"({"size_mib": 1024, "recordings": [
        {"date": "2016-03-01 10:00:00", "frames": 6, "fps": 3, "width": 64, "height": 48}]})")
                  .status,
              0);
    const std::string cardBefore = Md5(image);
    EXPECT_EQ(Kdtool("avi-copy PICT0001 " + Quote(image) + " --card " + Quote(image)).status, 1);
    EXPECT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(image), "KDPLAY_IMAGES=" + Quote(image)).status, 1);
    EXPECT_EQ(Kdtool("avi-frame " + Quote(sample) + " 0 " + Quote(image), "KDPLAY_IMAGES=" + Quote(image)).status, 1);
    EXPECT_EQ(Md5(image), cardBefore);
    EXPECT_EQ(Kdtool("avi-copy PICT0001 " + Quote(dir.file("copy.avi")) + " --card " + Quote(image)).status, 0);
}

// Index entries whose chunks cannot be read get a stand-in, so that what follows keeps its
// time: silence for a sound chunk, the frame before for a picture.
TEST(AviTool, UnreadableEntriesKeepTheirPlaceInTheCopy) {
    TempDir dir;
    const std::string sample = dir.file("sample.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);  // 25 fps, one sound chunk a second
    std::vector<uint8_t> bytes = ReadFileBytes(sample);
    const size_t idx1 = FindFourcc(bytes, "idx1", 12);
    ASSERT_NE(idx1, std::string::npos);
    int audio = 0, video = 0;
    for (size_t e = idx1 + 8; e + 16 <= bytes.size(); e += 16) {
        const bool isAudio = std::memcmp(&bytes[e], "01wb", 4) == 0;
        if ((isAudio && audio++ == 1) || (!isAudio && video++ == 30))
            Put32(bytes, e + 8, 0x7FFFFFF0);  // outside the file
    }
    const std::string damaged = dir.file("damaged.avi"), copy = dir.file("copy.avi");
    WriteFileBytes(damaged, bytes);
    const KdtoolRun run = Kdtool("avi-copy " + Quote(damaged) + " " + Quote(copy));
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.LastLine()["placeholders"], 2);
    EXPECT_EQ(FfmpegErrors(copy), "");
    // Our reader: every frame and every second of sound in its place.
    const json info = AviInfo(copy);
    ASSERT_EQ(info["frames"].size(), 100u);
    EXPECT_EQ(info["frames"][31]["time_ms"], 1240);
    std::vector<int64_t> audioTimes;
    for (const json& p : info["audio_packets"]) audioTimes.push_back(p["time_ms"].get<int64_t>());
    EXPECT_EQ(audioTimes, (std::vector<int64_t>{0, 1000, 2000, 3000}))
        << "the sound after the lost chunk keeps its second";
    // FFmpeg's: four seconds of sound (it hands PCM out in pieces of its own).
    double soundEnd = 0;
    for (const ProbePacket& p : FfprobePackets(copy))
        if (p.type == "audio") soundEnd = p.ptsTime;
    EXPECT_NEAR(soundEnd, 4.0, 0.1);
}

// A copy onto a file system that fills up fails with the reason and leaves no file behind.
TEST(AviTool, ACopyThatCannotBeWrittenWholeFailsAndLeavesNoFile) {
    TempDir dir;
    const std::string sample = dir.file("sample.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    ASSERT_GT(ReadFileBytes(sample).size(), 600u * 1024);
    // A file size limit of 500 KiB (the writes past it fail as on a full disk).
    const std::string out = dir.file("copy.avi");
    const KdtoolRun limited = Kdtool("avi-copy " + Quote(sample) + " " + Quote(out), "trap '' XFSZ; ulimit -f 500;");
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.LastLine()["error"].get<std::string>().find("File too large"), std::string::npos) << limited.text;
    EXPECT_FALSE(std::filesystem::exists(out));
    // A small file system of its own, where the machine lets the test mount one.
    MountedLoop small(dir, 512 * 1024);
    if (small.ok()) {
        const std::string onSmall = small.mountPoint() + "/copy.avi";
        const KdtoolRun full = Kdtool("avi-copy " + Quote(sample) + " " + Quote(onSmall));
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.LastLine()["error"].get<std::string>().find("No space left"), std::string::npos) << full.text;
        EXPECT_FALSE(std::filesystem::exists(onSmall));
    }
}

// The copy's index does not fit: a disk that holds every byte before "idx1" and not the index.
// The writes of the index only fill the stream's buffer; it goes out, and fails, when the writer
// seeks back to rewrite the headers. The copy fails with the reason and leaves no file at all.
TEST(AviTool, ACopyWhoseIndexDoesNotFitFailsAndLeavesNoFile) {
    TempDir dir;
    const std::string recording = dir.file("rec.avi"), whole = dir.file("whole.avi");
    ASSERT_TRUE(
        MakeFfmpegAvi(recording, {.width = 640, .height = 480, .rate = 30, .seconds = 4, .audioCodec = "pcm_s16le"}));
    ASSERT_EQ(Kdtool("avi-copy " + Quote(recording) + " " + Quote(whole)).status, 0);
    const size_t idx1 = FindFourcc(ReadFileBytes(whole), "idx1", 12);
    ASSERT_NE(idx1, std::string::npos);
    const uint64_t page = SmallFileSystem::PageSize();
    SmallFileSystem small(dir, (idx1 + page - 1) / page * page);
    if (!small.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_LT(small.FreeBytes(), idx1 + 8 + 16 * 120) << "the index would fit";
    const KdtoolRun run = Kdtool("avi-copy " + Quote(recording) + " " + Quote(small.file("out.avi")));
    EXPECT_EQ(run.status, 1) << run.text;
    EXPECT_NE(run.LastLine()["error"].get<std::string>().find("No space left on device"), std::string::npos)
        << run.text;
    EXPECT_TRUE(std::filesystem::is_empty(small.path())) << "a copy or its temporary file was left";
}

// An existing output is replaced only when the command is told so.
TEST(AviTool, AnExistingOutputIsReplacedOnlyWithOverwrite) {
    TempDir dir;
    const std::string sample = dir.file("sample.avi"), out = dir.file("out.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    WriteFileBytes(out, {'o', 'l', 'd'});
    const KdtoolRun refused = Kdtool("avi-copy " + Quote(sample) + " " + Quote(out));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.LastLine()["error"].get<std::string>().find("--overwrite"), std::string::npos) << refused.text;
    EXPECT_EQ(ReadFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
    ASSERT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(out) + " --overwrite").status, 0);
    EXPECT_EQ(FfmpegErrors(out), "");
}

TEST(AviTool, FilesThatDoNotOpenGiveOneLineOnStderr) {
    TempDir dir;
    std::string sample = dir.file("sample.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    std::vector<uint8_t> bytes = ReadFileBytes(sample);
    std::vector<uint8_t> rate0 = bytes;
    Put32(rate0, 88 + 20 + 24, 0);
    WriteFileBytes(dir.file("rate0.avi"), rate0);
    WriteFileBytes(dir.file("text.avi"), std::vector<uint8_t>(100, 'x'));
    for (const char* name : {"rate0.avi", "text.avi", "missing.avi"}) {
        const KdtoolRun err = KdtoolErrors("avi-info " + Quote(dir.file(name)));
        EXPECT_EQ(err.status, 1) << name;
        EXPECT_EQ(std::count(err.text.begin(), err.text.end(), '\n'), 1) << err.text;
        // Standard output has the one result line, with the same reason.
        const KdtoolRun out = Kdtool("avi-info " + Quote(dir.file(name)));
        EXPECT_EQ(out.status, 1);
        ASSERT_EQ(out.Lines().size(), 1u) << out.text;
        EXPECT_EQ(out.LastLine()["result"], 1);
        EXPECT_EQ("kdtool: " + out.LastLine()["error"].get<std::string>() + "\n", err.text);
    }
}

TEST(AviTool, MakeSampleIsARecordingFfmpegAgreesWith) {
    TempDir dir;
    std::string sample = dir.file("sample.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    EXPECT_EQ(FfmpegErrors(sample), "");
    json info = AviInfo(sample);
    EXPECT_EQ(info["video"]["fps"], 25);
    EXPECT_EQ(info["video"]["frames"], 100);
    EXPECT_EQ(info["audio"]["format"], 3);
    EXPECT_EQ(info["audio_packets"].size(), 4u);
    // ffprobe counts the MJPEG frames as stored (each padded to four bytes by the writer).
    EXPECT_EQ(Sizes(info["frames"]), ProbeSizes(sample, "video"));
}

}  // namespace
