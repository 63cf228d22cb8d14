/*
 * Checks firmware image handling: the accepted file size window and its two checksums, the
 * acceptance test on a check word or a name prefix, the choice between two card areas, and how
 * images are cut into 102400-byte chunks. The last test bounds both areas so chunk writes stop at
 * the camera volume's offset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "fixtures/TempDir.h"
#include "storage/maintenance/CardVolumeLayout.h"
#include "storage/maintenance/FirmwareImage.h"

using namespace kd::card;
using namespace kd::cardfmt;

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Byte values depend on the index and, through i >> 9, on the 512-byte block, so a misplaced word
// changes the sums.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 9));
    return v;
}

}  // namespace

TEST(FirmwareImage, FileSizeWindowAndSums) {
    kd::test::TempDir dir;
    struct Case {
        size_t size;
        bool ok;
    };
    // Both edges of the accepted window of 655360 to 8388096 bytes, 8 MiB less 512.
    const Case cases[] = {{655359, false}, {655360, true}, {8388096, true}, {8388097, false}};
    for (const Case& c : cases) {
        const std::string path = dir.file("fw.bin");
        WriteFile(path, Pattern(c.size));
        FirmwareFile f;
        EXPECT_EQ(ReadFirmwareFile(path, &f), c.ok) << c.size;
        // GetFirmwareCheckSum returns 0 for sizes outside the window and for missing files, so
        // non-zero here means accepted.
        EXPECT_EQ(GetFirmwareCheckSum(path, 1) != 0, c.ok) << c.size;
        if (!c.ok) continue;
        EXPECT_EQ(f.fileLength, c.size);
        // The image is padded up to a multiple of 512 bytes beyond the file's length.
        EXPECT_EQ(f.image.size() % 512, 0u);
        EXPECT_GE(f.image.size(), c.size);
    }
    // An odd length: the last byte counts as a word with a zero high byte.
    std::vector<uint8_t> odd = Pattern(655361);
    WriteFile(dir.file("odd.bin"), odd);
    uint32_t sum = 0;
    // Mode 0 sums little-endian 16-bit words over the whole file modulo 2^32.
    for (size_t i = 0; i + 1 < odd.size(); i += 2) sum += odd[i] | (odd[i + 1] << 8);
    sum += odd.back();
    EXPECT_EQ(GetFirmwareCheckSum(dir.file("odd.bin"), 0), sum);
    uint32_t check = 0;
    // Mode 1 sums only the 0x9F000 bytes from offset 4096 and ignores the odd tail.
    for (size_t i = 4096; i < 4096 + 0x9F000; i += 2) check += odd[i] | (odd[i + 1] << 8);
    EXPECT_EQ(GetFirmwareCheckSum(dir.file("odd.bin"), 1), check);
    EXPECT_EQ(GetFirmwareCheckSum(dir.file("missing.bin"), 0), 0u);
}

TEST(FirmwareImage, AcceptanceTest) {
    std::vector<uint8_t> img(655360, 0);
    // The little-endian word at 4092 must equal the expected value unless the image starts with
    // the KDBOOT prefix.
    Set32(&img[4092], 0xCAFEF00D);
    EXPECT_TRUE(FirmwareAccepted(img.data(), img.size(), 0xCAFEF00D));
    EXPECT_FALSE(FirmwareAccepted(img.data(), img.size(), 0xCAFEF00E));
    std::memcpy(img.data(), "KDBOOT", 6);
    EXPECT_TRUE(FirmwareAccepted(img.data(), img.size(), 0xCAFEF00E));
    // The check word lies beyond a short image: never read.
    EXPECT_FALSE(FirmwareAccepted(img.data() + 6, 4095, 0));
}

TEST(FirmwareImage, AreaChoiceAndChunks) {
    std::vector<uint8_t> img(700000, 0);
    // Area 1 is chosen only when the 32-bit word at 688632 lies inside the length and is non-zero;
    // the third argument overrides, 509 forcing area 2 and 504 area 1.
    EXPECT_EQ(FirmwareAreaStart(img.data(), 688632, 0), kFirmwareArea2Offset);
    EXPECT_EQ(FirmwareAreaStart(img.data(), img.size(), 0), kFirmwareArea2Offset);  // word is zero
    Set32(&img[688632], 1);
    EXPECT_EQ(FirmwareAreaStart(img.data(), img.size(), 0), kFirmwareArea1Offset);
    EXPECT_EQ(FirmwareAreaStart(img.data(), 688632, 0), kFirmwareArea2Offset);  // word past the end
    EXPECT_EQ(FirmwareAreaStart(img.data(), img.size(), 509), kFirmwareArea2Offset);
    std::vector<uint8_t> other(700000, 0);
    EXPECT_EQ(FirmwareAreaStart(other.data(), other.size(), 504), kFirmwareArea1Offset);

    // Counts include a 512-byte head: ceil((n + 512) / 102400), so 614400 still needs 7 and 6 x
    // 102400 + 101889 needs 8.
    EXPECT_EQ(FirmwareChunkCount(655360), 7u);
    EXPECT_EQ(FirmwareChunkCount(614400), 7u);
    EXPECT_EQ(FirmwareChunkCount(6 * 102400 + 101888), 7u);
    EXPECT_EQ(FirmwareChunkCount(6 * 102400 + 101889), 8u);
}

TEST(FirmwareImage, AreaBoundsStopAtTheCameraVolume) {
    // Area 2 holds 3 MiB: the head and the image.
    EXPECT_TRUE(FirmwareFitsArea(kFirmwareArea2Offset, 3 * 1048576 - 512));
    EXPECT_FALSE(FirmwareFitsArea(kFirmwareArea2Offset, 3 * 1048576 - 511));
    EXPECT_TRUE(FirmwareFitsArea(kFirmwareArea1Offset, 655360));
    // Every image the file check takes fits the first area; the chunks' zero padding is cut at
    // the camera volume.
    EXPECT_TRUE(FirmwareFitsArea(kFirmwareArea1Offset, kFirmwareMaxBytes));
    // kFirmwareMaxBytes plus the head needs 82 chunks, the last index 81 checked next.
    EXPECT_FALSE(FirmwareFitsArea(kFirmwareArea1Offset, kFirmwareMaxBytes + 1));
    EXPECT_FALSE(FirmwareFitsArea(100 * 1048576, 655360));  // inside the PC volume
    EXPECT_FALSE(FirmwareFitsArea(512 * 1048576ull, 655360));

    const uint32_t last = FirmwareChunkCount(kFirmwareMaxBytes) - 1;
    EXPECT_EQ(last, 81u);
    EXPECT_EQ(FirmwareChunkBytes(kFirmwareArea1Offset, 0), 102400u);
    // The last chunk is shortened so that head plus 81 full chunks plus its bytes end exactly at
    // the camera volume; an index past it gives 0.
    EXPECT_EQ(kFirmwareArea1Offset + 512 + uint64_t(last) * 102400 + FirmwareChunkBytes(kFirmwareArea1Offset, last),
              kCameraVolumeOffset);
    EXPECT_EQ(FirmwareChunkBytes(kFirmwareArea1Offset, last + 1), 0u);
    // Area 2 chunks are not shortened at this index.
    EXPECT_EQ(FirmwareChunkBytes(kFirmwareArea2Offset, 6), 102400u);
}
