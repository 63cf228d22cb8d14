#include "platform/devices/RawDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/DebugLog.h"

namespace kd::platform {

DeviceIoCounters& GlobalDeviceIo() {
    static DeviceIoCounters counters;
    return counters;
}

bool IsAccessDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool IsDeviceBusy(int error) { return error == EWOULDBLOCK; }

namespace {

constexpr size_t kDirectAlign = 4096;  // a multiple of every logical block size in use

// Reads at offset until at least want bytes are in, asking for up to room; 0, or the errno
// (ENXIO when the medium ends first: a shrunk image, a card taken out; a revoked handle is
// told apart by the caller).
int PreadAtLeast(int fd, uint8_t* p, size_t want, size_t room, uint64_t offset) {
    size_t done = 0;
    while (done < want) {
        ssize_t n = pread(fd, p + done, room - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENXIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Whether the system reports the block device read-only (a write-protected card).
bool BlockDeviceReadOnly(int fd) {
    int readOnly = 0;
    return ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

// The same for a block device's path, looked at through a handle for reading; false for
// anything else.
bool PathReadOnly(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool readOnly = BlockDeviceReadOnly(fd);
    close(fd);
    return readOnly;
}

}  // namespace

std::unique_ptr<RawDevice> RawDevice::Open(const std::string& path, DeviceAccess access, bool uncached, int* error) {
    int dummy = 0;
    if (!error) error = &dummy;
    *error = 0;
    const bool writable = access == DeviceAccess::kReadWrite;
    // A read-only medium is not opened for writing at all: closing such a handle would have the
    // system look at the card again as if it had been written.
    if (writable && PathReadOnly(path)) {
        *error = EROFS;
        return nullptr;
    }
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    bool direct = uncached && !writable;
    int fd = open(path.c_str(), flags | (direct ? O_DIRECT : 0));
    if (fd < 0 && direct && errno == EINVAL) {  // tmpfs and friends have no O_DIRECT
        direct = false;
        fd = open(path.c_str(), flags);
    }
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    auto fail = [&](int e) {
        *error = e;
        close(fd);
        return nullptr;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(errno);
    uint64_t size = 0;
    if (S_ISBLK(st.st_mode)) {
        if (ioctl(fd, BLKGETSIZE64, &size) != 0) return fail(errno);
        if (writable && BlockDeviceReadOnly(fd)) return fail(EROFS);
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
    } else {
        return fail(ENODEV);
    }
    return std::unique_ptr<RawDevice>(
        new RawDevice(fd, size, S_ISREG(st.st_mode), writable, direct, uncached && !direct));
}

RawDevice::RawDevice(int fd, uint64_t size, bool imageFile, bool writable, bool direct, bool dropCache)
    : m_fd(fd), m_size(size), m_imageFile(imageFile), m_writable(writable), m_direct(direct), m_dropCache(dropCache) {}

int RawDevice::SizeCheck() const {
    uint64_t now = 0;
    if (m_imageFile) {
        struct stat st {};
        if (fstat(m_fd, &st) != 0) return errno;
        now = static_cast<uint64_t>(st.st_size);
    } else if (ioctl(m_fd, BLKGETSIZE64, &now) != 0) {
        return ENXIO;
    }
    return now < m_size ? ENXIO : 0;
}

void RawDevice::TakeBackGrowth(uint64_t offset, uint64_t end) {
    struct stat st {};
    if (!m_imageFile || fstat(m_fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != end) return;
    // Where the image was cut is not known: keep the data that lies before the write's first
    // block (the tail the cut left past it reads as nothing but zeros, a hole). When that data
    // reaches the write's own block, that block holds both: keep up to the write's start. A file
    // system without holes shows all of it as data: the write's start again.
    const off_t block = st.st_blksize > 0 ? static_cast<off_t>(st.st_blksize) : 4096;
    const off_t start = static_cast<off_t>(offset), first = start / block * block;
    off_t keep = 0;
    for (off_t at = 0; at < first;) {
        const off_t data = lseek(m_fd, at, SEEK_DATA);
        if (data < 0 || data >= first) break;
        const off_t hole = lseek(m_fd, data, SEEK_HOLE);
        if (hole < 0 || hole >= first) {
            keep = start;
            break;
        }
        keep = hole;
        at = hole;
    }
    if (ftruncate(m_fd, keep) == 0)
        DebugOutput("RawDevice - a write met the image cut short: cut back to %lld bytes\n",
                    static_cast<long long>(keep));
}

RawDevice::~RawDevice() {
    if (m_unflushed.load() && !m_revoked.load()) fdatasync(m_fd);
    close(m_fd);
}

bool RawDevice::Fail(int error) {
    m_lastError.store(error);
    return false;
}

bool RawDevice::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (m_revoked.load()) return Fail(ENODEV);
    if (offset > m_size || count > m_size - offset) return Fail(EINVAL);
    int error;
    if (m_direct) {
        error = DirectRead(offset, buffer, count);
    } else {
        if (m_dropCache)
            posix_fadvise(m_fd, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
        error = PreadAtLeast(m_fd, static_cast<uint8_t*>(buffer), count, count, offset);
    }
    if (error) return Fail(error);
    if (m_revoked.load()) return Fail(ENODEV);
    GlobalDeviceIo().CountRead(count);
    return true;
}

int RawDevice::DirectRead(uint64_t offset, void* buffer, size_t count) {
    const uint64_t first = offset / kDirectAlign * kDirectAlign;
    const uint64_t end = (offset + count + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
    const size_t span = static_cast<size_t>(end - first);
    void* bounce = nullptr;
    if (posix_memalign(&bounce, kDirectAlign, span) != 0) return ENOMEM;
    auto* p = static_cast<uint8_t*>(bounce);
    const int error = PreadAtLeast(m_fd, p, static_cast<size_t>(offset + count - first), span, first);
    if (!error) std::memcpy(buffer, p + (offset - first), count);
    std::free(bounce);
    return error;
}

bool RawDevice::WriteAt(uint64_t offset, const void* buffer, size_t count) {
    if (m_revoked.load()) return Fail(ENODEV);
    if (!m_writable) return Fail(EBADF);
    if (offset > m_size || count > m_size - offset) return Fail(EINVAL);
    // A block device refuses a write past its end itself; an image file would grow.
    if (const int shrunk = SizeCheck()) return Fail(shrunk);
    const auto* p = static_cast<const uint8_t*>(buffer);
    m_unflushed.store(true);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(m_fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(errno);
        if (n == 0) return Fail(EIO);
        done += static_cast<size_t>(n);
    }
    GlobalDeviceIo().CountWrite(count);
    // Cut between the look before and the write: the write may have landed past the new end.
    if (const int shrunk = SizeCheck()) {
        TakeBackGrowth(offset, offset + count);
        return Fail(shrunk);
    }
    return true;
}

bool RawDevice::Flush() {
    if (m_revoked.load()) return Fail(ENODEV);
    if (!m_writable || !m_unflushed.exchange(false)) return true;
    if (fdatasync(m_fd) != 0) {
        m_unflushed.store(true);
        return Fail(errno);
    }
    if (const int shrunk = SizeCheck()) return Fail(shrunk);
    return true;
}

bool RawDevice::Lock(int operation) {
    if (m_revoked.load()) return Fail(ENODEV);
    while (flock(m_fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return true;
}

bool RawDevice::LockShared() { return Lock(LOCK_SH); }

bool RawDevice::LockExclusive() { return Lock(LOCK_EX); }

void RawDevice::Unlock() {
    if (!m_revoked.load()) flock(m_fd, LOCK_UN);
}

void RawDevice::Revoke() {
    if (m_revoked.exchange(true)) return;
    // Point the descriptor at /dev/null: it stays a valid number (never reused by another open)
    // and a read already in flight on another thread either completes or ends at once.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, m_fd);
        close(null);
    }
}

}  // namespace kd::platform
