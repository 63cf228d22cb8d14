/*
 * Checks the helpers that edit a 512-byte settings sector in place. ApplyDeviceSettings writes
 * bytes 32 to 39 and 42 to 48 and leaves 40 and 41 alone. ApplyTimeZone writes a 'U' mark and an
 * hour byte at 40 and 41 and returns whether anything changed. The digest helpers store and
 * compare a digest that starts at byte 32.
 */
#include <gtest/gtest.h>

#include <vector>

#include "storage/CardSettingsSector.h"

using namespace kd::cardfmt;

TEST(CardSettingsSector, DeviceSettingsBytesAndWhatTheyKeep) {
    // Filling the sector with 0xEE shows which bytes a call writes and which it keeps.
    std::vector<uint8_t> s(512, 0xEE);
    DeviceSettings first;  // every combo on its first entry, sliders at 1
    ApplyDeviceSettings(s.data(), first);
    for (size_t i = 32; i <= 38; ++i) EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[39], 0);
    EXPECT_EQ(s[42], 1);
    EXPECT_EQ(s[43], 1);
    EXPECT_EQ(s[44], 0);
    EXPECT_EQ(s[45], 1);
    EXPECT_EQ(s[46], 1);
    EXPECT_EQ(s[47], 1);
    EXPECT_EQ(s[48], 'U');
    EXPECT_EQ(s[40], 0xEE);  // time zone kept
    EXPECT_EQ(s[41], 0xEE);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(s[i], 0xEE);
    for (size_t i = 49; i < 512; ++i) EXPECT_EQ(s[i], 0xEE);

    DeviceSettings other{1, 1, 1, 1, 20, 7, 3};
    ApplyDeviceSettings(s.data(), other);
    EXPECT_EQ(s[39], 1);
    EXPECT_EQ(s[42], 0);
    EXPECT_EQ(s[43], 0);
    EXPECT_EQ(s[44], 1);
    EXPECT_EQ(s[45], 20);
    EXPECT_EQ(s[46], 7);
    EXPECT_EQ(s[47], 3);
}

TEST(CardSettingsSector, TimeZoneChangesOnlyWhenDifferent) {
    std::vector<uint8_t> s(512, 0);
    // -3 is stored as its two's-complement byte 0xFD, next to the 'U' mark.
    EXPECT_TRUE(ApplyTimeZone(s.data(), -3));
    EXPECT_EQ(s[40], 'U');
    EXPECT_EQ(s[41], 0xFD);
    EXPECT_FALSE(ApplyTimeZone(s.data(), -3));
    EXPECT_TRUE(ApplyTimeZone(s.data(), 8));
    EXPECT_EQ(s[41], 8);
    s[40] = 0;  // hours without the mark are not a time zone
    EXPECT_TRUE(ApplyTimeZone(s.data(), 8));
}

TEST(CardSettingsSector, DigestStoreAndCompare) {
    std::vector<uint8_t> s(512, 0);
    EXPECT_TRUE(HasNoPassword(s.data()));
    const std::string d = "0123456789abcdef0123456789abcdef";
    StoreDigest(s.data(), d);
    EXPECT_FALSE(HasNoPassword(s.data()));
    EXPECT_TRUE(DigestEquals(s.data(), d));
    EXPECT_FALSE(DigestEquals(s.data(), "Error hashing data"));
    // A 31-character prefix does not match, so the comparison covers the digest's full length.
    EXPECT_FALSE(DigestEquals(s.data(), d.substr(0, 31)));
    StoreDigest(s.data(), "");
    EXPECT_TRUE(HasNoPassword(s.data()));
    EXPECT_EQ(s[32], 0);
}
