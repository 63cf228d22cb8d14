/*
 * Wraps one raw drive from the drive catalogue: OpenDevice resolves and opens it, LockDevice adds
 * the card lock, and reads and writes go through a byte pointer that moves only on success. Seeks
 * come in an unbounded form built from a 32-bit pair and in a size-bounded 64-bit form rounded to
 * 512. Failures are recorded in m_lastError for LastError.
 */
#include "storage/card/CStoReader.h"

#include <cerrno>

#include "platform/devices/DriveCatalogue.h"
#include "platform/files/DebugLog.h"

namespace kd {

CStoReader::~CStoReader() { CloseDevice(); }

bool CStoReader::OpenDevice(int drive, platform::DeviceAccess access) {
    CloseDevice();
    int error = ENODEV;  // not listed
    m_drive = platform::DriveCatalogue::Instance().Resolve(drive);
    if (m_drive) m_device = m_drive->Open(access, false, &error);
    // Drive and device are kept together, so a failed open leaves neither, and CloseDevice's early
    // return covers every state.
    if (!m_device) m_drive.reset();
    m_pointer = 0;
    m_lastError = m_device ? 0 : error;
    return m_device != nullptr;
}

void CStoReader::CloseDevice() {
    if (!m_device) return;
    m_device->Flush();
    m_lock.reset();  // once what was written is on the medium
    m_device.reset();
    m_drive.reset();
}

bool CStoReader::LockDevice(platform::CardLockMode mode) {
    if (!m_device) return false;
    if (m_lock && m_lock->Mode() == mode) return true;
    // Switching modes drops the old lock before taking the new one, so a refused switch leaves no
    // lock held.
    m_lock.reset();
    int error = 0;
    m_lock = platform::CardLock::Take(*m_drive, mode, &error);
    if (m_lock) return true;
    m_lastError = error;
    platform::DebugOutput("%s(%d): the card's lock is held by another program or job (error %d)\n", __FILE__, __LINE__,
                          m_lastError);
    return false;
}

void CStoReader::UnlockDevice() { m_lock.reset(); }

bool CStoReader::ReadDevice(void* buffer, uint32_t count) {
    if (!m_device || m_pointer < 0) return false;
    // The pointer advances only after the whole read succeeds, and a failure leaves it where it
    // was.
    if (!m_device->ReadAt(static_cast<uint64_t>(m_pointer), buffer, count)) {
        m_lastError = m_device->LastError();
        return false;
    }
    m_pointer += count;
    return true;
}

bool CStoReader::WriteDevice(const void* buffer, uint32_t count) {
    if (!m_device) {
        platform::DebugOutput("%s(%d): m_hDevice == INVALID_HANDLE_VALUE\n", __FILE__, __LINE__);
        return false;
    }
    if (m_pointer < 0 || !m_device->WriteAt(static_cast<uint64_t>(m_pointer), buffer, count)) {
        m_lastError = m_device->LastError();
        platform::DebugOutput("%s(%d): WriteDevice GetLastError= %x\n", __FILE__, __LINE__, m_lastError);
        return false;
    }
    m_pointer += count;
    return true;
}

bool CStoReader::WriteChanges(int64_t offset, const void* was, const void* now, uint32_t count) {
    if (!m_device || offset < 0) return false;
    const auto* a = static_cast<const uint8_t*>(was);
    const auto* b = static_cast<const uint8_t*>(now);
    for (uint32_t i = 0; i < count;) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        // Runs are maximal. With was ABCDEFGH and now AXYDEZGH, two writes go out: 2 bytes at
        // offset+1 and 1 byte at offset+5.
        uint32_t end = i + 1;
        while (end < count && a[end] != b[end]) ++end;
        // This stops at the first failed run, and the runs before it are already on the device.
        if (!m_device->WriteAt(static_cast<uint64_t>(offset) + i, b + i, end - i)) {
            m_lastError = m_device->LastError();
            platform::DebugOutput("%s(%d): WriteDevice GetLastError= %x\n", __FILE__, __LINE__, m_lastError);
            return false;
        }
        i = end;
    }
    return true;
}

bool CStoReader::Flush() {
    if (!m_device) return false;
    if (m_device->Flush()) return true;
    m_lastError = m_device->LastError();
    platform::DebugOutput("%s(%d): Flush GetLastError= %x\n", __FILE__, __LINE__, m_lastError);
    return false;
}

bool CStoReader::Target(int64_t offset, int method, int64_t* target) const {
    // Any method other than kCurrent or kEnd counts from 0. kEnd counts from DeviceSize, so kEnd
    // with -512 on a 1 GiB drive targets 1073741312.
    int64_t base = method == kCurrent ? m_pointer : method == kEnd ? static_cast<int64_t>(DeviceSize()) : 0;
    *target = base + offset;
    return *target >= 0;
}

bool CStoReader::SetDevicePointer(uint32_t low, int32_t high, int method, int64_t* newPointer) {
    if (!m_device) return false;
    // high is widened through uint32_t so that its sign lands in bit 63: high -1 with low
    // 0xFFFFFE00 gives -512.
    int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
    int64_t target = 0;
    if (!Target(offset, method, &target)) {
        m_lastError = EINVAL;
        return false;
    }
    m_pointer = target;
    if (newPointer) *newPointer = target;
    return true;
}

bool CStoReader::SetDevicePointer64(int64_t offset, int method, int64_t* newPointer) {
    if (!m_device) return false;
    int64_t target = 0;
    // The bound is checked before rounding, and a target equal to the size is allowed.
    if (!Target(offset, method, &target) || static_cast<uint64_t>(target) > DeviceSize()) {
        m_lastError = EINVAL;
        return false;
    }
    if (target % 512 != 0) {
        platform::DebugOutput("%s(%d): repair address = %llx\n", __FILE__, __LINE__,
                              static_cast<unsigned long long>(target));
        // This rounds down, e.g. 1000 becomes 512, so the pointer never passes the checked target.
        target -= target % 512;
    }
    m_pointer = target;
    if (newPointer) *newPointer = target;
    return true;
}

}  // namespace kd
