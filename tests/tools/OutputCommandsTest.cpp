/*
 * Checks kdtool's output commands: render, snapshot, play-sound, render-bench and decode-bench.
 * Input AVIs are built with ffmpeg from lavfi colour or test-pattern sources. The results are then
 * examined with outside tools: ffprobe for codec and size, ffmpeg decoding to raw RGB for pixel
 * checks, and exiftool for GPS tags. Pixel checks rely on dark or gray sources, so any white pixel
 * must come from a stamped label or date, and exact black marks a bar.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

using namespace kd::test;
using nlohmann::json;

namespace {

// An MJPEG AVI (4:2:2, without sound) of a lavfi source, made by the ffmpeg command.
std::string MakeAvi(const TempDir& dir, const std::string& name, const std::string& source, int frames = 10) {
    // Uses EXPECT rather than ASSERT, so the path is returned even when ffmpeg fails and later
    // checks report the problem.
    std::string path = dir.file(name);
    EXPECT_TRUE(MakeFfmpegAvi(
        path, {.audioCodec = "", .video = source, .frames = frames, .pixelFormat = "yuvj422p", .quality = 0}))
        << source;
    return path;
}

// The RGB pixels of a picture file, decoded by ffmpeg.
struct Rgb {
    int w = 0, h = 0;
    std::string px;
    // Pixels are packed row-major at three bytes each. For example, (2,1) in a 4-wide picture
    // starts at byte (1*4+2)*3 = 18, and At returns it as 0xRRGGBB.
    uint32_t At(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * w + x) * 3;
        return (uint32_t(uint8_t(px[i])) << 16) | (uint32_t(uint8_t(px[i + 1])) << 8) | uint8_t(px[i + 2]);
    }
    // Only exact zero counts as black, so any encoding noise in a bar fails the check.
    bool Black(int x, int y) const { return At(x, y) == 0; }
    // White means all three channels are above 200, which the dark 0x202020 sources never reach.
    bool White(int x, int y) const {
        uint32_t c = At(x, y);
        return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200;
    }
};

Rgb Decode(const std::string& path, int w, int h) {
    Rgb r{w, h, {}};
    // The ffmpeg command writes rgb24 to standard output, which RunCommand collects into px.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(path) + " -f rawvideo -pix_fmt rgb24 -", &r.px), 0);
    EXPECT_EQ(r.px.size(), static_cast<size_t>(w * h * 3)) << path;
    // A wrong size is replaced with an all-black buffer of the expected length, so At never reads
    // past the end.
    if (r.px.size() != static_cast<size_t>(w * h * 3)) r.px.assign(static_cast<size_t>(w * h * 3), 0);
    return r;
}

std::string Probe(const std::string& path) {
    std::string out;
    // Prints one line per stream as codec,width,height.
    RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + Quote(path), &out);
    return out;
}

}  // namespace

// dest is left, top, right, bottom. For example, 1280 x 720 fitted into 800 x 600 becomes 800 x
// 450, centred as 75 to 525. In 1000 x 450 it is limited by height to 800 wide, from 100 to 900.
// The last case gives 600 x 338 (1080 scaled by 600/1920 = 337.5), with top (600 - 338) / 2 = 131.
TEST(OutputCommandsTest, RenderPutsTheBarsWhereTheDisplayRulesSay) {
    TempDir dir;
    std::string avi = MakeAvi(dir, "hd.avi", "color=c=0x808080:size=1280x720:rate=30");
    // 1920 x 1080 has no frame class of its own: it keeps its shape.
    std::string fullHd = MakeAvi(dir, "fhd.avi", "color=c=0x808080:size=1920x1080:rate=30", 2);
    struct Case {
        std::string window, extra;
        int w, h;
        json dest;
        const std::string* file;
    } cases[] = {
        {"800x600", "", 800, 600, {0, 75, 800, 525}, &avi},
        {"1000x450", "", 1000, 450, {100, 0, 900, 450}, &avi},
        {"1916x1076", "--aspect 3", 1916, 1076, {0, 0, 1916, 1076}, &avi},  // full screen, stretched
        {"1916x1076", "--aspect 1", 1916, 1076, {316, 176, 1600, 900}, &avi},
        {"800x600", "--frame 1", 800, 600, {0, 75, 800, 525}, &fullHd},
        {"600x600", "--frame 1 --view 1", 600, 600, {0, 131, 600, 469}, &fullHd},
    };
    for (const Case& k : cases) {
        std::string png = dir.file("r.png");
        // Frame 5 is added only when the case picks no frame; the 1920 x 1080 clip has just two
        // frames.
        const std::string frame = k.extra.find("--frame") == std::string::npos ? " --frame 5" : "";
        const KdtoolRun run = Kdtool("render " + Quote(*k.file) + frame + " --window " + k.window + " " + k.extra +
                                     " --overwrite " + Quote(png));
        ASSERT_EQ(run.status, 0) << k.window;
        const json j = run.LastLine();
        EXPECT_EQ(j["dest"], k.dest) << k.window << " " << k.extra;
        EXPECT_EQ(Probe(png), "png," + std::to_string(k.w) + "," + std::to_string(k.h) + "\n");
        Rgb r = Decode(png, k.w, k.h);
        // The gray picture must reach the centre and both inner corners. Each side with a bar must
        // be black just outside the picture and at the window edge.
        const int l = k.dest[0], t = k.dest[1], rr = k.dest[2], b = k.dest[3];
        const int mx = (l + rr) / 2, my = (t + b) / 2;
        EXPECT_FALSE(r.Black(mx, my)) << k.window;
        EXPECT_FALSE(r.Black(l, t));
        EXPECT_FALSE(r.Black(rr - 1, b - 1));
        if (t > 0) {
            EXPECT_TRUE(r.Black(mx, t - 1) && r.Black(mx, 0));
        }
        if (b < k.h) {
            EXPECT_TRUE(r.Black(mx, b) && r.Black(mx, k.h - 1));
        }
        if (l > 0) {
            EXPECT_TRUE(r.Black(l - 1, my) && r.Black(0, my));
        }
        if (rr < k.w) {
            EXPECT_TRUE(r.Black(rr, my) && r.Black(k.w - 1, my));
        }
    }
}

TEST(OutputCommandsTest, RenderStampsSpeedLabelsAndDatesAndFlips) {
    TempDir dir;
    std::string hd = MakeAvi(dir, "hd.avi", "color=c=0x202020:size=1280x720:rate=30", 3);
    std::string field = MakeAvi(dir, "field.avi", "color=c=0x202020:size=720x240:rate=30", 3);
    std::string png = dir.file("r.png");
    // The output PNG is reused for every render, so each call passes --overwrite.
    const std::string again = " --overwrite ";  // each picture in turn goes to the same file
    // Twice the speed on 1280 x 720, shown 1:1: the label near (width - 150, 50).
    const std::string twice = Quote(hd) + " --frame 1 --window 1280x720 --speed 2" + again + Quote(png);
    ASSERT_EQ(Kdtool("render " + twice).LastLine()["result"], 0);
    Rgb r = Decode(png, 1280, 720);
    int label = 0, other = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            if (r.White(x, y)) ++((x >= 1130 && y >= 50 && y < 120) ? label : other);
    EXPECT_GT(label, 100);
    EXPECT_EQ(other, 0);
    // The half-height field carries its date in the bottom right at normal speed.
    ASSERT_EQ(
        Kdtool("render " + Quote(field) + " --frame 1 --window 720x480" + again + Quote(png)).LastLine()["result"], 0);
    // The 720 x 240 field fills a 720 x 480 window, and the date must lie in the region x >= 430,
    // y >= 446.
    r = Decode(png, 720, 480);
    int date = 0;
    other = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            if (r.White(x, y)) ++((x >= 430 && y >= 446) ? date : other);
    EXPECT_GT(date, 100);
    EXPECT_EQ(other, 0);

    // The test pattern rotated by 180 degrees and mirrored left to right.
    std::string pattern = MakeAvi(dir, "p.avi", "testsrc=size=640x480:rate=30", 2);
    ASSERT_EQ(
        Kdtool("render " + Quote(pattern) + " --frame 0 --window 640x480" + again + Quote(png)).LastLine()["result"],
        0);
    // The unflipped render is the reference each flipped render is compared against.
    Rgb plain = Decode(png, 640, 480);
    // flip 1 must equal the reference turned by 180 degrees, (639-x, 479-y); flip 2 must equal it
    // mirrored, (639-x, y).
    for (int flip : {1, 2}) {
        const std::string args = Quote(pattern) + " --frame 0 --window 640x480 --flip " + std::to_string(flip);
        ASSERT_EQ(Kdtool("render " + args + again + Quote(png)).LastLine()["result"], 0);
        Rgb f = Decode(png, 640, 480);
        int same = 0, total = 0;
        // The grid has 21 x 15 = 315 samples, and more than 283 must match exactly, which leaves
        // room for coding differences.
        for (int y = 20; y < 460; y += 31)
            for (int x = 20; x < 620; x += 29, ++total)
                same += plain.At(x, y) == f.At(639 - x, flip == 1 ? 479 - y : y);
        EXPECT_GT(same, total * 9 / 10) << flip;
    }
}

TEST(OutputCommandsTest, SnapshotsDecodeAndCarryTheirGpsPosition) {
    TempDir dir;
    std::string field = MakeAvi(dir, "field.avi", "testsrc=size=720x240:rate=30", 3);
    std::string hd = MakeAvi(dir, "hd.avi", "testsrc=size=1280x720:rate=30", 3);
    struct Case {
        std::string avi, gps, size;
        bool reencoded;
    } cases[] = {
        {field, "--gps 25.5 121.25 47.36", "720,480", true},
        {field, "", "720,480", true},
        {hd, "--gps -33.5 -70.75 12", "1280,720", false},
        {hd, "", "1280,720", false},
    };
    for (const Case& k : cases) {
        std::string jpg = dir.file("s.jpg");
        // Removing the old JPEG keeps a file from an earlier case from passing the ffprobe check.
        std::remove(jpg.c_str());
        const KdtoolRun run = Kdtool("snapshot " + Quote(k.avi) + " --frame 2 " + Quote(jpg) + " " + k.gps);
        ASSERT_EQ(run.status, 0) << k.avi << " " << k.gps;
        const json j = run.LastLine();
        EXPECT_EQ(j["reencoded"], k.reencoded);
        EXPECT_EQ(Probe(jpg), "mjpeg," + k.size + "\n");
        std::string out;
        // The -n flag gives numbers and -s3 gives bare values, one tag per line. A snapshot
        // without --gps must produce no lines at all.
        ASSERT_EQ(RunCommand("exiftool -n -s3 -GPSLatitude -GPSLongitude -GPSSpeed -GPSSpeedRef " + Quote(jpg), &out),
                  0);
        if (k.gps.empty()) EXPECT_EQ(out, "");
        else if (k.reencoded) EXPECT_EQ(out, "25.5\n121.25\n47.3\nK\n");
        else EXPECT_EQ(out, "-33.5\n-70.75\n12\nK\n");
    }
    // The 720 x 240 field's date caption is in the bottom right of the doubled picture.
    std::string jpg = dir.file("d.jpg");
    const std::string gray = MakeAvi(dir, "gray.avi", "color=c=0x202020:size=720x240:rate=30", 2);
    // The gray field source stays below the white threshold, so any white pixel is part of the
    // date caption.
    ASSERT_EQ(Kdtool("snapshot " + Quote(gray) + " --frame 1 " + Quote(jpg)).LastLine()["written"], true);
    Rgb r = Decode(jpg, 720, 480);
    int date = 0, other = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            if (r.White(x, y)) ++((x >= 430 && y >= 446) ? date : other);
    EXPECT_GT(date, 100);
    EXPECT_EQ(other, 0);
    // A frame that is not there.
    EXPECT_NE(Kdtool("snapshot " + Quote(field) + " --frame 99 " + Quote(jpg)).status, 0);
    // A file that cannot be created, or not written whole (a 1 KiB file size limit), is not
    // reported as written, and no part of it is left; standard output holds only JSON.
    for (const auto& [avi, gps] : {std::pair{hd, std::string("")}, std::pair{hd, std::string(" --gps 1 2 3")},
                                   std::pair{field, std::string("")}}) {
        const std::string missingDir = dir.file("no/such/dir.jpg");
        // The parent directory does not exist, so the file cannot be created.
        const KdtoolRun uncreated = Kdtool("snapshot " + Quote(avi) + " --frame 1 " + Quote(missingDir) + gps);
        EXPECT_EQ(uncreated.status, 1);
        EXPECT_EQ(uncreated.LastLine()["written"], false);
        const std::string cut = dir.file("cut.jpg");
        const KdtoolRun limited =
            Kdtool("snapshot " + Quote(avi) + " --frame 1 " + Quote(cut) + gps, "trap '' XFSZ; ulimit -f 1;");
        EXPECT_EQ(limited.status, 1) << avi << gps;
        // Exactly one JSON line must reach standard output.
        EXPECT_EQ(limited.Lines().size(), 1u) << limited.text;
        EXPECT_EQ(limited.LastLine()["written"], false) << limited.text;
        // The partly written file must be deleted.
        EXPECT_FALSE(std::filesystem::exists(cut));
    }
}

TEST(OutputCommandsTest, PlaySoundKeepsTheRealRate) {
    TempDir dir;
    std::string rec = dir.file("snd.avi");
    ASSERT_EQ(Kdtool("make-sample " + Quote(rec)).status, 0);  // 4 s of 16 kHz PCM
    // Silent when asked to be, and when SDL2 is not installed (the address sanitizer's runtime
    // then no longer comes first among the libraries, which it must be told to accept).
    const std::string noSdl2 =
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=" + Quote(KD_HIDE_SDL2);
    // The run uses three environments: sound forced silent, SDL2 hidden by preloading, and the
    // default.
    for (std::string env : {std::string("KDPLAY_SOUND=silent"), noSdl2, std::string()}) {
        const KdtoolRun run = Kdtool("play-sound " + Quote(rec) + " --seconds 3", env);
        ASSERT_EQ(run.status, 0);
        const std::vector<json> reports = run.Lines();
        ASSERT_GE(reports.size(), 3u) << run.text;
        const json& summary = reports.back();
        EXPECT_EQ(summary["failed"], 0);
        EXPECT_EQ(summary["packets"], 4);  // three seconds of playing, the writer a second ahead
        // Only the two non-default environments must report silent; the default one may play
        // sound.
        if (!env.empty()) {
            EXPECT_EQ(summary["silent"], true);
        }
        const double wall = summary["wall_ms"], media = summary["media_ms"];
        // The reported media time must stay within 10 % of wall time, and wall time within 300 ms
        // of the three seconds asked for.
        EXPECT_NEAR(media, wall, wall * 0.1) << env;
        EXPECT_NEAR(wall, 3000, 300);
        // Every report before the summary must have state 1.
        for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i]["state"], 1) << reports[i].dump();
    }
}

TEST(OutputCommandsTest, RenderBenchAndDecodeBenchCountEveryFrame) {
    TempDir dir;
    std::string avi = MakeAvi(dir, "b.avi", "testsrc=size=1280x720:rate=30", 30);
    KdtoolRun run = Kdtool("render-bench " + Quote(avi) + " --window 800x600");
    ASSERT_EQ(run.status, 0);
    json j = run.LastLine();
    EXPECT_EQ(j["frames"], 30);
    EXPECT_EQ(j["failed"], 0);
    EXPECT_GT(j["fps"].get<double>(), 0.0);
    // 1280 x 720 fitted to 800 wide gives 800 x 450.
    EXPECT_EQ(j["scaled"], json::array({800, 450}));
    run = Kdtool("decode-bench " + Quote(avi));
    ASSERT_EQ(run.status, 0);
    j = run.LastLine();
    EXPECT_EQ(j["frames"], 30);
    EXPECT_EQ(j["failed"], 0);
}
