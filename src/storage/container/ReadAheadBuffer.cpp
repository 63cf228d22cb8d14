#include "storage/container/ReadAheadBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kd {

bool ReadAheadBuffer::Read(FileIOInstance& file, int64_t end, int64_t pos, void* out, uint32_t count) {
    return Take(file, end, pos, static_cast<uint8_t*>(out), count, true);
}

bool ReadAheadBuffer::ReadThrough(FileIOInstance& file, int64_t end, int64_t pos, void* out, uint32_t count) {
    return Take(file, end, pos, static_cast<uint8_t*>(out), count, false);
}

bool ReadAheadBuffer::Take(FileIOInstance& file, int64_t end, int64_t pos, uint8_t* to, uint32_t count, bool fill) {
    if (pos < 0 || pos > end || count > end - pos) return false;
    if (count == 0) return true;
    const int64_t held = m_start + m_length;
    if (m_length && pos >= m_start && pos < held) {
        // The part held, then the rest from where the buffer ends.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, held - pos));
        std::memcpy(to, m_bytes.get() + (pos - m_start), n);
        to += n;
        pos += n;
        count -= n;
        if (count == 0) return true;
    }
    if (!fill || count > m_capacity) return file.ReadAt(pos, to, count) == count;
    if (!Fill(file, end, pos, count)) {
        Clear();
        return file.ReadAt(pos, to, count) == count;
    }
    std::memcpy(to, m_bytes.get(), count);
    return true;
}

const uint8_t* ReadAheadBuffer::View(FileIOInstance& file, int64_t end, int64_t pos, uint32_t count) {
    if (pos < 0 || pos > end || count == 0 || count > end - pos || count > m_capacity) return nullptr;
    if (m_length && pos >= m_start && pos + count <= m_start + m_length) return m_bytes.get() + (pos - m_start);
    if (!Fill(file, end, pos, count)) {
        Clear();
        return nullptr;
    }
    return m_bytes.get();
}

// Fills the buffer with the bytes at pos: at least need of them, as many as the fill reaches.
// Those of them held already are kept (moved to the buffer's start), not read again.
bool ReadAheadBuffer::Fill(FileIOInstance& file, int64_t end, int64_t pos, uint32_t need) {
    // On from the last fill: at its end, or as far past it as a fill reaches (the chunks of
    // another stream between).
    const bool walksOn = m_length && pos >= m_start && pos - (m_start + m_length) < m_fill;
    const uint32_t kept = walksOn && pos < m_start + m_length ? static_cast<uint32_t>(m_start + m_length - pos) : 0;
    if (kept) std::memmove(m_bytes.get(), m_bytes.get() + (pos - m_start), kept);
    m_fill = walksOn ? std::min(m_capacity, m_fill * 2) : std::min(m_capacity, kFirstFill);
    m_length = 0;
    if (!m_bytes) m_bytes.reset(new (std::nothrow) uint8_t[m_capacity]);
    if (!m_bytes) return false;
    const uint32_t length = static_cast<uint32_t>(std::min<int64_t>(std::max(need, m_fill), end - pos));
    if (file.ReadAt(pos + kept, m_bytes.get() + kept, length - kept) != length - kept) return false;
    m_start = pos;
    m_length = length;
    return true;
}

void ReadAheadBuffer::Clear() {
    m_bytes.reset();
    m_start = 0;
    m_length = 0;
    m_fill = kFirstFill;
}

}  // namespace kd
