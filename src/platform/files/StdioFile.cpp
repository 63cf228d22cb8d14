#include "platform/files/StdioFile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace kd::platform {

static_assert(sizeof(off_t) == sizeof(int64_t), "stdio positions must be 64-bit");

int SeekFile(std::FILE* file, int64_t offset, int whence) {
    return file && fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t TellFile(std::FILE* file) { return file ? static_cast<int64_t>(ftello(file)) : -1; }

int64_t ReadFileAtAndAfter(std::FILE* file, int64_t pos, void* out, size_t count, void* after, size_t afterCount,
                           size_t* afterGot) {
    *afterGot = 0;
    if (!file || pos < 0) {
        errno = EINVAL;
        return -1;
    }
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count) {
        iovec parts[2] = {{to + done, count - done}, {after, afterCount}};
        const ssize_t got = ::preadv(fileno(file), parts, afterCount ? 2 : 1, static_cast<off_t>(pos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        const size_t n = static_cast<size_t>(got);
        if (n > count - done) *afterGot = n - (count - done);
        done += std::min(n, count - done);
    }
    return static_cast<int64_t>(done);
}

void GatheringWriter::Reset(std::FILE* stream, bool writeBack) {
    m_stream = stream;
    m_writeBack = writeBack;
    m_active = false;
    m_held = 0;
    m_pos = 0;
    m_writtenBack = 0;
}

// A small piece is held when it fits; the rest go out with what is held.
bool GatheringWriter::Write(const void* data, size_t count) {
    if (!m_stream) {
        errno = EBADF;
        return false;
    }
    if (count == 0) return true;
    if (!TakeOver()) return false;
    if (m_buffer && count < kDirectBytes && count <= kBufferBytes - m_held) {
        std::memcpy(m_buffer.get() + m_held, data, count);
        m_held += count;
        return true;
    }
    return WriteOut(data, count);
}

uint8_t* GatheringWriter::Room(size_t count) {
    if (!m_stream || count > kBufferBytes) {
        errno = m_stream ? EINVAL : EBADF;
        return nullptr;
    }
    if (!TakeOver()) return nullptr;
    if (!m_buffer) {
        errno = ENOMEM;
        return nullptr;
    }
    if (count > kBufferBytes - m_held && !WriteOut(nullptr, 0)) return nullptr;
    return m_buffer.get() + m_held;
}

// The file from the stream, which writes out its own buffer first.
bool GatheringWriter::TakeOver() {
    if (m_active) return true;
    errno = 0;
    if (std::fflush(m_stream) != 0) return false;
    m_pos = TellFile(m_stream);
    if (m_pos < 0) return false;
    if (!m_buffer) m_buffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    m_active = true;
    return true;
}

// The held bytes and then count bytes of data, at m_pos, in as few calls as the system allows (a
// short write is carried on until one fails).
bool GatheringWriter::WriteOut(const void* data, size_t count) {
    iovec parts[2] = {{m_buffer.get(), m_held}, {const_cast<void*>(data), count}};
    iovec* part = m_held ? parts : parts + 1;
    int left = m_held ? 2 : 1;
    const int fd = fileno(m_stream);
    while (left > 0) {
        if (part->iov_len == 0) {
            ++part;
            --left;
            continue;
        }
        const ssize_t put = ::pwritev(fd, part, left, static_cast<off_t>(m_pos));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            m_held = 0;  // what did not go is lost: the file has failed
            return false;
        }
        m_pos += put;
        for (size_t n = static_cast<size_t>(put); n > 0;) {
            const size_t step = std::min(n, part->iov_len);
            part->iov_base = static_cast<uint8_t*>(part->iov_base) + step;
            part->iov_len -= step;
            n -= step;
            if (part->iov_len == 0 && n > 0) {
                ++part;
                --left;
            }
        }
    }
    m_held = 0;
    if (m_writeBack && m_pos - m_writtenBack >= kWriteBackBytes) {
        // Only starts the writing; its failure, if any, is the later sync's.
        (void)::sync_file_range(fd, m_writtenBack, m_pos - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_pos;
    }
    return true;
}

bool GatheringWriter::Release() {
    if (!m_active) return true;
    m_active = false;
    const bool written = m_held == 0 || WriteOut(nullptr, 0);
    const int error = errno;
    if (SeekFile(m_stream, m_pos, SEEK_SET) != 0) return false;
    errno = error;
    return written;
}

}  // namespace kd::platform
