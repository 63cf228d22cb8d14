#pragma once
// Reads of a FileIOInstance through a buffer of the bytes ahead, for a reader that walks a file
// forward: a read whose bytes the buffer holds copies them; one that runs past what it holds
// fills it from there. A fill that walks on from the last one (at its end or within the reach
// of one more fill past it) reads twice as far, up to the capacity; one elsewhere starts small
// again, so a reader that jumps reads little it does not use. Reads larger than the capacity
// go to the file directly, and so do the pieces a reader keeps (ReadThrough).
#include <cstdint>
#include <memory>

#include "storage/container/FileIOInstance.h"

namespace kd {

class ReadAheadBuffer {
public:
    static constexpr uint32_t kFirstFill = 64u << 10;

    explicit ReadAheadBuffer(uint32_t capacity) : m_capacity(capacity) {}

    // count bytes of file at pos into out; the file ends at end (no fill reads past it). False
    // when the file does not hold them or a read fails (out may then be partly written).
    bool Read(FileIOInstance& file, int64_t end, int64_t pos, void* out, uint32_t count);
    // The same for a piece its reader keeps (a frame): what the buffer holds of it is copied,
    // the rest read from the file straight into out, and the buffer is not filled with it.
    bool ReadThrough(FileIOInstance& file, int64_t end, int64_t pos, void* out, uint32_t count);
    // The same bytes where the buffer holds them, for a reader that only passes them on: valid
    // until the next call. A piece that runs past the bytes held has their part moved to the
    // buffer's start and the rest read behind it. Null when the piece is larger than the buffer
    // (or empty), the file does not hold it or a read fails.
    const uint8_t* View(FileIOInstance& file, int64_t end, int64_t pos, uint32_t count);
    // Forgets the bytes held and frees the buffer (the file was closed or has changed).
    void Clear();

private:
    // Read and ReadThrough: through a fill (fill) or straight from the file past what is held.
    bool Take(FileIOInstance& file, int64_t end, int64_t pos, uint8_t* out, uint32_t count, bool fill);
    bool Fill(FileIOInstance& file, int64_t end, int64_t pos, uint32_t need);

    const uint32_t m_capacity;
    std::unique_ptr<uint8_t[]> m_bytes;  // made at the first fill
    int64_t m_start = 0;                 // the bytes [m_start, m_start + m_length) of the file
    uint32_t m_length = 0;
    uint32_t m_fill = kFirstFill;  // how far the next fill reads
};

}  // namespace kd
