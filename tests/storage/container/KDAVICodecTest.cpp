/*
 * Tests of KDAVICodec, whose object both writes recordings through its AVIEnc side and reads them
 * through its AVIDec side, reopened after each Close. WriteRecording produces a short recording
 * with GPS, g-sensor, IQ and file-info maker chunks in several container variants, and the
 * round-trip test reads each chunk back byte for byte. Other tests append hand-made chunks after a
 * sample recording's RIFF chunk to check missing, longer, shorter and corrupt chunks. The last
 * test checks the table of user data that the audio packets carried.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/MakerData.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/cipher/AVIProtectInfo.h"
#include "storage/cipher/PWDInfo.h"
#include "storage/container/KDAVICodec.h"

namespace kd {
namespace {

using Bytes = std::vector<uint8_t>;

// Codec description passed to every writer call in these tests.
const MediaCodecInfo kMjpg{{'M', 'J', 'P', 'G'}, {'M', 'J', 'P', 'G'}, 3};

// Byte i is seed + 7*i, taken mod 256; seed 4 gives 4, 11, 18, and so on. Different seeds give
// different buffers, so a chunk read back from the wrong place does not compare equal.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The maker's data of one recording.
struct Maker {
    Bytes gps = Pattern(3 * 32, 1);
    Bytes gsensor = Pattern(20 * 8, 2);
    // The first byte, 160, equals the length of gsensor.
    Bytes gsensorHead = {160, 0, 0, 0, 2, 3, 4};
    Bytes iq = Pattern(4 * 24, 3);
    // Twelve bytes: the tag, then 96, which equals the length of iq.
    Bytes iqHead = {'K', 'D', 'I', 'Q', 96, 0, 0, 0, 1, 0, 0, 0};
    KDFileHeader info{};
    // Fills the whole header with pattern bytes, then overwrites its tag with kKDFileHeaderTag, so
    // only the tag field has a fixed value.
    Maker() {
        Bytes p = Pattern(sizeof info, 4);
        std::memcpy(&info, p.data(), sizeof info);
        std::memcpy(info.tag, kKDFileHeaderTag, 4);
    }
};

struct WriteOptions {
    bool kdff = false;
    // Zero leaves the codec's own segment threshold in place.
    uint32_t segmentBytes = 0;
    // Null writes an unprotected file.
    AVIProtectInfo* protect = nullptr;
    bool writeIndex = true;  // else the first maker chunk writes it
};

// A short recording (stand-in frames, sound with user data) and its maker chunks, written
// through the codec's writer.
void WriteRecording(const std::string& path, const Maker& m, const WriteOptions& o) {
    KDAVICodec codec;
    if (o.segmentBytes) codec.SetSegmentThreshold(o.segmentBytes);
    MediaVideoFormat video{kVideoMjpeg, 64, 48, 0};
    MediaAudioFormat audio{kAudio16Mono, 1000};
    // Both bases declare Open and Close, so the base name picks the writer's; a result of 0 means
    // the file opened.
    ASSERT_EQ(o.kdff ? codec.OpenKDFF(path, &video, &kMjpg, 10, &audio, o.protect)
                     : codec.AVIEnc::Open(path, &video, &kMjpg, 10, &audio, o.protect),
              0);
    // Three rounds of ten video frames followed by one audio packet give 30 video chunks and 3
    // audio chunks.
    for (int s = 0; s < 3; ++s) {
        for (int f = 0; f < 10; ++f) {
            Bytes jpeg = Pattern(300 + f, static_cast<uint8_t>(f));
            // Every frame starts with the JPEG start-of-image marker FF D8.
            jpeg[0] = 0xFF, jpeg[1] = 0xD8;
            MediaFrame frame{};
            frame.formatId = kVideoMjpeg;
            frame.dataSize = static_cast<uint32_t>(jpeg.size());
            frame.buffer = jpeg.data();
            ASSERT_EQ(codec.WriteVideo(&frame), 0);
        }
        Bytes pcm(2000, static_cast<uint8_t>(s));
        // The last byte is the round number, so each audio chunk carries different user data.
        Bytes rec = {'U', 'S', 'R', '1', 5, 0, 9, 8, 7, 6, static_cast<uint8_t>(s)};
        MediaPacket packet{};
        packet.length = static_cast<uint32_t>(pcm.size());
        packet.data = pcm.data();
        packet.userData = rec.data();
        packet.userDataLength = static_cast<int32_t>(rec.size());
        ASSERT_EQ(codec.WriteAudio(&packet), 0);
    }
    // With writeIndex false the index is left to the first maker chunk written, as the option's
    // comment states.
    if (o.writeIndex) codec.WriteIndex();
    EXPECT_EQ(codec.WriteGPSData(m.gps.data(), static_cast<uint32_t>(m.gps.size())), 0);
    EXPECT_EQ(codec.WriteGSensorData(m.gsensor.data(), static_cast<uint32_t>(m.gsensor.size()), m.gsensorHead.data()),
              0);
    EXPECT_EQ(codec.WriteIQData(m.iq.data(), static_cast<uint32_t>(m.iq.size()), m.iqHead.data()), 0);
    EXPECT_EQ(codec.WriteFileInfo(&m.info), 0);
    codec.AVIEnc::Close();
}

using test::MakerData;
using test::ReadMakerData;
using test::TakeData;

struct RoundTripCase {
    const char* name;
    WriteOptions options;
};

// Each variant must give back every maker chunk unchanged and still hold all 30 frames.
TEST(KDAVICodec, MakerChunksReadBackUnchanged) {
    AVIProtectInfo protect{};
    protect.type = 1;
    std::strcpy(protect.key, "maker key");
    const RoundTripCase cases[] = {
        {"riff", {}},
        {"kdff", {.kdff = true}},
        {"avix segments", {.segmentBytes = 2000}},
        {"index by the first maker chunk", {.writeIndex = false}},
        {"protected", {.protect = &protect}},
    };
    const Maker m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("rec.avi");
        WriteRecording(path, m, c.options);
        if (c.options.protect) {
            EXPECT_EQ(test::ReadFileBytes(path)[0], 'R' + 0x15);  // the shifted magic
            // Registers the key for this path in a process-wide table before the reader opens the
            // file; the table is cleared at the end so later tests do not inherit the key.
            PasswordTable().Set(path, protect.key);
        }
        KDAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(path, 1), 0) << codec.AVIDec::LastError();
        const AviReadContext* ctx = codec.AVIDec::GetContext();
        EXPECT_EQ(std::string(ctx->magic, 4), c.options.kdff ? "KDFF" : "RIFF");
        // Only the case that sets a segment threshold should produce segments.
        EXPECT_EQ(ctx->segments > 0, c.options.segmentBytes != 0);
        EXPECT_EQ(codec.GetTotalFrames(), 30u);
        const MakerData r = ReadMakerData(codec);
        EXPECT_EQ(r.gps, m.gps);
        EXPECT_EQ(r.gsensor, m.gsensor);
        EXPECT_EQ(r.gsensorHead, m.gsensorHead);
        EXPECT_EQ(r.iq, m.iq);
        EXPECT_EQ(r.iqHead, m.iqHead);
        EXPECT_EQ(r.infoLength, sizeof(KDFileHeader));
        const auto* info = reinterpret_cast<const uint8_t*>(&m.info);
        EXPECT_EQ(r.info, Bytes(info, info + sizeof m.info));
        // The recording itself is whole.
        int frames = 0;
        MediaFrame* frame = nullptr;
        while (codec.ReadVideoFrame(&frame)) frames += frame->dataSize > 0 ? 1 : 0;
        codec.FreeVideoFrame(frame);
        EXPECT_EQ(frames, 30);
        if (!c.options.segmentBytes) {
            // 33 index entries are the 30 video chunks plus the 3 audio chunks; this is checked
            // only for files without segments.
            EXPECT_EQ(ctx->IndexCount(), 33u);
        }
    }
    PasswordTable().Clear();
}

// Once a maker chunk is in the file, no more video may follow it, and calls with bad arguments or
// on a closed writer fail.
TEST(KDAVICodec, NothingFollowsTheMakerChunks) {
    test::TempDir dir;
    KDAVICodec codec;
    MediaVideoFormat video{kVideoMjpeg, 64, 48, 0};
    ASSERT_EQ(codec.AVIEnc::Open(dir.file("a.avi"), &video, &kMjpg, 10, nullptr, nullptr), 0);
    Bytes jpeg = {0xFF, 0xD8, 1, 2};
    MediaFrame frame{};
    frame.dataSize = 4;
    frame.buffer = jpeg.data();
    ASSERT_EQ(codec.WriteVideo(&frame), 0);
    // A null buffer with a nonzero length fails.
    EXPECT_EQ(codec.WriteGPSData(nullptr, 5), -1);
    EXPECT_EQ(codec.WriteGPSData(nullptr, 0), 0);  // nothing to write: no chunk, and no harm
    const Bytes gps = Pattern(32, 9);
    ASSERT_EQ(codec.WriteGPSData(gps.data(), 32), 0);
    // The GPS chunk just written closes the file to video, so both a new frame and a repeated one
    // are refused.
    EXPECT_EQ(codec.WriteVideo(&frame), -1);
    EXPECT_EQ(codec.RepeatVideoFrame(), -1);
    EXPECT_EQ(codec.WriteFileInfo(nullptr), -1);
    codec.AVIEnc::Close();
    EXPECT_EQ(codec.WriteGPSData(gps.data(), 32), -1);  // not open

    ASSERT_EQ(codec.AVIDec::Open(dir.file("a.avi"), 1), 0);
    EXPECT_EQ(codec.GetTotalFrames(), 1u);
    uint32_t n = 0;
    // The single frame and the GPS chunk written before the refusals are both in the file.
    EXPECT_EQ(TakeData(codec, codec.ReadGPSData(&n), &n), gps);
}

// A recording with hand-made chunks behind its RIFF chunk.
std::string WithTail(const test::TempDir& dir, const Bytes& tail, uint32_t riffSize = 0) {
    const std::string path = dir.file("tail.avi");
    test::SampleOptions o;
    o.width = 32, o.height = 32, o.fps = 2, o.seconds = 1;
    EXPECT_EQ(test::WriteSampleRecording(path, o), "");
    Bytes bytes = test::ReadFileBytes(path);
    if (riffSize) test::Put32(bytes, 4, riffSize);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    test::WriteFileBytes(path, bytes);
    return path;
}

// An 8-byte header, made of the id and a 32-bit size, followed by data. The size is taken as given
// and no padding is added, so a header can claim more than it holds, such as size 5 over 4 bytes.
Bytes Chunk(const char* id, uint32_t size, const Bytes& data) {
    Bytes c(8);
    std::memcpy(c.data(), id, 4);
    test::Put32(c, 4, size);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// No "gsrh" chunk reads as seven zero bytes. A 20-byte "iqdh" gives only its first 12 bytes. A
// 100-byte "kdh1" keeps its length and is zero-filled up to sizeof(KDFileHeader).
TEST(KDAVICodec, HeadsOfMissingLongAndShortChunks) {
    test::TempDir dir;
    const Bytes data = Pattern(16, 5);
    const std::string path = WithTail(dir, Cat({Chunk("gsr1", 16, data), Chunk("iqdh", 20, Pattern(20, 6)),
                                                Chunk("iqd1", 16, data), Chunk("kdh1", 100, Pattern(100, 7))}));
    KDAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open(path, 1), 0);
    const MakerData r = ReadMakerData(codec);
    EXPECT_EQ(r.gsensorHead, Bytes(7, 0));  // no "gsrh"
    EXPECT_EQ(r.gsensor, data);
    EXPECT_EQ(r.iqHead, Pattern(12, 6));  // the first 12 bytes of a longer head
    EXPECT_EQ(r.iq, data);
    EXPECT_TRUE(r.gps.empty());
    // An older, shorter record keeps its length and reads as zero behind it.
    EXPECT_EQ(r.infoLength, 100u);
    Bytes info = Pattern(100, 7);
    info.resize(sizeof(KDFileHeader), 0);
    EXPECT_EQ(r.info, info);
}

TEST(KDAVICodec, CorruptChunkSizesNeverReadOutsideTheFile) {
    const Bytes gps = Chunk("gps1", 4, {1, 2, 3, 4});
    struct Case {
        const char* name;
        Bytes tail;
        uint32_t riffSize;
        bool found;
    };
    // Only the first two tails must find the GPS data. A zero-size chunk stops the walk even
    // though "gps1" follows it, and each size that points past the file's end makes the search
    // fail.
    const Case cases[] = {
        {"well formed", gps, 0, true},
        {"found behind another chunk", Cat({Chunk("JUNK", 3, {0, 0, 0}), gps}), 0, true},
        {"size runs past the end", Chunk("gps1", 5, {1, 2, 3, 4}), 0, false},
        {"huge size", Chunk("gps1", 0xFFFFFFF0, {1, 2, 3, 4}), 0, false},
        {"zero size ends the walk", Cat({Chunk("JUNK", 0, {}), gps}), 0, false},
        {"a jump past the end", Cat({Chunk("JUNK", 0x7FFFFFFF, {}), gps}), 0, false},
        {"RIFF size past the end", gps, 0xFFFFFF00, false},
        {"header cut short", Bytes{'g', 'p', 's', '1', 4, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        KDAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(WithTail(dir, c.tail, c.riffSize), 0), 0);
        // 77 is a marker value, so a failed read can be shown to leave the count untouched.
        uint32_t n = 77;
        uint8_t* data = codec.ReadGPSData(&n);
        EXPECT_EQ(data != nullptr, c.found);
        if (data) {
            EXPECT_EQ(Bytes(data, data + n), (Bytes{1, 2, 3, 4}));
        } else {
            EXPECT_EQ(n, 77u);  // left as it was
        }
        // Called on every path, whether or not data was found.
        codec.FreeData(data);
    }
}

TEST(KDAVICodec, UserDataOfTheWholeRecording) {
    test::TempDir dir;
    test::SampleOptions o;
    // Three seconds with 40 bytes of user data per audio chunk give three records: 120 bytes in
    // all, at offsets 0, 40 and 80.
    o.width = 32, o.height = 32, o.fps = 2, o.seconds = 3, o.sampleRate = 1000, o.userDataBytes = 40;
    ASSERT_EQ(test::WriteSampleRecording(dir.file("ud.avi"), o), "");
    o.userDataBytes = 0;
    ASSERT_EQ(test::WriteSampleRecording(dir.file("none.avi"), o), "");

    KDAVICodec codec;
    KDUserDataRecord* table = nullptr;
    uint8_t* data = nullptr;
    uint32_t count = 0, length = 0;
    EXPECT_EQ(codec.GetUserData(&table, &count, &data, &length), -1);  // not open
    ASSERT_EQ(codec.AVIDec::Open(dir.file("ud.avi"), 1), 0);
    // A null data pointer makes the call fail.
    EXPECT_EQ(codec.GetUserData(&table, &count, nullptr, &length), -1);
    ASSERT_EQ(codec.GetUserData(&table, &count, &data, &length), 0);
    ASSERT_EQ(count, 3u);
    ASSERT_EQ(length, 120u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(table[i].audioChunk, i);
        EXPECT_EQ(table[i].offset, 40 * i);
        EXPECT_EQ(table[i].length, 40u);
        EXPECT_EQ(Bytes(data + table[i].offset, data + table[i].offset + 40),
                  test::SampleUserData(static_cast<int>(i), 40));
    }
    codec.FreeData(table);
    codec.FreeData(data);

    ASSERT_EQ(codec.AVIDec::Open(dir.file("none.avi"), 1), 0);
    // Given a non-null value, so the call has to clear it itself when the recording has no user
    // data.
    table = reinterpret_cast<KDUserDataRecord*>(&count);
    ASSERT_EQ(codec.GetUserData(&table, &count, &data, &length), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace kd
