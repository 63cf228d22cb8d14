#pragma once
// The user-data records ("USR1", behind the audio chunks) of a whole recording, collected into
// one table and one data block: what both codecs' GetUserData hand out.
#include <cstdint>

namespace kd {

class FileIOInstance;
struct AviReadContext;

// One record of the table.
struct KDUserDataRecord {
    uint32_t audioChunk;  // number of the audio chunk, counting every "01wb" entry of the index
    uint32_t offset;      // of the record's bytes in the data block
    uint32_t length;      // 0 when its bytes could not be read
};
static_assert(sizeof(KDUserDataRecord) == 12);

// At most this many records are collected; later ones are left out.
inline constexpr uint32_t kMaxUserDataRecords = 65536;

// Walks the index of the open recording: behind each audio chunk that lies inside the first movi
// list, a record "USR1" with a length of 1 to 498 whose bytes also lie inside it is noted. With
// any bytes noted, *table (count records) and *data (dataLength bytes) are new buffers for
// std::free; otherwise both are null and the counts 0. 0, or -1 when an out-pointer is null or a
// read inside the list fails.
int CollectUserData(FileIOInstance& reader, const AviReadContext& ctx, KDUserDataRecord** table, uint32_t* count,
                    uint8_t** data, uint32_t* dataLength);

}  // namespace kd
