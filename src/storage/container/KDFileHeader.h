#pragma once
// The file-info record of a recording (177 bytes, packed, little-endian): chunk "kdh1" of a
// backup file, or built from the header of a card slot. Bytes 4 to 35 are the block that the
// media channel copies into its file list.
#include <cstddef>
#include <cstdint>

namespace kd {

#pragma pack(push, 1)
struct KDFileHeader {
    char tag[4];  // "0050"
    uint8_t zero4;
    uint8_t zero5[10];
    uint8_t resolution;   // at 15: KDResolutionCode of the picture size
    uint8_t dirIndex;     // card directory index; 0 until the media channel fills it in
    uint8_t fps;          // frames per second
    uint8_t cardDate[6];  // at 18: start of the recording, the camera's local time
    uint16_t sizeMiB;     // at 24: at most 128
    uint8_t lockFlags;    // 0 until the media channel fills it in
    uint8_t damaged;      // at 27: 1 when the total frame count is 0 (no usable index)
    uint8_t typeByte;     // at 28: the camera's byte at slot offset 321
    uint8_t zero29;
    uint8_t zero30[2];
    uint32_t totalFrames;     // at 32
    uint8_t streamData[136];  // at 36: the camera's stream data ("strd" payload)
    uint8_t channel;          // at 172: 0 from a card slot; the channel slot in a backup file
    uint8_t zero173[4];
};
#pragma pack(pop)
static_assert(sizeof(KDFileHeader) == 177);
static_assert(offsetof(KDFileHeader, resolution) == 15);
static_assert(offsetof(KDFileHeader, dirIndex) == 16);
static_assert(offsetof(KDFileHeader, cardDate) == 18);
static_assert(offsetof(KDFileHeader, sizeMiB) == 24);
static_assert(offsetof(KDFileHeader, damaged) == 27);
static_assert(offsetof(KDFileHeader, typeByte) == 28);
static_assert(offsetof(KDFileHeader, totalFrames) == 32);
static_assert(offsetof(KDFileHeader, streamData) == 36);
static_assert(offsetof(KDFileHeader, channel) == 172);

inline constexpr char kKDFileHeaderTag[4] = {'0', '0', '5', '0'};
// Bytes 4 to 35: the block of the media channel's file list.
inline constexpr size_t kKDFileInfoBlockAt = 4;
inline constexpr size_t kKDFileInfoBlockBytes = 32;

// The resolution code of a picture size (ResolutionCode of its FrameClass, storage/container/FrameClass.h).
uint8_t KDResolutionCode(uint32_t width, uint32_t height);

}  // namespace kd
