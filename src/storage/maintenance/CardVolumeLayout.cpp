#include "storage/maintenance/CardVolumeLayout.h"

#include <algorithm>
#include <cstring>

namespace kd::cardfmt {

using namespace card;

bool GetDiskGeometry(int64_t sectors, DiskGeometry* geometry) {
    struct Row {
        uint64_t upTo;
        uint8_t heads;
        uint8_t sectorsPerTrack;
    };
    static constexpr Row kTable[] = {
        {4096, 2, 16},     {32768, 4, 16},    {65536, 8, 16},    {131072, 8, 32},    {524288, 16, 32},
        {1048576, 16, 63}, {2097152, 33, 63}, {4194304, 66, 63}, {8388608, 132, 63}, {0x8000000, 128, 32},
    };
    if (sectors < 0 || (uint64_t(sectors) >> 32) != 0) return false;
    for (const Row& row : kTable) {
        if (uint64_t(sectors) <= row.upTo) {
            geometry->heads = row.heads;
            geometry->sectorsPerTrack = row.sectorsPerTrack;
            geometry->cylinders = uint16_t(uint64_t(sectors) / row.heads / row.sectorsPerTrack);
            return true;
        }
    }
    return false;
}

bool PlanFat32Volume(uint64_t cardSectors, int type, Fat32Plan* plan) {
    if (type != 1 && type != 2) return false;
    Fat32Plan p;
    p.type = type;
    p.firstSector = type == 2 ? kCameraVolumeSector : 0;
    if (cardSectors <= p.firstSector) return false;
    if (!GetDiskGeometry(int64_t(cardSectors - p.firstSector), &p.geometry)) return false;
    p.totalSectors = uint32_t(p.geometry.cylinders) * p.geometry.heads * p.geometry.sectorsPerTrack;
    p.sectorsPerCluster = type == 2 ? 64 : 8;
    p.fats = type == 2 ? 1 : 2;
    p.fatSectors = uint32_t(((uint64_t(p.totalSectors / p.sectorsPerCluster) * 32) >> 12) + 1);
    const uint32_t spc = p.sectorsPerCluster;
    const uint32_t l = 7 + p.fats * p.fatSectors;
    p.reservedSectors = 7 + spc - (l % spc);
    if (l < 2 * spc) p.reservedSectors += spc;
    // The reserved area, the FATs and the root cluster must lie inside the volume.
    if (uint64_t(p.DataSector()) + spc > p.totalSectors) return false;
    // The PC reads the plain volume as FAT32 only with enough clusters for it.
    if (type == 1 && Fat32ClusterCount(p) < kFat32MinClusters) return false;
    *plan = p;
    return true;
}

uint32_t Fat32ClusterCount(const Fat32Plan& plan) {
    return (plan.totalSectors - plan.DataSector()) / plan.sectorsPerCluster;
}

std::vector<uint8_t> BuildFat32BootSector(const Fat32Plan& plan) {
    std::vector<uint8_t> s(kSectorSize, 0);
    s[0] = 0xE9;
    Set16(&s[11], kSectorSize);
    s[13] = plan.sectorsPerCluster;
    Set16(&s[14], uint16_t(plan.reservedSectors));
    s[16] = plan.fats;
    s[21] = 0xF8;
    Set16(&s[24], plan.geometry.sectorsPerTrack);
    Set16(&s[26], plan.geometry.heads);
    Set32(&s[32], plan.totalSectors);
    Set32(&s[36], plan.fatSectors);
    Set32(&s[44], 2);  // root cluster
    Set16(&s[48], 1);  // FSInfo sector
    Set16(&s[50], 6);  // backup boot sector
    s[66] = 0x29;
    Set32(&s[67], kCameraVolumeSerial);  // the PC volume gets the same serial
    // The camera volume's label is "NO NAME" and 4 zero bytes; the PC volume pads it with
    // spaces, as FAT tools require of a label.
    std::memcpy(&s[71], plan.type == 2 ? "NO NAME\0\0\0\0" : "NO NAME    ", 11);
    std::memcpy(&s[82], plan.type == 2 ? "KDFS    " : "FAT32   ", 8);
    s[kSignatureAt] = kSignature0;
    s[kSignatureAt + 1] = kSignature1;
    return s;
}

std::vector<uint8_t> BuildFat32FsInfo(const Fat32Plan& plan) {
    std::vector<uint8_t> s(kSectorSize, 0);
    Set32(&s[0], 0x41615252);
    Set32(&s[484], 0x61417272);
    // The camera volume leaves the free-cluster count uncomputed; the PC volume has every
    // cluster but the root directory's free.
    Set32(&s[488], plan.type == 2 ? 0xFFFFFFFF : Fat32ClusterCount(plan) - 1);
    Set32(&s[492], 2);  // next free cluster
    s[kSignatureAt] = kSignature0;
    s[kSignatureAt + 1] = kSignature1;
    return s;
}

std::vector<uint8_t> BuildFat32ReservedArea(const Fat32Plan& plan) {
    std::vector<uint8_t> area(size_t(plan.reservedSectors) * kSectorSize, 0);
    const std::vector<uint8_t> boot = BuildFat32BootSector(plan);
    const std::vector<uint8_t> info = BuildFat32FsInfo(plan);
    std::memcpy(&area[0], boot.data(), kSectorSize);
    std::memcpy(&area[1 * kSectorSize], info.data(), kSectorSize);
    std::memcpy(&area[6 * kSectorSize], boot.data(), kSectorSize);
    std::memcpy(&area[7 * kSectorSize], info.data(), kSectorSize);
    // Sector 0 is made whole only after the FATs and the root cluster are written.
    area[kSignatureAt] = 0;
    area[kSignatureAt + 1] = 0;
    area[13] = 0;
    return area;
}

void PutFat32Head(uint8_t* sector) {
    static constexpr uint8_t kHead[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    std::memcpy(sector, kHead, sizeof kHead);
}

int GetFSType(const uint8_t* s) {
    if (s[kSignatureAt] != kSignature0 || s[kSignatureAt + 1] != kSignature1) return 0;
    if (std::memcmp(&s[54], "FAT12", 5) == 0) return 1;
    if (std::memcmp(&s[54], "FAT16", 5) == 0) return 2;
    if (std::memcmp(&s[82], "FAT32", 5) == 0 || std::memcmp(&s[82], "KDFS ", 5) == 0 ||
        std::memcmp(&s[82], "KDFAT", 5) == 0)
        return 3;
    return 0;
}

bool LocateCameraVolume(const uint8_t* s, CameraVolume* volume) {
    const int type = GetFSType(s);
    if (type == 0 || Get16(&s[11]) != kSectorSize) return false;
    CameraVolume v;
    if (type == 3) {
        v.fatSectors = Get32(&s[36]);
        if (v.fatSectors > kMaxFat32Sectors) return false;
    } else {
        v.fatSectors = Get16(&s[22]);
    }
    uint32_t total = Get16(&s[19]);
    if (total == 0) total = Get32(&s[32]);
    const uint32_t rootSectors = (uint32_t(Get16(&s[17])) * 32 + 511) / 512;
    v.reservedSectors = Get16(&s[14]);
    v.fats = s[16];
    v.sectorsPerCluster = s[13];
    if (v.sectorsPerCluster == 0) return false;
    const uint64_t dataStart = uint64_t(v.reservedSectors) + uint64_t(v.fats) * v.fatSectors;
    const uint64_t used = dataStart + rootSectors;
    if (used > total) return false;
    if (used < 2u * v.sectorsPerCluster) return false;
    v.dataStart = uint32_t(dataStart);
    v.clusters = uint32_t((total - used) / v.sectorsPerCluster);
    *volume = v;
    return true;
}

uint32_t CameraSlotCount(const CameraVolume& v) {
    const uint64_t spc = v.sectorsPerCluster;
    const uint64_t halfSectors =
        uint64_t(v.clusters) + 2 < 0xFFFFFF ? (uint64_t(v.clusters) * spc) >> 1 : uint64_t(v.clusters >> 1) * spc;
    uint64_t n = std::min<uint64_t>(halfSectors >> 17, kMaxSlots);
    // Slot k takes clusters 3 + 4096 (k - 1) onward; cluster 2 is the directory cluster, and the
    // volume's clusters are 2 .. clusters + 1. Each slot also needs 32 FAT sectors.
    while (n > 0 && (n * kSlotClusters + 1 > v.clusters || 32 * n + 1 > v.fatSectors)) --n;
    return uint32_t(n);
}

}  // namespace kd::cardfmt
