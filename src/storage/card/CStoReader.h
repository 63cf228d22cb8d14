#pragma once
// A plain handle on a raw drive (named by its catalogue number) with exact-count reads and writes
// at a device pointer, 512-aligned 64-bit seeks bounded by the drive's size and a checked flush.
// Card maintenance and the group jobs use it.
#include <cstdint>
#include <memory>

#include "platform/devices/BlockDevice.h"

namespace kd {

// Why a card writer was refused its device: another handle holds the card's exclusive lock.
inline constexpr char kCardBusyText[] = "another program is changing the card: try again when it has finished";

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
    // LastError then tells why (platform::IsAccessDenied for a refused open).
    bool OpenDevice(int drive, platform::DeviceAccess access);
    void CloseDevice();
    // The exclusive lock of a writer that changes the card, on the open device, taken without
    // waiting: false with LastError set (platform::IsDeviceBusy while another handle, in this
    // process or another, holds it). Held until UnlockDevice or CloseDevice.
    bool LockDevice();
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

    std::unique_ptr<platform::BlockDevice> m_device;
    int64_t m_pointer = 0;
    int m_lastError = 0;
};

}  // namespace kd
