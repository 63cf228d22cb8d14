#pragma once
// A recording file on the camera card: a byte window of the raw drive. File position 0 lies at
// the data start (window start + header offset). Reads may start and end anywhere and are served
// from whole sectors with a one-sector cache; writes must be sector-aligned. Transfers stay inside
// the file's slot and the drive. QDiskSystem derives from it for the card's own structures.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/devices/BlockDevice.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/container/FileIOInstance.h"

namespace kd {

class QDiskSystem;

class QDiskFileIO : public FileIOInstance {
public:
    // Device pointer move methods.
    static constexpr int kBegin = 0;
    static constexpr int kCurrent = 1;
    static constexpr int kEnd = 2;

    QDiskFileIO();
    ~QDiskFileIO() override;
    QDiskFileIO(const QDiskFileIO&) = delete;
    QDiskFileIO& operator=(const QDiskFileIO&) = delete;

    // FileIOInstance. Open asks the global card file system for the card file the path names
    // (its first 8 characters, and "@N" behind them for the entry at directory position N:
    // QDiskSystem::OpenFile); mode "w..." opens it for writing, "r..." read-only.
    bool Open(const std::string& path, const std::string& mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Position(int what) override;
    int Close() override;
    bool IsOpen() const override;
    int64_t Tell() override { return m_position; }
    int Error() override { return m_lastError; }
    int Eof() override { return 0; }
    bool SetCipher(int, const char*) override { return false; }
    CryptoI* GetCipher() override { return nullptr; }
    uint32_t LoadPlainWindow(int64_t, uint32_t, uint32_t) override { return 0; }
    uint32_t LoadPlainWindow2(int64_t, uint32_t, uint32_t) override { return 0; }
    uint32_t EncipherRange(int64_t, uint32_t) override { return 0; }
    uint8_t* GetPlainWindow() override { return nullptr; }
    uint8_t* GetPlainWindow2() override { return nullptr; }

    // The raw drive, by its catalogue number. False when a device is already open (the old
    // one is closed first and the open goes on), when the drive is not listed or not opened.
    // uncached: reads go to the medium (the presence poll).
    bool OpenDevice(int drive, platform::DeviceAccess access, bool uncached = false);
    // The same for a drive the caller has looked up already (no new look at the catalogue).
    bool OpenDevice(const platform::ResolvedDrive& drive, platform::DeviceAccess access, bool uncached = false);
    void CloseDevice();
    // Makes every later transfer fail without releasing the handle (another thread may be
    // reading through it); the owner still closes the file.
    void RevokeDevice();
    bool IsDeviceOpen() const { return m_device != nullptr; }
    // After a failed open or read: whether the card itself has stopped answering (it is gone,
    // revoked or shorter than it was, or a read of its first sector fails as well), as opposed
    // to data that cannot be read on a card that still answers (a read outside the file's slot
    // or the drive, a bad sector).
    bool DeviceStopped();
    // Device reads of this file that failed since it was opened (an I/O error, the card gone or
    // shorter than it was; not a read the file's slot or the drive does not hold): what a reader
    // that must say what it lost counts.
    uint32_t FailedReads() const { return m_failedReads; }
    // Exactly count bytes at the device pointer, which then moves on by count.
    bool ReadDevice(void* buffer, uint32_t count);
    bool WriteDevice(const void* buffer, uint32_t count);
    // Offsets that are not a multiple of 512 are rounded down. False for a negative result.
    bool SetDevicePointer(int64_t offset, int method, int64_t* newPointer = nullptr);
    uint64_t DeviceSize() const;

    void SetWindow(int64_t start, uint64_t size);
    int SetHeaderOffset(int32_t offset);
    int32_t GetHeaderOffset() const { return static_cast<int32_t>(m_headerOffset); }
    // Device offset of the current position.
    int64_t GetDeviceOffset() const { return m_dataStart + m_position; }
    // Places the position (and the device pointer) for sector-aligned writes: 0 when data start
    // + offset is not a multiple of 512, -1 when it lies outside the drive, else the offset.
    int64_t WriteSeek(int64_t offset, int method);
    // Reads may reach this many bytes past the window start (the whole slot); at least the
    // window. Set by the card file system when it opens the file.
    void SetReadExtent(uint64_t bytes) { m_readExtent = bytes; }
    uint64_t GetSize() const { return m_size; }

protected:
    bool SetDeviceError(int error);

private:
    friend class QDiskSystem;
    bool ReadAtDevice(int64_t offset, void* buffer, size_t count);
    void ResetWindow();
    // Both OpenDevice forms; a null drive is one the catalogue does not list.
    bool OpenResolved(const platform::ResolvedDrive* drive, platform::DeviceAccess access, bool uncached);

    std::unique_ptr<platform::BlockDevice> m_device;
    QDiskSystem* m_fileSystem = nullptr;  // the card file system this file is registered with
    int64_t m_windowStart = 0;
    int64_t m_position = 0;
    int64_t m_dataStart = 0;
    int64_t m_headerOffset = 0;
    uint64_t m_size = 0;
    uint64_t m_readExtent = 0;
    uint8_t m_cache[512] = {};
    int64_t m_cachedSector = -1;
    int64_t m_devicePointer = 0;
    int m_lastError = 0;
    uint32_t m_failedReads = 0;
};

}  // namespace kd
