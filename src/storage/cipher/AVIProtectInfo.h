#pragma once
// Protection block handed to the writer (cipher type, key, hint), and the on-disk pieces of a
// protected recording: the shifted magic, the enciphered range behind it and the "cryp" chunk
// at the end of the file.
#include <cstdint>
#include <string>
#include <vector>

namespace kd {

class CryptoI;

struct AVIProtectInfo {
    int32_t type = 0;         // 1 = RC5, 0 = none
    char key[64] = {};        // zero-ended: at most 63 characters
    char16_t hint[128] = {};  // zero-ended: at most 127 code units, shown to whoever opens the file
};
static_assert(sizeof(AVIProtectInfo) == 324);

// The writer's shift is the cipher type | kProtectShiftBase (0x15 for RC5).
constexpr uint8_t kProtectShiftBase = 0x14;

// Bytes enciphered behind the first 8 bytes for a shift: ((shift >> 2) & 7) x 64.
constexpr uint32_t ProtectedRangeSize(uint8_t shift) { return ((shift >> 2) & 7u) * 64u; }

// The first four bytes of a protected file: "RIFF" or "KDFF" with the same shift added to each
// byte, the shift being 1 modulo 4. On a match, *magic gets the plain magic and *shift the shift.
bool DetectProtectedMagic(const uint8_t head[4], char magic[4], uint8_t* shift);

// Why the block cannot be honoured by the writer (empty when it can): a type other than 0 and 1,
// an empty key or one that fills its field without an end, a hint without an end.
std::string ProtectInfoProblem(const AVIProtectInfo& info);

#pragma pack(push, 1)
// The "cryp" chunk: a check block (8 random bytes and 8 made from them, enciphered with the
// file's key), the cipher type and the hint.
struct CrypChunk {
    char id[4];
    uint32_t size;  // kCrypDataSize
    uint8_t check[16];
    uint32_t type;
    char16_t hint[128];
};
#pragma pack(pop)
static_assert(sizeof(CrypChunk) == 284);
constexpr uint32_t kCrypDataSize = sizeof(CrypChunk) - 8;  // 276
constexpr uint32_t kCrypHintOffset = 20;                   // from the start of the chunk data

// Builds the chunk for a block that ProtectInfoProblem accepts; the hint is copied up to its end
// and zero behind it. False when the check block could not be made (it is then zero).
bool BuildCrypChunk(CryptoI& cipher, const AVIProtectInfo& info, CrypChunk* chunk);

// The hint of a "cryp" chunk's data. False (no hint) unless the data is exactly one chunk's and
// its hint ends inside its field.
bool CrypChunkHint(const std::vector<uint8_t>& data, std::u16string* hint);

}  // namespace kd
