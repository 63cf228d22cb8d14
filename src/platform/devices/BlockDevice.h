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

// True for the errors that mean "access denied" (no permission, read-only medium).
bool IsAccessDenied(int error);
// True for the error of a refused LockExclusive: another handle holds the device's lock.
bool IsDeviceBusy(int error);

class BlockDevice {
public:
    virtual ~BlockDevice() = default;

    // Exactly count bytes at offset, or false with LastError set (a transfer that would pass the
    // end of the device is refused without touching it; a device shorter now than when it was
    // opened fails with ENXIO, a write there too, so nothing lands past its end).
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
    virtual bool WriteAt(uint64_t offset, const void* buffer, size_t count) = 0;
    // Bytes, as found when the device was opened.
    virtual uint64_t Size() const = 0;
    virtual bool Flush() = 0;
    // Makes every later transfer fail while keeping the handle itself, so that a thread still
    // inside ReadAt or WriteAt never meets a closed or reused descriptor. Thread-safe.
    virtual void Revoke() = 0;
    virtual bool IsRevoked() const = 0;
    // The exclusive advisory lock of a writer that changes the card, taken without waiting: false
    // with LastError EWOULDBLOCK (IsDeviceBusy) while another handle of the device or image holds
    // it, in this process or another. Kept until Unlock, or until the handle is closed or revoked;
    // a second call on the holding handle succeeds. Readers take no lock.
    virtual bool LockExclusive() = 0;
    virtual void Unlock() = 0;
    // errno value of the last failure on this device (0 when none).
    virtual int LastError() const = 0;
};

}  // namespace kd::platform
