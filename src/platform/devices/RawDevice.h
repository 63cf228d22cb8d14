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
    // block device nor a regular file.
    static std::unique_ptr<RawDevice> Open(const std::string& path, DeviceAccess access, bool uncached, int* error);
    ~RawDevice() override;

    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;
    // An image file cut short since it was opened takes no write (ENXIO): a write past its new
    // end would grow it back over what was cut.
    bool WriteAt(uint64_t offset, const void* buffer, size_t count) override;
    uint64_t Size() const override { return m_size; }
    // Syncs what this handle wrote since its last flush (nothing to do when it wrote nothing).
    bool Flush() override;
    void Revoke() override;
    bool IsRevoked() const override { return m_revoked.load(); }
    // flock(2) on the descriptor: the lock is the open file's, so two handles conflict even
    // inside one process (and block-device tools that follow the same rule keep off).
    bool LockExclusive() override;
    void Unlock() override;
    int LastError() const override { return m_lastError.load(); }

private:
    RawDevice(int fd, uint64_t size, bool imageFile, bool writable, bool direct, bool dropCache);
    // An image file shorter now than when it was opened.
    bool ImageShrunk() const;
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
