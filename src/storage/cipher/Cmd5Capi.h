#pragma once
// MD5 digests of passwords as the card stores them: 32 lower-case hexadecimal digits. Two forms
// exist on cards and both stay:
//   DigestText       MD5 of the text in the fixed narrow code page (platform/text/CodePage.h), one
//                    byte per character;
//   DigestWideBytes  MD5 of the first N bytes of the text's UTF-16 little-endian code units, N
//                    being its length in characters (half of the text for a plain one).
// A text ends at its first zero code unit. A failed digest gives an error text instead of the
// digits, which never equals a stored digest.
#include <cstddef>
#include <string>
#include <string_view>

namespace kd {

class Cmd5Capi {
public:
    virtual ~Cmd5Capi() = default;

    // Fails ("Error converting text") when a character has no narrow form.
    const std::u16string& DigestText(std::u16string_view text);
    const std::u16string& DigestWideBytes(std::u16string_view text);
    // The same over the first byteCount bytes of the UTF-16 code units; fails ("Error hashing
    // data") when the text has fewer bytes.
    const std::u16string& DigestWideBytes(std::u16string_view text, size_t byteCount);

    // The result text of the last digest.
    const std::u16string& Result() const { return m_result; }
    // The result as ASCII, as it is stored in a card's settings sector.
    std::string ResultText() const;
    // Whether the last digest succeeded (the result is 32 hexadecimal digits).
    bool HasDigest() const { return m_ok; }

private:
    void Finish(const void* data, size_t size);
    void Fail(const char16_t* text);

    std::u16string m_result;
    bool m_ok = false;
};

}  // namespace kd
