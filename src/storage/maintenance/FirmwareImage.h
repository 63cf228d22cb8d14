#pragma once
// Camera firmware images: the file checks of the firmware upload (size window, word sums, the
// acceptance test) and the placement in the card's two firmware areas.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/card/CardLayout.h"

namespace kd::cardfmt {

// The areas are card::kFirmwareArea1Offset and card::kFirmwareArea2Offset; head and chunks stay
// below the camera volume.
inline constexpr uint32_t kFirmwareMinBytes = 0xA0000;   // 655,360
inline constexpr uint32_t kFirmwareMaxBytes = 0x7FFE00;  // 8,388,096
inline constexpr uint32_t kFirmwareHeadBytes = sizeof(FirmwareHead);
inline constexpr uint32_t kFirmwareCheckedFrom = 4096;
inline constexpr uint32_t kFirmwareCheckedBytes = 0x9F000;

// A firmware file read once: its bytes in a zeroed buffer rounded up to a multiple of 512 (the
// length the upload is given), with both word sums.
struct FirmwareFile {
    std::vector<uint8_t> image;
    uint32_t fileLength = 0;
    uint32_t sum = 0;    // word sum of the whole file: the head value
    uint32_t check = 0;  // word sum of the 0x9F000 bytes from 4096: the check value
};

// Sum modulo 2^32 of the 16-bit little-endian words of the bytes (an odd last byte counts as a
// word with a zero high byte).
uint32_t FirmwareWordSum(const uint8_t* data, size_t count);

// False when the file does not open, is shorter than 655,360 or longer than 8,388,096 bytes, or
// cannot be read whole.
bool ReadFirmwareFile(const std::string& path, FirmwareFile* file);

// The ToolBox's check: mode 0 the word sum of the whole file, mode 1 that of the 0x9F000 bytes
// from offset 4096; 0 when the file is refused.
uint32_t GetFirmwareCheckSum(const std::string& path, int mode);

// The upload's acceptance test: the u32 at 4092 equals the check value, or the image begins
// with "KDBOOT". Only bytes inside the length are looked at.
bool FirmwareAccepted(const uint8_t* image, size_t length, uint32_t check);

// Start of the area the image goes to: target MiB x 1 MiB when target is not 0; else area 1
// when the image holds a non-zero u32 at 688632, area 2 otherwise.
uint64_t FirmwareAreaStart(const uint8_t* image, size_t length, uint32_t targetMiB);

// Chunks of 102,400 bytes written behind the head: (length + 102911) / 102400.
uint32_t FirmwareChunkCount(size_t length);

// Whether head and image lie between the first firmware area and the camera volume.
bool FirmwareFitsArea(uint64_t areaStart, size_t length);

// What the upload does with an image of length bytes (the length it is given: a file's rounded
// up to 512): whether it is accepted (FirmwareAccepted), the area it goes to (FirmwareAreaStart)
// and whether head and image fit there (FirmwareFitsArea). The check of a file and the upload
// both go by it, so that they never disagree.
struct FirmwarePlacement {
    bool accepted = false;
    uint64_t area = 0;
    bool fits = false;
};
FirmwarePlacement PlaceFirmware(const uint8_t* image, size_t length, uint32_t check, uint32_t targetMiB);
// The same for a file as ReadFirmwareFile read it (its rounded length, its own check value).
FirmwarePlacement PlaceFirmware(const FirmwareFile& file, uint32_t targetMiB);

// Bytes of chunk i written at its place behind the head of an area at areaStart: 102,400, less
// where the zero padding of the last chunks would reach the camera volume, which it never does
// (0 for a chunk that would lie wholly inside it).
uint32_t FirmwareChunkBytes(uint64_t areaStart, uint32_t chunk);

}  // namespace kd::cardfmt
