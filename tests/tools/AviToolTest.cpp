// kdtool's container commands checked against FFmpeg's own reading of the same files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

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
        {"adpcm_ima_wav", 1, 1, 4},
        {"adpcm_ima_wav", 2, 2, 4},
        {"pcm_s16le", 1, 3, 16},
        {"pcm_s16le", 2, 4, 16},
        {"pcm_u8", 1, 1, 8},
        {"", 0, 0, 0},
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
    std::string adpcm = dir.file("adpcm.avi"), pcm = dir.file("pcm.avi"), sample = dir.file("sample.avi");
    ASSERT_TRUE(MakeFfmpegAvi(adpcm, {.rate = 10}));
    ASSERT_TRUE(MakeFfmpegAvi(pcm, {.audioCodec = "pcm_s16le", .channels = 2}));
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    struct Case {
        std::string source;
        std::string options;
    } cases[] = {
        {adpcm, ""}, {pcm, ""}, {sample, ""}, {sample, "--segment-bytes 300000"}, {adpcm, "--segment-bytes 20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.options);
        std::string copy = dir.file("copy.avi");
        ASSERT_EQ(Kdtool("avi-copy " + Quote(c.source) + " " + Quote(copy) + " " + c.options).status, 0);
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
    }
}

TEST(AviTool, SegmentedCopyHasAvixSegmentsOfTheWrittenSizes) {
    TempDir dir;
    std::string sample = dir.file("sample.avi"), copy = dir.file("copy.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    for (const char* size : {"0", "2097152001", "12abc"})
        EXPECT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(copy) + " --segment-bytes " + Quote(size)).status, 1)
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
            if (audio && std::memcmp(&bytes[chunk], "USR1", 4) == 0) chunk += 6 + (bytes[chunk + 4] | bytes[chunk + 5] << 8);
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
        RunCommand("ffmpeg -nostdin -v error -i " + Quote(ff) + " -map 0:v -c copy -f framemd5 - 2>/dev/null", &out), 0);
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
            ASSERT_EQ(Kdtool("avi-frame " + Quote(file) + " " + std::to_string(n) + " " + Quote(jpg)).status, 0)
                << file << " " << n;
            EXPECT_EQ(Md5(jpg), hashes[n]) << file << " " << n;
        }
    }
    for (const char* n : {"20", "-1", "7x", ""})
        EXPECT_EQ(Kdtool("avi-frame " + Quote(ff) + " " + Quote(n) + " " + Quote(dir.file("x.jpg"))).status, 1) << n;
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
        const KdtoolRun out = Kdtool("avi-info " + Quote(dir.file(name)));
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.text, "");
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
