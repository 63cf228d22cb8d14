/*
 * Reads camera-card recordings through KDCardAVICodec and compares frames, audio user data and the
 * GPS, G-sensor and IQ end blocks with the records CardImageBuilder generates. Each test writes a
 * card image to a memory disk, may damage its bytes, then adds the disk to the drive catalogue and
 * opens it with the shared QDiskSystem. Damage therefore always happens after the image is written
 * and before Init reads it. TearDown closes the shared file system and takes the disk out of the
 * catalogue, so the next case starts from a fresh card.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/MakerData.h"
#include "fixtures/MemoryDisk.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskSystem.h"

namespace kd {
namespace {

using Bytes = std::vector<uint8_t>;
using test::CardImageBuilder;
using test::CardRecording;

template <class T>
Bytes BytesOf(const T& v) {
    // The raw bytes of a record, padding included, so records can be compared with what the codec
    // hands back byte for byte.
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return Bytes(p, p + sizeof v);
}

// The bytes of records 0 to n - 1, one after the other.
template <class MakeRecord>
Bytes Records(int n, MakeRecord record) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        const Bytes one = BytesOf(record(i));
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

// The builder's IQ record of second s: at frame s x fps, tuning bytes s + i.
IqRecord BuilderIq(const CardRecording& r, int s) {
    IqRecord q{};
    // The time is the frame number at the start of second s. With fps 3, seconds 0 and 1 give
    // times 0 and 3.
    q.time = static_cast<uint16_t>(s * r.fps);
    // The 22 tuning bytes run s, s+1, … s+21, so each second's record differs.
    for (int i = 0; i < 22; ++i) q.tuning[i] = static_cast<uint8_t>(s + i);
    return q;
}

// 6 frames at 3 fps make two seconds. That gives two records in each per-second block and two
// audio user-data payloads.
CardRecording Rec(int width, int height) {
    CardRecording r;
    r.date = "2016-01-06 12:00:00";
    r.frames = 6;
    r.fps = 3;
    r.width = width;
    r.height = height;
    r.gps = true;
    r.gsensor = true;
    return r;
}

Bytes ExpectedGps(const CardRecording& r) {
    return Records(r.frames / r.fps, [&](int s) { return CardImageBuilder::DriveGpsRecord(r, s); });
}

Bytes ExpectedGSensor(const CardRecording& r) {
    // Two seconds times kGSensorSamplesPerSecond samples.
    return Records(r.frames / r.fps * CardImageBuilder::kGSensorSamplesPerSecond,
                   [&](int i) { return CardImageBuilder::DriveGSensorRecord(r, i); });
}

Bytes ExpectedIq(const CardRecording& r) {
    return Records(r.frames / r.fps, [&](int s) { return BuilderIq(r, s); });
}

// A 1 GiB camera card (room for two recordings) on a memory disk of the drive catalogue.
class CardCodec : public ::testing::Test {
public:
    void SetUp() override { spec.sizeMiB = 1024; }
    // Builds the card, lets `damage` change its bytes, then opens it.
    void Build(const std::function<void()>& damage = nullptr) {
        // sizeMiB shifted by 20 gives bytes: 1024 MiB becomes 1 GiB.
        disk = test::MemoryDisk::Create(spec.sizeMiB << 20);
        auto dev = disk->Open(platform::DeviceAccess::kReadWrite, nullptr);
        CardImageBuilder builder(spec);
        // A failing ASSERT here returns only from Build. The calling test goes on unless it checks
        // for fatal failures.
        ASSERT_TRUE(builder.WriteTo(*dev)) << builder.Error();
        // The slot offsets and dataOffset come from info. They are taken before damage runs,
        // because the damage lambdas locate their bytes through Slot and info.
        info = builder.Info();
        if (damage) damage();
        // The disk is added to the catalogue only after the damage, so Init reads the damaged
        // bytes.
        letter = platform::DriveCatalogue::Instance().AddDisk(disk)->letter;
        ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    }
    void TearDown() override {
        system.Close();
        if (disk) platform::DriveCatalogue::Instance().RemoveDisk(disk);
    }
    // One case of a table: the card built with its damage, PICT0001 opened without sound and
    // handed to `check`, then the card taken down again for the next case.
    void WithDamagedSlot(const std::function<void(CardCodec&)>& damage,
                         const std::function<void(KDCardAVICodec&)>& check) {
        // This runs the case's damage against this fixture inside Build.
        Build([&] { damage(*this); });
        KDCardAVICodec codec;
        const int opened = codec.AVIDec::Open("PICT0001", 0);
        // Open returns 0 on success. The unknown name in the first test returns 1.
        EXPECT_EQ(opened, 0);
        if (opened == 0) {
            check(codec);
            codec.AVIDec::Close();
        }
        // TearDown is called by hand and the disk is reset, so the next case's Build gets a new
        // disk. The fixture's own TearDown later finds disk empty and skips RemoveDisk.
        TearDown();
        disk.reset();
    }
    uint64_t Slot(int k) const { return info.slots[k].offset; }
    void Poke(uint64_t at, const Bytes& b) { disk->Poke(at, b.data(), b.size()); }
    // Writes and reads v in host byte order, as the card's 32-bit fields are read here.
    void Poke32(uint64_t at, uint32_t v) { disk->Poke(at, &v, 4); }
    uint32_t Peek32(uint64_t at) const {
        uint32_t v = 0;
        disk->Peek(at, &v, 4);
        return v;
    }
    // Device offset of slot k's index sector (500 + M): "idx1" at 8, size at 12, entries from 16.
    uint64_t IndexSector(int k) const {
        // The index sector sits after the movi list, at an offset taken from the movi size in the
        // slot header. Damaging that size therefore also moves where IndexSector points.
        return Slot(k) + card::kSlotMoviListAt + Peek32(Slot(k) + card::kSlotMoviSizeAt);
    }
    // The second part of a split slot, as the recording-group builder lists it.
    void AddSlaveEntry(int k, uint32_t split) {
        // The copy keeps the master's cluster and index. Only the name prefix, the header offset
        // (the split) and the size (the rest of the slot) change.
        DirFileEntry e = system.GetFileEntries()[k];
        std::memcpy(e.name, card::kSlavePrefix, 4);
        e.SetHeaderOffset(static_cast<int32_t>(split));
        e.size = card::kSlotBytes - split;
        system.AddFileEntry(e);
    }

    test::CardSpec spec;
    std::shared_ptr<test::MemoryDisk> disk;
    test::CardImageInfo info;
    char letter = 0;
    // A reference to the global file system, shared by every test. Because of this, TearDown must
    // close it.
    QDiskSystem& system = *g_pQDiskSystem;
};

struct Clip : test::MakerData {
    int frames = 0;
    bool jpegFrames = true;
    std::vector<Bytes> userData;  // of each audio packet, without its head
    KDFileHeader header{};
};

Clip ReadClip(KDCardAVICodec& c) {
    Clip clip;
    MediaFrame* frame = nullptr;
    while (c.ReadVideoFrame(&frame)) {
        // jpegFrames stays true only while every frame has more than 2 bytes and the frame numbers
        // run 0, 1, 2, … without a gap.
        clip.jpegFrames = clip.jpegFrames && frame->dataSize > 2 && frame->frameNumber == clip.frames;
        ++clip.frames;
    }
    // The loop passes the same pointer back on each call. It is freed once, after the last read.
    c.FreeVideoFrame(frame);
    MediaPacket* packet = nullptr;
    while (c.ReadAudio(&packet))
        clip.userData.emplace_back(packet->userData + 12, packet->userData + packet->userDataLength);
    c.FreeAudio(packet);
    // The MakerData base (gps, gsensor, iq and their heads, info length) is filled from the open
    // codec.
    static_cast<test::MakerData&>(clip) = test::ReadMakerData(c);
    clip.header = clip.Header();
    return clip;
}

Bytes Payload(const CardRecording& r, int second) {
    Bytes rec = CardImageBuilder::UserDataRecord(r, second);
    // The builder's record without its first 6 bytes is what a packet carries after its 12-byte
    // head.
    return Bytes(rec.begin() + 6, rec.end());
}

TEST_F(CardCodec, SlotReadsAsRecordingWithItsMakerData) {
    spec.recordings = {Rec(720, 240)};
    Build([&] {
        // These gain bytes reappear as the last three bytes of gsensorHead.
        Poke(Slot(0) + card::kSlotGainAt, {5, 6, 7});
        // This type byte reappears as header.typeByte.
        Poke(Slot(0) + card::kSlotTypeByteAt, {0x5A});
    });
    const CardRecording& r = spec.recordings[0];
    KDCardAVICodec codec;
    EXPECT_EQ(codec.AVIDec::Open("PICT0009", 1), 1);
    ASSERT_EQ(codec.AVIDec::Open("PICT0001", 1), 0) << codec.AVIDec::LastError();
    EXPECT_EQ(codec.GetTotalFrames(), 6u);
    EXPECT_EQ(codec.GetFps(), 3u);
    ASSERT_NE(codec.GetAudioFormat(), nullptr);

    const Clip clip = ReadClip(codec);
    EXPECT_EQ(clip.frames, 6);
    EXPECT_TRUE(clip.jpegFrames);
    // One payload per second of the recording.
    EXPECT_EQ(clip.userData, (std::vector<Bytes>{Payload(r, 0), Payload(r, 1)}));
    EXPECT_EQ(clip.gps, ExpectedGps(r));
    EXPECT_EQ(clip.gsensor, ExpectedGSensor(r));
    EXPECT_EQ(clip.gsensorHead, (Bytes{160, 0, 0, 0, 5, 6, 7}));
    EXPECT_EQ(clip.iq, ExpectedIq(r));
    EXPECT_EQ(clip.iqHead, (Bytes{'K', 'D', 'I', 'Q', 48, 0, 0, 0, 1, 0, 0, 0}));

    const KDFileHeader& h = clip.header;
    EXPECT_EQ(clip.infoLength, 177u);
    EXPECT_EQ(std::string(h.tag, 4), "0050");
    EXPECT_EQ(h.resolution, 3);
    EXPECT_EQ(h.fps, 3);
    // Worked: "2016-01-06 12:00:00" becomes 16,1,6,12,0,0, with the year counted from 2000.
    EXPECT_EQ(Bytes(h.cardDate, h.cardDate + 6), (Bytes{16, 1, 6, 12, 0, 0}));
    EXPECT_EQ(h.totalFrames, 6u);
    EXPECT_EQ(h.damaged, 0);
    EXPECT_EQ(h.typeByte, 0x5A);
    EXPECT_EQ(h.dirIndex, 0);
    uint8_t strd[136];
    ASSERT_EQ(codec.ReadStrd(strd), 0);
    // The header carries the same 136 stream-data bytes that ReadStrd returns.
    EXPECT_EQ(Bytes(h.streamData, h.streamData + 136), Bytes(strd, strd + 136));
    EXPECT_EQ(card::Get32(strd), card::kStreamDataMarker);

    KDUserDataRecord* table = nullptr;
    uint8_t* data = nullptr;
    uint32_t count = 0, length = 0;
    ASSERT_EQ(codec.GetUserData(&table, &count, &data, &length), 0);
    ASSERT_EQ(count, 2u);
    // The table entry names its audio chunk. Its bytes lie at data plus offset, for length bytes.
    EXPECT_EQ(table[1].audioChunk, 1u);
    EXPECT_EQ(Bytes(data + table[1].offset, data + table[1].offset + table[1].length), Payload(r, 1));
    // The table and the data are two separate allocations, and each goes back through FreeData.
    codec.FreeData(table);
    codec.FreeData(data);
}

TEST_F(CardCodec, BothHalvesOfASplitSlot) {
    // The split falls 1 MiB into the slot.
    constexpr uint32_t kSplit = 0x100000;
    CardRecording r = Rec(64, 48);
    r.split = kSplit;
    spec.recordings = {r};
    // The first part's entry is cut to the split offset, as the group builder leaves it; its end
    // blocks still lie at the end of the slot.
    Build([&] { Poke32(info.dataOffset + offsetof(DirFileEntry, size), kSplit); });
    AddSlaveEntry(0, kSplit);
    for (const char* name : {"PICT0001", "SLAV0001"}) {
        SCOPED_TRACE(name);
        KDCardAVICodec codec;
        ASSERT_EQ(codec.AVIDec::Open(name, 1), 0) << codec.AVIDec::LastError();
        const bool slave = name[0] == 'S';
        // The master reads from the slot start. The slave reads from the split offset, yet both
        // give the whole recording.
        EXPECT_EQ(codec.ReaderFile().GetHeaderOffset(), slave ? int32_t{kSplit} : 0);
        const Clip clip = ReadClip(codec);
        EXPECT_EQ(clip.frames, 6);
        EXPECT_TRUE(clip.jpegFrames);
        EXPECT_EQ(clip.userData.size(), 2u);
        EXPECT_EQ(clip.gps, ExpectedGps(r));
        EXPECT_EQ(clip.gsensor, ExpectedGSensor(r));
        EXPECT_EQ(clip.iq, ExpectedIq(r));
        EXPECT_EQ(clip.header.totalFrames, 6u);
        EXPECT_EQ(clip.header.damaged, 0);
        // The channel byte in the stream data is 3 in the slave part and kStreamChannelSplit in
        // the master.
        EXPECT_EQ(clip.header.streamData[card::kStreamChannelAt], slave ? 3 : card::kStreamChannelSplit);
    }
}

TEST_F(CardCodec, IndexDamageInTheFileInfoRecord) {
    struct Case {
        const char* name;
        std::function<void(CardCodec&)> damage;
        uint32_t frames;
        uint16_t sizeMiB;
    };
    // 8 entries: 3 frames, audio, 3 frames, audio.
    auto entry = [](CardCodec& t, int i, int field) { return t.IndexSector(0) + 16 + 16 * i + 4 * field; };
    // Worked sizes: 0x500000 is 5 MiB and gives sizeMiB 5. 0x9000000 is 144 MiB and is capped at
    // 128. With only one entry (index size 16) no size is derived. An index of 3×6×16 = 288 bytes
    // skips the check, so sizeMiB stays 0.
    const Case cases[] = {
        {"whole", [](CardCodec&) {}, 6, 0},
        {"no idx1",
         [](CardCodec& t) {
             t.Poke(t.IndexSector(0) + 8, {'x', 'x', 'x', 'x'});
         },
         0, 0},
        {"movi size past the slot", [](CardCodec& t) { t.Poke32(t.Slot(0) + card::kSlotMoviSizeAt, 0x7FFFFF00); }, 0,
         0},
        {"index runs past the slot",
         [](CardCodec& t) {
             t.Poke32(t.Slot(0) + card::kSlotTotalFramesAt, 0x7FFFFFFF);
             // An index length that runs past the slot, together with an oversized frame count.
             t.Poke32(t.IndexSector(0) + 12, 0xF0000000);
         },
         0, 0},
        {"size from the entry before the last", [&](CardCodec& t) { t.Poke32(entry(t, 6, 2), 0x500000); }, 6, 5},
        {"size at most 128 MiB", [&](CardCodec& t) { t.Poke32(entry(t, 6, 2), 0x9000000); }, 6, 128},
        {"one entry gives no size",
         [&](CardCodec& t) {
             t.Poke32(entry(t, 0, 2), 0x500000);
             t.Poke32(t.IndexSector(0) + 12, 16);
         },
         6, 0},
        {"two entries that miss their chunks",
         [&](CardCodec& t) {
             t.Poke(entry(t, 1, 0), {'z', 'z', 'z', 'z'});
             // A chunk tag and an offset both broken: two misses make the index count as unusable.
             // The single miss in the next case still gives 6 frames.
             t.Poke32(entry(t, 2, 2), 0x7FFFFFF0);  // points outside the slot
         },
         0, 0},
        {"one entry that misses its chunk",
         [&](CardCodec& t) {
             t.Poke(entry(t, 2, 0), {'z', 'z', 'z', 'z'});
         },
         6, 0},
        {"an index of three entries per frame is not checked",
         [&](CardCodec& t) {
             t.Poke(entry(t, 1, 0), {'z', 'z', 'z', 'z'});
             t.Poke(entry(t, 2, 0), {'z', 'z', 'z', 'z'});
             t.Poke32(entry(t, 6, 2), 0x500000);
             t.Poke32(t.IndexSector(0) + 12, 3 * 6 * 16);
         },
         6, 0},
    };
    spec.recordings = {Rec(64, 48)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithDamagedSlot(c.damage, [&](KDCardAVICodec& codec) {
            uint32_t length = 0;
            KDDataPtr<KDFileHeader> h(codec.ReadFileInfo(&length));
            ASSERT_TRUE(h);
            EXPECT_EQ(length, 177u);
            EXPECT_EQ(h->totalFrames, c.frames);
            EXPECT_EQ(h->sizeMiB, c.sizeMiB);
            // The damaged flag is set exactly when no frames were found.
            EXPECT_EQ(h->damaged, c.frames == 0 ? 1 : 0);
        });
    }
}

TEST_F(CardCodec, CorruptEndBlocksCountAsMissing) {
    // Block offsets measured from the slot start. Each block has a 4-byte magic, then a 4-byte
    // length, then its records.
    const uint64_t gps = card::kSlotGpsBlockAt, gs = card::kSlotGSensorBlockAt, iq = card::kSlotIqBlockAt;
    // 21 IQ records fill 504 bytes: head and records reach 4 bytes into the second sector.
    const Bytes iq21 = Records(21, [](int i) {
        // Time i and every tuning byte i make each record distinct, so a byte-for-byte compare
        // shows where the bytes were read from.
        IqRecord q{};
        q.time = static_cast<uint16_t>(i);
        std::memset(q.tuning, i, sizeof q.tuning);
        return q;
    });
    struct Case {
        const char* name;
        std::function<void(CardCodec&)> damage;
        int kind;
        int64_t length;  // -1: missing
    };
    // Worked bounds: the GPS block has 0x8000 bytes of room, of which 8 hold the magic and length,
    // so 0x8000-8 fits and 0x8000-7 does not. The IQ head takes 12 bytes, so 0x8000-11 is one past
    // its room.
    const Case cases[] = {
        {"length 0", [&](CardCodec& t) { t.Poke32(t.Slot(0) + gps + 4, 0); }, 'g', -1},
        {"other magic",
         [&](CardCodec& t) {
             t.Poke(t.Slot(0) + gps, {'K', 'D', 'G', 'X'});
         },
         'g', -1},
        {"fills its room", [&](CardCodec& t) { t.Poke32(t.Slot(0) + gps + 4, 0x8000 - 8); }, 'g', 0x8000 - 8},
        {"one byte past its room", [&](CardCodec& t) { t.Poke32(t.Slot(0) + gps + 4, 0x8000 - 7); }, 'g', -1},
        {"huge length", [&](CardCodec& t) { t.Poke32(t.Slot(0) + gs + 4, 0xFFFFFFFF); }, 'r', -1},
        {"IQ past its room", [&](CardCodec& t) { t.Poke32(t.Slot(0) + iq + 4, 0x8000 - 11); }, 'q', -1},
        {"IQ records into the next sector",
         [&](CardCodec& t) {
             t.Poke32(t.Slot(0) + iq + 4, 504);
             t.Poke(t.Slot(0) + iq + 12, iq21);
         },
         'q', 504},
    };
    spec.recordings = {Rec(64, 48)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithDamagedSlot(c.damage, [&](KDCardAVICodec& codec) {
            uint8_t* buffer = nullptr;
            // The kind is a character ('g', 'r', 'q'). The buffer starts empty, at length 0 with
            // no time shift.
            const uint32_t n = codec.ReadCardBlock(&buffer, 0, c.kind, 0);
            if (c.length < 0) {
                EXPECT_EQ(n, 0u);
                // A missing block allocates nothing.
                EXPECT_EQ(buffer, nullptr);
            } else {
                EXPECT_EQ(n, c.length);
                if (c.kind == 'q') {
                    EXPECT_EQ(Bytes(buffer, buffer + n), iq21);
                }
            }
            codec.FreeData(buffer);
        });
    }
}

// The records' 16-bit times, record by record.
std::vector<uint16_t> Times(const Bytes& b, size_t recordBytes) {
    std::vector<uint16_t> t;
    // Takes the first 2 bytes of each whole record and ignores a trailing partial one.
    for (size_t at = 0; at + recordBytes <= b.size(); at += recordBytes) t.push_back(card::Get16(&b[at]));
    return t;
}

TEST_F(CardCodec, EndBlocksAppendWithTheirTimeShift) {
    CardRecording r = Rec(64, 48);
    // 12 frames at 3 fps give four records per second-based block.
    r.frames = 12;  // four seconds
    CardRecording noGps = r;
    noGps.gps = false;
    // The second recording has no GPS block. It is used below as the missing-block case.
    spec.recordings = {r, noGps};
    const uint64_t iqRecords = card::kSlotIqBlockAt + card::kIqHeadBytes;
    // The third IQ record's time is 0: it and the ones after it keep their times.
    Build([&] { Poke(Slot(0) + iqRecords + 2 * card::kIqRecordBytes, {0, 0}); });
    KDCardAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open("PICT0001", 1), 0);

    uint8_t* buffer = nullptr;
    // A shift of 100 is added to every G-sensor time (8-byte records).
    uint32_t n = codec.ReadCardBlock(&buffer, 0, KDCardAVICodec::kBlockGSensor, 100);
    std::vector<uint16_t> expected;
    for (uint16_t t : Times(ExpectedGSensor(r), 8)) expected.push_back(static_cast<uint16_t>(t + 100));
    EXPECT_EQ(Times(Bytes(buffer, buffer + n), 8), expected);
    codec.FreeData(buffer);

    buffer = nullptr;
    n = codec.ReadCardBlock(&buffer, 0, KDCardAVICodec::kBlockIQ, 50);
    // Worked: the IQ times are 0, 3, 6, 9. With shift 50 the first two become 50 and 53. The
    // zeroed third stays 0, and the fourth keeps its 9 unshifted, so shifting stops at the first
    // zero time.
    EXPECT_EQ(Times(Bytes(buffer, buffer + n), 24), (std::vector<uint16_t>{50, 53, 0, 9}));
    codec.FreeData(buffer);

    // Two clips on one time line; an unknown kind and a missing block leave the buffer as it is.
    buffer = nullptr;
    n = codec.ReadCardBlock(&buffer, 0, KDCardAVICodec::kBlockGps, 0);
    // The second call passes the bytes already held (n) and appends after them. Its shift of 12
    // puts 12, 15, 18, 21 after the first clip's 0, 3, 6, 9 (32-byte records).
    n = codec.ReadCardBlock(&buffer, n, KDCardAVICodec::kBlockGps, 12);
    EXPECT_EQ(Times(Bytes(buffer, buffer + n), 32), (std::vector<uint16_t>{0, 3, 6, 9, 12, 15, 18, 21}));
    uint8_t* before = buffer;
    // An unknown kind returns the length it was given and appends nothing.
    EXPECT_EQ(codec.ReadCardBlock(&buffer, n, 'x', 5), n);
    KDCardAVICodec other;
    ASSERT_EQ(other.AVIDec::Open("PICT0002", 0), 0);
    // PICT0002 has no GPS block. The call returns n unchanged and leaves the buffer pointer as it
    // was.
    EXPECT_EQ(other.ReadCardBlock(&buffer, n, KDCardAVICodec::kBlockGps, 5), n);
    EXPECT_EQ(buffer, before);
    codec.FreeData(buffer);
}

}  // namespace
}  // namespace kd
