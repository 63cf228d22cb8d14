// The writer's files are checked byte by byte here, without the reader.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/container/AVIEnc.h"
#include "storage/container/DiskFileIO.h"

namespace kd {
namespace {

using test::FindFourcc;
using test::Get32;

const MediaCodecInfo kMjpg{{'M', 'J', 'P', 'G'}, {'M', 'J', 'P', 'G'}, 3};

// Header length of a file with video and audio: main block, video list, audio list, ODML list.
constexpr size_t kHeaderLength = 88 + 116 + 92 + 24;
constexpr size_t kFirstChunk = kHeaderLength + 12;

struct Writer {
    test::TempDir dir;
    DiskFileIO file;
    AVIEnc enc{&file};
    std::string path = dir.file("out.avi");

    int Open(int fps = 30, MediaAudioFormat audio = {kAudio16Mono, 16160}, bool kdff = false) {
        MediaVideoFormat video{kVideoMjpeg, 720, 480, 0};
        return kdff ? enc.OpenKDFF(path, &video, &kMjpg, fps, &audio, nullptr)
                    : enc.Open(path, &video, &kMjpg, fps, &audio, nullptr);
    }
    int Frame(std::vector<uint8_t> data) {
        MediaFrame f{};
        f.formatId = kVideoMjpeg;
        f.dataSize = static_cast<uint32_t>(data.size());
        data.resize(data.size() + 8, 0xAA);  // bytes behind the data must not reach the file
        f.buffer = data.data();
        return enc.WriteVideo(&f);
    }
    int Audio(uint32_t length, std::vector<uint8_t> user = {}) {
        std::vector<uint8_t> pcm(length, 0x11);
        MediaPacket p{};
        p.length = length;
        p.data = pcm.data();
        p.userData = user.empty() ? nullptr : user.data();
        p.userDataLength = static_cast<int32_t>(user.size());
        return enc.WriteAudio(&p);
    }
    std::vector<uint8_t> Finish() {
        enc.WriteIndex();
        enc.Close();
        return test::ReadFileBytes(path);
    }
};

// The idx1 entries of a file image.
std::vector<AviIndexEntry> Index(const std::vector<uint8_t>& bytes) {
    size_t at = FindFourcc(bytes, "idx1", kFirstChunk);
    if (at == std::string::npos) return {};
    std::vector<AviIndexEntry> entries(Get32(bytes, at + 4) / 16);
    std::memcpy(entries.data(), bytes.data() + at + 8, entries.size() * 16);
    return entries;
}

TEST(AVIEnc, FramesArePaddedToFourBytesWithZeros) {
    Writer w;
    ASSERT_EQ(w.Open(), 0);
    std::vector<uint8_t> jpeg(1001, 0x5A);
    ASSERT_EQ(w.Frame(jpeg), 0);
    auto bytes = w.Finish();
    ASSERT_EQ(std::memcmp(&bytes[kFirstChunk], "00dc", 4), 0);
    EXPECT_EQ(Get32(bytes, kFirstChunk + 4), 1004u);
    EXPECT_EQ(bytes[kFirstChunk + 8 + 1000], 0x5A);
    for (int i = 1001; i < 1004; ++i) EXPECT_EQ(bytes[kFirstChunk + 8 + i], 0) << i;
    auto index = Index(bytes);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].offset, 4u);  // from the "movi" characters
    EXPECT_EQ(index[0].size, 1004u);
    EXPECT_EQ(index[0].flags, 0x12u);
}

TEST(AVIEnc, HeadersCountFramesAudioAndIndex) {
    Writer w;
    ASSERT_EQ(w.Open(30, {kAudio16Mono, 16160}), 0);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(w.Frame(std::vector<uint8_t>(100 + i, 1)), 0);
    ASSERT_EQ(w.Audio(32320), 0);
    auto bytes = w.Finish();

    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(&bytes[8], "AVI LIST", 8), 0);
    const auto* avih = reinterpret_cast<const AviMainHeader*>(&bytes[32]);
    EXPECT_EQ(avih->totalFrames, 30u);
    EXPECT_EQ(avih->microSecPerFrame, 33333u);
    EXPECT_EQ(avih->streams, 2u);
    EXPECT_EQ(avih->flags & kAviHasIndex, kAviHasIndex);
    EXPECT_EQ(Get32(bytes, 16), kHeaderLength - 20);  // hdrl list size
    const auto* vstrh = reinterpret_cast<const AviStreamHeader*>(&bytes[88 + 20]);
    EXPECT_EQ(vstrh->length, 30u);
    EXPECT_EQ(vstrh->scale, 33333u);
    EXPECT_EQ(vstrh->rate, 1000000u);
    const auto* astrh = reinterpret_cast<const AviStreamHeader*>(&bytes[88 + 116 + 20]);
    EXPECT_EQ(astrh->length, 16160u);  // 32320 bytes of 16-bit mono
    const auto* wave = reinterpret_cast<const AviWaveFormat*>(&bytes[88 + 116 + 76]);
    EXPECT_EQ(wave->formatTag, kWavePcm);
    EXPECT_EQ(wave->blockAlign, 2);
    EXPECT_EQ(Get32(bytes, 88 + 116 + 92 + 20), 30u);  // dmlh total frames
    EXPECT_EQ(std::memcmp(&bytes[kHeaderLength], "LIST", 4), 0);
    EXPECT_EQ(std::memcmp(&bytes[kHeaderLength + 8], "movi", 4), 0);
    auto index = Index(bytes);
    ASSERT_EQ(index.size(), 31u);
    EXPECT_EQ(index[30].id, Fourcc("01wb"));
    // RIFF size and movi size agree with the file.
    uint32_t movi = Get32(bytes, kHeaderLength + 4);
    EXPECT_EQ(kHeaderLength + 8 + movi, FindFourcc(bytes, "idx1", kFirstChunk));
    EXPECT_EQ(Get32(bytes, 4) + 8u, bytes.size());
}

TEST(AVIEnc, RepeatedFramesAndUserData) {
    Writer w;
    ASSERT_EQ(w.Open(), 0);
    EXPECT_EQ(w.enc.RepeatVideoFrame(), -1);  // nothing to repeat yet
    ASSERT_EQ(w.Frame(std::vector<uint8_t>(400, 1)), 0);
    std::vector<uint8_t> user = {'U', 'S', 'R', '1', 44, 0};
    user.resize(50, 7);
    ASSERT_EQ(w.Audio(2000, user), 0);
    ASSERT_EQ(w.Frame(std::vector<uint8_t>(400, 2)), 0);
    EXPECT_EQ(w.enc.RepeatVideoFrame(), 0);
    auto bytes = w.Finish();
    auto index = Index(bytes);
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[1].offset, index[0].offset + 408);
    EXPECT_EQ(index[1].size, 2000u);  // the record is not counted in the chunk
    EXPECT_EQ(index[2].offset, index[1].offset + 58 + 2000);
    EXPECT_EQ(index[3].offset, index[2].offset);             // the repeat shares the frame's data
    size_t audio = kHeaderLength + 8 + index[1].offset + 8;  // data of the audio chunk
    EXPECT_EQ(std::memcmp(&bytes[audio + 2000], user.data(), user.size()), 0);
    EXPECT_EQ(reinterpret_cast<const AviMainHeader*>(&bytes[32])->totalFrames, 3u);
}

TEST(AVIEnc, OwnFormatStartsWithKDFF) {
    Writer w;
    ASSERT_EQ(w.Open(25, {}, true), 0);
    ASSERT_EQ(w.Frame(std::vector<uint8_t>(64, 1)), 0);
    auto bytes = w.Finish();
    EXPECT_EQ(std::memcmp(bytes.data(), "KDFF", 4), 0);
    EXPECT_EQ(std::memcmp(&bytes[8], "AVI ", 4), 0);
    // No audio stream: no audio list.
    EXPECT_EQ(std::memcmp(&bytes[88 + 116], "LIST", 4), 0);
    EXPECT_EQ(std::memcmp(&bytes[88 + 116 + 8], "odml", 4), 0);
}

TEST(AVIEnc, OpenRefusesWhatItCannotWrite) {
    MediaVideoFormat mjpeg{kVideoMjpeg, 640, 480, 0};
    MediaAudioFormat pcm{kAudio16Mono, 16000};
    AVIProtectInfo rc5;
    rc5.type = 1;
    struct Case {
        const char* what;
        MediaVideoFormat video;
        int fps;
        MediaAudioFormat audio;
        const AVIProtectInfo* protect;
    } cases[] = {
        {"raw 15-bit video", {kVideoRgb15, 640, 480, 1280}, 30, pcm, nullptr},
        {"raw 24-bit video", {kVideoRgb24, 640, 480, 1920}, 30, pcm, nullptr},
        {"unknown video id", {5, 640, 480, 0}, 30, pcm, nullptr},
        {"no picture", {kVideoMjpeg, 0, 480, 0}, 30, pcm, nullptr},
        {"huge picture", {kVideoMjpeg, 70000, 480, 0}, 30, pcm, nullptr},
        {"fps 0", mjpeg, 0, pcm, nullptr},
        {"negative fps", mjpeg, -25, pcm, nullptr},
        {"unknown audio id", mjpeg, 30, {5, 16000}, nullptr},
        {"audio rate 0", mjpeg, 30, {kAudio16Mono, 0}, nullptr},
        {"protection without a cipher", mjpeg, 30, pcm, &rc5},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        DiskFileIO file;
        AVIEnc enc(&file);
        EXPECT_EQ(enc.Open(dir.file("x.avi"), &c.video, &kMjpg, c.fps, &c.audio, c.protect), 1) << c.what;
        EXPECT_FALSE(enc.IsOpen()) << c.what;
        EXPECT_FALSE(enc.LastError().empty()) << c.what;
        EXPECT_FALSE(file.IsOpen()) << c.what;
    }
    Writer w;
    ASSERT_EQ(w.Open(30, {}), 0);
    EXPECT_EQ(w.Audio(100), -1);  // no audio stream
}

TEST(AVIEnc, SegmentsPastTheThresholdAreAVIX) {
    for (bool writeIndex : {true, false}) {  // a save ending on an error closes without WriteIndex
        SCOPED_TRACE(writeIndex ? "WriteIndex" : "Close only");
        Writer w;
        w.enc.SetSegmentThreshold(10000);
        ASSERT_EQ(w.Open(10, {kAudio16Mono, 8000}), 0);
        // 4000-byte frames: the first segment closes after the third frame (4 + 3 x 4008 + 1008).
        for (int s = 0; s < 4; ++s) {
            for (int f = 0; f < 2; ++f) ASSERT_EQ(w.Frame(std::vector<uint8_t>(4000, 9)), 0);
            ASSERT_EQ(w.Audio(1000), 0);
        }
        if (writeIndex) w.enc.WriteIndex();
        w.enc.Close();
        auto bytes = test::ReadFileBytes(w.path);
        EXPECT_EQ(FindFourcc(bytes, "idx1", kFirstChunk), std::string::npos);  // a segmented file has no idx1

        // First segment: frames 0-2 and audio 0; RIFF and movi sizes as the headers say.
        uint32_t movi = Get32(bytes, kHeaderLength + 4);
        EXPECT_EQ(movi, 4u + 3 * 4008 + 1008);
        EXPECT_EQ(Get32(bytes, 4), kHeaderLength + movi);
        EXPECT_EQ(reinterpret_cast<const AviMainHeader*>(&bytes[32])->totalFrames, 3u);
        EXPECT_EQ(Get32(bytes, 88 + 116 + 92 + 20), 8u);  // dmlh counts every segment

        size_t at = 8 + Get32(bytes, 4);
        std::vector<uint32_t> segmentBytes;
        while (at + 24 <= bytes.size()) {
            ASSERT_EQ(std::memcmp(&bytes[at], "RIFF", 4), 0) << at;
            ASSERT_EQ(std::memcmp(&bytes[at + 8], "AVIXLIST", 8), 0);
            ASSERT_EQ(std::memcmp(&bytes[at + 20], "movi", 4), 0);
            uint32_t riff = Get32(bytes, at + 4), list = Get32(bytes, at + 16);
            EXPECT_EQ(riff, list + 12);  // segment size + 16 and + 4
            segmentBytes.push_back(list - 4);
            at += 8 + riff;
        }
        EXPECT_EQ(at, bytes.size());
        // Segment 1: frames 3-5 and audio 1; segment 2: frames 6-7 and audio 2-3 (an audio chunk never
        // closes a segment, so the last one ends above the threshold).
        EXPECT_EQ(segmentBytes, (std::vector<uint32_t>{3 * 4008 + 1008, 2 * 4008 + 2 * 1008}));
    }
}

// A frame copied from another file gives the file that writing the frame's bytes gives.
TEST(AVIEnc, FramesCopiedFromAFileAreTheFramesWritten) {
    test::TempDir dir;
    std::vector<uint8_t> source(200003);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(test::WriteFileBytes(dir.file("source.bin"), source));
    // Odd sizes and places, so that padding shows; sound chunks between the frames.
    const struct { uint32_t offset, size; } frames[] = {{13, 70001}, {70014, 1}, {70015, 65537}, {135552, 64451}};
    auto writeAll = [&](Writer& w, bool copy) {
        DiskFileIO in;
        if (!in.Open(dir.file("source.bin"), "rb") || w.Open() != 0) return false;
        for (const auto& f : frames) {
            if (w.Audio(37) != 0) return false;
            const int r = copy ? w.enc.WriteVideoFrom(in, f.offset, f.size)
                               : w.Frame({source.begin() + f.offset, source.begin() + f.offset + f.size});
            if (r != 0) return false;
        }
        return true;
    };
    Writer plain, copied;
    ASSERT_TRUE(writeAll(plain, false));
    ASSERT_TRUE(writeAll(copied, true));
    EXPECT_EQ(copied.Finish(), plain.Finish());

    // A source that ends before the frame does fails the frame and the file.
    Writer w;
    DiskFileIO in;
    ASSERT_TRUE(in.Open(dir.file("source.bin"), "rb"));
    ASSERT_EQ(w.Open(), 0);
    EXPECT_EQ(w.enc.WriteVideoFrom(in, source.size() - 10, 1000), -1);
    EXPECT_EQ(w.enc.Close(), -1);
    EXPECT_NE(w.enc.LastError().find("copy into"), std::string::npos) << w.enc.LastError();
}

// A disk file that grows only up to a size (as on a full file system), whose position query may
// fail (as a seek does that writes out a buffer the disk has no room for) and whose close may
// fail (as a file system's late write error does).
class LimitedFile : public DiskFileIO {
public:
    int64_t room = INT64_MAX;
    bool failPositionQuery = false;
    bool failClose = false;

    int64_t Seek(int64_t offset, int origin) override {
        if (failPositionQuery && origin == 1) {
            errno = ENOSPC;
            return -1;
        }
        return DiskFileIO::Seek(offset, origin);
    }
    int64_t Write(const void* buffer, uint32_t count) override {
        if (Tell() + int64_t{count} > room) {
            errno = ENOSPC;
            return -1;
        }
        return DiskFileIO::Write(buffer, count);
    }
    int Close() override {
        int r = DiskFileIO::Close();
        if (!failClose || r != 0) return r;
        errno = EIO;
        return -1;
    }
};

TEST(AVIEnc, FailedIndexWritesAndClosesAreReported) {
    // Headers (video only), then two 1000-byte frames (1008 bytes each with their chunk headers),
    // then the index.
    constexpr int64_t kContent = 88 + 116 + 24 + 12 + 2 * 1008;
    struct Case {
        const char* what;
        int64_t room;
        bool failPositionQuery, failClose;
        int secondFrame, index;  // what WriteVideo and WriteIndex return
        const char* reason;
    } cases[] = {
        {"full before the index", kContent, false, false, 0, -1, "No space left on device"},
        {"full in a frame", kContent - 500, false, false, -1, 0, "No space left on device"},
        {"the position query before the header rewrite fails", INT64_MAX, true, false, 0, 0, "seek in"},
        {"the close fails", INT64_MAX, false, true, 0, 0, "close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        LimitedFile file;
        file.room = c.room;
        file.failClose = c.failClose;
        AVIEnc enc(&file);
        MediaVideoFormat video{kVideoMjpeg, 64, 48, 0};
        ASSERT_EQ(enc.Open(dir.file("out.avi"), &video, &kMjpg, 10, nullptr, nullptr), 0);
        std::vector<uint8_t> data(1000, 0x55);
        MediaFrame f{};
        f.dataSize = 1000;
        f.buffer = data.data();
        ASSERT_EQ(enc.WriteVideo(&f), 0);
        EXPECT_EQ(enc.WriteVideo(&f), c.secondFrame);
        EXPECT_EQ(enc.WriteIndex(), c.index);
        file.failPositionQuery = c.failPositionQuery;
        EXPECT_EQ(enc.Close(), -1);
        EXPECT_NE(enc.LastError().find(c.reason), std::string::npos) << enc.LastError();
        EXPECT_FALSE(file.IsOpen());
        // Nothing that is not whole is left (a close that fails after its file was put in
        // place is the one file system error that comes too late for that).
        if (!c.failClose) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        }
    }
    // A file that was written whole closes with 0 and no reason.
    Writer w;
    ASSERT_EQ(w.Open(), 0);
    ASSERT_EQ(w.Frame(std::vector<uint8_t>(100, 1)), 0);
    EXPECT_EQ(w.enc.WriteIndex(), 0);
    EXPECT_EQ(w.enc.Close(), 0);
    EXPECT_EQ(w.enc.LastError(), "");
}

}  // namespace
}  // namespace kd
