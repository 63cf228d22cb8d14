/*
 * Recognises the shifted magic at the head of a protected recording, checks a protection block
 * before writing, builds the "cryp" chunk and reads its hint back. DetectProtectedMagic and
 * CrypChunkHint serve the reading side, and ProtectInfoProblem and BuildCrypChunk serve the
 * writing side. BuildCrypChunk relies on a block that ProtectInfoProblem accepted. It also needs a
 * cipher that already holds the file's key, since MakeCheckBlock enciphers with it.
 */
#include "storage/cipher/AVIProtectInfo.h"

#include <algorithm>
#include <cstring>

#include "storage/cipher/CryptoI.h"

namespace kd {

namespace {

constexpr char kMagics[2][4] = {{'R', 'I', 'F', 'F'}, {'K', 'D', 'F', 'F'}};

}  // namespace

bool DetectProtectedMagic(const uint8_t head[4], char magic[4], uint8_t* shift) {
    for (const char(&m)[4] : kMagics) {
        // The shift is the byte difference of the first character, modulo 256. Every other byte
        // must differ from its magic byte by the same amount: "RIFF" shifted by 0x15 reads 0x67
        // 0x5E 0x5B 0x5B, which gives d = 0x15 for each byte.
        const uint8_t d = static_cast<uint8_t>(head[0] - static_cast<uint8_t>(m[0]));
        bool same = true;
        for (int i = 1; i < 4; ++i) same = same && static_cast<uint8_t>(head[i] - static_cast<uint8_t>(m[i])) == d;
        // A plain file has d = 0, which fails d % 4 == 1, so an unshifted "RIFF" or "KDFF" is
        // never reported as protected.
        if (same && d % 4 == 1) {
            std::memcpy(magic, m, 4);
            *shift = d;
            return true;
        }
    }
    return false;
}

std::string ProtectInfoProblem(const AVIProtectInfo& info) {
    if (info.type == kCipherNone) return {};
    if (info.type != kCipherRC5) return "protection type " + std::to_string(info.type) + " not supported";
    // strnlen is bounded by the field, so a length equal to the field size means no terminating
    // zero lies inside it.
    const size_t keyLength = strnlen(info.key, sizeof info.key);
    if (keyLength == 0) return "protection key is empty";
    if (keyLength == sizeof info.key)
        return "protection key longer than " + std::to_string(sizeof info.key - 1) + " characters";
    // The hint needs a zero inside its 128 code units, leaving at most 127 characters.
    if (std::find(std::begin(info.hint), std::end(info.hint), u'\0') == std::end(info.hint))
        return "protection hint longer than " + std::to_string(std::size(info.hint) - 1) + " characters";
    return {};
}

bool BuildCrypChunk(CryptoI& cipher, const AVIProtectInfo& info, CrypChunk* chunk) {
    // Zeroing the whole chunk first leaves the hint's unused tail as zeros.
    std::memset(chunk, 0, sizeof *chunk);
    std::memcpy(chunk->id, "cryp", 4);
    chunk->size = kCrypDataSize;
    chunk->type = static_cast<uint32_t>(info.type);
    const char16_t* end = std::find(std::begin(info.hint), std::end(info.hint), u'\0');
    // Only the code units before the hint's first zero are copied; the rest stays zero from the
    // memset.
    std::copy(std::begin(info.hint), end, chunk->hint);
    uint8_t check[kCheckBlockSize];
    const bool made = MakeCheckBlock(cipher, check);
    // The check block is copied even when it could not be made, because MakeCheckBlock has zeroed
    // it in that case.
    std::memcpy(chunk->check, check, sizeof check);
    return made;
}

bool CrypChunkHint(const std::vector<uint8_t>& data, std::u16string* hint) {
    hint->clear();
    if (data.size() != kCrypDataSize) return false;
    // The hint starts 20 bytes into the chunk data, behind the 16 check bytes and the 4-byte type.
    char16_t field[std::size(CrypChunk{}.hint)];
    std::memcpy(field, data.data() + kCrypHintOffset, sizeof field);
    const char16_t* end = std::find(std::begin(field), std::end(field), u'\0');
    // A hint that fills its field without a zero is refused, and *hint stays empty from the clear
    // above.
    if (end == std::end(field)) return false;
    hint->assign(field, static_cast<size_t>(end - field));
    return true;
}

}  // namespace kd
