#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

namespace kd::platform {
namespace {

TEST(CodePage, NarrowFormIsLatin1OrNothing) {
    struct Case {
        std::u16string wide;
        bool ok;
        std::string narrow;
    } cases[] = {
        {u"", true, ""},          {u"Pass 123", true, "Pass 123"}, {u"caf\u00e9\u00ff\u0080", true, "caf\xe9\xff\x80"},
        {u"\u20ac", false, ""},                                // the euro sign has no byte in ISO 8859-1
        {u"ab\u0100", false, ""}, {u"\U0001F600", false, ""},  // a surrogate pair
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(WideToNarrow(c.wide, &out), c.ok);
        EXPECT_EQ(out, c.narrow);
    }
}

TEST(CodePage, Utf8AndUtf16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"abc", u"abc"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
    // Ill-formed input: a stray continuation byte, a cut sequence, an overlong '/', an encoded
    // surrogate, a lone surrogate.
    EXPECT_EQ(Utf8ToUtf16("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(Utf8ToUtf16("a\xe2\x82"), u"a\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), u"\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xef\xbf\xbdx");
}

}  // namespace
}  // namespace kd::platform
