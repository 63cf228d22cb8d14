#pragma once
// A plain handle on a raw drive (named by its catalogue number) with exact-count reads and writes
// at a device pointer, 512-aligned 64-bit seeks bounded by the drive's size and a checked flush.
// Card maintenance and the group jobs use it.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/devices/BlockDevice.h"
#include "platform/devices/CardLock.h"
#include "platform/devices/DriveCatalogue.h"

namespace kd {

// Why a card writer was refused its device: another program reads or changes the card (it holds
// the card's lock).
inline constexpr char kCardBusyText[] = "another program is using the card: try again when it has finished";
// Why a card writer was refused before it touched the card: the card opens for reading only (a
// write-protected card, or a card this user may only read).
inline constexpr char kCardReadOnlyText[] = "the card is read-only (write-protected, or this user may only read it)";

class CStoReader {
public:
    static constexpr int kBegin = 0;
    static constexpr int kCurrent = 1;
    static constexpr int kEnd = 2;

    CStoReader() = default;
    virtual ~CStoReader();
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;

    // An open handle is closed first. False when the drive is not listed or cannot be opened;
    // LastError then tells why (platform::IsAccessDenied for a refused open: for read-write
    // access to a drive that opens for reading, a read-only card).
    bool OpenDevice(int drive, platform::DeviceAccess access);
    void CloseDevice();
    // The card's lock (platform::CardLock) for the open device's drive, taken without waiting:
    // exclusive for a writer that changes the card, shared for a reader. False with LastError
    // set (platform::IsDeviceBusy while another program holds the card so that it excludes this
    // hold, or this process has a writer on it already). Held until UnlockDevice or CloseDevice.
    bool LockDevice(platform::CardLockMode mode = platform::CardLockMode::kExclusive);
    void UnlockDevice();
    bool IsDeviceOpen() const { return m_device != nullptr; }
    // Exactly count bytes at the device pointer, which moves on by count.
    bool ReadDevice(void* buffer, uint32_t count);
    bool WriteDevice(const void* buffer, uint32_t count);
    // Of the count bytes at offset that read was before, writes only those that now differ, a
    // run of them at a time at its own offset (no rounding to sectors); what another writer put
    // in the bytes between stays. The device pointer is left alone.
    bool WriteChanges(int64_t offset, const void* was, const void* now, uint32_t count);
    // Makes what was written reach the medium; false (LastError set) when the device says it did
    // not, or no device is open. Closing flushes too, but unchecked.
    bool Flush();
    // The pointer as given (no rounding); false only for a negative result or no device.
    bool SetDevicePointer(uint32_t low, int32_t high, int method, int64_t* newPointer = nullptr);
    // False for a negative target or one beyond the drive's size; a target that is not a
    // multiple of 512 is rounded down.
    bool SetDevicePointer64(int64_t offset, int method, int64_t* newPointer = nullptr);
    uint64_t DeviceSize() const { return m_device ? m_device->Size() : 0; }
    int64_t DevicePointer() const { return m_pointer; }
    int LastError() const { return m_lastError; }

private:
    bool Target(int64_t offset, int method, int64_t* target) const;

    std::optional<platform::ResolvedDrive> m_drive;  // the open device's
    std::unique_ptr<platform::BlockDevice> m_device;
    std::unique_ptr<platform::CardLock> m_lock;
    int64_t m_pointer = 0;
    int m_lastError = 0;
};

}  // namespace kd
