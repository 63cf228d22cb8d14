/*
 * Checks the card layout's builders and parsers against hand-written numbers: the PC boot image,
 * the disk geometry table, FAT32 plans for camera and plain volumes, boot sector type detection
 * and the camera volume locate step. Several tests round-trip, building a boot sector from a plan
 * and parsing it back with LocateCameraVolume and GetFSType, so builder and reader must agree on
 * every field offset. Only the second test relates the layout constants to each other instead of
 * to literals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/maintenance/CardBootImage.h"
#include "storage/maintenance/CardVolumeLayout.h"

using namespace kd::card;
using namespace kd::cardfmt;

namespace {

// A run of expected bytes starting at image offset at; the first test lists such runs and requires
// every other byte to be zero.
struct Bytes {
    size_t at;
    std::vector<uint8_t> value;
};

// Takes exactly n characters, so trailing spaces and a non-printing byte are kept and no
// terminator is added.
std::vector<uint8_t> Text(const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); }

}  // namespace

TEST(CardBootImage, HoldsExactlyTheListedBytes) {
    // The argument is the builder's only input; the table below expects its bytes, low byte first,
    // at 0x1CA.
    const std::vector<uint8_t> img = BuildCardBootImage(0x01020304);
    // 83968 bytes is 164 sectors of 512, the end the next test derives from the constants.
    ASSERT_EQ(img.size(), 83968u);
    const std::vector<Bytes> expected = {
        {0x1BE, {0x80, 0x01, 0x01, 0x00, 0x0B, 0x83, 0x3F, 0xA5}},
        {0x1C6, {4, 0, 0, 0}},
        {0x1CA, {0x04, 0x03, 0x02, 0x01}},
        {0x1FE, {0x55, 0xAA}},
        {0x800, {0xEB, 0x3C, 0x90, 'K', 'D', 'F', 'A', 'T', 0, 0, 0}},
        {0x80B, {0x00, 0x02, 64, 2, 0, 2, 0x00, 0x02, 0, 0, 0xF8, 63, 0}},
        {0x818, {63, 0, 128, 0, 4, 0, 0, 0, 0xE0, 0xBF, 0x0F, 0x00}},
        {0x824, {0x80, 0, 0x29, 0, 0, 0, 0}},
        {0x82B, Text("NO NAME    FAT16   ", 19)},
        {0x9FE, {0x55, 0xAA}},
        {0xC00, {0xF8, 0xFF, 0xFF, 0xFF}},
        {0x8A00, {0xF8, 0xFF, 0xFF, 0xFF}},
        {0x10800, Text("TN_DISK    \x08", 12)},
    };
    // listed marks each byte a run covers, so the second loop can demand zero everywhere else and
    // any stray non-zero byte fails.
    std::vector<bool> listed(img.size(), false);
    for (const Bytes& b : expected) {
        for (size_t i = 0; i < b.value.size(); ++i) {
            EXPECT_EQ(img[b.at + i], b.value[i]) << "offset " << std::hex << b.at + i;
            listed[b.at + i] = true;
        }
    }
    // ASSERT stops at the first unlisted non-zero byte, so a badly wrong image reports one offset
    // instead of thousands.
    for (size_t i = 0; i < img.size(); ++i) {
        if (!listed[i]) {
            ASSERT_EQ(img[i], 0) << "offset " << std::hex << i;
        }
    }
}

TEST(CardBootImage, FatVolumeEndsBelowTheFirmwareAreaAndDataFollowsTheImage) {
    // 4 hidden + 2 reserved + 2 x 63 FAT + 32 root sectors = sector 164 = the image's end.
    EXPECT_EQ((4 + 2 + 2 * kPcFatSectors + kPcRootSectors) * 512u, kPcProgramOffset);
    // The PC volume, counted from sector 0 including its 4 hidden sectors, must end below byte
    // 0x1F800000.
    EXPECT_LT((4ull + kPcVolumeSectors) * 512, 0x1F800000ull);
    // Data sectors are the volume less 2 reserved sectors, two FATs and the root, divided by 64
    // sectors a cluster and rounded down.
    EXPECT_EQ(kPcClusterCount, (kPcVolumeSectors - 2 - 2 * kPcFatSectors - kPcRootSectors) / 64);
}

// Rows sit on both sides of each step in the table; cylinders round down, e.g. 4097 sectors at 4
// heads x 16 gives 64 cylinders (4096 sectors), and 0x8000000 is the largest count accepted.
TEST(DiskGeometry, TableRowsAndRefusals) {
    struct Case {
        int64_t sectors;
        bool ok;
        uint8_t heads, spt;
        uint16_t cylinders;
    };
    const Case cases[] = {
        {4096, true, 2, 16, 128},
        {4097, true, 4, 16, 64},
        {1048576, true, 16, 63, 1040},
        {1048577, true, 33, 63, 504},
        {8388608, true, 132, 63, 1008},
        {8388609, true, 128, 32, 2048},
        {61285376, true, 128, 32, 14962},
        {0x8000000, true, 128, 32, 32768},
        {0x8000001, false, 0, 0, 0},
        {int64_t(1) << 32, false, 0, 0, 0},
        {-1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DiskGeometry g;
        // On a refusal g is not inspected, so refusing rows only pin the return value.
        ASSERT_EQ(GetDiskGeometry(c.sectors, &g), c.ok) << c.sectors;
        if (!c.ok) continue;
        EXPECT_EQ(g.heads, c.heads) << c.sectors;
        EXPECT_EQ(g.sectorsPerTrack, c.spt) << c.sectors;
        EXPECT_EQ(g.cylinders, c.cylinders) << c.sectors;
    }
}

TEST(Fat32Plan, ThirtyTwoGigabyteCardCameraVolume) {
    Fat32Plan p;
    // With 2 the volume starts at sector 0x100000 and gets the 61285376 sectors behind it, the
    // same count as the geometry row; it keeps 61284352, whole cylinders of 128 x 32 x 14962.
    ASSERT_TRUE(PlanFat32Volume(62333952, 2, &p));
    EXPECT_EQ(p.firstSector, 0x100000u);
    EXPECT_EQ(p.geometry.heads, 128);
    EXPECT_EQ(p.geometry.sectorsPerTrack, 32);
    EXPECT_EQ(p.totalSectors, 61284352u);
    EXPECT_EQ(p.sectorsPerCluster, 64);
    EXPECT_EQ(p.fats, 1);
    EXPECT_EQ(p.fatSectors, 7482u);
    // 70 reserved plus 7482 FAT sectors is 7552 = 118 x 64, so the data area starts on a cluster
    // boundary, as the next line checks.
    EXPECT_EQ(p.reservedSectors, 70u);
    EXPECT_EQ(p.DataSector() % 64, 0u);  // D on a 32 KiB boundary of the volume

    // The boot sector as written, read back the way the locate step reads it.
    const std::vector<uint8_t> boot = BuildFat32BootSector(p);
    CameraVolume v;
    ASSERT_TRUE(LocateCameraVolume(boot.data(), &v));
    EXPECT_EQ(v.dataStart, p.DataSector());
    // (61284352 - 7552) / 64 gives 957450 clusters, room for 233 slots of 4096 clusters plus the
    // spare cluster the tight case below needs.
    EXPECT_EQ(CameraSlotCount(v), 233u);
    EXPECT_EQ(GetFSType(boot.data()), 3);
    // Label and type field are compared as one 19-byte run from offset 71, embedded zeros
    // included.
    EXPECT_EQ(std::memcmp(&boot[71], "NO NAME\0\0\0\0KDFS    ", 19), 0);
    // Offset 488 of this camera volume's FSInfo holds 0xFFFFFFFF, whereas the plain volume below
    // stores a cluster count there.
    EXPECT_EQ(Get32(BuildFat32FsInfo(p).data() + 488), 0xFFFFFFFFu);
}

TEST(Fat32Plan, SlotCountStopsAt256AndAtTheVolumeEnd) {
    // A 64 GiB camera volume (the largest the geometry takes) would give 511 slots.
    Fat32Plan p;
    // The largest volume the geometry accepts (0x8000000 sectors behind 0x100000); the cap of 256
    // applies before the cluster count does.
    ASSERT_TRUE(PlanFat32Volume(0x8000000 + 0x100000, 2, &p));
    CameraVolume v;
    ASSERT_TRUE(LocateCameraVolume(BuildFat32BootSector(p).data(), &v));
    EXPECT_EQ(CameraSlotCount(v), 256u);

    // Exactly 3 slots of clusters: the last slot would run one cluster past the volume.
    CameraVolume tight;
    tight.sectorsPerCluster = 64;
    tight.fatSectors = 200;
    tight.clusters = 3 * 4096;
    // Slots need their 4096 clusters each plus one more, so one extra cluster raises the count
    // from 2 to 3.
    EXPECT_EQ(CameraSlotCount(tight), 2u);
    tight.clusters = 3 * 4096 + 1;
    EXPECT_EQ(CameraSlotCount(tight), 3u);
}

TEST(Fat32Plan, BootSectorFieldsAndReservedArea) {
    Fat32Plan p;
    // With 1 the plan puts the volume at sector 0 with 8 sectors a cluster and two FATs, unlike
    // the camera plan's 64 and one.
    ASSERT_TRUE(PlanFat32Volume(6291456, 1, &p));  // 3 GiB, plain volume at sector 0
    EXPECT_EQ(p.firstSector, 0u);
    EXPECT_EQ(p.sectorsPerCluster, 8);
    EXPECT_EQ(p.fats, 2);
    EXPECT_EQ(p.DataSector() % 8, 0u);
    // Sector 0 is the boot sector, 1 the FSInfo, 6 and 7 their copies; the loop at the end
    // requires every other sector to be zero.
    const std::vector<uint8_t> area = BuildFat32ReservedArea(p);
    ASSERT_EQ(area.size(), p.reservedSectors * 512u);
    const uint8_t* s0 = area.data();
    const uint8_t* s6 = area.data() + 6 * 512;
    // Sector 0 waits for its signature and cluster size; the copy at 6 is complete.
    EXPECT_EQ(s0[510], 0);
    EXPECT_EQ(s0[13], 0);
    EXPECT_EQ(s6[510], 0x55);
    EXPECT_EQ(s6[13], 8);
    // Sectors 0 and 6 must agree from byte 14 to 509; they may differ only in the first 14 bytes
    // and the signature.
    EXPECT_EQ(std::memcmp(s0 + 14, s6 + 14, 510 - 14), 0);
    EXPECT_EQ(std::memcmp(s6 + 82, "FAT32   ", 8), 0);
    EXPECT_EQ(std::memcmp(s6 + 71, "NO NAME    ", 11), 0);
    EXPECT_EQ(Get32(s6 + 67), 0x12345678u);
    EXPECT_EQ(Get32(s6 + 32), p.totalSectors);
    EXPECT_EQ(Get32(s6 + 44), 2u);
    EXPECT_EQ(Get32(area.data() + 512), 0x41615252u);
    // Cluster count minus 1 free, since the root cluster 2 (offset 44 above) is in use.
    EXPECT_EQ(Get32(area.data() + 512 + 488), Fat32ClusterCount(p) - 1);
    EXPECT_EQ(std::memcmp(area.data() + 512, area.data() + 7 * 512, 512), 0);
    for (size_t sector = 2; sector < p.reservedSectors; ++sector) {
        if (sector == 6 || sector == 7) continue;
        for (size_t i = 0; i < 512; ++i) ASSERT_EQ(area[sector * 512 + i], 0);
    }
}

TEST(Fat32Plan, RefusesVolumesThatDoNotFit) {
    Fat32Plan p;
    // The camera volume would start at sector 0x100000, leaving no sectors for it.
    EXPECT_FALSE(PlanFat32Volume(0x100000, 2, &p));              // nothing behind 512 MiB
    EXPECT_FALSE(PlanFat32Volume(0x8000000 + 0x100001, 2, &p));  // geometry refuses
    EXPECT_FALSE(PlanFat32Volume(16, 1, &p));                    // no room for the root cluster
}

// GetFSType returns 0 without the 55 AA signature, then tests the name at 54 before the one at 82:
// 1 for FAT12, 2 for FAT16, 3 for the name at 82.
TEST(BootSectorType, TypeFieldsInOrder) {
    std::vector<uint8_t> s(512, 0);
    EXPECT_EQ(GetFSType(s.data()), 0);  // no signature
    s[510] = 0x55;
    s[511] = 0xAA;
    EXPECT_EQ(GetFSType(s.data()), 0);
    std::memcpy(&s[82], "KDFAT", 5);
    EXPECT_EQ(GetFSType(s.data()), 3);
    std::memcpy(&s[54], "FAT16", 5);
    EXPECT_EQ(GetFSType(s.data()), 2);  // the field at 54 is tested first
    std::memcpy(&s[54], "FAT12", 5);
    EXPECT_EQ(GetFSType(s.data()), 1);
    // Clearing one signature byte drops the result to 0 although both type fields are still
    // filled.
    s[511] = 0;
    EXPECT_EQ(GetFSType(s.data()), 0);
}

TEST(CameraVolumeLocate, RefusesBootSectorsItCannotUse) {
    Fat32Plan p;
    ASSERT_TRUE(PlanFat32Volume(6291456, 2, &p));
    const std::vector<uint8_t> good = BuildFat32BootSector(p);
    CameraVolume v;
    ASSERT_TRUE(LocateCameraVolume(good.data(), &v));
    // DataOffset is the data sector times 512 bytes.
    EXPECT_EQ(v.DataOffset(), uint64_t(p.DataSector()) * 512);

    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const Damage damages[] = {
        {"sectors per cluster 0 (an interrupted format)", 13, {0}},
        {"sector size 4096", 11, {0x00, 0x10}},
        {"FAT32 size above 0xFFFFF", 36, {0x00, 0x00, 0x10, 0x00}},
        {"total sectors below the FATs", 32, {100, 0, 0, 0}},
        {"no signature", 510, {0, 0}},
        {"unknown type", 82, {'N', 'T', 'F', 'S', ' '}},
    };
    // Each damage goes into a fresh copy of the good sector; only the signature and type damages
    // also make GetFSType return 0, the others stay typed but cannot be located.
    for (const Damage& d : damages) {
        std::vector<uint8_t> s = good;
        std::memcpy(&s[d.at], d.bytes.data(), d.bytes.size());
        EXPECT_FALSE(LocateCameraVolume(s.data(), &v)) << d.what;
        EXPECT_EQ(GetFSType(s.data()) == 0, d.at == 510 || d.at == 82) << d.what;
    }
}
