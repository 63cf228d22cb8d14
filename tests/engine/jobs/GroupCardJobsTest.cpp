// The card writes of the unlock, delete and repair jobs on builder-made card images: what they
// change is compared byte for byte with the image before, and repaired slots are read back
// through the card codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/jobs/GroupCardJobs.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/OpenedCard.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/card/CStoReader.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskSystem.h"

namespace kd {
namespace {

using test::CardRecording;
using test::CardSpec;
using test::OpenedCard;

// Reads each entry's offset back as an int; because Numbered stores the source frame number in the
// offset, the result shows which source frame every output entry repeats.
std::vector<int> Sequence(const std::vector<AviIndexEntry>& entries) {
    std::vector<int> v;
    for (const auto& e : entries) v.push_back(static_cast<int>(e.offset));
    return v;
}

// Builds n "00dc" entries with offsets 0..n-1 and size 1, so every entry can be told apart by its
// offset alone.
std::vector<AviIndexEntry> Numbered(int n) {
    std::vector<AviIndexEntry> v;
    for (int i = 0; i < n; ++i) v.push_back({Fourcc("00dc"), 0x10, static_cast<uint32_t>(i), 1});
    return v;
}

TEST(GroupCardJobs, StretchSpreadsTheRepeatsOverTheSecond) {
    // Ten entries stretched to 30: entry 0 is repeated four times, entries 1 to 8 three times
    // each, and entry 9 twice, giving 4 + 24 + 2 = 30; the extra copies go to the front.
    EXPECT_EQ(
        Sequence(StretchVideoEntries(Numbered(10), 30)),
        (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9}));
    // Two entries share 30 places unevenly: 16 copies of the first and 14 of the second.
    const auto two = Sequence(StretchVideoEntries(Numbered(2), 30));
    EXPECT_EQ(std::count(two.begin(), two.end(), 0), 16);
    EXPECT_EQ(std::count(two.begin(), two.end(), 1), 14);
    EXPECT_EQ(Sequence(StretchVideoEntries(Numbered(29), 30)).size(), 30u);
    EXPECT_EQ(Sequence(StretchVideoEntries(Numbered(30), 30)).size(), 30u);  // nothing to stretch
}

// The map holds 256 two-byte directory entries, and only the second byte of each pair is a lock
// byte. The cases show the rules. 0x01 alone is no mark. A run is cleared only if its first entry
// is marked, and the entries after it are cleared whatever they hold. A count running past entry
// 255 stops there. A negative start clears nothing. A non-empty list of the groups' own recordings
// is cleared in place of the range.
TEST(GroupCardJobs, LockMarksClearedOnlyFromAMarkedFirstRecording) {
    struct Case {
        const char* what;
        std::vector<LockMarkRun> runs;
        std::vector<int> cleared;  // directory indexes whose lock byte becomes 0
    } cases[] = {
        {"locked (0x0A) entry", {{0, 1, {}}}, {0}},
        {"entry with 0x01 only", {{1, 1, {}}}, {}},
        {"three groups from a marked one", {{2, 3, {}}}, {2, 3, 4}},
        {"unmarked first, marked later", {{5, 2, {}}}, {}},
        {"count past the 256th", {{255, 4, {}}}, {255}},
        {"negative index", {{-1, 2, {}}}, {}},
        {"the groups' own recordings", {{2, 2, {2, 4, 6}}}, {2, 4, 6}},
    };
    for (const Case& c : cases) {
        uint8_t map[512] = {};
        const uint8_t locks[] = {0x0A, 0x01, 0x02, 0x00, 0x08, 0x00, 0x0A};
        // Entries 0 to 6 get the lock bytes above, and entry 255 is marked, so a run reaching past
        // the map's end has something to clear.
        for (int n = 0; n < 7; ++n) map[2 * n + 1] = locks[n];
        map[2 * 255 + 1] = 0x08;
        // A non-zero first byte of a pair lets the loop below catch any write to the wrong byte of
        // a pair.
        map[0] = 0x77;  // the first byte of a pair is never touched
        uint8_t before[512];
        std::memcpy(before, map, 512);
        ClearLockMarks(map, c.runs);
        // Every one of the 256 entries is checked, so a write anywhere outside the expected
        // entries fails the test.
        for (int n = 0; n < 256; ++n) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), n) != c.cleared.end();
            EXPECT_EQ(map[2 * n + 1], cleared ? 0 : before[2 * n + 1]) << c.what << ", entry " << n;
            EXPECT_EQ(map[2 * n], before[2 * n]) << c.what;
        }
    }
}

// Starts from the small builder recording and overrides only its frame count and rate.
CardRecording Rec(int frames, int fps) {
    CardRecording r = test::SmallRecording();
    r.frames = frames;
    r.fps = fps;
    return r;
}

// Each test card builds its image, keeps a copy as before.img, and opens the image's device for
// reading and writing. The copy is the baseline that Changed diffs against. The member order
// matters here: dir is built before card because the card's initializer uses dir.file.
struct Card {
    explicit Card(const CardSpec& spec) : card(spec, dir.file("card.img")) {
        EXPECT_TRUE(card.ok()) << card.error();
        EXPECT_TRUE(card.CopyTo(dir.file("before.img")));
        EXPECT_TRUE(device.OpenDevice(card.physical(), platform::DeviceAccess::kReadWrite));
    }
    // Gives the byte offsets where the current image differs from before.img, so writes are
    // checked against the state at construction and not after an earlier job.
    std::vector<uint64_t> Changed() {
        return test::ChangedOffsets(test::DiffImages(dir.file("before.img"), card.image()));
    }
    // Fills the repair description for a directory name, and fails the test without stopping it if
    // the name is not found.
    CardFileRepair Locate(const std::string& name) {
        CardFileRepair f;
        EXPECT_TRUE(LocateCardFile(name, &f)) << name;
        return f;
    }
    test::TempDir dir;
    OpenedCard card;
    CStoReader device;
};

// Where a repair may write in the slot at s: the header words 48, 140 and 408, the index sectors
// from index (in bytes of the slot) and, for a first file, the end zone.
bool RepairMayWrite(uint64_t at, uint64_t s, uint64_t index, uint64_t indexEnd, bool endZone) {
    // Each header word is four bytes wide. The repair tests read word 48 and word 140 as the frame
    // count and word 408 as the audio block count.
    for (uint64_t word : {48, 140, 408})
        if (at >= s + word && at < s + word + 4) return true;
    if (at >= s + index && at < s + indexEnd) return true;
    // The end zone is the 64 KiB starting at the slot's G-sensor block, and it counts only when
    // the caller allows it.
    return endZone && at >= s + card::kSlotGSensorBlockAt && at < s + card::kSlotGSensorBlockAt + 65536;
}

// At 30 fps, 95 frames are three full seconds plus 5 frames. The result is 95 video and 3 audio
// entries (98), and the last partial second is not stretched. With no byte changed, the rewritten
// header and index match what the builder wrote.
TEST(GroupCardJobs, RepairOfAnIntactRecordingChangesNoByte) {
    // Its own old index lies behind the chunk walk's end: read as chunks it would double the index.
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(95, 30)};
    Card c(spec);
    CardFileRepair f = c.Locate("PICT0001");
    f.fps = 30;
    RepairOutcome out;
    ASSERT_EQ(RepairCardFile(c.device, f, &out), RepairResult::kRepaired);
    EXPECT_EQ(out.frames, 95u);
    EXPECT_EQ(out.entries, 98u);
    EXPECT_EQ(out.audioChunks, 3u);
    EXPECT_EQ(c.Changed(), std::vector<uint64_t>{});
}

TEST(GroupCardJobs, RepairRebuildsAnUnclosedRecording) {
    struct Case {
        const char* what;
        CardRecording rec;
        uint32_t frames, entries, audioBlocks;
    };
    // Marks a recording as left unclosed by the builder and returns the copy, so each case starts
    // from a different recording.
    auto unclosed = [](CardRecording r) {
        r.damage.unclosed = true;
        return r;
    };
    // Second 1 keeps only 10 frames, so 70 frames are stored. Stretching that second back to 30
    // restores 90 frames, plus 3 audio chunks for 93 entries.
    CardRecording shortSecond = unclosed(Rec(90, 30));
    shortSecond.damage.shortSeconds = {{1, 10}};
    // At 20 fps with second 0 cut to 5 frames, the recording has 5 + 20 + 20 = 45 frames plus 3
    // audio chunks (48 entries), and nothing is stretched.
    CardRecording slow = unclosed(Rec(60, 20));
    slow.damage.shortSeconds = {{0, 5}};
    CardRecording silent = unclosed(Rec(90, 30));
    silent.audio = false;
    CardRecording longRecords = unclosed(Rec(90, 30));
    longRecords.userDataBytes = 499;  // one byte more than the sound chunk's padding holds
    const Case cases[] = {
        // 30 video and one audio chunk a second; the short second is stretched to 30.
        {"short second at 30 fps", shortSecond, 90, 93, 48},
        {"20 fps never stretches", slow, 45, 48, 48},
        {"cut in its last second: the chunks after the last audio are kept", unclosed(Rec(75, 30)), 75, 77, 32},
        {"no sound: 90 video chunks between no audio chunks", silent, 90, 90, 0},
        {"user-data records reaching past the sound chunk's padding", longRecords, 90, 93, 48},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CardSpec spec;
        spec.sizeMiB = 1024;
        spec.recordings = {k.rec};
        Card c(spec);
        CardFileRepair f = c.Locate("PICT0001");
        f.fps = k.rec.fps;
        f.clearEndZone = true;
        RepairOutcome out;
        ASSERT_EQ(RepairCardFile(c.device, f, &out), RepairResult::kRepaired);
        EXPECT_EQ(out.frames, k.frames);
        EXPECT_EQ(out.entries, k.entries);
        EXPECT_TRUE(out.reachedIndex);
        EXPECT_EQ(out.passedOver, 0u);

        const uint64_t s = c.card.slot(0);
        const auto head = test::ReadFileRange(c.card.image(), s, 512);
        // The index offset within the slot is 500 plus the movi size word at 504.
        const uint32_t index = 500 + card::Get32(&head[504]);
        EXPECT_EQ(card::Get32(&head[48]), k.frames);
        EXPECT_EQ(card::Get32(&head[140]), k.frames);
        // A recording without sound has no audio block count to check.
        if (k.rec.audio) {
            EXPECT_EQ(card::Get32(&head[408]), k.audioBlocks);
        }
        // The index is a 16-byte head plus 16 bytes per entry, rounded up to whole sectors. For
        // example, 93 entries take 16 + 1488 = 1504 bytes, which rounds up to 1536.
        const uint64_t indexEnd = index + (16 + 16 * uint64_t{k.entries} + 511) / 512 * 512;
        // ASSERT ends this case at the first byte written outside the header words, the new index
        // or the cleared end zone.
        for (uint64_t at : c.Changed()) ASSERT_TRUE(RepairMayWrite(at, s, index, indexEnd, true)) << "byte " << at - s;

        // The slot opens with the new index: frame count, and a first-second frame repeated.
        KDCardAVICodec codec;
        // Reading the repaired slot back through the card codec proves that the written header and
        // index agree with each other.
        ASSERT_EQ(codec.AVIDec::Open("PICT0001", 1), 0) << codec.AVIDec::LastError();
        EXPECT_EQ(codec.AVIDec::GetTotalFrames(), k.frames);
        EXPECT_EQ(codec.AVIDec::GetContext()->IndexCount(), k.entries);
        uint32_t length = 0;
        KDDataPtr<> gps{codec.ReadGPSData(&length)};
        // With clearEndZone set, the repair wipes the end zone, so the codec finds no GPS data.
        EXPECT_FALSE(gps) << "the end zone of a group's first file is cleared";
    }
}

// Gives the index as the card codec reads it, or an empty index when the file cannot be opened.
std::vector<AviIndexEntry> IndexOf(const std::string& path) {
    KDCardAVICodec codec;
    if (codec.AVIDec::Open(path, 1) != 0) return {};
    return codec.AVIDec::GetContext()->index;
}

// Reduces entries to offset and size pairs, so two indexes can be compared chunk by chunk.
std::vector<std::pair<uint32_t, uint32_t>> Chunks(const std::vector<AviIndexEntry>& index) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const AviIndexEntry& e : index) v.push_back({e.offset, e.size});
    return v;
}

// Where the walk of chunks finds no chunk head where the last chunk ends, it looks ahead only as
// far as that chunk may reach (behind a sound chunk, its user-data record): a lost record head
// costs nothing, a lost chunk head ends the walk (and the outcome says so), and chunk heads that
// an older recording left behind a cut one are never taken.
TEST(GroupCardJobs, RepairLooksAheadOnlyAsFarAsTheLastChunkMayReach) {
    using Index = std::vector<AviIndexEntry>;
    struct Case {
        const char* what;
        CardRecording rec;
        bool cut;  // unclosed, with a movi size 64 KiB past its data
        // Damage on the built image, given the slot, the intact recording's index and where its
        // chunks end.
        std::function<void(const std::string& image, uint64_t slot, const Index& index, uint64_t end)> damage;
        uint32_t frames;
        uint64_t passedOver;
        bool reachedIndex;
    };
    // A chunk head sits in the image at the slot start plus the movi start plus the entry's
    // offset.
    auto chunkAt = [](uint64_t slot, const AviIndexEntry& e) { return slot + card::kSlotMoviAt + e.offset; };
    // Gives the n-th "01wb" entry counting from 0, or a zeroed entry when there are fewer.
    auto audio = [](const Index& index, int n) {
        for (const AviIndexEntry& e : index)
            if (e.id == Fourcc("01wb") && n-- == 0) return e;
        return AviIndexEntry{};
    };
    // A leftover "00dc" head with a little-endian size of 100, planted behind the real chunks to
    // look like an older recording's chunk.
    const std::vector<uint8_t> oldHead = {'0', '0', 'd', 'c', 100, 0, 0, 0};
    CardRecording records = Rec(90, 30);
    records.userDataBytes = 499;
    const Case cases[] = {
        {"a lost record head: the next chunk found sector by sector", records, false,
         [&](const std::string& image, uint64_t slot, const Index& index, uint64_t) {
             const AviIndexEntry a = audio(index, 1);
             // Spoils the four bytes right behind the second audio chunk's data, where its
             // user-data record begins. The walk then steps one sector (512 bytes passed over) to
             // the next chunk and still reaches the index with all 90 frames.
             test::WriteFileRange(image, chunkAt(slot, a) + 8 + a.size, {'X', 'X', 'X', 'X'});
         },
         90, 512, true},
        {"a lost video chunk head ends the walk", records, false,
         [&](const std::string& image, uint64_t slot, const Index& index, uint64_t) {
             // With 30 video chunks and one audio chunk per second, entry 31 is the first frame of
             // second 1. Losing its head ends the walk after 30 frames, before the index.
             test::WriteFileRange(image, chunkAt(slot, index[31]), {'X', 'X', 'X', 'X'});  // second 1's first frame
         },
         30, 0, false},
        {"old chunk heads behind the last video chunk", Rec(75, 30), true,
         [&](const std::string& image, uint64_t, const Index&, uint64_t end) {
             // The image's movi size claims 64 KiB more than the data holds. The head one sector
             // past the true end must not be taken, so the frame count stays 75.
             test::WriteFileRange(image, end + 512, oldHead);
         },
         75, 0, false},
        {"old chunk heads behind the last sound chunk's record", Rec(60, 30), true,
         [&](const std::string& image, uint64_t, const Index&, uint64_t end) {
             test::WriteFileRange(image, end + 512, oldHead);
         },
         60, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CardSpec spec;
        spec.sizeMiB = 1024;
        spec.recordings = {k.rec};
        Index whole;  // the recording's chunks, from its own index
        uint32_t moviSize = 0;
        {
            // The intact build is scoped so its card closes before the damaged card is built from
            // the same spec.
            Card intact(spec);
            whole = IndexOf("PICT0001");
            // The movi size is read from the intact image, so the cut case can claim 64 KiB past
            // it and the damage can be placed relative to the true end.
            moviSize = card::Get32(test::ReadFileRange(intact.card.image(), intact.card.slot(0) + 504, 4).data());
        }
        ASSERT_FALSE(whole.empty());
        if (k.cut) {
            spec.recordings[0].damage.unclosed = true;
            spec.recordings[0].damage.moviSize = moviSize + 0x10000;
        }
        Card c(spec);
        // end is the image offset where the intact recording's chunks stop.
        const uint64_t slot = c.card.slot(0), end = slot + card::kSlotMoviListAt + moviSize;
        k.damage(c.card.image(), slot, whole, end);
        CardFileRepair f = c.Locate("PICT0001");
        f.fps = 30;
        RepairOutcome out;
        ASSERT_EQ(RepairCardFile(c.device, f, &out), RepairResult::kRepaired);
        EXPECT_EQ(out.frames, k.frames);
        EXPECT_EQ(out.passedOver, k.passedOver);
        EXPECT_EQ(out.reachedIndex, k.reachedIndex);
        // The walk never reads past the recording's own chunks, even when a larger movi size is
        // claimed.
        EXPECT_LE(out.walkedBytes, end - slot - card::kSlotFirstChunkAt);
        // Nothing but the recording's own chunks, in its order.
        const auto kept = Chunks(IndexOf("PICT0001")), chunks = Chunks(whole);
        EXPECT_EQ(kept.size(), out.entries);
        ASSERT_LE(kept.size(), chunks.size());
        // The rebuilt index is a prefix of the intact one, in the same order, so no foreign or
        // reordered chunk was kept.
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), chunks.begin()));
    }
}

// Each case must be refused with a reason starting with the given text and with no byte of the
// image changed.
TEST(GroupCardJobs, RepairRefusesAMisplacedIndexAndWritesNothing) {
    struct Case {
        const char* what;
        uint32_t moviSize;  // 0: as recorded
        bool slotPastTheEnd;
        const char* why;
    } cases[] = {
        {"index position not on a sector", 0x10000 + 7, false, "its movi size puts the index at"},
        {"index position past the slot's data", card::kSlotIqBlockAt, false, "its movi size puts the index at"},
        {"a slot that runs past the card's end", 0, true, "its slot runs past the card's end"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CardSpec spec;
        spec.sizeMiB = 1024;
        spec.recordings = {Rec(30, 30)};
        spec.recordings[0].damage.unclosed = true;
        // A zero here keeps the movi size the builder recorded.
        if (k.moviSize) spec.recordings[0].damage.moviSize = k.moviSize;
        Card c(spec);
        CardFileRepair f = c.Locate("PICT0001");
        f.fps = 30;
        f.clearEndZone = true;
        // The start, data end and slot start all move by the same amount, so the slot begins 64
        // MiB before the device's end and runs past it.
        if (k.slotPastTheEnd) {  // as a directory entry that names a cluster near the card's end
            const int64_t shift = int64_t(c.device.DeviceSize()) - 64 * 1024 * 1024 - f.slotStart;
            f.slotStart += shift;
            f.start += shift;
            f.dataEnd += shift;
        }
        RepairOutcome out;
        std::string why;
        EXPECT_EQ(RepairCardFile(c.device, f, &out, &why), RepairResult::kRefused);
        // rfind at position 0 returning 0 means why starts with the expected text.
        EXPECT_EQ(why.rfind(k.why, 0), 0u) << why;
        EXPECT_EQ(c.Changed(), std::vector<uint64_t>{});
    }
}

// The split recording's second part is listed as a directory entry with the slave prefix. It
// starts 0x3000000 bytes into the slot and runs to the slot's end.
TEST(GroupCardJobs, RepairOfASplitSlotStaysInsideEachPart) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    CardRecording r = Rec(60, 30);
    r.split = 0x3000000;
    r.damage.unclosed = true;
    spec.recordings = {r};
    Card c(spec);
    // The second part as the group builder lists it.
    DirFileEntry slave = g_pQDiskSystem->GetFileEntries()[0];
    std::memcpy(slave.name, card::kSlavePrefix, 4);
    slave.SetHeaderOffset(0x3000000);
    slave.size = card::kSlotBytes - 0x3000000;
    g_pQDiskSystem->AddFileEntry(slave);

    const uint64_t slot = c.card.slot(0), split = 0x3000000;
    auto indexAt = [&](uint64_t s) {
        return 500 + card::Get32(test::ReadFileRange(c.card.image(), s + 504, 4).data());
    };
    // The second part's data ends where the slot's IQ block begins, the same end as the first
    // part's.
    CardFileRepair second = c.Locate(std::string(slave.name, 8));
    EXPECT_EQ(second.start, int64_t(slot + split));
    EXPECT_EQ(second.dataEnd, int64_t(slot) + card::kSlotIqBlockAt);
    second.fps = 30;
    RepairOutcome out;
    ASSERT_EQ(RepairCardFile(c.device, second, &out), RepairResult::kRepaired);
    EXPECT_EQ(out.frames, 60u);
    // Bounds the second part's index to four sectors from its index offset.
    const uint64_t secondIndex = indexAt(slot + split), indexEnd = secondIndex + 2048;
    // A second part has no end zone, so only its own header words and index may change.
    for (uint64_t at : c.Changed())
        EXPECT_TRUE(RepairMayWrite(at, slot + split, secondIndex, indexEnd, false))
            << "the second file keeps the end blocks";

    CardFileRepair first = c.Locate("PICT0001");
    EXPECT_EQ(first.dataEnd, int64_t(slot) + card::kSlotIqBlockAt);  // the directory's size is the slot's
    first.fps = 30;
    first.clearEndZone = true;
    ASSERT_EQ(RepairCardFile(c.device, first, &out), RepairResult::kRepaired);
    const uint64_t firstIndex = indexAt(slot);
    EXPECT_LT(firstIndex + 2048, split) << "the first part's index stays before the split";
    // Changed still diffs against the image from before both repairs, so each byte must belong to
    // either the first part's writes or the second part's writes.
    for (uint64_t at : c.Changed())
        EXPECT_TRUE(RepairMayWrite(at, slot, firstIndex, firstIndex + 2048, true) ||
                    RepairMayWrite(at, slot + split, secondIndex, indexEnd, false))
            << at - slot;
    // After both repairs the second part still opens and reports all 60 frames.
    KDCardAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open(std::string(slave.name, 8), 1), 0);
    EXPECT_EQ(codec.AVIDec::GetTotalFrames(), 60u);
}

// Only the first sector of the second slot changes, and an unknown name returns false. After the
// wipe the second file no longer opens while the first still does.
TEST(GroupCardJobs, DeleteWipesOnlyTheFirstSectors) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(30, 30), Rec(30, 30)};
    Card c(spec);
    ASSERT_TRUE(WipeCardFileHead(c.device, "PICT0002"));
    EXPECT_FALSE(WipeCardFileHead(c.device, "PICT0099"));
    const auto changed = c.Changed();
    ASSERT_FALSE(changed.empty());
    for (uint64_t at : changed) EXPECT_LT(at - c.card.slot(1), 512u);
    KDCardAVICodec codec;
    EXPECT_NE(codec.AVIDec::Open("PICT0002", 1), 0);
    EXPECT_EQ(codec.AVIDec::Open("PICT0001", 1), 0);
}

// Entry 0 (0x0A) is the only one cleared, and ClearLockMarks reports a count of 1. Writing with
// both the old and new maps changes exactly one byte: entry 0's lock byte, one past the lock map's
// start.
TEST(GroupCardJobs, LockMapRoundTripThroughTheDevice) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(30, 30), Rec(30, 30)};
    spec.recordings[0].lock = 0x0A;
    spec.recordings[1].lock = 0x02;
    Card c(spec);
    uint8_t was[512], map[512];
    ASSERT_TRUE(ReadLockMap(c.device, int64_t(c.card.info().dataOffset), was));
    std::memcpy(map, was, sizeof map);
    EXPECT_EQ(ClearLockMarks(map, {{0, 1, {}}}), 1);
    ASSERT_TRUE(WriteLockMap(c.device, int64_t(c.card.info().dataOffset), was, map));
    EXPECT_EQ(c.Changed(), std::vector<uint64_t>{c.card.info().dataOffset + card::kLockMapOffset + 1});
}

}  // namespace
}  // namespace kd
