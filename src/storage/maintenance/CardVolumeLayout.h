#pragma once
// Layout arithmetic of the card format: the disk geometry table, the FAT32 volumes that the
// format writes (the camera volume at 512 MiB and the plain PC volume of the remove format),
// the boot-sector type test, and the camera volume's directory cluster and slot count as found
// from its boot sector. Pure functions over byte buffers; the device work is in CDiskSystem.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/card/CardLayout.h"

namespace kd::cardfmt {

inline constexpr uint32_t kMaxSlots = card::kDirectoryEntries;  // one directory of 8 KiB
// A volume of fewer clusters is FAT16 (or FAT12) by its cluster count.
inline constexpr uint32_t kFat32MinClusters = 65525;

struct DiskGeometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
};

// Heads and sectors per track from the size table; cylinders = sectors / H / T. False for
// negative sizes, sizes above 0x8000000 sectors and sizes with a non-zero high 32-bit half.
bool GetDiskGeometry(int64_t sectors, DiskGeometry* geometry);

// The two FAT32 volumes the format writes: type 1 the plain PC volume at sector 0 (8 sectors per
// cluster, two FATs, type "FAT32"), type 2 the camera volume at sector 0x100000 (64 sectors per
// cluster, one FAT, type "KDFS").
struct Fat32Plan {
    int type = 0;
    uint64_t firstSector = 0;  // c
    DiskGeometry geometry;
    uint32_t totalSectors = 0;  // N: whole cylinders only
    uint8_t sectorsPerCluster = 0;
    uint8_t fats = 0;
    uint32_t fatSectors = 0;       // F
    uint32_t reservedSectors = 0;  // R
    uint32_t DataSector() const { return reservedSectors + fats * fatSectors; }
};

// False when the geometry refuses the size, the volume's structures (reserved area, FATs and
// the root cluster) do not fit into it, or (type 1) it would have fewer clusters than FAT32
// needs.
bool PlanFat32Volume(uint64_t cardSectors, int type, Fat32Plan* plan);

// The boot sector as the plan gives it, complete (signature and sectors per cluster set).
std::vector<uint8_t> BuildFat32BootSector(const Fat32Plan& plan);
// Data clusters of the planned volume.
uint32_t Fat32ClusterCount(const Fat32Plan& plan);
// The FSInfo sector (sector 1, copied to sector 7).
std::vector<uint8_t> BuildFat32FsInfo(const Fat32Plan& plan);
// The reserved area (R sectors): boot sector, FSInfo, their copies at 6 and 7, with the
// signature and the sectors-per-cluster byte cleared in sector 0 until the volume is complete.
std::vector<uint8_t> BuildFat32ReservedArea(const Fat32Plan& plan);
// The first FAT sector: entries 0, 1 and the root cluster 2.
void PutFat32Head(uint8_t* sector);

// Boot-sector type: 1 FAT12, 2 FAT16, 3 FAT32 / "KDFS " / "KDFAT", 0 not recognised (also
// without the 55 AA signature).
int GetFSType(const uint8_t* bootSector);

// The camera volume as its boot sector describes it.
struct CameraVolume {
    uint32_t reservedSectors = 0;
    uint8_t fats = 0;
    uint32_t fatSectors = 0;
    uint8_t sectorsPerCluster = 0;
    uint32_t dataStart = 0;  // sector of the directory cluster, relative to the volume
    uint32_t clusters = 0;
    uint64_t DataOffset() const { return uint64_t(dataStart) * card::kSectorSize; }  // D - 0x20000000
};

// Reads the boot sector at 0x20000000. False when it is no volume this system can use (no
// signature, unknown type, other sector size, FAT32 size above 0xFFFFF, no sectors per
// cluster, counts that do not add up, or a directory cluster before the second cluster).
bool LocateCameraVolume(const uint8_t* bootSector, CameraVolume* volume);

// Recording slots of 128 MiB the volume's data area holds: rounded down, at most 256, and only
// as many as lie wholly inside the volume's clusters behind the directory cluster.
uint32_t CameraSlotCount(const CameraVolume& volume);

}  // namespace kd::cardfmt
