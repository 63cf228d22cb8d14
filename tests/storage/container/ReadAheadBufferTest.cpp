#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/CountingFile.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "storage/container/ReadAheadBuffer.h"

namespace kd {
namespace {

using Bytes = std::vector<uint8_t>;

struct Numbered {
    explicit Numbered(size_t size) : bytes(size) {
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        test::WriteFileBytes(dir.file("f.bin"), bytes);
        EXPECT_TRUE(file.Open(dir.file("f.bin"), "rb"));
    }
    // count bytes at pos through the buffer, as the file holds them.
    bool ReadMatches(ReadAheadBuffer& ahead, int64_t pos, uint32_t count) {
        Bytes out(count);
        return ahead.Read(file, static_cast<int64_t>(bytes.size()), pos, out.data(), count) &&
               Bytes(bytes.begin() + pos, bytes.begin() + pos + count) == out;
    }
    test::TempDir dir;
    Bytes bytes;
    test::CountingFile file;
};

// Reads inside, across the end of and larger than what the buffer holds, up to the file's end.
TEST(ReadAheadBuffer, GivesTheFilesBytesWhereverAReadFalls) {
    Numbered f(1000);
    ReadAheadBuffer ahead(100);
    struct Case {
        int64_t pos;
        uint32_t count;
        int reads;  // of the file, by this read
    } cases[] = {
        {0, 10, 1},                // fills [0, 100)
        {10, 80, 0},               // inside
        {90, 20, 1},               // 10 held, the rest from a fill at 100
        {150, 50, 0},              // the end of the fill
        {200, 250, 1},             // larger than the buffer: straight from the file
        {950, 50, 1},              // the file's last bytes (the fill stops at the end)
        {990, 10, 0},  {5, 1, 1},  // back: a new fill
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos) + " +" + std::to_string(c.count));
        f.file.Reset();
        EXPECT_TRUE(f.ReadMatches(ahead, c.pos, c.count));
        EXPECT_EQ(f.file.reads, c.reads);
    }
    uint8_t b[8];
    EXPECT_FALSE(ahead.Read(f.file, 1000, 995, b, 8)) << "past the end";
    EXPECT_FALSE(ahead.Read(f.file, 1000, -1, b, 1));
    EXPECT_TRUE(ahead.Read(f.file, 1000, 1000, b, 0));
    // A file shorter than the end it is said to have: the read fails, the buffer serves on.
    EXPECT_FALSE(ahead.Read(f.file, 2000, 1500, b, 8));
    EXPECT_TRUE(f.ReadMatches(ahead, 300, 8));
}

// Views of the bytes where the buffer holds them: inside what it holds, none read; running past
// its end, the part held kept and only the rest read; none larger than the buffer, empty or past
// the end of the file. Reads and views follow one another.
TEST(ReadAheadBuffer, ViewsAreTheFilesBytesAndReadEachByteOnce) {
    Numbered f(1000);
    ReadAheadBuffer ahead(100);
    struct Case {
        int64_t pos;
        uint32_t count;
        int bytesRead;  // from the file, by this view (-1: no view)
    } cases[] = {
        {0, 10, 100},     // a fill: [0, 100)
        {10, 90, 0},      // inside
        {60, 70, 60},     // past the bytes held: 40 kept, [60, 160)
        {160, 100, 100},  // behind them, the buffer's size
        {150, 101, -1},   // larger than the buffer
        {210, 60, 50},    // 50 kept: [210, 310)
        {900, 100, 100},  // a jump: a new fill
        {950, 51, -1},   {950, 0, -1}, {-1, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos) + " +" + std::to_string(c.count));
        f.file.Reset();
        const uint8_t* view = ahead.View(f.file, 1000, c.pos, c.count);
        if (c.bytesRead < 0) {
            EXPECT_EQ(view, nullptr);
            continue;
        }
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(std::equal(view, view + c.count, f.bytes.begin() + c.pos));
        EXPECT_EQ(f.file.bytesRead, static_cast<uint64_t>(c.bytesRead));
    }
    EXPECT_TRUE(f.ReadMatches(ahead, 950, 50));
    EXPECT_EQ(ahead.View(f.file, 2000, 1500, 8), nullptr) << "a file shorter than its end";
    const uint8_t* view = ahead.View(f.file, 1000, 300, 8);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(std::equal(view, view + 8, f.bytes.begin() + 300));
}

// A piece its reader keeps: what the buffer holds of it copied, the rest read from the file
// straight into the reader's memory, and the buffer keeps what it held (it is not filled).
TEST(ReadAheadBuffer, ReadingThroughReadsWhatIsNotHeldStraightAndFillsNothing) {
    Numbered f(1000);
    ReadAheadBuffer ahead(100);
    const auto through = [&](int64_t pos, uint32_t count) {
        Bytes out(count);
        f.file.Reset();
        const bool ok = ahead.ReadThrough(f.file, 1000, pos, out.data(), count);
        EXPECT_TRUE(ok && Bytes(f.bytes.begin() + pos, f.bytes.begin() + pos + count) == out) << pos;
        return f.file.bytesRead;
    };
    EXPECT_EQ(through(0, 50), 50u) << "nothing held: only the piece";
    ASSERT_TRUE(f.ReadMatches(ahead, 0, 10));  // fills [0, 100)
    EXPECT_EQ(through(20, 60), 0u) << "held";
    EXPECT_EQ(through(90, 30), 20u) << "10 held";
    EXPECT_EQ(through(300, 250), 250u) << "larger than the buffer";
    f.file.Reset();
    EXPECT_TRUE(f.ReadMatches(ahead, 95, 5));
    EXPECT_EQ(f.file.reads, 0) << "the buffer still holds its fill";
    uint8_t b[8];
    EXPECT_FALSE(ahead.ReadThrough(f.file, 1000, 995, b, 8)) << "past the end";
    EXPECT_FALSE(ahead.ReadThrough(f.file, 2000, 1500, b, 8)) << "a file shorter than its end";
}

// Reading forward, each fill reads twice as far as the one before, up to the capacity; a
// jump starts small again.
TEST(ReadAheadBuffer, FillsGrowWhileTheReaderWalksOn) {
    constexpr uint32_t kFirst = ReadAheadBuffer::kFirstFill;
    Numbered f(40 * kFirst);
    ReadAheadBuffer ahead(8 * kFirst);
    std::vector<uint64_t> fills;
    for (int64_t pos = 0; pos + 4096 <= 30 * int64_t{kFirst}; pos += 4096) {
        const uint64_t before = f.file.bytesRead;
        ASSERT_TRUE(f.ReadMatches(ahead, pos, 4096)) << pos;
        if (f.file.bytesRead != before) fills.push_back((f.file.bytesRead - before) / kFirst);
    }
    EXPECT_EQ(fills, (std::vector<uint64_t>{1, 2, 4, 8, 8, 8}));
    const uint64_t before = f.file.bytesRead;
    ASSERT_TRUE(f.ReadMatches(ahead, 2, 4096));
    EXPECT_EQ(f.file.bytesRead - before, kFirst);
}

}  // namespace
}  // namespace kd
