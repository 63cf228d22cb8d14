#pragma once
// One chunk of a recording as ReadPacket / ReadPacketByIndex return it: id, data size and data.
// For an audio chunk ("01wb") the data is followed in the buffer by the user-data record as it
// stands in the file ("USR1", u16 length, bytes), or by six zero bytes when there is none.
#include <cstdint>

namespace kd {

struct MediaChunk {
    uint32_t id = 0;    // the four characters, read big-endian ('00dc' = 0x30306463)
    uint32_t size = 0;  // data bytes; 0 when the chunk was too large for the buffer
    uint8_t* data = nullptr;
    // Room for chunk data in the buffer; the buffer always has kUserDataFileRoom bytes beyond
    // it. 0 in a record made by the caller means width x height x 3 of the video format.
    uint32_t capacity = 0;
};

// A record with its own buffer of capacity + kUserDataFileRoom bytes; freed by MediaChunk_Free.
MediaChunk* MediaChunk_Create(uint32_t capacity);
void MediaChunk_Free(MediaChunk* chunk);
// Grows the buffer of a record made by MediaChunk_Create; false when out of memory.
bool MediaChunk_Reserve(MediaChunk* chunk, uint32_t capacity);

// The id as the record carries it, from the four characters of the file.
constexpr uint32_t ChunkId(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

}  // namespace kd
