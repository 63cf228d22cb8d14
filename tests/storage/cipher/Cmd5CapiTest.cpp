#include "storage/cipher/Cmd5Capi.h"

#include <gtest/gtest.h>

#include <string>

namespace kd {
namespace {

// RFC 1321's test suite through the text form (ASCII is the same in the narrow code page).
TEST(Cmd5Capi, TextDigestMatchesReferenceVectors) {
    struct Case {
        std::u16string text;
        const char* md5;
    } cases[] = {
        {u"", "d41d8cd98f00b204e9800998ecf8427e"},
        {u"a", "0cc175b9c0f1b6a831c399e269772661"},
        {u"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {u"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {u"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Beyond ASCII: one byte per character, U+00E9 as 0xE9.
        {u"caf\u00e9", "961f50f6282239d09e48f812c1ca7276"},
        // The text ends at its first zero.
        {std::u16string(u"abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
    };
    Cmd5Capi md5;
    for (const Case& c : cases) {
        std::u16string result = md5.DigestText(c.text);
        EXPECT_TRUE(md5.HasDigest());
        EXPECT_EQ(md5.ResultText(), c.md5);
        EXPECT_EQ(result, md5.Result());
    }
}

TEST(Cmd5Capi, WideDigestHashesLengthBytesOfUtf16) {
    struct Case {
        std::u16string text;
        const char* md5;
    } cases[] = {
        {u"", "d41d8cd98f00b204e9800998ecf8427e"},      // no bytes, like the text form
        {u"abcd", "aa3a791e273bce9cf4a2a7caa9028b36"},  // bytes 61 00 62 00
        {u"abc", "70350f6027bce3713f6b76473084309b"},   // bytes 61 00 62
        {u"caf\u00e9", "e960f73af3903aec1ed4a1feb09be288"},
    };
    Cmd5Capi md5;
    for (const Case& c : cases) {
        md5.DigestWideBytes(c.text);
        EXPECT_TRUE(md5.HasDigest());
        EXPECT_EQ(md5.ResultText(), c.md5) << md5.ResultText();
    }
    // The whole UTF-16 form of "ab" is the same 4 bytes as the first half of "abcd".
    md5.DigestWideBytes(u"ab", 4);
    EXPECT_EQ(md5.ResultText(), "aa3a791e273bce9cf4a2a7caa9028b36");
    md5.DigestWideBytes(u"ab", 5);
    EXPECT_FALSE(md5.HasDigest());
}

TEST(Cmd5Capi, TextWithoutNarrowFormGivesErrorText) {
    Cmd5Capi md5;
    for (const std::u16string& text : {std::u16string(u"\u20ac"), std::u16string(u"pass\u5bc6")}) {
        md5.DigestText(text);
        EXPECT_FALSE(md5.HasDigest());
        EXPECT_EQ(md5.ResultText(), "Error converting text");
        // The wide form still has a digest of such a text.
        md5.DigestWideBytes(text);
        EXPECT_TRUE(md5.HasDigest());
        EXPECT_EQ(md5.Result().size(), 32u);
    }
}

}  // namespace
}  // namespace kd
