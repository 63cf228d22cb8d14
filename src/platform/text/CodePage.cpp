/*
 * Converts text between UTF-16, UTF-8 and the one-byte narrow form with fixed rules. The two
 * anonymous helpers encode one code point and assume it is at most U+10FFFF and not a surrogate,
 * which both decoders ensure before calling them. Utf8ToUtf16 and Utf16ToUtf8 never fail and put
 * U+FFFD where input is ill-formed, while WideToNarrow refuses any text it cannot map byte for
 * byte.
 */
#include "platform/text/CodePage.h"

#include <cstdint>

namespace kd::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, whose top ten bits
// 0x3D give D83D and low ten bits 0x200 give DE00.
void AppendUtf16(char32_t cp, std::u16string* out) {
    if (cp < 0x10000) {
        out->push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Example: U+00E9 takes the two-byte branch, 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// The bytes are built in a local string, so on failure *out keeps the empty value set above.
bool WideToNarrow(std::u16string_view text, std::string* out) {
    out->clear();
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t unit : text) {
        if (unit > 0xFF) return false;
        narrow.push_back(static_cast<char>(static_cast<uint8_t>(unit)));
    }
    *out = std::move(narrow);
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<uint8_t>(text[i]);
        size_t extra;
        char32_t cp;
        char32_t min;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t n = 1;
        // n counts the lead plus each continuation byte taken, so a cut sequence consumes only its
        // valid part; E2 82 41 stops at 41 with n = 2, gives U+FFFD, and then 'A' is decoded
        // normally.
        while (n <= extra && i + n < text.size() && (static_cast<uint8_t>(text[i + n]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + n]) & 0x3F);
            ++n;
        }
        // A cut sequence, an overlong form, a surrogate or a value past U+10FFFF is ill-formed.
        if (n <= extra || cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) AppendUtf16(kReplacement, &out);
        else AppendUtf16(cp, &out);
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // Only a high surrogate followed by a low one is combined; either half alone becomes
        // U+FFFD (EF BF BD).
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00), &out);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(kReplacement, &out);
        } else {
            AppendUtf8(unit, &out);
        }
    }
    return out;
}

}  // namespace kd::platform
