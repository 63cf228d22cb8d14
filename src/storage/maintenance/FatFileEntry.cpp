/*
 * Builds the directory entries of one file on a FAT volume: FatLongNameEntryCount sizes the run of
 * long-name entries, FatShortName makes the 11-byte short name, and WriteFatFileEntry writes both
 * into a directory buffer. The short name feeds the checksum that ties every long entry to the
 * short entry behind it.
 */
#include "storage/maintenance/FatFileEntry.h"

#include <cstring>

#include "storage/card/CardLayout.h"

namespace kd::cardfmt {

using namespace card;

namespace {

constexpr size_t kEntry = 32;
// Byte offsets of the 13 two-byte name characters inside one long-name entry.
constexpr int kNameSlots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

// A name of 12 bytes needs (12 + 12) / 13 = 1 entry, and one of 14 bytes needs 2. "." and ".." get
// none.
size_t FatLongNameEntryCount(const std::string& name) { return IsDotName(name) ? 0 : (name.size() + 12) / 13; }

std::string FatShortName(const std::string& name) {
    std::string shortName(11, ' ');
    if (IsDotName(name)) {
        shortName.replace(0, name.size(), name);
        return shortName;
    }
    const size_t dot = name.rfind('.');
    std::string base = name;
    std::string ext;
    if (dot != std::string::npos) {
        ext = name.substr(dot + 1, 3);
        base = name.substr(0, dot);
    }
    // "PlayerSetup.exe" has an 11-byte base, so it gives "Player02" and, with the extension,
    // "Player02exe".
    if (base.size() > 8) base = base.substr(0, 6) + "02";
    shortName.replace(0, base.size(), base);
    shortName.replace(8, ext.size(), ext);
    return shortName;
}

size_t WriteFatFileEntry(const std::string& name, uint32_t size, const std::tm& when, uint8_t* dir, size_t room) {
    if (name.empty() || name.size() > 256) return 0;
    const size_t longCount = FatLongNameEntryCount(name);
    // The long entries plus the one short entry, so a 14-byte name uses 3 × 32 = 96 bytes.
    const size_t used = (longCount + 1) * kEntry;
    if (used > room) return 0;

    const std::string shortName = FatShortName(name);
    uint8_t checksum = uint8_t(shortName[0]);
    // This rotates the sum right by one bit before adding each of the 11 short-name bytes. Each
    // long entry stores the result at byte 13.
    for (size_t i = 1; i < 11; ++i) checksum = uint8_t(((checksum & 1) << 7) + (checksum >> 1) + uint8_t(shortName[i]));

    // Long-name entries, highest sequence number first.
    for (size_t k = longCount; k >= 1; --k) {
        // Entry k holds name bytes (k - 1) × 13 onward. The highest k is written first, at the
        // start of dir.
        uint8_t* e = dir + (longCount - k) * kEntry;
        std::memset(e, 0xFF, kEntry);
        // 0x40 flags the entry with the highest sequence number, which is the first one written.
        e[0] = uint8_t(k | (k == longCount ? 0x40 : 0));
        e[11] = 0x0F;
        e[12] = 0;
        e[13] = checksum;
        e[26] = 0;
        e[27] = 0;
        const size_t first = (k - 1) * 13;
        for (size_t j = 0; j < 13; ++j) {
            const size_t at = first + j;
            if (at < name.size()) {
                Set16(e + kNameSlots[j], uint8_t(name[at]));
            } else {
                Set16(e + kNameSlots[j], 0);  // the terminating zero; 0xFFFF after it
                // The slots after the zero keep the 0xFF from the memset. A name that fills its
                // last entry exactly gets no zero.
                break;
            }
        }
    }

    uint8_t* s = dir + longCount * kEntry;
    std::memset(s, 0, kEntry);
    std::memcpy(s, shortName.data(), 11);
    s[11] = 0x20;
    // Seconds are stored in 2-second units, so 14:30:45 gives (14 << 11) | (30 << 5) | 22.
    Set16(s + 22, uint16_t((when.tm_hour << 11) | (when.tm_min << 5) | (when.tm_sec / 2)));
    // Years count from 1980 and tm_mon is 0-based, so 2024 month index 0 day 5 gives (44 << 9) |
    // (1 << 5) | 5.
    Set16(s + 24, uint16_t(((when.tm_year + 1900 - 1980) << 9) | ((when.tm_mon + 1) << 5) | when.tm_mday));
    Set16(s + 26, 2);
    Set32(s + 28, size);
    return used;
}

}  // namespace kd::cardfmt
