/*
 * Checks the JPEG snapshot builders against fixed byte offsets and external tools.
 * BuildJpegWithGps puts a fixed header with an EXIF GPS block and the standard Huffman tables in
 * front of a frame, after dropping the frame's own head. HasRealPosition decides whether a
 * FrameDesc's tag and coordinates count as a position. The file writers are checked by decoding
 * their output with ffprobe, exiftool and ffmpeg. Each FrameDesc comes from Desc and points into a
 * caller-owned vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/output/JpegSnapshot.h"
#include "engine/output/SnapshotWriter.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestJpegs.h"

using namespace kd;
using kd::test::CameraFrame;
using kd::test::FfmpegJpeg;
using kd::test::ReadFileBytes;
using kd::test::RunCommand;
using kd::test::TempDir;

namespace {

// One JPEG picture made by FFmpeg's encoder (standard Huffman tables).
std::vector<uint8_t> MakeJpeg(const std::string& source) {
    // The picture uses FFmpeg's default Huffman tables and full-range 4:2:2 sampling. An empty
    // result fails the test but is still returned, so callers also check the size.
    std::vector<uint8_t> jpeg = FfmpegJpeg(source, "-huffman default -pix_fmt yuvj422p");
    EXPECT_FALSE(jpeg.empty()) << source;
    return jpeg;
}

std::string Probe(const std::string& path) {
    std::string out;
    // stderr is merged into the captured text, so a file that fails to decode shows an error
    // message instead of "width,height\n".
    RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + path + "' 2>&1", &out);
    return out;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // The value is little-endian. The top byte is widened to uint32_t before the 24-bit shift, so
    // a byte of 0x80 or more does not shift into the sign bit of int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

FrameDesc Desc(std::vector<uint8_t>& data, int tag, double lat, double lon, double speed) {
    FrameDesc d{};
    // The descriptor points into the caller's vector, which must outlive every use of d and must
    // not be resized meanwhile.
    d.data = data.data();
    d.size = static_cast<uint32_t>(data.size());
    d.frameType = kFrameTypeMjpeg;
    d.gpsTag = tag;
    d.latitude = lat;
    d.longitude = lon;
    d.speed = speed;
    return d;
}

}  // namespace

TEST(JpegSnapshotTest, GpsFieldsFromPositionAndSpeed) {
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 0xFF;
    frame[1] = 0xD8;
    struct Case {
        double lat, lon, speed;
        char latRef, lonRef;
        uint32_t lat3[3], lon3[3], speedNum;
    } cases[] = {
        {25.5, 121.25, 47.36, 'N', 'E', {25, 30, 0}, {121, 15, 0}, 473},
        {-33.5, -70.75, 0.0, 'S', 'W', {33, 30, 0}, {70, 45, 0}, 0},
        {0.0, 0.5, 12.0, 'S', 'E', {0, 0, 0}, {0, 30, 0}, 120},
        {48.1173, -11.51, 100.0, 'N', 'W', {48, 7, 2}, {11, 30, 36}, 1000},
    };
    for (const Case& k : cases) {
        FrameDesc d = Desc(frame, kGpsTagValid, k.lat, k.lon, k.speed);
        std::vector<uint8_t> f = BuildJpegWithGps(d);
        // A 622-byte header replaces the frame's first 20 bytes, so 64 bytes in give 666 bytes
        // out.
        ASSERT_EQ(f.size(), 622u + frame.size() - 20);
        EXPECT_EQ(f[78], k.latRef) << k.lat;
        EXPECT_EQ(f[102], k.lonRef) << k.lon;
        for (int i = 0; i < 3; ++i) {
            // Each coordinate is three 8-byte rationals (numerator, then denominator 1) holding
            // truncated degrees, minutes and seconds. For example, 48.1173 gives 0.1173 x 60 =
            // 7.038 minutes, then 0.038 x 60 = 2.28 seconds, so 48/7/2.
            EXPECT_EQ(Le32(f, 146 + 8 * i), k.lat3[i]) << k.lat << " " << i;
            EXPECT_EQ(Le32(f, 150 + 8 * i), 1u);
            EXPECT_EQ(Le32(f, 170 + 8 * i), k.lon3[i]) << k.lon << " " << i;
        }
        // Speed is stored in tenths and truncated: 47.36 gives 473/10.
        EXPECT_EQ(Le32(f, 194), k.speedNum);
        EXPECT_EQ(Le32(f, 198), 10u);
        EXPECT_EQ(f[22], 0);  // APP1 length 180
        EXPECT_EQ(f[23], 180);
        // The 420-byte Huffman segment starts at 202 and ends at 622, where the frame's kept bytes
        // begin.
        EXPECT_EQ(std::memcmp(f.data() + 202, StandardHuffmanSegment().data(), 420), 0);
    }
}

TEST(JpegSnapshotTest, FrameHeadIsLeftOutByItsKind) {
    // The camera's frame loses 20 bytes; one that starts with FFmpeg's "Lavc" comment loses 17.
    std::vector<uint8_t> camera(40, 0x11);
    camera[0] = 0xFF, camera[1] = 0xD8, camera[2] = 0xFF, camera[3] = 0xE0, camera[4] = 0, camera[5] = 16;
    std::vector<uint8_t> lavc(40, 0x22);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0D, 'L', 'a', 'v', 'c'};
    std::memcpy(lavc.data(), head, sizeof head);
    FrameDesc d = Desc(camera, kGpsTagValid, 1, 1, 1);
    // The 40-byte frame loses 20 bytes, which leaves 20 behind the header.
    EXPECT_EQ(BuildJpegWithGps(d).size(), 622u + 20);
    d = Desc(lavc, kGpsTagValid, 1, 1, 1);
    std::vector<uint8_t> f = BuildJpegWithGps(d);
    ASSERT_EQ(f.size(), 622u + 23);
    // Seventeen bytes are dropped, so the first kept byte is frame byte 17. That lies past the
    // 10-byte head, so it is filler 0x22.
    EXPECT_EQ(f[622], 0x22);
    // Too short, not a JPEG frame, or a segment that runs past the frame: nothing is built.
    std::vector<uint8_t> shortFrame(19, 0xFF);
    shortFrame[1] = 0xD8;
    d = Desc(shortFrame, kGpsTagValid, 1, 1, 1);
    EXPECT_TRUE(BuildJpegWithGps(d).empty());
    std::vector<uint8_t> notJpeg(40, 0);
    d = Desc(notJpeg, kGpsTagValid, 1, 1, 1);
    EXPECT_TRUE(BuildJpegWithGps(d).empty());
    // The APP0 length now claims 200 bytes in a 40-byte frame.
    camera[5] = 200;
    d = Desc(camera, kGpsTagValid, 1, 1, 1);
    EXPECT_TRUE(BuildJpegWithGps(d).empty());
}

TEST(JpegSnapshotTest, OnlyARealPositionCounts) {
    std::vector<uint8_t> f(64, 0);
    struct Case {
        int tag;
        double lat, lon;
        bool real;
    } cases[] = {
        {kGpsTagValid, 25.5, 121.25, true}, {kGpsTagValid, 0.0, 0.0, true},           {kGpsTagNone, 25.5, 121.25, true},
        {kGpsTagNone, 0.0, 0.0, false},     {kGpsTagMissing, 25.5, 121.25, false},    {kGpsTagValid, 91.0, 0.0, false},
        {kGpsTagValid, 0.0, -181.0, false}, {kGpsTagValid, std::nan(""), 1.0, false},
    };
    // The rules: a valid tag counts with any in-range coordinates, even 0,0. The none tag counts
    // unless both coordinates are 0. The missing tag never counts. Latitude beyond 90, longitude
    // beyond 180, or NaN never count.
    for (const Case& k : cases) EXPECT_EQ(HasRealPosition(Desc(f, k.tag, k.lat, k.lon, 1.0)), k.real);
}

TEST(JpegSnapshotTest, WrittenFilesDecodeAndCarryTheGpsBlock) {
    TempDir dir;
    std::vector<uint8_t> jpeg = MakeJpeg("testsrc=size=320x240");
    ASSERT_GT(jpeg.size(), 1000u);
    std::vector<uint8_t> camera = CameraFrame(jpeg);

    // The camera's frame behind the fixed header decodes: the header's tables are the standard ones.
    ASSERT_TRUE(WriteJpegBehindHeader(camera.data(), static_cast<uint32_t>(camera.size()), dir.file("a.jpg")));
    EXPECT_EQ(Probe(dir.file("a.jpg")), "320,240\n");
    // This header is 440 bytes, 182 fewer than the GPS one; the frame again loses its first 20
    // bytes.
    EXPECT_EQ(ReadFileBytes(dir.file("a.jpg")).size(), 440 + camera.size() - 20);

    // Both the camera frame and FFmpeg's own JPEG get the GPS block, and the results must still
    // decode at 320x240.
    for (auto* frame : {&camera, &jpeg}) {
        FrameDesc d = Desc(*frame, kGpsTagValid, 25.5, -121.25, 47.36);
        std::string path = dir.file(frame == &camera ? "gps-camera.jpg" : "gps-ffmpeg.jpg");
        ASSERT_EQ(SaveJPEGWithGPS(d, path), 0);
        EXPECT_EQ(Probe(path), "320,240\n");
        std::string out;
        ASSERT_EQ(RunCommand("exiftool -n -s3 -GPSLatitude -GPSLatitudeRef -GPSLongitude -GPSLongitudeRef "
                             "-GPSSpeed -GPSSpeedRef '" +
                                 path + "'",
                             &out),
                  0);
        // With -n, exiftool prints signed decimal degrees. Speed 47.36 is stored as 473/10, so it
        // reads back as 47.3, with K for km/h.
        EXPECT_EQ(out, "25.5\nN\n-121.25\nW\n47.3\nK\n");
    }
    // No position: no EXIF file.
    FrameDesc d = Desc(camera, kGpsTagMissing, 25.5, 121.25, 1);
    // A descriptor without a real position writes nothing and returns -1.
    EXPECT_EQ(SaveJPEGWithGPS(d, dir.file("none.jpg")), -1);
    // A path in a directory that does not exist also gives -1.
    EXPECT_EQ(SaveJPEGWithGPS(Desc(camera, kGpsTagValid, 1, 1, 1), dir.file("no/such/dir.jpg")), -1);
    // Nineteen bytes are fewer than the 20 the header replaces.
    EXPECT_FALSE(WriteJpegBehindHeader(camera.data(), 19, dir.file("b.jpg")));
    EXPECT_TRUE(WriteJpegUnchanged(camera.data(), static_cast<uint32_t>(camera.size()), dir.file("c.jpg")));
    // The unchanged writer copies the frame byte for byte, head included.
    EXPECT_EQ(ReadFileBytes(dir.file("c.jpg")), camera);
}

TEST(JpegSnapshotTest, HalfHeightFrameIsDoubledWithItsDateCaption) {
    TempDir dir;
    for (int h : {240, 288}) {
        std::vector<uint8_t> jpeg = MakeJpeg("color=c=0x404040:size=720x" + std::to_string(h));
        std::vector<uint8_t> camera = CameraFrame(jpeg);
        for (int tag : {kGpsTagValid, kGpsTagMissing}) {
            FrameDesc d = Desc(camera, tag, 25.5, 121.25, 47.36);
            d.time = 1452081600;  // 2016-01-06 12:00:00 UTC
            std::string path = dir.file("half-" + std::to_string(h) + "-" + std::to_string(tag) + ".jpg");
            ASSERT_TRUE(WriteFrameSnapshot(d, 720, h, path));
            // Half-height frames of 240 or 288 rows come out at twice the height, with or without
            // GPS.
            EXPECT_EQ(Probe(path), "720," + std::to_string(2 * h) + "\n");
            std::string out;
            RunCommand("exiftool -s3 -GPSLatitudeRef '" + path + "'", &out);
            EXPECT_EQ(out, tag == kGpsTagValid ? "North\n" : "");
            // White caption pixels only in the bottom rows of the right half.
            std::string gray;
            ASSERT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray -", &gray), 0);
            ASSERT_EQ(gray.size(), static_cast<size_t>(720 * 2 * h));
            int inside = 0, outside = 0;
            for (int y = 0; y < 2 * h; ++y)
                for (int x = 0; x < 720; ++x) {
                    if (static_cast<uint8_t>(gray[static_cast<size_t>(y * 720 + x)]) < 200) continue;
                    // On the 0x40 grey background only caption pixels reach 200. The bound 2 x (h
                    // - 17) is the last 17 source rows doubled, for example rows 446 to 479 when h
                    // = 240.
                    if (y >= 2 * (h - 17) && x >= 430) ++inside;
                    else ++outside;
                }
            EXPECT_GT(inside, 200) << h;
            EXPECT_EQ(outside, 0) << h;
        }
    }
}
