#pragma once
// One clip of one channel as listed for playback: the 32-byte block of its file-info record
// (bytes 4 to 35 of KDFileHeader) and its play-list entry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/groups/ListFileInfo.h"
#include "storage/container/KDFileHeader.h"

namespace kd {

struct KDFileInfo {
    // Block offsets: the record's own, counted from the block.
    static constexpr size_t kResolutionAt = offsetof(KDFileHeader, resolution) - kKDFileInfoBlockAt;
    static constexpr size_t kDirIndexAt = offsetof(KDFileHeader, dirIndex) - kKDFileInfoBlockAt;
    static constexpr size_t kFpsAt = offsetof(KDFileHeader, fps) - kKDFileInfoBlockAt;
    static constexpr size_t kCardDateAt = offsetof(KDFileHeader, cardDate) - kKDFileInfoBlockAt;
    static constexpr size_t kSizeMiBAt = offsetof(KDFileHeader, sizeMiB) - kKDFileInfoBlockAt;
    static constexpr size_t kLockFlagsAt = offsetof(KDFileHeader, lockFlags) - kKDFileInfoBlockAt;
    static constexpr size_t kEmptyAt = offsetof(KDFileHeader, damaged) - kKDFileInfoBlockAt;  // 1: no frames
    // The camera's byte and the zero behind it, one 16-bit value to the group builder.
    static constexpr size_t kTypeValueAt = offsetof(KDFileHeader, typeByte) - kKDFileInfoBlockAt;
    static constexpr size_t kTotalFramesAt = offsetof(KDFileHeader, totalFrames) - kKDFileInfoBlockAt;

    uint8_t block[kKDFileInfoBlockBytes] = {};
    ListFileInfo list;

    void SetBlock(const KDFileHeader& header) {
        std::memcpy(block, reinterpret_cast<const uint8_t*>(&header) + kKDFileInfoBlockAt, sizeof block);
    }
    uint8_t Resolution() const { return block[kResolutionAt]; }
    uint8_t DirIndex() const { return block[kDirIndexAt]; }
    uint8_t Fps() const { return block[kFpsAt]; }
    const uint8_t* CardDate() const { return block + kCardDateAt; }
    uint16_t SizeMiB() const { return Get16(kSizeMiBAt); }
    void SetSizeMiB(uint16_t v) { Set16(kSizeMiBAt, v); }
    uint8_t LockFlags() const { return block[kLockFlagsAt]; }
    void SetLockFlags(uint8_t v) { block[kLockFlagsAt] = v; }
    bool Empty() const { return block[kEmptyAt] != 0; }
    uint8_t CameraByte() const { return block[kTypeValueAt]; }
    uint16_t TypeValue() const { return Get16(kTypeValueAt); }
    void SetTypeValue(uint16_t v) { Set16(kTypeValueAt, v); }
    uint32_t TotalFrames() const {
        uint32_t v;
        std::memcpy(&v, block + kTotalFramesAt, 4);
        return v;
    }

private:
    uint16_t Get16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, block + at, 2);
        return v;
    }
    void Set16(size_t at, uint16_t v) { std::memcpy(block + at, &v, 2); }
};
static_assert(KDFileInfo::kTotalFramesAt + 4 == kKDFileInfoBlockBytes);

}  // namespace kd
