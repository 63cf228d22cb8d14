/*
 * Reads firmware files and decides where the upload puts them. ReadFirmwareFile loads a file into
 * a 512-rounded zeroed buffer and computes both word sums. PlaceFirmware combines the acceptance
 * test, the area choice and the fit check into one result, so that a file check and the upload
 * reach the same verdict. FirmwareChunkCount and FirmwareChunkBytes then size the chunks written
 * behind the head.
 */
#include "storage/maintenance/FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kd::cardfmt {

using namespace card;

uint32_t FirmwareWordSum(const uint8_t* data, size_t count) {
    uint32_t sum = 0;
    size_t i = 0;
    // Bytes pair up little-endian, so 0x34 0x12 adds 0x1234. The sum wraps modulo 2^32.
    for (; i + 1 < count; i += 2) sum += uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
    if (i < count) sum += data[i];
    return sum;
}

bool ReadFirmwareFile(const std::string& path, FirmwareFile* file) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        if (length >= long(kFirmwareMinBytes) && length <= long(kFirmwareMaxBytes) && std::fseek(f, 0, SEEK_SET) == 0) {
            FirmwareFile out;
            out.fileLength = uint32_t(length);
            // A 655,361-byte file gets a 655,872-byte buffer, and the padding stays zero.
            out.image.assign((out.fileLength + 511) / 512 * 512, 0);
            if (std::fread(out.image.data(), 1, out.fileLength, f) == out.fileLength) {
                out.sum = FirmwareWordSum(out.image.data(), out.fileLength);
                // 4096 + 0x9F000 is 0xA0000, the minimum file length, so this range always lies
                // inside the file.
                out.check = FirmwareWordSum(out.image.data() + kFirmwareCheckedFrom, kFirmwareCheckedBytes);
                *file = std::move(out);
                ok = true;
            }
        }
    }
    std::fclose(f);
    return ok;
}

uint32_t GetFirmwareCheckSum(const std::string& path, int mode) {
    FirmwareFile file;
    if (!ReadFirmwareFile(path, &file)) return 0;
    return mode == 1 ? file.check : file.sum;
}

bool FirmwareAccepted(const uint8_t* image, size_t length, uint32_t check) {
    // The length is tested before the read, so a short image is never read past its end.
    if (length >= kFirmwareCheckAt + 4 && Get32(image + kFirmwareCheckAt) == check) return true;
    return length >= 6 && std::memcmp(image, "KDBOOT", 6) == 0;
}

uint64_t FirmwareAreaStart(const uint8_t* image, size_t length, uint32_t targetMiB) {
    if (targetMiB != 0) return uint64_t(targetMiB) * 1048576;
    // Any non-zero u32 at that offset selects area 1. An image too short to hold it goes to area
    // 2.
    if (length >= kFirmwareAutoProbeAt + 4 && Get32(image + kFirmwareAutoProbeAt) != 0) return kFirmwareArea1Offset;
    return kFirmwareArea2Offset;
}

// 655,360 bytes gives 758,271 / 102,400 = 7 chunks.
uint32_t FirmwareChunkCount(size_t length) { return uint32_t((uint64_t(length) + 102911) / kFirmwareChunkBytes); }

bool FirmwareFitsArea(uint64_t areaStart, size_t length) {
    // The head is counted in with the image, and the end may reach the camera volume offset
    // exactly.
    return areaStart >= kFirmwareArea1Offset && areaStart + kFirmwareHeadBytes + length <= kCameraVolumeOffset;
}

FirmwarePlacement PlaceFirmware(const uint8_t* image, size_t length, uint32_t check, uint32_t targetMiB) {
    FirmwarePlacement p;
    // A null image yields a placement that is not accepted, has area 0 and does not fit.
    if (!image) return p;
    p.accepted = FirmwareAccepted(image, length, check);
    p.area = FirmwareAreaStart(image, length, targetMiB);
    p.fits = FirmwareFitsArea(p.area, length);
    return p;
}

FirmwarePlacement PlaceFirmware(const FirmwareFile& file, uint32_t targetMiB) {
    // The rounded buffer size is passed, not fileLength, because that is the length the upload is
    // given.
    return PlaceFirmware(file.image.data(), file.image.size(), file.check, targetMiB);
}

uint32_t FirmwareChunkBytes(uint64_t areaStart, uint32_t chunk) {
    const uint64_t at = areaStart + kFirmwareHeadBytes + uint64_t(chunk) * kFirmwareChunkBytes;
    // A chunk starting at or past the camera volume gets 0 bytes. Otherwise it is cut where the
    // volume begins.
    if (at >= kCameraVolumeOffset) return 0;
    return uint32_t(std::min<uint64_t>(kFirmwareChunkBytes, kCameraVolumeOffset - at));
}

}  // namespace kd::cardfmt
