#include "platform/files/StdioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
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

GatheringWriter::~GatheringWriter() { ClosePipe(); }

void GatheringWriter::Reset(std::FILE* stream, bool writeBack) {
    ClosePipe();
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

// What the pipe has, then the held bytes and count bytes of data, at m_pos, in as few calls as the
// system allows.
bool GatheringWriter::WriteOut(const void* data, size_t count) {
    if (m_piped > 0 && !Drain()) {
        m_held = 0;
        return false;
    }
    iovec parts[2] = {{m_buffer.get(), m_held}, {const_cast<void*>(data), count}};
    const bool written = m_held ? WriteParts(parts, 2) : WriteParts(parts + 1, 1);
    m_held = 0;  // what did not go is lost: the file has failed
    if (written) WriteBack(fileno(m_stream));
    return written;
}

bool GatheringWriter::WriteParts(iovec* part, int left) {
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
    return true;
}

void GatheringWriter::WriteBack(int fd) {
    if (m_writeBack && m_pos - m_writtenBack >= kWriteBackBytes) {
        // Only starts the writing; its failure, if any, is the later sync's.
        (void)::sync_file_range(fd, m_writtenBack, m_pos - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_pos;
    }
}

GatheringWriter::Copy GatheringWriter::CopyFrom(int fd, int64_t offset, size_t count) {
    if (!m_stream) {
        errno = EBADF;
        return Copy::kFailed;
    }
    if (count == 0) return Copy::kCopied;
    if (offset < 0) {
        errno = EINVAL;
        return Copy::kFailed;
    }
    // Only a regular file's pages: what a device or a pipe gives is read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Copy::kNotSpliced;
    if (!TakeOver()) return Copy::kFailed;
    if (!MakePipe()) return Copy::kNotSpliced;
    const uint64_t device = st.st_dev, inode = st.st_ino;
    if (m_source >= 0 && (device != m_sourceDevice || inode != m_sourceInode)) {
        // The pipe has one file's pages at a time.
        if (!Drain()) return Copy::kFailed;
        ::close(m_source);
        m_source = -1;
    }
    if (m_source < 0) {
        m_source = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_source < 0) return Copy::kNotSpliced;
        m_sourceDevice = device;
        m_sourceInode = inode;
        m_sourceEnd = 0;
    }
    if (m_held > 0 && !PipeHeld()) return Copy::kFailed;
    loff_t at = static_cast<loff_t>(offset);
    size_t taken = 0;
    while (taken < count) {
        const ssize_t got = ::splice(fd, &at, m_pipe[1], nullptr, count - taken, SPLICE_F_MORE | SPLICE_F_NONBLOCK);
        if (got > 0) {
            taken += static_cast<size_t>(got);
            m_piped += static_cast<size_t>(got);
            m_sourceEnd = std::max<int64_t>(m_sourceEnd, at);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN && m_piped > 0) {  // the pipe is full
            if (!Drain()) return Copy::kFailed;
            continue;
        }
        if (got == 0) {
            errno = EIO;  // the source ends first
            return Copy::kFailed;
        }
        return taken == 0 && (errno == EINVAL || errno == ENOSYS || errno == EAGAIN) ? Copy::kNotSpliced
                                                                                     : Copy::kFailed;
    }
    return Copy::kCopied;
}

bool GatheringWriter::MakePipe() {
    if (m_pipeUnusable) return false;
    if (m_pipe[0] >= 0) return true;
    if (::pipe2(m_pipe, O_CLOEXEC) != 0 || ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        ClosePipe();
        m_pipeUnusable = true;
        return false;
    }
    // As large as the system lets a user make it, for fewer write-outs; else its default size.
    (void)::fcntl(m_pipe[1], F_SETPIPE_SZ, kPipeBytes);
    return true;
}

void GatheringWriter::ClosePipe() {
    for (int& end : m_pipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    if (m_source >= 0) ::close(m_source);
    m_source = -1;
    m_piped = 0;
    m_sourceEnd = 0;
}

bool GatheringWriter::PipeHeld() {
    size_t done = 0;
    while (done < m_held) {
        const ssize_t put = ::write(m_pipe[1], m_buffer.get() + done, m_held - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            m_piped += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN && m_piped > 0 && Drain()) continue;
        if (put == 0) errno = EIO;
        m_held = 0;  // what did not go is lost: the file has failed
        return false;
    }
    m_held = 0;
    return true;
}

bool GatheringWriter::Drain() {
    if (m_pipeUnusable) return DrainByReading();
    const int out = fileno(m_stream);
    while (m_piped > 0) {
        loff_t at = static_cast<loff_t>(m_pos);
        const ssize_t put = ::splice(m_pipe[0], nullptr, out, &at, m_piped, SPLICE_F_MORE);
        if (put > 0) {
            m_pos += put;
            m_piped -= static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EINVAL) return DrainByReading();  // a file the system cannot splice into
        if (put == 0) errno = EIO;
        ClosePipe();  // what did not go is lost: the file has failed
        return false;
    }
    if (!SourceStillHolds()) {
        ClosePipe();
        return false;
    }
    WriteBack(out);
    return true;
}

// The pipe's bytes through memory; no later copy goes through the pipe into this file.
bool GatheringWriter::DrainByReading() {
    m_pipeUnusable = true;
    const int out = fileno(m_stream);
    std::unique_ptr<uint8_t[]> bounce(new (std::nothrow) uint8_t[kDirectBytes]);
    bool ok = bounce != nullptr;
    if (!ok) errno = ENOMEM;
    while (ok && m_piped > 0) {
        const ssize_t got = ::read(m_pipe[0], bounce.get(), std::min(m_piped, kDirectBytes));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            ok = false;
            break;
        }
        iovec part = {bounce.get(), static_cast<size_t>(got)};
        ok = WriteParts(&part, 1);
        m_piped -= static_cast<size_t>(got);
    }
    if (ok && SourceStillHolds()) {
        WriteBack(out);
        return true;
    }
    const int error = errno;
    ClosePipe();
    errno = error;
    return false;
}

// Every page taken from the source is still the file's: a file cut short since hands the pipe
// the cut pages' bytes (zeros) instead of its own.
bool GatheringWriter::SourceStillHolds() {
    if (m_source < 0) return true;
    struct stat st {};
    if (::fstat(m_source, &st) != 0) return false;
    if (st.st_size < m_sourceEnd) {
        errno = EIO;
        return false;
    }
    m_sourceEnd = 0;
    return true;
}

bool GatheringWriter::Release() {
    if (!m_active) return true;
    m_active = false;
    const bool written = (m_held == 0 && m_piped == 0) || WriteOut(nullptr, 0);
    const int error = errno;
    if (SeekFile(m_stream, m_pos, SEEK_SET) != 0) return false;
    errno = error;
    return written;
}

}  // namespace kd::platform
