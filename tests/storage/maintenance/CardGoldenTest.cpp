// Golden checks of the card layout: a builder-made card read at literal byte offsets, worked
// out by hand from the camera's layout, so that the card builder and the card code (which share
// the layout's constants) cannot agree on a wrong one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/MemoryDisk.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskSystem.h"
#include "storage/container/KDCodecInstance.h"

namespace kd {
namespace {

// A 1 GiB card (2,097,152 sectors) with one locked recording in slot 1. By hand: the camera
// volume at sector 0x100000 spans 1,048,576 sectors, 16 heads x 63 sectors x 1040 cylinders
// = 1,048,320 sectors in whole cylinders; 64 sectors a cluster give 16,380 clusters, one FAT of
// (16380 x 32 >> 12) + 1 = 128 sectors and 64 reserved sectors (7 + 64 - (7 + 128) mod 64).
// The directory cluster is then at sector 64 + 128 = 192 of the volume.
constexpr uint64_t kD = 0x20000000 + 192 * 512;  // 536,969,216
constexpr uint64_t kSlot1 = kD + 0x8000;         // cluster 3

class CardGolden : public ::testing::Test {
public:
    void SetUp() override {
        const test::CardSpec spec = test::CardSpec::FromJson(nlohmann::json::parse(R"({"size_mib": 1024,
            "recordings": [{"date": "2016-03-01 10:20:30", "frames": 6, "fps": 3, "width": 64, "height": 48,
                            "lock": 10, "gps": true, "gsensor": true}]})"));
        disk = test::MemoryDisk::Create(spec.sizeMiB << 20);
        auto dev = disk->Open(platform::DeviceAccess::kReadWrite, nullptr);
        test::CardImageBuilder builder(spec);
        ASSERT_TRUE(builder.WriteTo(*dev)) << builder.Error();
        letter = platform::DriveCatalogue::Instance().AddDisk(disk)->letter;
    }
    void TearDown() override {
        g_pQDiskSystem->Close();
        platform::DriveCatalogue::Instance().RemoveDisk(disk);
    }
    std::vector<uint8_t> At(uint64_t offset, size_t count) const {
        std::vector<uint8_t> v(count);
        disk->Peek(offset, v.data(), count);
        return v;
    }
    std::string Text(uint64_t offset, size_t count) const {
        const auto v = At(offset, count);
        return std::string(v.begin(), v.end());
    }
    uint32_t U32(uint64_t offset) const {
        const auto v = At(offset, 4);
        return v[0] | v[1] << 8 | v[2] << 16 | uint32_t(v[3]) << 24;
    }
    uint16_t U16(uint64_t offset) const {
        const auto v = At(offset, 2);
        return uint16_t(v[0] | v[1] << 8);
    }

    std::shared_ptr<test::MemoryDisk> disk;
    char letter = 0;
};

}  // namespace

TEST_F(CardGolden, TheBuilderWritesTheCardAtItsLiteralOffsets) {
    EXPECT_EQ(At(510, 2), (std::vector<uint8_t>{0x55, 0xAA}));  // master boot record
    EXPECT_EQ(Text(2048 + 3, 5), "KDFAT");                      // PC boot sector, sector 4
    EXPECT_EQ(Text(0x20000000 + 82, 4), "KDFS");                // camera boot sector
    EXPECT_EQ(At(0x20000000 + 510, 2), (std::vector<uint8_t>{0x55, 0xAA}));
    EXPECT_EQ(U16(0x20000000 + 11), 512);
    EXPECT_EQ(At(0x20000000 + 13, 1)[0], 64);  // sectors a cluster
    EXPECT_EQ(U16(0x20000000 + 14), 64);       // reserved sectors
    EXPECT_EQ(At(0x20000000 + 16, 1)[0], 1);   // FATs
    EXPECT_EQ(U32(0x20000000 + 36), 128u);     // FAT sectors

    EXPECT_EQ(Text(kD, 11), "PICT0001AVI");  // the directory entry of slot 1
    EXPECT_EQ(At(kD + 11, 1)[0], 0x20);
    EXPECT_EQ(U16(kD + 20) << 16 | U16(kD + 26), 3u);
    EXPECT_EQ(U32(kD + 28), 0x8000000u);
    EXPECT_EQ(At(kD + 0x2000 + 1, 1)[0], 0x0A);  // lock map: byte 1 of the first pair
    EXPECT_EQ(Text(kD + 0x2200, 2), "KD");       // marker sector
    EXPECT_EQ(U32(kD + 0x2200 + 2), 2097152u - 0x100000u);
    EXPECT_EQ(U16(kD + 0x2200 + 6), 0x55AA);

    EXPECT_EQ(Text(kSlot1, 4), "RIFF");  // the recording at the slot's fixed offsets
    EXPECT_EQ(Text(kSlot1 + 8, 4), "AVI ");
    EXPECT_EQ(U32(kSlot1 + 48), 6u);                                               // total frames
    EXPECT_EQ(U32(kSlot1 + 64), 64u);                                              // width
    EXPECT_EQ(U32(kSlot1 + 68), 48u);                                              // height
    EXPECT_EQ(At(kSlot1 + 132, 1)[0], 3);                                          // frames a second
    EXPECT_EQ(At(kSlot1 + 310, 6), (std::vector<uint8_t>{16, 3, 1, 10, 20, 30}));  // card date
    EXPECT_EQ(Text(kSlot1 + 500, 4), "LIST");
    EXPECT_EQ(Text(kSlot1 + 508, 4), "movi");
    EXPECT_EQ(Text(kSlot1 + 0x7FF8000, 4), "KDGI");  // end blocks
    EXPECT_EQ(Text(kSlot1 + 0x7FF0000, 4), "KDGS");
    EXPECT_EQ(Text(kSlot1 + 0x7FE8000, 4), "KDIQ");
}

TEST_F(CardGolden, TheCardCodeReadsThemWhereTheyAre) {
    QDiskSystem& system = *g_pQDiskSystem;
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    EXPECT_EQ(system.GetDataStart(), static_cast<int64_t>(kD));
    ASSERT_FALSE(system.GetFileEntries().empty());
    EXPECT_EQ(system.GetFileEntries()[0].attribute, 0x0A);
    KDCardAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open("PICT0001", 1), 0);
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> info(codec.ReadFileInfo(&length));
    ASSERT_TRUE(info);
    const uint32_t frames = info->totalFrames;
    EXPECT_EQ(frames, 6u);
    EXPECT_EQ(info->fps, 3);
    EXPECT_EQ(std::vector<uint8_t>(info->cardDate, info->cardDate + 6), (std::vector<uint8_t>{16, 3, 1, 10, 20, 30}));
    uint32_t n = 0;
    KDDataPtr<> gps(codec.ReadGPSData(&n));
    EXPECT_TRUE(gps);
    EXPECT_EQ(codec.GetVideoFormat()->width, 64u);
    codec.AVIDec::Close();
}

}  // namespace kd
