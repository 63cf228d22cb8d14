/*
 * Checks the settings-sector helpers on 512-byte buffers. ApplyDeviceSettings writes bytes 32 to
 * 39 and 42 to 48 and keeps the time zone at 40 and 41. ApplyTimeZone reports whether it changed
 * anything. The digest helpers store, compare and clear a password digest.
 */
#include <gtest/gtest.h>

#include <vector>

#include "storage/card/CardSettingsSector.h"

using namespace kd::cardfmt;

using Bytes = std::vector<uint8_t>;

// Bytes 39 and 42 to 48 of the sector: the device settings and their mark.
Bytes SettingsBytes(const Bytes& s) { return {s[39], s[42], s[43], s[44], s[45], s[46], s[47], s[48]}; }

TEST(CardSettingsSector, DeviceSettingsBytesAndWhatTheyKeep) {
    // Filling with 0xEE makes any byte a helper touches stand out from the ones it keeps.
    Bytes s(512, 0xEE);
    DeviceSettings first;  // every combo on its first entry, sliders at 1
    ApplyDeviceSettings(s.data(), first);
    EXPECT_EQ(Bytes(s.begin() + 32, s.begin() + 39), Bytes(7, 0));
    EXPECT_EQ(SettingsBytes(s), (Bytes{0, 1, 1, 0, 1, 1, 1, 'U'}));
    EXPECT_EQ(Bytes(s.begin() + 40, s.begin() + 42), Bytes(2, 0xEE));  // time zone kept
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 32), Bytes(32, 0xEE));
    EXPECT_EQ(Bytes(s.begin() + 49, s.end()), Bytes(512 - 49, 0xEE));

    DeviceSettings other{1, 1, 1, 1, 20, 7, 3};
    ApplyDeviceSettings(s.data(), other);
    // Worked: the first entry gives bytes 0,1,1,0 and the second gives 1,0,0,1, so the second and
    // third values are stored inverted at 42 and 43, while the sliders are copied as they are.
    EXPECT_EQ(SettingsBytes(s), (Bytes{1, 0, 0, 1, 20, 7, 3, 'U'}));
}

TEST(CardSettingsSector, TimeZoneChangesOnlyWhenDifferent) {
    Bytes s(512, 0);
    EXPECT_TRUE(ApplyTimeZone(s.data(), -3));
    EXPECT_EQ(s[40], 'U');
    // -3 is stored as its two's-complement byte.
    EXPECT_EQ(s[41], 0xFD);
    // An unchanged value reports no change.
    EXPECT_FALSE(ApplyTimeZone(s.data(), -3));
    EXPECT_TRUE(ApplyTimeZone(s.data(), 8));
    EXPECT_EQ(s[41], 8);
    s[40] = 0;  // hours without the mark are not a time zone
    EXPECT_TRUE(ApplyTimeZone(s.data(), 8));
}

TEST(CardSettingsSector, DigestStoreAndCompare) {
    Bytes s(512, 0);
    EXPECT_TRUE(HasNoPassword(s.data()));
    const std::string d = "0123456789abcdef0123456789abcdef";
    StoreDigest(s.data(), d);
    EXPECT_FALSE(HasNoPassword(s.data()));
    EXPECT_TRUE(DigestEquals(s.data(), d));
    EXPECT_FALSE(DigestEquals(s.data(), "Error hashing data"));
    // Only the full 32-character digest matches, not a 31-character prefix.
    EXPECT_FALSE(DigestEquals(s.data(), d.substr(0, 31)));
    // An empty digest brings the sector back to "no password".
    StoreDigest(s.data(), "");
    EXPECT_TRUE(HasNoPassword(s.data()));
    EXPECT_EQ(s[32], 0);
}
