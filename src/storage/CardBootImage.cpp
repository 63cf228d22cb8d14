#include "storage/CardBootImage.h"

#include <cstring>

namespace kd::cardfmt {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutBytes(std::vector<uint8_t>& b, size_t at, const void* src, size_t n) {
    std::memcpy(b.data() + at, src, n);
}

}  // namespace

std::vector<uint8_t> BuildCardBootImage(uint32_t partitionLength) {
    std::vector<uint8_t> b(kBootImageSize, 0);

    // Partition table: one active entry from sector 4 over the card.
    const uint8_t entryHead[8] = {0x80, 0x01, 0x01, 0x00, 0x0B, 0x83, 0x3F, 0xA5};
    PutBytes(b, 0x1BE, entryHead, sizeof entryHead);
    Put32(b, 0x1C6, kBootPartitionStart);
    Put32(b, kBootPartitionLengthAt, partitionLength);
    b[0x1FE] = 0x55;
    b[0x1FF] = 0xAA;

    // FAT16 boot sector (sector 4).
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    PutBytes(b, 0x800, jump, 3);
    PutBytes(b, 0x803, "KDFAT", 5);  // then 3 zero bytes
    Put16(b, 0x80B, 512);            // bytes per sector
    b[0x80D] = 64;                   // sectors per cluster
    Put16(b, 0x80E, 2);              // reserved sectors
    b[0x810] = 2;                    // FATs
    Put16(b, 0x811, 512);            // root entries
    Put16(b, 0x813, 0);              // total sectors (16-bit)
    b[0x815] = 0xF8;                 // media
    Put16(b, 0x816, kPcFatSectors);  // sectors per FAT
    Put16(b, 0x818, 63);             // sectors per track
    Put16(b, 0x81A, 128);            // heads
    Put32(b, 0x81C, kBootPartitionStart);  // hidden sectors
    Put32(b, 0x820, kPcVolumeSectors);     // total sectors (32-bit)
    b[0x824] = 0x80;                 // drive number
    b[0x826] = 0x29;                 // extended signature; serial 0
    PutBytes(b, 0x82B, "NO NAME    ", 11);
    PutBytes(b, 0x836, "FAT16   ", 8);
    b[0x9FE] = 0x55;
    b[0x9FF] = 0xAA;

    // Both FATs: entries 0 and 1.
    const uint8_t fatHead[4] = {0xF8, 0xFF, 0xFF, 0xFF};
    PutBytes(b, kPcFat1Offset, fatHead, 4);
    PutBytes(b, kPcFat2Offset, fatHead, 4);

    // Root directory entry 0: the volume label.
    PutBytes(b, kPcRootOffset, "TN_DISK    ", 11);
    b[kPcRootOffset + 11] = 0x08;
    return b;
}

}  // namespace kd::cardfmt
