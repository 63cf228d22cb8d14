/*
 * Computes MD5 digests of password text over one of two byte forms and keeps the result as 32
 * lower-case hexadecimal digits, or as an error text. Each digest call ends in Finish or Fail,
 * which overwrite m_result and m_ok together. The reference that is returned therefore shows the
 * latest call only.
 */
#include "storage/cipher/Cmd5Capi.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/system/Md5.h"
#include "platform/system/SecureZero.h"
#include "platform/text/CodePage.h"

namespace kd {

namespace {

// A view without any zero is kept whole.
std::u16string_view ToFirstZero(std::u16string_view text) {
    size_t end = text.find(u'\0');
    return end == std::u16string_view::npos ? text : text.substr(0, end);
}

}  // namespace

const std::u16string& Cmd5Capi::DigestText(std::u16string_view text) {
    std::string narrow;
    if (!platform::WideToNarrow(ToFirstZero(text), &narrow)) {
        Fail(u"Error converting text");
    } else {
        Finish(narrow.data(), narrow.size());
        // The narrow copy holds the password, so it is wiped as soon as it has been hashed.
        platform::SecureZero(narrow.data(), narrow.size());
    }
    return m_result;
}

const std::u16string& Cmd5Capi::DigestWideBytes(std::u16string_view text) {
    text = ToFirstZero(text);
    // The byte count equals the character count, so only the first half of the UTF-16 bytes is
    // hashed: "ab" gives 61 00 62 00, and only 61 00 goes into MD5.
    return DigestWideBytes(text, text.size());
}

const std::u16string& Cmd5Capi::DigestWideBytes(std::u16string_view text, size_t byteCount) {
    text = ToFirstZero(text);
    // More bytes than the text holds cannot be hashed, so the call fails instead of reading past
    // the buffer.
    if (byteCount > 2 * text.size()) {
        Fail(u"Error hashing data");
        return m_result;
    }
    std::vector<uint8_t> bytes(2 * text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first: the bytes are little-endian whatever the host's byte order.
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    Finish(bytes.data(), byteCount);
    if (!bytes.empty()) platform::SecureZero(bytes.data(), bytes.size());
    return m_result;
}

std::string Cmd5Capi::ResultText() const {
    std::string text;
    text.reserve(m_result.size());
    // The hex digits are all ASCII; any other character of an error text turns into '?'.
    for (char16_t c : m_result) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return text;
}

void Cmd5Capi::Finish(const void* data, size_t size) {
    static const char16_t kHex[] = u"0123456789abcdef";
    platform::Md5Digest digest = platform::Md5(data, size);
    m_result.clear();
    for (uint8_t byte : digest) {
        // High nibble first, so the byte 0x3A gives "3a".
        m_result.push_back(kHex[byte >> 4]);
        m_result.push_back(kHex[byte & 15]);
    }
    m_ok = true;
}

void Cmd5Capi::Fail(const char16_t* text) {
    m_result = text;
    m_ok = false;
}

}  // namespace kd
