/*
 * Checks FAT directory entries for long names: the short name derived from a name, how many
 * 32-byte long-name entries it needs, and the bytes WriteFatFileEntry lays down, long entries in
 * reverse sequence followed by the short entry with time, date, first cluster and size. Names that
 * do not fit the buffer, empty names and over-long names are refused with 0 and leave the buffer
 * untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/maintenance/CardVolumeLayout.h"
#include "storage/maintenance/FatFileEntry.h"

using namespace kd::card;
using namespace kd::cardfmt;

namespace {

// tm_mon counts from 0 and tm_year from 1900, so the directory date holds month 3 and a year field
// of 44 counted from 1980.
std::tm When() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 31;
    return t;
}

// The name as the long-name entries spell it, read back in sequence order.
std::string LongName(const uint8_t* dir, size_t count) {
    // Byte offsets of the 13 UTF-16 characters in a long-name entry: five from 1, six from 14, two
    // from 28.
    static constexpr int slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::string name;
    // Entries are stored last part first, so reading from entry count-1 down to 0 yields the name
    // in order; a zero or 0xFFFF ends it and only each low byte is kept.
    for (size_t k = count; k >= 1; --k) {
        const uint8_t* e = dir + (k - 1) * 32;
        for (int s : slots) {
            const uint16_t c = Get16(e + s);
            if (c == 0 || c == 0xFFFF) return name;
            name.push_back(char(c));
        }
    }
    return name;
}

}  // namespace

TEST(FatFileEntry, ShortNames) {
    struct Case {
        const char* name;
        const char* shortName;
        size_t longEntries;
    };
    // One long entry holds 13 characters, so 14- and 16-byte names need two; bases that do not fit
    // eight characters keep their first six followed by 02.
    const Case cases[] = {
        {"PlayerUpdate.exe", "Player02exe", 2},
        {"VLGPlayer.exe", "VLGPla02exe", 1},
        {"kdplay", "kdplay     ", 1},
        {"a.b.txtx", "a.b     txt", 1},
        {"ABCDEFGHIJKLM.bin", "ABCDEF02bin", 2},
        {"ABCDEFGHIJKL.b", "ABCDEF02b  ", 2},  // 14 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FatShortName(c.name), c.shortName) << c.name;
        EXPECT_EQ(FatLongNameEntryCount(c.name), c.longEntries) << c.name;
    }
    EXPECT_EQ(FatLongNameEntryCount(".."), 0u);
}

TEST(FatFileEntry, EntriesOfATwoPartName) {
    // The 0xAB fill shows any byte written beyond the three entries.
    std::vector<uint8_t> dir(480, 0xAB);
    const std::string name = "PlayerUpdate.exe";
    ASSERT_EQ(WriteFatFileEntry(name, 0x123400, When(), dir.data(), dir.size()), 96u);
    const uint8_t* first = dir.data();
    const uint8_t* second = dir.data() + 32;
    const uint8_t* shortEntry = dir.data() + 64;
    // 0x42 is sequence 2 with the 0x40 last-entry flag, and it comes first; 0x01 follows.
    EXPECT_EQ(first[0], 0x42);
    EXPECT_EQ(second[0], 0x01);
    EXPECT_EQ(first[11], 0x0F);
    EXPECT_EQ(first[12], 0);
    EXPECT_EQ(Get16(first + 26), 0);
    EXPECT_EQ(LongName(dir.data(), 2), name);
    // "exe" fills 3 places of the second part, then the zero, then 0xFFFF.
    EXPECT_EQ(Get16(first + 7), 0);
    EXPECT_EQ(Get16(first + 9), 0xFFFF);
    EXPECT_EQ(Get16(first + 30), 0xFFFF);

    // The FAT short-name checksum (rotate right, add each of the 11 bytes); every long entry must
    // carry it at offset 13.
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) ? 0x80 : 0) + (sum >> 1) + shortEntry[i]);
    EXPECT_EQ(first[13], sum);
    EXPECT_EQ(second[13], sum);

    EXPECT_EQ(std::memcmp(shortEntry, "Player02exe", 11), 0);
    EXPECT_EQ(shortEntry[11], 0x20);
    for (int i = 12; i < 22; ++i) EXPECT_EQ(shortEntry[i], 0) << i;
    // Time is hours << 11, minutes << 5 and seconds halved (31 gives 15); date is years since 1980
    // << 9, month << 5 and day.
    EXPECT_EQ(Get16(shortEntry + 22), (13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(Get16(shortEntry + 24), (44 << 9) | (3 << 5) | 9);
    EXPECT_EQ(Get16(shortEntry + 26), 2);
    EXPECT_EQ(Get16(shortEntry + 20), 0);
    EXPECT_EQ(Get32(shortEntry + 28), 0x123400u);
    EXPECT_EQ(dir[96], 0xAB);  // nothing written behind the short entry
}

// Exactly 13 characters fill one entry with no zero or 0xFFFF padding, so its last slot at 30
// holds 'e'.
TEST(FatFileEntry, NameOfThirteenBytesHasNoTerminator) {
    std::vector<uint8_t> dir(64, 0);
    const std::string name = "ABCDEFGHI.exe";
    ASSERT_EQ(WriteFatFileEntry(name, 1, When(), dir.data(), dir.size()), 64u);
    EXPECT_EQ(dir[0], 0x41);
    EXPECT_EQ(LongName(dir.data(), 1), name);
    EXPECT_EQ(Get16(dir.data() + 30), 'e');
}

TEST(FatFileEntry, RefusesWhatDoesNotFit) {
    std::vector<uint8_t> dir(64, 0);
    EXPECT_EQ(WriteFatFileEntry("PlayerUpdate.exe", 1, When(), dir.data(), dir.size()), 0u);
    EXPECT_EQ(WriteFatFileEntry("", 1, When(), dir.data(), dir.size()), 0u);
    std::vector<uint8_t> big(32 * 30, 0);
    // 257 characters are refused even though the buffer holds 30 entries.
    EXPECT_EQ(WriteFatFileEntry(std::string(257, 'a'), 1, When(), big.data(), big.size()), 0u);
    for (uint8_t b : dir) EXPECT_EQ(b, 0);
}
