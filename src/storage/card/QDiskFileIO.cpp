/*
 * A card file read and written through a device handle and a window. Open passes the object to the
 * card file system's OpenFile, and Close removes it from m_fileSystem again. SetWindow and
 * SetHeaderOffset decide where the data lies: read position p maps to device offset m_dataStart +
 * p, where m_dataStart is the window start plus the header offset. Read checks bounds against the
 * window and serves small unaligned reads through a one-sector cache, while Write accepts only
 * whole, aligned sectors. A separate device pointer supports raw access, and every device failure
 * is kept in m_lastError, which DeviceStopped uses to tell a vanished card from a bad read.
 */
#include "storage/card/QDiskFileIO.h"

#include <cerrno>
#include <cstring>

#include "platform/devices/DriveCatalogue.h"
#include "platform/files/DebugLog.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskSystem.h"

namespace kd {

namespace {
constexpr int64_t kSector = card::kSectorSize;
}

QDiskFileIO::QDiskFileIO() = default;

// Unregisters as well, so the card file system never holds a pointer to a destroyed file.
QDiskFileIO::~QDiskFileIO() { QDiskFileIO::Close(); }

// Returns false so that callers can end with return SetDeviceError(...).
bool QDiskFileIO::SetDeviceError(int error) {
    m_lastError = error;
    return false;
}

void QDiskFileIO::ResetWindow() {
    m_windowStart = m_position = m_dataStart = m_headerOffset = 0;
    m_size = m_readExtent = 0;
    // -1 means that no sector is cached.
    m_cachedSector = -1;
}

bool QDiskFileIO::Open(const std::string& path, const std::string& mode) {
    // Only the first character of the mode matters, and it must be 'r' or 'w'.
    if (mode.empty() || (mode[0] != 'w' && mode[0] != 'r')) return false;
    if (IsDeviceOpen() || m_fileSystem) Close();
    m_lastError = 0;
    m_failedReads = 0;
    QDiskSystem* system = g_pQDiskSystem;
    if (!system) return false;
    // The name and a position behind it; anything else behind the name is not looked at.
    const bool positioned = path.size() > 8 && path[8] == QDiskSystem::kPositionMark;
    return system->OpenFile(positioned ? path : path.substr(0, 8), this, mode[0]) == 0;
}

bool QDiskFileIO::IsOpen() const { return m_device && !m_device->IsRevoked(); }

uint64_t QDiskFileIO::DeviceSize() const { return m_device ? m_device->Size() : 0; }

bool QDiskFileIO::DeviceStopped() {
    const int error = m_lastError;
    // EINVAL comes from a request out of range, not from a failing card.
    if (error == 0 || error == EINVAL) return false;  // nothing, or a read the file does not hold
    if (error != EIO) return true;                    // gone: ENODEV, ENXIO, ENOMEDIUM, ...
    // An I/O error: the card still answers when its first sector can be read (a file closed
    // since, one whose open failed, has no handle to ask: its data counts as unreadable).
    if (!m_device) return false;
    uint8_t sector[kSector];
    // Probes sector 0 again, right now, through the handle that is still open.
    return m_device->IsRevoked() || !m_device->ReadAt(0, sector, sizeof sector);
}

bool QDiskFileIO::ReadAtDevice(int64_t offset, void* buffer, size_t count) {
    if (!m_device) return SetDeviceError(EBADF);
    if (offset < 0) return SetDeviceError(EINVAL);
    if (!m_device->ReadAt(static_cast<uint64_t>(offset), buffer, count)) {
        // Reads past the drive's end are not counted as failed reads.
        if (m_device->LastError() != EINVAL) ++m_failedReads;  // EINVAL: past the drive's end
        return SetDeviceError(m_device->LastError());
    }
    return true;
}

uint32_t QDiskFileIO::Read(void* buffer, uint32_t count) {
    if (!m_device || count == 0) return 0;
    // Inside the slot: from the window start up to the read extent, and inside the drive.
    const int64_t rel = m_headerOffset + m_position;
    // SetWindow sets both values to the size; the larger one is the limit.
    const uint64_t extent = m_readExtent > m_size ? m_readExtent : m_size;
    // rel is the position counted from the window start, so the read must stay inside the slot as
    // seen from the header offset as well.
    if (rel < 0 || static_cast<uint64_t>(rel) + count > extent) {
        SetDeviceError(EINVAL);
        return 0;
    }
    const int64_t a = m_dataStart + m_position;
    // With sector size S, a = 3S + 10 and count 20 give lo 10, aligned 3S and span S, so the
    // single-sector path is taken and the cache fills.
    const int64_t lo = a % kSector;
    const int64_t aligned = a - lo;
    const int64_t span = (lo + count + kSector - 1) / kSector * kSector;
    auto* out = static_cast<uint8_t*>(buffer);
    // A cache hit needs the whole read to fit inside the cached sector.
    if (m_cachedSector == aligned && lo + count <= kSector) {
        std::memcpy(out, m_cache + lo, count);
    } else if (lo == 0 && span == count) {
        if (!ReadAtDevice(aligned, out, count)) return 0;
    } else if (span == kSector) {
        // The cache is marked empty before the read, so a failed read cannot leave a partly
        // overwritten cache that still counts as valid.
        m_cachedSector = -1;
        if (!ReadAtDevice(aligned, m_cache, kSector)) return 0;
        m_cachedSector = aligned;
        std::memcpy(out, m_cache + lo, count);
    } else if (span == 2 * kSector) {
        // Two sectors are read into a stack buffer, and the cache keeps its sector.
        uint8_t two[2 * kSector];
        if (!ReadAtDevice(aligned, two, sizeof two)) return 0;
        std::memcpy(out, two + lo, count);
    } else {
        // The sectors it covers whole straight into out; a partial first and last one through a
        // sector of their own (the cache keeps its sector).
        int64_t at = aligned;
        uint32_t left = count;
        uint8_t sector[kSector];
        const auto partial = [&](int64_t from, uint32_t n) {
            if (!ReadAtDevice(at, sector, kSector)) return false;
            std::memcpy(out, sector + from, n);
            out += n;
            left -= n;
            at += kSector;
            return true;
        };
        // For example, lo 10 and count 3S: the head takes S - 10 bytes, the middle 2S, and the
        // tail the last 10.
        if (lo && !partial(lo, static_cast<uint32_t>(kSector - lo))) return 0;
        const auto whole = static_cast<uint32_t>(left / kSector * kSector);
        if (!ReadAtDevice(at, out, whole)) return 0;
        out += whole;
        left -= whole;
        at += whole;
        if (left && !partial(0, left)) return 0;
    }
    // The position advances only after a full success; every failure returns 0 and leaves it
    // unchanged.
    m_position += count;
    return count;
}

int64_t QDiskFileIO::Write(const void* buffer, uint32_t count) {
    if (!m_device || count == 0) return 0;
    // A write must lie inside the size, not the read extent. Out of range returns -1, while
    // misalignment below returns 0 without writing.
    if (m_position < 0 || m_headerOffset + m_position < 0 || static_cast<uint64_t>(m_position) + count > m_size)
        return -1;
    const int64_t a = m_dataStart + m_position;
    if (a % kSector != 0 || count % kSector != 0) return 0;
    // The write may cover the cached sector, so the cache is dropped.
    m_cachedSector = -1;
    // At the window position itself, wherever the device pointer stands.
    if (!m_device->WriteAt(static_cast<uint64_t>(a), buffer, count)) {
        SetDeviceError(m_device->LastError());
        return -1;
    }
    m_position += count;
    // The device pointer follows the write, so a later WriteDevice carries on right after it.
    m_devicePointer = a + count;
    return count;
}

int64_t QDiskFileIO::Seek(int64_t offset, int origin) {
    if (!m_device) return -1;
    // Origin 2 reports the size without moving. A position past the size is accepted here, and
    // Read then rejects it.
    if (origin == 2) return static_cast<int64_t>(m_size);
    int64_t target = origin == 1 ? m_position + offset : offset;
    if (target < 0) return -1;
    m_position = target;
    return m_position;
}

int64_t QDiskFileIO::Position(int what) {
    if (what == 2) return static_cast<int64_t>(m_size);
    return m_position;
}

int QDiskFileIO::Close() {
    if (m_fileSystem) {
        // Unregisters before the device is dropped.
        m_fileSystem->RemoveOpenFile(this);
        m_fileSystem = nullptr;
    }
    CloseDevice();
    ResetWindow();
    return 0;
}

bool QDiskFileIO::OpenDevice(int drive, platform::DeviceAccess access, bool uncached) {
    const std::optional<platform::ResolvedDrive> resolved = platform::DriveCatalogue::Instance().Resolve(drive);
    // An unresolved drive passes null, and OpenResolved reports ENODEV.
    return OpenResolved(resolved ? &*resolved : nullptr, access, uncached);
}

bool QDiskFileIO::OpenDevice(const platform::ResolvedDrive& drive, platform::DeviceAccess access, bool uncached) {
    return OpenResolved(&drive, access, uncached);
}

bool QDiskFileIO::OpenResolved(const platform::ResolvedDrive* drive, platform::DeviceAccess access, bool uncached) {
    if (m_device) {
        platform::DebugOutput("%s(%d): QDiskFileIO::OpenDevice - a device is open already\n", __FILE__, __LINE__);
        CloseDevice();
    }
    int error = ENODEV;  // not listed
    if (drive) m_device = drive->Open(access, uncached, &error);
    m_cachedSector = -1;
    m_devicePointer = 0;
    if (!m_device) {
        m_lastError = error;
        platform::DebugOutput("%s(%d): QDiskFileIO::OpenDevice - CreateFile GetLastError= %x\n", __FILE__, __LINE__,
                              error);
        return false;
    }
    return true;
}

void QDiskFileIO::CloseDevice() {
    if (!m_device) return;
    // A revoked handle is not flushed.
    if (!m_device->IsRevoked()) m_device->Flush();
    m_device.reset();
    m_cachedSector = -1;
}

void QDiskFileIO::RevokeDevice() {
    // After Revoke, IsOpen reports false, although the handle stays until CloseDevice.
    if (m_device) m_device->Revoke();
}

bool QDiskFileIO::ReadDevice(void* buffer, uint32_t count) {
    if (!m_device) return false;
    // Reads at the device pointer, not at the window; the pointer advances only on success.
    if (!ReadAtDevice(m_devicePointer, buffer, count)) {
        platform::DebugOutput("%s(%d): QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n", __FILE__, __LINE__,
                              m_lastError);
        return false;
    }
    m_devicePointer += count;
    return true;
}

bool QDiskFileIO::WriteDevice(const void* buffer, uint32_t count) {
    if (!m_device) {
        platform::DebugOutput("%s(%d): QDiskFileIO::WriteDevice - m_hDevice == INVALID_HANDLE_VALUE\n", __FILE__,
                              __LINE__);
        return false;
    }
    m_cachedSector = -1;
    if (m_devicePointer < 0 || !m_device->WriteAt(static_cast<uint64_t>(m_devicePointer), buffer, count)) {
        SetDeviceError(m_device->LastError());
        platform::DebugOutput("%s(%d): QDiskFileIO::WriteDevice - WriteDevice GetLastError= %x\n", __FILE__, __LINE__,
                              m_lastError);
        return false;
    }
    m_devicePointer += count;
    return true;
}

bool QDiskFileIO::SetDevicePointer(int64_t offset, int method, int64_t* newPointer) {
    if (offset % kSector != 0) {
        platform::DebugOutput("%s(%d): QDiskFileIO::WriteDevice - repair address = %llx\n", __FILE__, __LINE__,
                              static_cast<unsigned long long>(offset));
        // Rounds down to a sector multiple, negative values too: 10 becomes 0, and -10 becomes -S.
        offset -= ((offset % kSector) + kSector) % kSector;
    }
    // kCurrent counts from the device pointer, kEnd from the device size, and anything else from
    // 0.
    int64_t base = method == kCurrent ? m_devicePointer : method == kEnd ? static_cast<int64_t>(DeviceSize()) : 0;
    int64_t target = base + offset;
    if (!m_device || target < 0) {
        platform::DebugOutput("%s(%d): QDiskFileIO::WriteDevice - address = %llx error=%x\n", __FILE__, __LINE__,
                              static_cast<unsigned long long>(offset), m_device ? EINVAL : EBADF);
        return SetDeviceError(m_device ? EINVAL : EBADF);
    }
    m_devicePointer = target;
    if (newPointer) *newPointer = target;
    return true;
}

void QDiskFileIO::SetWindow(int64_t start, uint64_t size) {
    m_windowStart = start;
    // Both SetWindow and SetHeaderOffset recompute m_dataStart from the other's current value and
    // reset the position, so they can be called in either order.
    m_dataStart = start + m_headerOffset;
    m_size = size;
    m_readExtent = size;
    m_position = 0;
}

int QDiskFileIO::SetHeaderOffset(int32_t offset) {
    m_headerOffset = offset;
    m_dataStart = m_windowStart + m_headerOffset;
    m_position = 0;
    return 0;
}

int64_t QDiskFileIO::WriteSeek(int64_t offset, int /*method*/) {
    // The method is ignored, and the offset counts from the data start. A misaligned target
    // returns 0 and moves nothing.
    const int64_t target = m_dataStart + offset;
    if (target % kSector != 0) {
        platform::DebugOutput("%s(%d): QDiskFileIO::WriteSeek not in sector size alignment\n", __FILE__, __LINE__);
        return 0;
    }
    // A target equal to the device size is accepted.
    if (!m_device || target < 0 || static_cast<uint64_t>(target) > DeviceSize()) return -1;
    m_position = offset;
    m_devicePointer = target;
    return offset;
}

}  // namespace kd
