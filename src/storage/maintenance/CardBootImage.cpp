#include "storage/maintenance/CardBootImage.h"

#include <cstring>

namespace kd::cardfmt {

using namespace card;

std::vector<uint8_t> BuildCardBootImage(uint32_t partitionLength) {
    std::vector<uint8_t> b(kBootImageBytes, 0);

    // Partition table: one active entry from sector 4 over the card.
    const uint8_t entryHead[8] = {0x80, 0x01, 0x01, 0x00, 0x0B, 0x83, 0x3F, 0xA5};
    std::memcpy(&b[kPartitionTableAt], entryHead, sizeof entryHead);
    Set32(&b[kFirstPartitionStartAt], kBootPartitionStart);
    Set32(&b[kFirstPartitionSectorsAt], partitionLength);
    b[kSignatureAt] = kSignature0;
    b[kSignatureAt + 1] = kSignature1;

    // FAT16 boot sector (sector 4).
    uint8_t* pc = &b[kPcBootSectorOffset];
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(pc, jump, 3);
    std::memcpy(pc + 3, "KDFAT", 5);      // then 3 zero bytes
    Set16(pc + 11, kSectorSize);          // bytes per sector
    pc[13] = 64;                          // sectors per cluster
    Set16(pc + 14, 2);                    // reserved sectors
    pc[16] = 2;                           // FATs
    Set16(pc + 17, 512);                  // root entries
    Set16(pc + 19, 0);                    // total sectors (16-bit)
    pc[21] = 0xF8;                        // media
    Set16(pc + 22, kPcFatSectors);        // sectors per FAT
    Set16(pc + 24, 63);                   // sectors per track
    Set16(pc + 26, 128);                  // heads
    Set32(pc + 28, kBootPartitionStart);  // hidden sectors
    Set32(pc + 32, kPcVolumeSectors);     // total sectors (32-bit)
    pc[36] = 0x80;                        // drive number
    pc[38] = 0x29;                        // extended signature; serial 0
    std::memcpy(pc + 43, "NO NAME    ", 11);
    std::memcpy(pc + 54, "FAT16   ", 8);
    pc[kSignatureAt] = kSignature0;
    pc[kSignatureAt + 1] = kSignature1;

    // Both FATs: entries 0 and 1.
    const uint8_t fatHead[4] = {0xF8, 0xFF, 0xFF, 0xFF};
    std::memcpy(&b[kPcFat1Offset], fatHead, 4);
    std::memcpy(&b[kPcFat2Offset], fatHead, 4);

    // Root directory entry 0: the volume label.
    std::memcpy(&b[kPcRootOffset], "TN_DISK    ", 11);
    b[kPcRootOffset + 11] = 0x08;
    return b;
}

}  // namespace kd::cardfmt
