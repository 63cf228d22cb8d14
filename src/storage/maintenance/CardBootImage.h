#pragma once
// The boot-record image that the card format writes at the start of a card: partition table,
// the "KDFAT" FAT16 boot sector of the PC volume, its two FATs and its root directory with the
// "TN_DISK" label. The PC volume's first data cluster (the program copy) follows right behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/card/CardLayout.h"

namespace kd::cardfmt {

// Sector of the FAT16 boot sector: where the partition starts.
inline constexpr uint32_t kBootPartitionStart = card::kPcBootSectorOffset / card::kSectorSize;  // 4
inline constexpr uint32_t kPcFatSectors = 63;
inline constexpr size_t kPcRootSectors = 32;
inline constexpr uint32_t kPcClusterBytes = 32768;
// Data clusters of the PC volume: (1032160 - 2 reserved - 2 x 63 FAT - 32 root) / 64.
inline constexpr uint32_t kPcClusterCount = 16125;
static_assert(card::kBootImageBytes == card::kPcRootOffset + kPcRootSectors * card::kSectorSize);

// The image with the given partition length (card sectors - 4 when formatting; the template
// that callers hand to the format holds 0 there).
std::vector<uint8_t> BuildCardBootImage(uint32_t partitionLength);

}  // namespace kd::cardfmt
