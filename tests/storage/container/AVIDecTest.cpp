/*
 * Checks that AVIDec reads back what AVIEnc writes, and that it copes with damaged files and files
 * made by FFmpeg. WriteLayout turns a string of 'V' and 'A' characters into a recording,
 * optionally with a user-data record behind each audio chunk. ReadAll drains every video frame and
 * then every audio packet into a ReadBack, which the tests compare with the FakeFrame and
 * FakeAudio generators. Damage and offsets come from patching bytes at positions derived from the
 * fixed header length, so they assume a file with both streams. CountingFile counts the decoder's
 * reads and seeks, which shows how it reaches each chunk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/CountingFile.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/container/AVIDec.h"
#include "storage/container/AVIEnc.h"
#include "storage/container/DiskFileIO.h"

namespace kd {
namespace {

using Bytes = std::vector<uint8_t>;
using test::FindFourcc;
using test::Get32;
using test::Put32;

const MediaCodecInfo kMjpg{{'M', 'J', 'P', 'G'}, {'M', 'J', 'P', 'G'}, 3};
// Main block 88, video list 116, audio list 92 and ODML list 24 bytes, as the writer lays them
// out; the "movi" list starts here, so its first chunk header sits at kHeaderLength + 12.
constexpr size_t kHeaderLength = 88 + 116 + 92 + 24;  // with video and audio
// File offset of the video stream header's data: the video list starts at 88, and 20 skips its
// 12-byte list head and the 8-byte strh chunk head; +20 and +24 from here are the scale and rate
// patched below.
constexpr size_t kVideoStrh = 88 + 20;
// File offset of the video format data; the damage cases patch +4 as width and +8 as height.
constexpr size_t kVideoStrf = 88 + 76;

// A stand-in MJPEG frame: the JPEG start marker and the frame number, 4-byte multiple long.
Bytes FakeFrame(int n) {
    // The size 40 + 4 * (n % 7) is always a multiple of 4, so the writer adds no padding and the
    // read-back bytes compare equal; e.g. n = 9 gives 48 bytes, most of them 9.
    Bytes b(40 + 4 * (n % 7), static_cast<uint8_t>(n));
    // Bytes 2 and 3 hold the low and high byte of n, so frames 0 and 256, which share a fill byte,
    // still differ.
    b[0] = 0xFF, b[1] = 0xD8, b[2] = static_cast<uint8_t>(n), b[3] = static_cast<uint8_t>(n >> 8);
    return b;
}
// An even length gives whole 16-bit mono samples: n = 1 gives 2002 bytes, 1001 samples, 1001 ms at
// 1000 Hz.
Bytes FakeAudio(int n) { return Bytes(2000 + 2 * n, static_cast<uint8_t>(0x40 + n)); }
// Six-byte head "USR1" plus the length as two little-endian bytes, then `length` fill bytes; e.g.
// length 33 gives 39 bytes with head bytes 33 and 0.
Bytes UserRecord(uint32_t length, uint8_t fill) {
    Bytes r(6 + length, fill);
    const uint8_t head[6] = {'U', 'S', 'R', '1', static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    std::copy(head, head + 6, r.begin());
    return r;
}

struct LayoutOptions {
    int fps = 10;
    bool index = true;
    // Chooses OpenKDFF instead of Open; those files start with "KDFF" instead of "RIFF".
    bool kdff = false;
    uint32_t userData = 33;                      // odd: the chunks after each record sit at odd offsets
    std::function<Bytes(int)> record = nullptr;  // the whole record behind packet n, overrides userData
};

// Writes a file whose chunks follow `layout`: 'V' a video frame, 'A' an audio packet.
std::string WriteLayout(const test::TempDir& dir, const std::string& layout, const LayoutOptions& o = {}) {
    std::string path = dir.file("rec.avi");
    DiskFileIO file;
    file.SetOutputRules({.inputs = {}, .replace = true});  // made anew for each case
    AVIEnc enc(&file);
    MediaVideoFormat video{kVideoMjpeg, 64, 48, 0};
    MediaAudioFormat audio{kAudio16Mono, 1000};
    // The audio stream is declared only when the layout has an 'A'; without one the audio list is
    // left out and the header is shorter than kHeaderLength.
    bool hasAudio = layout.find('A') != std::string::npos;
    MediaAudioFormat* a = hasAudio ? &audio : nullptr;
    // EXPECT rather than ASSERT, as ASSERT only works in functions returning void.
    EXPECT_EQ(o.kdff ? enc.OpenKDFF(path, &video, &kMjpg, o.fps, a, nullptr)
                     : enc.Open(path, &video, &kMjpg, o.fps, a, nullptr),
              0);
    // Frames and packets are counted apart, so the k-th 'V' is always FakeFrame(k), whatever audio
    // lies between.
    int v = 0, n = 0;
    for (char c : layout) {
        if (c == 'V') {
            Bytes data = FakeFrame(v++);
            MediaFrame f{};
            f.dataSize = static_cast<uint32_t>(data.size());
            f.buffer = data.data();
            EXPECT_EQ(enc.WriteVideo(&f), 0);
        } else if (c == 'A') {
            Bytes pcm = FakeAudio(n);
            // The record callback wins; otherwise a nonzero userData gives a record filled with
            // the packet number; otherwise no record at all.
            Bytes rec = o.record ? o.record(n) : o.userData ? UserRecord(o.userData, static_cast<uint8_t>(n)) : Bytes{};
            ++n;
            MediaPacket p{};
            p.length = static_cast<uint32_t>(pcm.size());
            p.data = pcm.data();
            // An empty record goes out as a null pointer with length 0.
            p.userData = rec.empty() ? nullptr : rec.data();
            p.userDataLength = static_cast<int32_t>(rec.size());
            EXPECT_EQ(enc.WriteAudio(&p), 0);
        }
    }
    // Without WriteIndex the file has no idx1, so the decoder has to find chunks by walking movi.
    if (o.index) enc.WriteIndex();
    enc.Close();
    return path;
}

// E.g. Seconds(2) gives ten 'V' then one 'A', twice: 22 chunks, 20 frames and 2 packets.
std::string Seconds(int seconds, int fps = 10) {
    std::string s;
    for (int i = 0; i < seconds; ++i) s += std::string(fps, 'V') + "A";
    return s;
}

struct ReadBack {
    struct Packet {
        Bytes data;
        Bytes user;  // the record's bytes, without its head
        int64_t time;
    };
    std::vector<MediaFrame> frames;  // data pointers cleared
    std::vector<Bytes> frameData;
    std::vector<Packet> audio;
    bool looped = false;  // a read loop did not end
};

// The two loops run one after the other, so every packet is read after the last frame; the decoder
// has to keep a separate position for each stream.
ReadBack ReadAll(AVIDec& dec) {
    ReadBack r;
    MediaFrame* frame = nullptr;
    // The decoder hands back the same frame object on each call, so it is freed once after the
    // loop; the guard stops after 10001 reads and marks a loop that would not end.
    for (int guard = 0; dec.ReadVideoFrame(&frame); ++guard) {
        if (guard > 10000) {
            r.looped = true;
            break;
        }
        // The bytes are copied at once because the next read reuses the buffer.
        r.frameData.emplace_back(frame->buffer, frame->buffer + frame->dataSize);
        MediaFrame copy = *frame;
        copy.buffer = nullptr;
        r.frames.push_back(copy);
    }
    dec.FreeVideoFrame(frame);
    MediaPacket* packet = nullptr;
    for (int guard = 0; dec.ReadAudio(&packet); ++guard) {
        if (guard > 10000) {
            r.looped = true;
            break;
        }
        ReadBack::Packet p{Bytes(packet->data, packet->data + packet->length), {}, packet->time};
        // User data comes back behind a 12-byte head of three 32-bit words: the second is the head
        // length 12 and the third the record's data length; e.g. a 33-byte record gives
        // userDataLength 45.
        if (packet->userDataLength > 0) {
            uint32_t head[3];
            std::memcpy(head, packet->userData, 12);
            EXPECT_EQ(head[1], 12u);
            EXPECT_EQ(head[2] + 12, static_cast<uint32_t>(packet->userDataLength));
            p.user.assign(packet->userData + 12, packet->userData + packet->userDataLength);
        }
        r.audio.push_back(std::move(p));
    }
    dec.FreeAudio(packet);
    return r;
}

// The member order matters: the file is built before the decoder that holds its address, and
// destroyed after it.
struct Reader {
    DiskFileIO file;
    AVIDec dec{&file};
};

TEST(AVIDec, ReadsWhatTheWriterWrote) {
    test::TempDir dir;
    // Both with and without idx1, the decoder must give the same frames, packets and times.
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "with idx1" : "without idx1");
        std::string path = WriteLayout(dir, Seconds(3), {.index = index});
        Reader r;
        ASSERT_EQ(r.dec.Open(path, 1), 0) << r.dec.LastError();
        EXPECT_EQ(r.dec.GetVideoFormat()->formatId, kVideoMjpeg);
        EXPECT_EQ(r.dec.GetVideoFormat()->width, 64u);
        EXPECT_EQ(r.dec.GetAudioFormat()->formatId, kAudio16Mono);
        EXPECT_EQ(r.dec.GetAudioFormat()->sampleRate, 1000u);
        EXPECT_EQ(r.dec.GetWaveFormat()->formatTag, kWavePcm);
        EXPECT_EQ(r.dec.GetFps(), 10u);
        // 100 ms per frame at 10 fps, here in nanoseconds; frame times below are in milliseconds.
        EXPECT_EQ(r.dec.GetFrameTime(), 100000000);
        EXPECT_EQ(r.dec.GetTotalFrames(), 30u);
        // 33 entries: 30 frames and 3 audio chunks.
        EXPECT_EQ(r.dec.GetContext()->IndexCount(), index ? 33u : 0u);
        ReadBack all = ReadAll(r.dec);
        ASSERT_EQ(all.frames.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(all.frameData[i], FakeFrame(i)) << i;
            EXPECT_EQ(all.frames[i].frameNumber, i);
            EXPECT_EQ(all.frames[i].time, i * 100);
            // The flags come from idx1 entries, so a file without idx1 reports 0.
            EXPECT_EQ(all.frames[i].indexFlags, index ? 0x12u : 0u);
        }
        ASSERT_EQ(all.audio.size(), 3u);
        int64_t samples = 0;  // 16-bit mono at 1000 Hz: a sample is a millisecond
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(all.audio[n].data, FakeAudio(n));
            EXPECT_EQ(all.audio[n].user, Bytes(33, static_cast<uint8_t>(n)));
            // Packet 0 at 0 ms, packet 1 at 1000 ms (2000 bytes / 2), packet 2 at 2001 ms.
            EXPECT_EQ(all.audio[n].time, samples);  // the samples before it
            samples += static_cast<int64_t>(FakeAudio(n).size() / 2);
        }
    }
}

TEST(AVIDec, PacketsComeInFileOrderWithTheirUserData) {
    test::TempDir dir;
    for (bool index : {true, false}) {
        std::string path = WriteLayout(dir, "VVAVA", {.index = index});
        Reader r;
        ASSERT_EQ(r.dec.Open(path, 1), 0);
        std::string order;
        MediaChunk* chunk = nullptr;
        // ReadPacket interleaves both streams in the order the chunks lie in the file.
        while (r.dec.ReadPacket(&chunk)) {
            // "01wb" is the audio stream's chunk id; every other chunk here is a frame.
            bool audio = chunk->id == ChunkId("01wb");
            order += audio ? 'A' : 'V';
            if (audio) {
                // The first 'A' is the third chunk (record fill 0), the second is the fifth (fill
                // 1).
                Bytes expected = UserRecord(33, order.size() == 3 ? 0 : 1);
                // The record is handed out in the buffer right behind the chunk's size bytes, not
                // counted in size.
                EXPECT_EQ(Bytes(chunk->data + chunk->size, chunk->data + chunk->size + expected.size()), expected);
            }
        }
        r.dec.FreePacket(chunk);
        EXPECT_EQ(order, "VVAVA") << index;
    }
    std::string path = WriteLayout(dir, "VVAVA", {.userData = 0});
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0);
    MediaChunk* chunk = nullptr;
    // Index entry 2 of "VVAVA" is the first audio chunk.
    ASSERT_NE(r.dec.ReadPacketByIndex(&chunk, 2), nullptr);
    EXPECT_EQ(chunk->id, ChunkId("01wb"));
    EXPECT_EQ(chunk->size, 2000u);
    // With no record written, the bytes behind the data come back as zeros.
    EXPECT_EQ(Bytes(chunk->data + 2000, chunk->data + 2006), Bytes(6, 0));  // no record behind it
    // Entry 3 is the third frame, FakeFrame(2).
    ASSERT_NE(r.dec.ReadPacketByIndex(&chunk, 3), nullptr);
    EXPECT_EQ(Bytes(chunk->data, chunk->data + chunk->size), FakeFrame(2));
    // Entries run 0 to 4, so 5 is out of range and gives null.
    EXPECT_EQ(r.dec.ReadPacketByIndex(&chunk, 5), nullptr);
    r.dec.FreePacket(chunk);
}

TEST(AVIDec, UserDataRecordsOfLengthOneTo498) {
    test::TempDir dir;
    LayoutOptions o;
    // Packet n gets a record of lengths[n]: the largest length kept, one past it, an empty record
    // and a one-byte record.
    const uint32_t lengths[] = {498, 499, 0, 1};
    o.record = [&](int n) {
        Bytes r = UserRecord(lengths[n], 0x77);
        if (lengths[n] == 499) r.resize(6 + 498);  // a length the reader must not trust
        return r;
    };
    std::string path = WriteLayout(dir, "VAVAVAVA", o);
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0);
    ReadBack all = ReadAll(r.dec);
    ASSERT_EQ(all.audio.size(), 4u);
    // 498 bytes pass; the record claiming 499 and the empty one give no user data.
    EXPECT_EQ(all.audio[0].user.size(), 498u);
    EXPECT_TRUE(all.audio[1].user.empty());
    EXPECT_TRUE(all.audio[2].user.empty());
    EXPECT_EQ(all.audio[3].user, Bytes(1, 0x77));
}

TEST(AVIDec, MagicAndFormType) {
    test::TempDir dir;
    std::string path = WriteLayout(dir, Seconds(1), {.kdff = true});
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0) << r.dec.LastError();
    // The magic written by OpenKDFF is kept in the context.
    EXPECT_EQ(std::string(r.dec.GetContext()->magic, 4), "KDFF");
    EXPECT_EQ(ReadAll(r.dec).frames.size(), 10u);
    r.dec.Close();

    Bytes bytes = test::ReadFileBytes(path);
    // Byte 8 is the form type behind the magic and the size; "WAVE" there must make Open fail.
    std::memcpy(&bytes[8], "WAVE", 4);
    test::WriteFileBytes(path, bytes);
    // The same decoder is reopened after Close; a failed Open must leave decoder and file closed
    // and the formats cleared.
    EXPECT_EQ(r.dec.Open(path, 1), 1);
    EXPECT_FALSE(r.dec.IsOpen());
    EXPECT_FALSE(r.file.IsOpen());
    EXPECT_NE(r.dec.LastError().find("not a recording"), std::string::npos);
    EXPECT_EQ(r.dec.GetVideoFormat(), nullptr);
    EXPECT_EQ(r.dec.GetFps(), 0u);
}

TEST(AVIDec, UnknownChunksArePassedOver) {
    test::TempDir dir;
    std::string path = WriteLayout(dir, Seconds(2));
    Bytes bytes = test::ReadFileBytes(path);
    // The ODML list inside hdrl becomes a chunk of unknown id.
    size_t odml = FindFourcc(bytes, "odml") - 8;
    std::memcpy(&bytes[odml], "ZZZZ", 4);
    test::WriteFileBytes(path, bytes);
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0) << r.dec.LastError();
    // 20 frames and 2 packets are still indexed when the renamed chunk is passed over.
    EXPECT_EQ(r.dec.GetContext()->IndexCount(), 22u);
    EXPECT_EQ(ReadAll(r.dec).frames.size(), 20u);
}

TEST(AVIDec, SeekLandsOnTheFrame) {
    test::TempDir dir;
    std::string path = WriteLayout(dir, Seconds(3));
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0);
    // The targets jump forward and back, so each seek must work from any position.
    for (int n : {17, 0, 29, 10}) {
        ASSERT_EQ(r.dec.Seek(n), n);
        EXPECT_EQ(r.dec.GetCurrentFrame(), static_cast<uint32_t>(n));
        EXPECT_EQ(r.dec.GetCurrentTime(), int64_t{n} * 100000000);
        MediaFrame* f = nullptr;
        ASSERT_NE(r.dec.ReadVideoFrame(&f), nullptr);
        EXPECT_EQ(f->frameNumber, n);
        EXPECT_EQ(Bytes(f->buffer, f->buffer + f->dataSize), FakeFrame(n));
        r.dec.FreeVideoFrame(f);
    }
    // Frames run 0 to 29, so 30 and -1 are refused with -1.
    EXPECT_EQ(r.dec.Seek(30), -1);
    EXPECT_EQ(r.dec.Seek(-1), -1);

    // A skip count moves past frames without handing them out.
    ASSERT_EQ(r.dec.Seek(0), 0);
    MediaFrame* f = nullptr;
    // Starting at frame 0 and skipping 4 hands out frame 4; SkipVideo(3) then passes over 5, 6 and
    // 7, so frame 8 comes next.
    ASSERT_NE(r.dec.ReadVideoFrame(&f, 4), nullptr);
    EXPECT_EQ(f->frameNumber, 4);
    EXPECT_EQ(r.dec.SkipVideo(3), 3);
    ASSERT_NE(r.dec.ReadVideoFrame(&f), nullptr);
    EXPECT_EQ(f->frameNumber, 8);
    r.dec.FreeVideoFrame(f);
}

TEST(AVIDec, SyncSeekAlignsVideoWithTheAudioSecond) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string layout;
        int target;
        int landed;
        int64_t frameTime;  // of the frame read next, ms
        int64_t audioTime;  // of the packet read next, ms (-1: none)
    } cases[] = {
        {"whole seconds", Seconds(3), 15, 10, 1000, 1000},
        {"first second", Seconds(3), 4, 0, 0, 0},
        // Half a second before the first packet: dummy frames fill the rest of the second.
        {"short first second", "VVVVVA" + Seconds(2), 12, 5, 1000, 1000},
        {"no audio", std::string(100, 'V'), 5, 66, 7000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = WriteLayout(dir, c.layout);
        Reader r;
        ASSERT_EQ(r.dec.Open(path, 1), 0);
        EXPECT_EQ(r.dec.SeekSync(c.target), c.landed);
        MediaFrame* f = nullptr;
        ASSERT_NE(r.dec.ReadVideoFrame(&f), nullptr);
        EXPECT_EQ(f->frameNumber, c.landed);
        EXPECT_EQ(f->time, c.frameTime);
        r.dec.FreeVideoFrame(f);
        MediaPacket* p = nullptr;
        // A negative audioTime marks a file with no audio stream, where ReadAudio must give null.
        if (c.audioTime < 0) {
            EXPECT_EQ(r.dec.GetAudioFormat(), nullptr);
            EXPECT_EQ(r.dec.ReadAudio(&p), nullptr);
        } else {
            ASSERT_NE(r.dec.ReadAudio(&p), nullptr);
            EXPECT_EQ(p->time, c.audioTime);
        }
        r.dec.FreeAudio(p);
    }
}

TEST(AVIDec, ChunksLargerThanTheCallersBufferAreNotReadIntoIt) {
    test::TempDir dir;
    std::string path = WriteLayout(dir, "VVA");
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0);
    // Capacity 16 with 512 bytes behind it filled with 0xEE; FakeFrame(0) is 40 bytes, too large
    // for 16.
    Bytes small(16 + 512, 0xEE);
    MediaFrame f{};
    f.buffer = small.data();
    f.capacity = 16;
    ASSERT_NE(r.dec.ReadVideoFrame(&f, 0), nullptr);
    EXPECT_EQ(f.dataSize, 0u);  // too large: handed out as a frame to skip
    // Byte 16 still 0xEE shows nothing was written past the capacity.
    EXPECT_EQ(small[16], 0xEE);
    // FakeFrame(1) is 44 bytes, so 512 takes it.
    f.capacity = 512;
    ASSERT_NE(r.dec.ReadVideoFrame(&f, 0), nullptr);
    EXPECT_EQ(Bytes(f.buffer, f.buffer + f.dataSize), FakeFrame(1));

    // FakeAudio(0) is 2000 bytes, more than the 100-byte capacity; room[0] untouched shows no part
    // of it was read in.
    Bytes room(100 + kUserDataPacketRoom, 0xEE);
    MediaPacket p{};
    p.data = room.data();
    p.capacity = 100;
    ASSERT_NE(r.dec.ReadAudio(&p), nullptr);
    EXPECT_EQ(p.length, 0u);
    EXPECT_EQ(room[0], 0xEE);
}

TEST(AVIDec, CorruptJpegDataGivesAFrameToSkip) {
    test::TempDir dir;
    std::string path = WriteLayout(dir, "VVVA");
    Bytes bytes = test::ReadFileBytes(path);
    // Header, the movi list head (12), frame 0's chunk head (8), its 40 data bytes and frame 1's
    // chunk head (8) reach frame 1's first byte: 320 + 12 + 8 + 40 + 8 = 388.
    bytes[kHeaderLength + 12 + 8 + FakeFrame(0).size() + 8] = 0x00;  // frame 1 loses its FF D8
    test::WriteFileBytes(path, bytes);
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0);
    ReadBack all = ReadAll(r.dec);
    ASSERT_EQ(all.frames.size(), 3u);
    EXPECT_EQ(all.frames[0].dataSize, FakeFrame(0).size());
    // The frame stays in the sequence with dataSize 0, while its neighbours come whole.
    EXPECT_EQ(all.frames[1].dataSize, 0u);
    EXPECT_EQ(all.frames[2].dataSize, FakeFrame(2).size());
}

// Damaged files: each opens with what is valid (every frame it hands out is the original frame of
// that number, or a frame to skip) or fails with a reason; nothing crashes or loops.
TEST(AVIDec, DamagedFilesOpenWithWhatIsValidOrFail) {
    test::TempDir dir;
    const std::string original = WriteLayout(dir, Seconds(3));
    const Bytes good = test::ReadFileBytes(original);
    // The search starts behind the header, so header bytes cannot match.
    const size_t idx1 = FindFourcc(good, "idx1", kHeaderLength);
    const size_t movi = kHeaderLength + 12;
    // Each idx1 entry is 16 bytes behind idx1's 8-byte head; its +8 field is the chunk offset
    // counted from the "movi" characters and +12 the chunk size.
    auto entry = [&](int k) { return idx1 + 8 + 16 * k; };
    // File offset of the chunk header of idx1 entry k (entry 10 is the first audio chunk).
    auto header = [&](int k) { return kHeaderLength + 8 + Get32(good, entry(k) + 8); };
    // kEither accepts either result but still checks what a file that opens hands out.
    enum Expect { kOpens, kFails, kEither };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        Expect expect;
        int minFrames;  // frames that must still be read when it opens
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, kFails, 0},
        {"magic only", [](Bytes& b) { b.resize(8); }, kFails, 0},
        {"main header cut", [](Bytes& b) { b.resize(100); }, kFails, 0},
        {"headers only", [&](Bytes& b) { b.resize(movi); }, kEither, 0},
        {"cut in the middle of movi", [&](Bytes& b) { b.resize((movi + idx1) / 2); }, kOpens, 10},
        {"idx1 missing", [&](Bytes& b) { b.resize(idx1); }, kOpens, 30},
        {"idx1 cut short", [&](Bytes& b) { b.resize(entry(7) + 5); }, kOpens, 7},
        {"idx1 renamed", [&](Bytes& b) { std::memcpy(&b[idx1], "xxxx", 4); }, kOpens, 30},
        {"video rate 0", [](Bytes& b) { Put32(b, kVideoStrh + 24, 0); }, kFails, 0},
        {"video scale 0", [](Bytes& b) { Put32(b, kVideoStrh + 20, 0); }, kFails, 0},
        {"rate beyond a million fps",
         [](Bytes& b) { Put32(b, kVideoStrh + 24, 0xFFFFFFFF), Put32(b, kVideoStrh + 20, 1); }, kFails, 0},
        {"audio rate 0", [](Bytes& b) { Put32(b, 88 + 116 + 76 + 4, 0); }, kOpens, 30},
        {"absurd width", [](Bytes& b) { Put32(b, kVideoStrf + 4, 100000); }, kFails, 0},
        {"negative height", [](Bytes& b) { Put32(b, kVideoStrf + 8, static_cast<uint32_t>(-48)); }, kOpens, 30},
        {"absurd RIFF size", [](Bytes& b) { Put32(b, 4, 0xFFFFFFFF); }, kOpens, 30},
        {"absurd hdrl size", [](Bytes& b) { Put32(b, 16, 0xFFFFFFF0); }, kEither, 0},
        {"absurd movi size", [&](Bytes& b) { Put32(b, kHeaderLength + 4, 0xFFFFFFF0); }, kOpens, 30},
        {"absurd idx1 size", [&](Bytes& b) { Put32(b, idx1 + 4, 0xFFFFFFF0); }, kOpens, 30},
        {"absurd frame count", [](Bytes& b) { Put32(b, 32 + 16, 0x7FFFFFFF); }, kOpens, 30},
        {"entry size past the end", [&](Bytes& b) { Put32(b, entry(3) + 12, 0xFFFFFFF0); }, kOpens, 30},
        {"entry offset past the end", [&](Bytes& b) { Put32(b, entry(5) + 8, 0x7FFFFFF0); }, kOpens, 30},
        {"entry offset before movi", [&](Bytes& b) { Put32(b, entry(6) + 8, 0); }, kOpens, 30},
        {"chunk size past the end, no index",
         [&](Bytes& b) {
             // The fifth frame's chunk size is made huge and idx1 renamed, so the decoder has to
             // walk chunk headers and can still reach frames 0 to 3.
             Put32(b, header(4) + 4, 0xFFFFFF00);
             std::memcpy(&b[idx1], "xxxx", 4);
         },
         kOpens, 4},
        {"audio chunk size differs from its entry", [&](Bytes& b) { Put32(b, header(10) + 4, 1000); }, kOpens, 30},
        {"user-data length too large",
         [&](Bytes& b) {
             // The record starts behind the audio chunk's data, whose size comes from its index
             // entry; bytes 4 and 5 of the record are its length, set to 65535.
             size_t rec = header(10) + 8 + Get32(b, entry(10) + 12);
             b[rec + 4] = b[rec + 5] = 0xFF;
         },
         kOpens, 30},
        {"strh and strf cut to a few bytes", [](Bytes& b) { Put32(b, kVideoStrh - 4, 8); }, kEither, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy of the good bytes.
        Bytes bytes = good;
        c.damage(bytes);
        std::string path = dir.file("damaged.avi");
        ASSERT_TRUE(test::WriteFileBytes(path, bytes));
        Reader r;
        bool opened = r.dec.Open(path, 1) == 0;
        if (c.expect == kOpens) {
            EXPECT_TRUE(opened) << r.dec.LastError();
        } else if (c.expect == kFails) {
            EXPECT_FALSE(opened);
        }
        // A failed Open must give a reason and leave the file closed.
        if (!opened) {
            EXPECT_FALSE(r.dec.LastError().empty());
            EXPECT_FALSE(r.file.IsOpen());
            continue;
        }
        ReadBack all = ReadAll(r.dec);
        EXPECT_FALSE(all.looped);
        EXPECT_LE(all.frames.size(), 30u);
        EXPECT_GE(static_cast<int>(all.frames.size()), c.minFrames);
        for (size_t i = 0; i < all.frames.size(); ++i) {
            int n = all.frames[i].frameNumber;
            // A frame with data must be the original frame of its number; a zero-size frame is a
            // frame to skip.
            if (all.frames[i].dataSize) {
                EXPECT_EQ(all.frameData[i], FakeFrame(n)) << "frame " << n;
            }
        }
        EXPECT_LE(all.audio.size(), 3u);
        // Seeking and reading by index only have to return without crashing or looping; their
        // results are not checked.
        for (int n : {0, 15, 29}) r.dec.Seek(n), r.dec.SeekSync(n);
        MediaChunk* chunk = nullptr;
        for (uint32_t k = 0; k < r.dec.GetContext()->IndexCount(); ++k) r.dec.ReadPacketByIndex(&chunk, k);
        r.dec.FreePacket(chunk);
    }
}

TEST(AVIDec, DeeplyNestedListsDoNotExhaustTheStack) {
    test::TempDir dir;
    Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    const int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        // Each list's size covers its type and every list inside it: the outermost is 4 + 12 *
        // 19999, the innermost 4.
        uint32_t size = 4 + 12u * static_cast<uint32_t>(depth - 1 - i);
        Bytes list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'h', 'd', 'r', 'l'};
        std::memcpy(&list[4], &size, 4);
        bytes.insert(bytes.end(), list.begin(), list.end());
    }
    // The RIFF size covers everything behind its 8-byte head.
    Put32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    std::string path = dir.file("nested.avi");
    test::WriteFileBytes(path, bytes);
    Reader r;
    // No movi list exists, so Open must fail with a reason naming it after working through all
    // 20000 levels.
    EXPECT_EQ(r.dec.Open(path, 1), 1);
    EXPECT_NE(r.dec.LastError().find("movi"), std::string::npos);
}

TEST(AVIDec, OwnChunksBehindTheRiffChunkAreFound) {
    test::TempDir dir;
    std::string path = WriteLayout(dir, Seconds(1));
    Bytes bytes = test::ReadFileBytes(path);
    // Two chunks are appended behind the RIFF chunk: "gps1" with 5 data bytes, then "kdh1", whose
    // 177 data bytes of 9 are added next.
    Bytes tail = {'g', 'p', 's', '1', 5, 0, 0, 0, 1, 2, 3, 4, 5, 'k', 'd', 'h', '1', 0xB1, 0, 0, 0};
    tail.resize(tail.size() + 177, 9);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    test::WriteFileBytes(path, bytes);
    Reader r;
    ASSERT_EQ(r.dec.Open(path, 1), 0);
    std::vector<uint8_t> data;
    ASSERT_TRUE(r.dec.FindChunk(Fourcc("gps1"), &data));
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5}));
    ASSERT_TRUE(r.dec.FindChunk(Fourcc("kdh1"), &data));
    EXPECT_EQ(data.size(), 177u);
    // An id found nowhere gives false.
    EXPECT_FALSE(r.dec.FindChunk(Fourcc("iqd1"), &data));
    EXPECT_EQ(ReadAll(r.dec).frames.size(), 10u);  // the frames are unaffected
}

TEST(AVIDec, FilesMadeByFfmpegOpen) {
    test::TempDir dir;
    // An empty codec name makes a file without audio.
    for (const char* audio : {"adpcm_ima_wav", "pcm_s16le", ""}) {
        SCOPED_TRACE(audio);
        std::string path = dir.file("ff.avi");
        ASSERT_TRUE(test::MakeFfmpegAvi(path, {.seconds = 1, .audioCodec = audio}));
        Reader r;
        ASSERT_EQ(r.dec.Open(path, 1), 0) << r.dec.LastError();
        ReadBack all = ReadAll(r.dec);
        EXPECT_EQ(all.frames.size(), 10u);
        for (const auto& f : all.frames) EXPECT_GT(f.dataSize, 0u);
        if (*audio) {
            ASSERT_NE(r.dec.GetAudioFormat(), nullptr);
            // pcm_s16le is expected as 16-bit mono; the ADPCM file as 8-bit mono.
            EXPECT_EQ(r.dec.GetAudioFormat()->formatId, std::string(audio) == "pcm_s16le" ? kAudio16Mono : kAudio8Mono);
            EXPECT_FALSE(all.audio.empty());
        } else {
            EXPECT_EQ(r.dec.GetAudioFormat(), nullptr);
        }
    }
}

// FFmpeg writes several audio chunks a second: each packet's time is that of the samples before
// it, as ffprobe gives it, and the last ends with the sound (not at packet number x 1000).
TEST(AVIDec, AudioTimesOfFfmpegFilesAreThoseFfprobeGives) {
    test::TempDir dir;
    struct Case {
        const char* codec;
        int channels;
        int sampleRate;
    } cases[] = {
        {"adpcm_ima_wav", 1, 16000}, {"adpcm_ima_wav", 2, 22050}, {"pcm_s16le", 2, 44100}, {"pcm_u8", 1, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " x" + std::to_string(c.channels));
        std::string path = dir.file("ff.avi");
        ASSERT_TRUE(test::MakeFfmpegAvi(
            path, {.seconds = 2, .audioCodec = c.codec, .sampleRate = c.sampleRate, .channels = c.channels}));
        std::vector<double> expected;
        for (const auto& p : test::FfprobePackets(path))
            if (p.type == "audio") expected.push_back(p.ptsTime * 1000);
        ASSERT_GT(expected.size(), 4u);  // several packets a second
        Reader r;
        ASSERT_EQ(r.dec.Open(path, 1), 0) << r.dec.LastError();
        ReadBack all = ReadAll(r.dec);
        ASSERT_EQ(all.audio.size(), expected.size());
        // Within 1 ms of ffprobe's time for every packet.
        for (size_t n = 0; n < expected.size(); ++n) EXPECT_NEAR(all.audio[n].time, expected[n], 1.0) << n;
        EXPECT_LT(all.audio.back().time, 2000);
    }
}

// Frames and sound come with the bytes FFmpeg finds at each chunk: each frame in one read of the
// file straight into the frame's own buffer (no seek, nothing copied on the way); sound through
// the read-ahead, one read at most for every sound chunk; every chunk in index order (the way a
// copy reads) through the read-ahead, in few seeks.
TEST(AVIDec, ChunksAreReadInFileOrder) {
    test::TempDir dir;
    const std::string path = dir.file("ff.avi");
    // Large frames at high quality make the file bigger than the decoder's read buffer.
    ASSERT_TRUE(test::MakeFfmpegAvi(path, {.width = 1280, .height = 720, .seconds = 3, .quality = 2}));
    const Bytes file = test::ReadFileBytes(path);
    std::vector<Bytes> video, audio, all;  // each chunk's data, at pos
    for (const test::ProbePacket& p : test::FfprobePackets(path)) {
        ASSERT_LE(static_cast<size_t>(p.pos + p.size), file.size());
        all.emplace_back(file.begin() + p.pos, file.begin() + p.pos + p.size);
        (p.type == "video" ? video : audio).push_back(all.back());
    }
    ASSERT_EQ(video.size(), 30u);
    ASSERT_GT(audio.size(), 10u);
    ASSERT_GT(file.size(), 1u << 20) << "more than the buffer holds";

    test::CountingFile counting;
    AVIDec dec(&counting);
    ASSERT_EQ(dec.Open(path, 1), 0) << dec.LastError();
    // Counts start after Open, so they cover only the chunk reads.
    counting.Reset();
    std::vector<Bytes> frames;
    MediaFrame* frame = nullptr;
    while (dec.ReadVideoFrame(&frame) && frames.size() < 100) {
        frames.emplace_back(frame->buffer, frame->buffer + frame->dataSize);
        // The last read landing in the frame's own buffer, and one read per frame, show each frame
        // is read straight in, not copied.
        EXPECT_EQ(counting.lastBuffer, frame->buffer) << "frame " << frames.size() - 1;
        EXPECT_EQ(counting.reads, static_cast<int>(frames.size()));
    }
    dec.FreeVideoFrame(frame);
    EXPECT_EQ(frames, video);
    // Frames lie in file order, so none of the reads needs a seek.
    EXPECT_EQ(counting.seeks, 0);

    counting.Reset();
    std::vector<Bytes> packets;
    MediaPacket* packet = nullptr;
    while (dec.ReadAudio(&packet) && packets.size() < 1000)
        packets.emplace_back(packet->data, packet->data + packet->length);
    dec.FreeAudio(packet);
    EXPECT_EQ(packets, audio);
    // Audio goes through the read-ahead: at most one seek and one read for each packet.
    EXPECT_LE(counting.seeks, static_cast<int>(audio.size()));
    EXPECT_LE(counting.reads, static_cast<int>(audio.size()));

    // In index order, every chunk of the file (the way a copy reads).
    std::vector<Bytes> inOrder;
    counting.Reset();
    MediaChunk* chunk = nullptr;
    for (uint32_t i = 0; i < dec.GetContext()->IndexCount(); ++i) {
        ASSERT_NE(dec.ReadPacketByIndex(&chunk, i), nullptr) << i;
        inOrder.emplace_back(chunk->data, chunk->data + chunk->size);
    }
    dec.FreePacket(chunk);
    EXPECT_EQ(inOrder, all);
    // Reading every chunk in index order must run mostly through the read-ahead, with fewer than
    // 10 seeks.
    EXPECT_LT(counting.seeks, 10);
}

}  // namespace
}  // namespace kd
