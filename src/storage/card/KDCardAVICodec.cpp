/*
 * Reads a recording slot through a QDiskFileIO reader and keeps every access inside the slot's
 * bytes. SlotPos turns a position in the slot into a reader position by subtracting the header
 * offset, InSlot checks that position against the slot's end, and ReadSlot then seeks and reads.
 * ReadCardBlock finds an end block by its magic and length, reads it in whole sectors, can shift
 * its record times, and appends its records to a buffer that grows; the GPS, G-sensor and IQ
 * getters call it with a fresh buffer. ReadFileInfo builds a KDFileHeader from the slot header and
 * checks the idx1 index to decide whether the recording counts as damaged.
 */
#include "storage/card/KDCardAVICodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files/DebugLog.h"
#include "storage/card/CardLayout.h"

namespace kd {

using card::Get16;
using card::Get32;
using card::Set16;
using card::Set32;

namespace {

// The end blocks lie back to back: IQ, then G-sensor, then GPS. Each holds exactly kEndBlockRoom
// bytes, and the last one ends at the slot's end, which is what makes ReadCardBlock's room check
// sufficient.
static_assert(card::kSlotGSensorBlockAt - card::kSlotIqBlockAt == KDCardAVICodec::kEndBlockRoom);
static_assert(card::kSlotGpsBlockAt - card::kSlotGSensorBlockAt == KDCardAVICodec::kEndBlockRoom);
static_assert(card::kSlotBytes - card::kSlotGpsBlockAt == KDCardAVICodec::kEndBlockRoom);

// Where the index sector lies: "idx1" at byte 8 of the sector at 500 + M, its size at 12 and
// the entries from 16 (the sector begins with the camera's dummy chunk head).
constexpr uint32_t kIdxSectorIdAt = 8;
constexpr uint32_t kIdxSectorSizeAt = 12;
constexpr uint32_t kIdxSectorEntriesAt = 16;
// Size in MiB: (offset + size of the entry before the last + this) >> 20, at most 128.
constexpr uint64_t kSizeRoundingBytes = 66048;
constexpr uint64_t kMaxSizeMiB = 128;

struct BlockKind {
    uint32_t at;  // from the slot's start
    const char* magic;
    uint32_t headBytes;  // bytes before the records
    uint32_t recordBytes;
};

// Gives the block's place and record layout; any other kind returns false, and ReadCardBlock then
// reads nothing.
bool KindOf(int kind, BlockKind* out) {
    switch (kind) {
    case KDCardAVICodec::kBlockGps:
        *out = {card::kSlotGpsBlockAt, card::kGpsMagic, card::kEndBlockHeadBytes, card::kGpsRecordBytes};
        return true;
    case KDCardAVICodec::kBlockGSensor:
        *out = {card::kSlotGSensorBlockAt, card::kGSensorMagic, card::kEndBlockHeadBytes, card::kGSensorRecordBytes};
        return true;
    case KDCardAVICodec::kBlockIQ:
        *out = {card::kSlotIqBlockAt, card::kIqMagic, card::kIqHeadBytes, card::kIqRecordBytes};
        return true;
    default: return false;
    }
}

// Rounds up to a whole number of sectors: kSectorSize + 1 becomes 2 * kSectorSize, and an exact
// multiple stays as it is.
uint64_t RoundUpToSector(uint64_t v) { return (v + card::kSectorSize - 1) / card::kSectorSize * card::kSectorSize; }

}  // namespace

// The result is negative when at lies before the header offset. For example, the second part of a
// split slot with header offset H sees slot byte 0 at position -H, and InSlot rejects it.
int64_t KDCardAVICodec::SlotPos(uint32_t at) const { return int64_t{at} - m_readerFile.GetHeaderOffset(); }

bool KDCardAVICodec::InSlot(int64_t pos, uint64_t count) const {
    // Bounding count first keeps the cast to int64_t from wrapping; the end, pos + count, must not
    // pass SlotRoom.
    return pos >= 0 && count <= static_cast<uint64_t>(INT64_MAX) && pos + static_cast<int64_t>(count) <= SlotRoom();
}

bool KDCardAVICodec::ReadSlot(int64_t pos, void* out, uint32_t count) {
    if (!m_readerFile.IsOpen() || !InSlot(pos, count)) return false;
    // Origin 0 makes the seek absolute. The read counts only when the reader lands exactly on pos
    // and returns every byte.
    return m_readerFile.Seek(pos, 0) == pos && m_readerFile.Read(out, count) == count;
}

uint32_t KDCardAVICodec::ReadCardBlock(uint8_t** buffer, uint32_t lengthSoFar, int kind, int32_t timeShift) {
    BlockKind k;
    if (!buffer || !KindOf(kind, &k)) return lengthSoFar;
    const int64_t pos = SlotPos(k.at);
    uint8_t first[card::kSectorSize];
    // The first sector holds the magic and, at byte 4, the length of the records; a different
    // magic means there is no block.
    if (!ReadSlot(pos, first, sizeof first) || std::memcmp(first, k.magic, 4) != 0) return lengthSoFar;
    const uint32_t length = Get32(first + 4);
    if (length == 0) return lengthSoFar;
    // The head plus the length must fit the block's room, so a corrupt length can never read into
    // the next block or past the slot.
    if (uint64_t{k.headBytes} + length > kEndBlockRoom) {
        platform::DebugOutput("%s(%d): KDCardAVICodec::ReadCardBlock - %.4s length %u beyond its block\n", __FILE__,
                              __LINE__, k.magic, length);
        return lengthSoFar;
    }
    // Protects both the uint32_t return value and the realloc size from overflow.
    if (uint64_t{lengthSoFar} + length > UINT32_MAX) return lengthSoFar;
    // Head and records in whole sectors (inside the block's room).
    std::vector<uint8_t> block(static_cast<size_t>(RoundUpToSector(uint64_t{k.headBytes} + length)));
    if (!ReadSlot(pos, block.data(), static_cast<uint32_t>(block.size()))) return lengthSoFar;
    uint8_t* records = block.data() + k.headBytes;
    if (timeShift != 0) {
        // Trailing bytes that do not make up a whole record are still copied but are not shifted.
        const uint32_t n = length / k.recordBytes;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* r = records + size_t{i} * k.recordBytes;
            const uint16_t t = Get16(r);
            // The first IQ record may have time 0, but a later zero ends the shifting. For
            // example, times 0, 5, 0, 7 shifted by 100 become 100, 105, 0, 7.
            if (kind == kBlockIQ && i > 0 && t == 0) break;
            // The sum wraps modulo 65536, so 65530 shifted by 10 becomes 4.
            Set16(r, static_cast<uint16_t>(t + timeShift));
        }
    }
    // realloc of a null pointer allocates fresh memory, so ReadBlockData can start from nothing.
    // When it fails, *buffer still holds the old buffer unchanged.
    auto* grown = static_cast<uint8_t*>(std::realloc(*buffer, size_t{lengthSoFar} + length));
    if (!grown) return lengthSoFar;
    std::memcpy(grown + lengthSoFar, records, length);
    *buffer = grown;
    return lengthSoFar + length;
}

bool KDCardAVICodec::ReadGains(uint8_t* head) {
    std::memset(head, 0, kGSensorHeadBytes);
    // Zeroing first means a failed read leaves zeros. Bytes 4 to 6 take X, Y and Z, and bytes 0 to
    // 3 are left for the length that ReadGSensorData stores.
    return ReadSlot(card::kSlotGainAt, head + 4, 3);
}

int KDCardAVICodec::ReadGSensorHeader(uint8_t* head) {
    if (!head) return -1;
    if (ReadGains(head)) return 0;
    platform::DebugOutput("%s(%d): KDCardAVICodec::ReadGSensorHeader - Read AVI_GSENSOR_XYZ_ADDR failed \n", __FILE__,
                          __LINE__);
    return -1;
}

int KDCardAVICodec::ReadIQHeader(uint8_t* head) {
    if (!head) return -1;
    // The IQ block is addressed from the slot's start, so SlotPos allows for a header offset.
    if (ReadSlot(SlotPos(card::kSlotIqBlockAt), head, kIQHeadBytes)) return 0;
    std::memset(head, 0, kIQHeadBytes);
    return -1;
}

int KDCardAVICodec::ReadStrd(uint8_t* streamData) {
    if (!streamData) return -1;
    uint8_t sector[card::kSectorSize];
    if (!ReadSlot(card::kSlotStreamDataAt, sector, sizeof sector)) return -1;
    // The whole sector must lie inside the slot for the read to count, though only
    // kStreamDataBytes of it are kept.
    std::memcpy(streamData, sector, card::kStreamDataBytes);
    return 0;
}

uint8_t* KDCardAVICodec::ReadBlockData(int kind, uint32_t* length, uint32_t* read) {
    uint8_t* data = nullptr;
    const uint32_t n = ReadCardBlock(&data, 0, kind, 0);
    if (read) *read = n;
    // n is 0 both when the block is missing and when a read fails; data stays null in either case
    // because ReadCardBlock replaces the buffer only after a successful realloc.
    if (n == 0) return nullptr;
    if (length) *length = n;
    return data;
}

uint8_t* KDCardAVICodec::ReadGPSData(uint32_t* length) { return ReadBlockData(kBlockGps, length); }

uint8_t* KDCardAVICodec::ReadGSensorData(uint32_t* length, uint8_t* head) {
    if (head && !ReadGains(head))
        platform::DebugOutput("%s(%d): KDCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n", __FILE__,
                              __LINE__);
    uint32_t n = 0;
    uint8_t* data = ReadBlockData(kBlockGSensor, length, &n);
    // The first four bytes take the bytes read, which is 0 for a missing block; the gains are
    // already in the last three.
    if (head) Set32(head, n);
    return data;
}

uint8_t* KDCardAVICodec::ReadIQData(uint32_t* length, uint8_t* head) {
    if (head && ReadIQHeader(head) != 0)
        platform::DebugOutput("%s(%d): KDCardAVICodec::ReadIQData - Read AVI_IQ_DATA_START_ADDR failed \n", __FILE__,
                              __LINE__);
    return ReadBlockData(kBlockIQ, length);
}

KDFileHeader* KDCardAVICodec::ReadFileInfo(uint32_t* length) {
    uint8_t head[card::kSectorSize];
    // The slot's first sector holds every fixed header field read below.
    if (!ReadSlot(0, head, sizeof head)) return nullptr;
    // calloc leaves every field that is not set below at zero, and release() hands the record to
    // the caller.
    KDDataPtr<KDFileHeader> info(static_cast<KDFileHeader*>(std::calloc(1, sizeof(KDFileHeader))));
    if (!info) return nullptr;
    KDFileHeader& h = *info;
    std::memcpy(h.tag, kKDFileHeaderTag, 4);
    std::memcpy(h.cardDate, head + card::kSlotCardDateAt, 6);
    h.fps = head[card::kSlotFrameRateAt];
    uint32_t totalFrames = Get32(head + card::kSlotTotalFramesAt);
    const uint32_t width = Get32(head + card::kSlotWidthAt);
    const uint32_t height = Get32(head + card::kSlotHeightAt);
    h.typeByte = head[card::kSlotTypeByteAt];

    uint64_t sizeMiB = 0;
    if (totalFrames > 0) {
        // The index sector at 500 + M, inside the slot; anything else means no usable index.
        const int64_t indexAt = int64_t{card::kSlotMoviListAt} + Get32(head + card::kSlotMoviSizeAt);
        uint8_t sector[card::kSectorSize];
        bool haveIndex = false;
        // A position outside the slot just means there is no index, but a failed read inside the
        // slot fails the whole call.
        if (InSlot(indexAt, sizeof sector)) {
            if (!ReadSlot(indexAt, sector, sizeof sector)) return nullptr;
            haveIndex = std::memcmp(sector + kIdxSectorIdAt, "idx1", 4) == 0;
        }
        // Any partial entry at the end of the index's size is dropped by the division.
        const uint64_t entries = haveIndex ? Get32(sector + kIdxSectorSizeAt) / sizeof(AviIndexEntry) : 0;
        const uint64_t entryBytes = entries * sizeof(AviIndexEntry);
        // Every entry must fit in the slot after the index's 16-byte head; otherwise the index
        // counts as missing.
        if (haveIndex && !InSlot(indexAt, kIdxSectorEntriesAt + entryBytes)) haveIndex = false;
        if (!haveIndex) {
            totalFrames = 0;
        } else if (entries < uint64_t{3} * totalFrames) {
            std::vector<AviIndexEntry> index(static_cast<size_t>(entries));
            if (entries && !ReadSlot(indexAt + kIdxSectorEntriesAt, index.data(), static_cast<uint32_t>(entryBytes)))
                return nullptr;
            if (entries >= 2) {
                const AviIndexEntry& e = index[entries - 2];
                // Uses the entry before the last. For example, offset 40,000,000 and size 100,000
                // give (40,100,000 + 66,048) >> 20 = 38.
                sizeMiB = std::min<uint64_t>(kMaxSizeMiB, (uint64_t{e.offset} + e.size + kSizeRoundingBytes) >> 20);
            }
            // The second and third entries must name the chunks they point at.
            int differences = 0;
            // Entries 1 and 2 are checked when they exist, and a chunk outside the slot counts as
            // a difference just like a wrong id. With only two entries, at most one difference is
            // possible.
            for (uint64_t i = 1; i <= 2 && i < entries; ++i) {
                const int64_t chunkAt = int64_t{card::kSlotMoviAt} + index[i].offset;
                uint8_t id[8];
                if (!InSlot(chunkAt, sizeof id)) {
                    ++differences;
                    continue;
                }
                if (!ReadSlot(chunkAt, id, sizeof id)) return nullptr;
                if (FourccOf(id) != index[i].id) ++differences;
            }
            // One mismatch is tolerated; only when both checked chunks fail is the recording
            // treated as having no frames.
            if (differences >= 2) totalFrames = 0;
        }
    }
    h.sizeMiB = static_cast<uint16_t>(sizeMiB);
    h.totalFrames = totalFrames;
    std::memcpy(h.streamData, head + card::kSlotStreamDataAt, card::kStreamDataBytes);
    h.resolution = KDResolutionCode(width, height);
    // The damaged flag follows only from the final frame count, so a header that already reports 0
    // frames counts as damaged as well.
    h.damaged = totalFrames == 0 ? 1 : 0;
    if (length) *length = sizeof(KDFileHeader);
    return info.release();
}

}  // namespace kd
