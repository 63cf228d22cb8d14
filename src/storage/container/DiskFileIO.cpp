#include "storage/container/DiskFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files/StdioFile.h"

namespace kd {

DiskFileIO::~DiskFileIO() {
    // A file being made that was never closed did not finish: it is not put in place.
    if (m_output.IsOpen()) Abandon();
    else Close();
    ReleaseProtection();
}

bool DiskFileIO::Open(const std::string& path, const std::string& mode) {
    if (m_file) Close();
    m_errorText.clear();
    m_path = path;
    m_failed = false;
    m_writable = mode.find_first_of("wa+") != std::string::npos;
    if (!mode.empty() && mode[0] == 'w') {
        // A new file: made beside its name and put in place when it is closed whole.
        if (!m_output.Open(path, m_rules)) {
            m_errorText = m_output.Error();
            errno = m_output.ErrorNumber();
            return false;
        }
        m_file = m_output.Stream();
    } else {
        m_file = std::fopen(path.c_str(), mode.c_str());
        if (!m_file) {
            m_errorText = std::strerror(errno);
            return false;
        }
    }
    m_writing = false;
    m_afterLength = 0;
    // A buffer large enough for several chunks: reads in file order and small writes (chunk
    // heads, index entries) meet the system once per buffer. Without a buffer stdio's default
    // is used.
    m_buffer.reset(new (std::nothrow) char[kBufferBytes]);
    if (m_buffer) std::setvbuf(m_file, m_buffer.get(), _IOFBF, kBufferBytes);
    // A file made anew is written past the stream: chunk heads, sound and the frames copied from
    // another file (read straight into it) gather in the writer's buffer and go out 1 MiB at a
    // time; a frame in memory goes out from there, with what is held, in one system call. The
    // disk is kept writing the file back, for the sync that puts it in place.
    m_gather.Reset(mode[0] == 'w' ? m_file : nullptr, true);
    return true;
}

void DiskFileIO::Failed(const char* what, int error) {
    if (!m_writable) return;
    if (!m_failed)
        m_errorText =
            std::string(what) + " " + m_path + " failed" + (error ? std::string(": ") + std::strerror(error) : "");
    m_failed = true;
}

bool DiskFileIO::SeekStream(int64_t offset, int whence) {
    errno = 0;
    if (platform::SeekFile(m_file, offset, whence) == 0) return true;
    // Seeking writes out what the stream holds: its failure may be a write's.
    Failed("seek", errno);
    return false;
}

bool DiskFileIO::HandBack() {
    if (!m_gather.Holding()) return true;
    errno = 0;
    if (m_gather.Release()) {
        m_writing = false;  // positioned: either may follow
        return true;
    }
    const int error = errno;
    Failed("write", error);
    errno = error;
    return false;
}

uint32_t DiskFileIO::Read(void* buffer, uint32_t count) {
    if (!m_file || count == 0 || !HandBack()) return 0;
    if (HasWindows()) return ReadWindowed(static_cast<uint8_t*>(buffer), count);
    if (!TurnTo(false)) return 0;
    size_t got = std::fread(buffer, 1, count, m_file);
    return got == count ? count : 0;
}

// Bytes [p, p + count) at the current position p: those inside a window from its buffer
// (window 1 first where both hold a byte), the others from the stream. The stream is left at
// p + count.
uint32_t DiskFileIO::ReadWindowed(uint8_t* out, uint32_t count) {
    const int64_t p = platform::TellFile(m_file);
    if (p < 0) return 0;
    const int64_t end = p + count;
    const PlainWindow* windows[2] = {&m_window1, &m_window2};
    bool ok = true;
    for (int64_t cur = p; ok && cur < end;) {
        const PlainWindow* in = nullptr;
        int64_t stop = end;  // where the run that starts at cur ends
        for (const PlainWindow* w : windows) {
            if (!w->buffer || w->length == 0) continue;
            const int64_t ws = w->start;
            const int64_t we = ws + w->length;
            if (!in && cur >= ws && cur < we) {
                in = w;
                stop = std::min(stop, we);
            } else if (ws > cur) {
                stop = std::min(stop, ws);  // the next window (or, inside window 2, window 1) begins
            }
        }
        const size_t n = static_cast<size_t>(stop - cur);
        if (in) std::memcpy(out + (cur - p), in->buffer.get() + (cur - in->start), n);
        else ok = ReadStream(cur, out + (cur - p), static_cast<uint32_t>(n));
        cur = stop;
    }
    if (!SeekStream(end, SEEK_SET)) ok = false;
    return ok ? count : 0;
}

// count bytes of the file itself at pos, past any window.
bool DiskFileIO::ReadStream(int64_t pos, uint8_t* out, uint32_t count) {
    if (!m_file || pos < 0 || !HandBack() || !SeekStream(pos, SEEK_SET)) return false;
    m_writing = false;  // the seek has ended the writing
    return count == 0 || std::fread(out, 1, count, m_file) == count;
}

int64_t DiskFileIO::Write(const void* buffer, uint32_t count) {
    if (!m_file || count == 0) return 0;
    // Buffered: what stays in the buffer is written by a later write, a seek, a read or Close,
    // each of which reports a failure.
    m_afterLength = 0;
    errno = 0;
    const bool put = m_gather.HasStream() ? m_gather.Write(buffer, count)
                                          : TurnTo(true) && std::fwrite(buffer, 1, count, m_file) == count;
    if (!put) {
        const int error = errno;
        Failed("write", error);
        errno = error;
        return -1;
    }
    return count;
}

uint32_t DiskFileIO::ReadAt(int64_t pos, void* buffer, uint32_t count) {
    if (!m_file || count == 0) return 0;
    if (!HandBack()) return 0;
    if (HasWindows()) return FileIOInstance::ReadAt(pos, buffer, count);
    if (pos >= m_afterPos && count <= m_afterLength && pos - m_afterPos <= m_afterLength - count) {
        std::memcpy(buffer, m_after + (pos - m_afterPos), count);
        return count;
    }
    // What the stream still holds to write is in the file first.
    if (!TurnTo(false)) return 0;
    m_afterLength = 0;
    size_t after = 0;
    if (platform::ReadFileAtAndAfter(m_file, pos, buffer, count, m_after, sizeof m_after, &after) != count) return 0;
    m_afterPos = pos + count;
    m_afterLength = static_cast<uint32_t>(after);
    return count;
}

int64_t DiskFileIO::WriteFrom(FileIOInstance& source, int64_t offset, uint32_t count) {
    if (!m_gather.HasStream() || count == 0 || &source == this) return FileIOInstance::WriteFrom(source, offset, count);
    m_afterLength = 0;
    errno = 0;
    bool copied = false;
    if (count >= platform::GatheringWriter::kDirectBytes) {
        using Copy = platform::GatheringWriter::Copy;
        const int fd = source.PlainDescriptor();
        const Copy how = fd >= 0 ? m_gather.CopyFrom(fd, offset, count) : Copy::kNotSpliced;
        copied = how == Copy::kCopied ||
                 (how == Copy::kNotSpliced && FileIOInstance::WriteFrom(source, offset, count) == count);
    } else if (uint8_t* room = m_gather.Room(count)) {
        copied = source.ReadAt(offset, room, count) == count;
        if (copied) m_gather.Hold(count);
    } else if (errno == ENOMEM) {
        copied = FileIOInstance::WriteFrom(source, offset, count) == count;
    } else {
        const int error = errno;
        Failed("write", error);
        errno = error;
        return -1;
    }
    if (copied) return count;
    // The source's bytes could not be read (a write's failure was remembered first, by Write).
    const int error = errno ? errno : EIO;
    Failed("copy into", error);
    errno = error;
    return -1;
}

// A stream that reads after writing must have its buffer written first, and one that writes
// after reading must be positioned first (what the C library asks between the two).
bool DiskFileIO::TurnTo(bool writing) {
    if (m_writing == writing) return true;
    errno = 0;
    const bool turned = writing ? SeekStream(0, SEEK_CUR) : std::fflush(m_file) == 0;
    if (!turned) {
        const int error = errno;
        Failed(writing ? "seek" : "flush", error);
        if (!m_writable) m_errorText = std::strerror(error);
        errno = error;
        return false;
    }
    m_writing = writing;
    return true;
}

int64_t DiskFileIO::Seek(int64_t offset, int origin) {
    if (!m_file || !HandBack()) return -1;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (!SeekStream(offset, whence)) return -1;
    m_writing = false;  // a seek writes out the buffer: either may follow
    return platform::TellFile(m_file);
}

int64_t DiskFileIO::Position(int what) {
    if (!m_file || !HandBack()) return -1;
    const int64_t here = platform::TellFile(m_file);
    if (what != 2) return here;
    if (here < 0 || !SeekStream(0, SEEK_END)) return -1;
    const int64_t size = platform::TellFile(m_file);
    if (!SeekStream(here, SEEK_SET)) return -1;
    m_writing = false;
    return size;
}

int DiskFileIO::Close() {
    if (!m_file) return 0;
    int error = 0;
    // A failed flush of what is still buffered fails the close as much as a failed close does,
    // and so does any transfer of a file being written that failed before.
    if (!HandBack()) error = errno;
    errno = 0;
    if (std::fflush(m_file) != 0) {
        error = errno;
        Failed("write", error);
    }
    if (m_writable && std::ferror(m_file) && !m_failed) Failed("write", EIO);
    bool ok = !m_failed || !m_writable;
    if (m_output.IsOpen()) {
        if (m_failed) {
            m_output.Discard();
        } else if (!m_output.Commit()) {
            m_errorText = m_output.Error();
            error = m_output.ErrorNumber();
            ok = false;
        }
    } else if (std::fclose(m_file) != 0) {
        if (ok) {
            error = errno;
            m_errorText = "close " + m_path + " failed: " + std::strerror(error);
        }
        ok = false;
    }
    m_file = nullptr;
    m_gather.Reset(nullptr);
    m_afterLength = 0;
    ReleaseProtection();
    if (ok) return 0;
    errno = error ? error : EIO;
    return EOF;
}

int DiskFileIO::Abandon() {
    if (!m_output.IsOpen()) return Close();
    m_output.Discard();
    m_file = nullptr;
    m_gather.Reset(nullptr);
    m_afterLength = 0;
    ReleaseProtection();
    return 0;
}

bool DiskFileIO::SetOutputPath(const std::string& path) {
    if (!m_output.IsOpen()) return false;
    m_output.SetPath(path);
    m_path = path;
    return true;
}

int64_t DiskFileIO::Tell() { return HandBack() ? platform::TellFile(m_file) : -1; }

int DiskFileIO::Error() { return m_file && (std::ferror(m_file) || m_failed) ? 1 : 0; }

int DiskFileIO::Eof() { return m_file ? std::feof(m_file) : 0; }

bool DiskFileIO::SetCipher(int type, const char* key) {
    if (!m_cipher || m_cipher->Type() != type) m_cipher.reset(rc5_new(type));
    if (!m_cipher) return false;
    return key ? m_cipher->SetKey(key) : true;
}

bool DiskFileIO::HasKey() const { return m_cipher && m_cipher->GetKey()[0] != '\0'; }

uint32_t DiskFileIO::LoadWindow(PlainWindow& window, int64_t offset, uint32_t size, uint32_t prefix) {
    if (!HasKey()) return 0;
    window = PlainWindow{};
    const uint64_t length = uint64_t{size} + prefix;
    if (offset < 0 || length > UINT32_MAX) return 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint64_t>(length, 1)]());
    // The file's bytes go straight into place and are deciphered there, so that the bytes of a
    // last partial block are the file's own.
    if (!buffer || !ReadStream(offset + prefix, buffer.get() + prefix, size)) return 0;
    m_cipher->Reset();
    const uint32_t done = m_cipher->Decrypt(buffer.get() + prefix, size, buffer.get() + prefix);
    window = PlainWindow{std::move(buffer), offset, static_cast<uint32_t>(length)};
    return done;
}

uint32_t DiskFileIO::LoadPlainWindow(int64_t offset, uint32_t size, uint32_t prefix) {
    return LoadWindow(m_window1, offset, size, prefix);
}

uint32_t DiskFileIO::LoadPlainWindow2(int64_t offset, uint32_t size, uint32_t prefix) {
    return LoadWindow(m_window2, offset, size, prefix);
}

uint32_t DiskFileIO::EncipherRange(int64_t offset, uint32_t size) {
    if (!HasKey()) return 0;
    m_window1 = PlainWindow{};
    if (!m_file || offset < 0) return 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
    if (!buffer || !ReadStream(offset, buffer.get(), size)) return 0;
    m_cipher->Reset();
    // Only the whole blocks are enciphered, and only those are written back.
    const uint32_t done = m_cipher->Encrypt(buffer.get(), size, buffer.get());
    if (done == 0 || !SeekStream(offset, SEEK_SET) || Write(buffer.get(), done) != done) return 0;
    if (!HandBack()) return 0;
    if (std::fflush(m_file) != 0) {
        Failed("write", errno);
        return 0;
    }
    m_window1 = PlainWindow{std::move(buffer), offset, done};
    return done;
}

void DiskFileIO::ReleaseProtection() {
    m_cipher.reset();
    m_window1 = PlainWindow{};
    m_window2 = PlainWindow{};
}

}  // namespace kd
