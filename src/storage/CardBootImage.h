#pragma once
// The boot-record image that the card format writes at the start of a card: partition table,
// the "KDFAT" FAT16 boot sector of the PC volume, its two FATs and its root directory with the
// "TN_DISK" label. The PC volume's first data cluster (the program copy) follows right behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kd::cardfmt {

inline constexpr size_t kBootImageSize = 83968;             // 164 sectors
inline constexpr uint32_t kBootPartitionStart = 4;          // sector of the FAT16 boot sector
inline constexpr size_t kBootPartitionLengthAt = 0x1CA;     // u32 in the partition table
inline constexpr size_t kPcFat1Offset = 0xC00;              // first FAT16 FAT
inline constexpr size_t kPcFat2Offset = 0x8A00;             // second FAT16 FAT
inline constexpr uint32_t kPcFatSectors = 63;
inline constexpr size_t kPcRootOffset = 0x10800;            // root directory (32 sectors)
inline constexpr size_t kPcRootSectors = 32;
inline constexpr size_t kPcDataOffset = kBootImageSize;     // FAT16 cluster 2
inline constexpr uint32_t kPcClusterBytes = 32768;
inline constexpr uint32_t kPcVolumeSectors = 1032160;       // FAT16 volume length
// Data clusters of the PC volume: (1032160 - 2 reserved - 2 x 63 FAT - 32 root) / 64.
inline constexpr uint32_t kPcClusterCount = 16125;

// The image with the given partition length (card sectors - 4 when formatting; the template
// that callers hand to the format holds 0 there).
std::vector<uint8_t> BuildCardBootImage(uint32_t partitionLength);

}  // namespace kd::cardfmt
