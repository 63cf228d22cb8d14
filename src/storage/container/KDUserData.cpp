/*
 * Collects user-data records in two passes: the first walks the index's audio entries, notes the
 * position and length of each record lying inside the movi list, and sums their lengths; the
 * second allocates one table and one block and reads each noted record into the block back to
 * back. A failed read in the second pass keeps its record with length 0 and does not fail the
 * call.
 */
#include "storage/container/KDUserData.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/DebugLog.h"
#include "storage/container/AVIDec.h"
#include "storage/container/FileIOInstance.h"

namespace kd {

namespace {

// True only when the seek lands exactly on pos and all count bytes arrive; a short read counts as
// a failure.
bool ReadAt(FileIOInstance& reader, int64_t pos, void* out, uint32_t count) {
    return reader.Seek(pos, 0) == pos && reader.Read(out, count) == count;
}

}  // namespace

int CollectUserData(FileIOInstance& reader, const AviReadContext& ctx, KDUserDataRecord** table, uint32_t* count,
                    uint8_t** data, uint32_t* dataLength) {
    if (!table || !count || !data || !dataLength) return -1;
    *table = nullptr;
    *data = nullptr;
    *count = 0;
    *dataLength = 0;
    struct Noted {
        uint32_t audioChunk;
        int64_t pos;
        uint32_t length;
    };
    std::vector<Noted> noted;
    uint64_t total = 0;
    const int64_t movieStart = ctx.MovieStart();
    const int64_t movieEnd = movieStart + ctx.MovieSize();
    uint32_t audioChunk = 0;
    for (const AviIndexEntry& e : ctx.index) {
        if (e.id != Fourcc("01wb")) continue;
        // Counts every audio entry, including those skipped below, so each number is the entry's
        // place among all "01wb" entries.
        const uint32_t number = audioChunk++;
        const int64_t header = ctx.EntryHeaderPos(e);
        // The record would start right after the chunk's 8-byte header and its data: a header at
        // 1000 with size 400 puts it at 1408.
        const int64_t behind = header + 8 + int64_t{e.size};
        // An entry that points outside the list carries no record.
        if (header < movieStart || behind + int64_t{kUserDataRecordHead} > movieEnd) continue;
        uint8_t head[kUserDataRecordHead];
        if (!ReadAt(reader, behind, head, sizeof head)) return -1;
        const uint32_t length = UserDataRecordLength(head);
        if (length == 0) continue;
        if (behind + int64_t{kUserDataRecordHead} + length > movieEnd) continue;
        // The cap is checked only when one more record would be noted, so exactly
        // kMaxUserDataRecords records can be kept.
        if (noted.size() == kMaxUserDataRecords) {
            platform::DebugOutput("%s(%d): CollectUserData - more than %u records, the rest left out\n", __FILE__,
                                  __LINE__, kMaxUserDataRecords);
            break;
        }
        noted.push_back({number, behind + int64_t{kUserDataRecordHead}, length});
        total += length;
    }
    // With no bytes noted, both out-buffers stay null and the counts 0, and the call still
    // succeeds.
    if (total == 0) return 0;

    auto* t = static_cast<KDUserDataRecord*>(std::malloc(noted.size() * sizeof(KDUserDataRecord)));
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (!t || !block) {
        std::free(t);
        std::free(block);
        return -1;
    }
    uint32_t offset = 0;
    for (size_t i = 0; i < noted.size(); ++i) {
        uint32_t length = noted[i].length;
        // A failed read adds nothing to offset, so the next record starts where this one would
        // have, and dataLength can end below the block's size.
        if (!ReadAt(reader, noted[i].pos, block + offset, length)) length = 0;
        t[i] = {noted[i].audioChunk, offset, length};
        offset += length;
    }
    *table = t;
    *count = static_cast<uint32_t>(noted.size());
    *data = block;
    *dataLength = offset;
    return 0;
}

}  // namespace kd
