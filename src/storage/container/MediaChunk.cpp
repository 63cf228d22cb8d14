/*
 * Allocates and grows chunk records whose buffers always keep kUserDataFileRoom extra bytes behind
 * the chunk room, so the user-data record that follows audio data has room.
 */
#include "storage/container/MediaChunk.h"

#include <new>

#include "storage/container/AviFormat.h"

namespace kd {

MediaChunk* MediaChunk_Create(uint32_t capacity) {
    auto* chunk = new (std::nothrow) MediaChunk{};
    if (!chunk) return nullptr;
    if (!MediaChunk_Reserve(chunk, capacity)) {
        delete chunk;
        return nullptr;
    }
    return chunk;
}

bool MediaChunk_Reserve(MediaChunk* chunk, uint32_t capacity) {
    if (capacity == 0) capacity = 1;  // 0 would read as the default room
    // A buffer that is already large enough is kept; otherwise a new one replaces it and the old
    // contents are not copied.
    if (chunk->data && chunk->capacity >= capacity) return true;
    auto* data = new (std::nothrow) uint8_t[size_t{capacity} + kUserDataFileRoom];
    if (!data) return false;
    delete[] chunk->data;
    chunk->data = data;
    chunk->capacity = capacity;
    return true;
}

void MediaChunk_Free(MediaChunk* chunk) {
    if (!chunk) return;
    delete[] chunk->data;
    delete chunk;
}

}  // namespace kd
