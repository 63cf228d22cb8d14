/*
 * Checks Md5 against known digests, including an empty input given as a null pointer, and checks
 * that SecureRandomBytes fills small, large and empty requests.
 */
#include "platform/system/Md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system/SecureRandom.h"

namespace kd::platform {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so the byte 0x90 becomes "90".
std::string Hex(const Md5Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

TEST(Md5, MatchesRfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(Md5(c.text, std::strlen(c.text))), c.md5) << c.text;
    // A null pointer with length zero must hash exactly like the empty string.
    EXPECT_EQ(Hex(Md5(nullptr, 0)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(SecureRandom, FillsWholeBuffers) {
    // A request larger than one generator call and a tiny one; two draws of 64 bytes differ.
    std::string a(64, '\0'), b(64, '\0'), big(100000, '\0');
    ASSERT_TRUE(SecureRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(SecureRandomBytes(b.data(), b.size()));
    ASSERT_TRUE(SecureRandomBytes(big.data(), big.size()));
    // Two separate 64-byte draws being equal would mean the source repeats itself.
    EXPECT_NE(a, b);
    // The tail of the large buffer must not still be all zeros, which shows the fill reached its
    // end and not just the first part.
    EXPECT_NE(big.substr(big.size() - 64), std::string(64, '\0'));
    EXPECT_TRUE(SecureRandomBytes(nullptr, 0));
}

}  // namespace
}  // namespace kd::platform
