#pragma once
// A whole disk, partition or disk-image file opened by path. Only DriveCatalogue calls Open, with
// the paths it found itself.
#include <atomic>
#include <memory>
#include <string>

#include "platform/devices/BlockDevice.h"

namespace kd::platform {

class RawDevice : public BlockDevice {
public:
    // uncached: reads bypass the page cache (O_DIRECT where the file system allows it, else the
    // cached pages are dropped before each read), so that a pulled card shows at once; only for
    // read access. Null with *error set (errno) when the path cannot be opened or is neither a
    // block device nor a regular file; EROFS for read-write access to a block device the system
    // reports read-only (BLKROGET: a write-protected card), which is never opened for writing.
    static std::unique_ptr<RawDevice> Open(const std::string& path, DeviceAccess access, bool uncached, int* error);
    ~RawDevice() override;

    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;
    // A device cut short since it was opened takes no write (ENXIO): a write past the new end of
    // an image would grow it back over what was cut. The size is looked at again after the
    // write: an image cut meanwhile, which the write may have grown again, fails the write
    // (ENXIO) and is cut back to the end of its data before the write, so that what the write
    // added past the cut goes again (a write to the image's very last bytes leaves it its old
    // size, which a check of sizes cannot tell from an image never cut).
    bool WriteAt(uint64_t offset, const void* buffer, size_t count) override;
    uint64_t Size() const override { return m_size; }
    // Syncs what this handle wrote since its last flush (nothing to do when it wrote nothing),
    // then looks at the size again: ENXIO for a device cut short.
    bool Flush() override;
    void Revoke() override;
    bool IsRevoked() const override { return m_revoked.load(); }
    // flock(2) on the descriptor: the lock is the open file's, so two handles conflict even
    // inside one process (and block-device tools that follow the same rule keep off).
    bool LockShared() override;
    bool LockExclusive() override;
    void Unlock() override;
    int LastError() const override { return m_lastError.load(); }

private:
    RawDevice(int fd, uint64_t size, bool imageFile, bool writable, bool direct, bool dropCache);
    // 0, or ENXIO when the device is shorter now than when it was opened (an image cut, a card
    // gone or changed).
    int SizeCheck() const;
    // After a write of [offset, end) that met an image cut short: when the image ends with the
    // write (it grew by it), it is cut back to where its data before the write's first block ends
    // (the write's start when that data reaches the write's block).
    void TakeBackGrowth(uint64_t offset, uint64_t end);
    bool Lock(int operation);
    // The read through an aligned bounce buffer (O_DIRECT); 0, or the errno.
    int DirectRead(uint64_t offset, void* buffer, size_t count);
    bool Fail(int error);

    int m_fd;
    uint64_t m_size;
    bool m_imageFile;
    bool m_writable;
    bool m_direct;
    bool m_dropCache;
    std::atomic<bool> m_revoked{false};
    std::atomic<bool> m_unflushed{false};  // written since the last successful flush
    std::atomic<int> m_lastError{0};
};

}  // namespace kd::platform
