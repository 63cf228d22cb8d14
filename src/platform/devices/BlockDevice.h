#pragma once
// The raw drive as the card code sees it: a fixed-size run of bytes with positional reads and
// writes of full counts. Real drives and disk images (RawDevice) and the handles of provided
// disks (the tests' MemoryDevice) implement it; DriveCatalogue opens them by physical-drive number.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kd::platform {

enum class DeviceAccess { kRead, kReadWrite };

// Every transfer of every open device, process-wide (for listings that report what they read).
struct DeviceIoCounters {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> bytesRead{0};
    std::atomic<uint64_t> writes{0};
    std::atomic<uint64_t> bytesWritten{0};

    void CountRead(uint64_t bytes) {
        reads.fetch_add(1);
        bytesRead.fetch_add(bytes);
    }
    void CountWrite(uint64_t bytes) {
        writes.fetch_add(1);
        bytesWritten.fetch_add(bytes);
    }
};
DeviceIoCounters& GlobalDeviceIo();

// True for the errors that mean "access denied" (no permission, read-only medium). For an open
// for reading and writing of a drive that opens for reading, they mean the card is read-only.
bool IsAccessDenied(int error);
// True for the error of a refused lock: another handle holds the device's lock in a way that
// excludes the one asked for.
bool IsDeviceBusy(int error);

class BlockDevice {
public:
    virtual ~BlockDevice() = default;

    // Exactly count bytes at offset, or false with LastError set (a transfer that would pass the
    // end of the device is refused without touching it; a device shorter now than when it was
    // opened fails with ENXIO, a write there too, so nothing lands past its end). A write is
    // checked against the device's size again once it is done: one that met a device cut short
    // meanwhile fails with ENXIO (what it added past the new end taken back where it can be).
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
    virtual bool WriteAt(uint64_t offset, const void* buffer, size_t count) = 0;
    // Bytes, as found when the device was opened.
    virtual uint64_t Size() const = 0;
    // Makes what was written reach the medium; fails with ENXIO, too, when the device is shorter
    // now than when it was opened.
    virtual bool Flush() = 0;
    // Makes every later transfer fail while keeping the handle itself, so that a thread still
    // inside ReadAt or WriteAt never meets a closed or reused descriptor. Thread-safe.
    virtual void Revoke() = 0;
    virtual bool IsRevoked() const = 0;
    // The advisory lock of this handle (as flock(2) is one open file's), taken without waiting:
    // shared (readers of the card) or exclusive (a writer that changes it). False with LastError
    // EWOULDBLOCK (IsDeviceBusy) while another handle of the device or image, in this process or
    // another, holds it exclusive, or, for the exclusive lock, at all. Kept until Unlock, or until
    // the handle is closed or revoked; asking again for the lock held succeeds. A handle that holds
    // one lock and asks for the other changes it; when the change is refused, the handle holds
    // none (as flock does). The card code takes these through platform::CardLock, never itself.
    virtual bool LockShared() = 0;
    virtual bool LockExclusive() = 0;
    virtual void Unlock() = 0;
    // errno value of the last failure on this device (0 when none).
    virtual int LastError() const = 0;
};

}  // namespace kd::platform
