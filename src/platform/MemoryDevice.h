#pragma once
// An in-memory disk for tests: sparse (unwritten bytes read as zero), with counters of every
// transfer and injectable failures. Each Open gives a MemoryDevice handle on the shared disk, as
// each open of a real drive gives its own descriptor.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/BlockDevice.h"

namespace kd::platform {

class MemoryDevice;

class MemoryDisk : public std::enable_shared_from_this<MemoryDisk> {
public:
    static std::shared_ptr<MemoryDisk> Create(uint64_t size);

    uint64_t Size() const { return m_size; }

    // Null with *error set: ENOMEDIUM once removed, the injected open error, EACCES for a
    // read-write open of a read-only disk.
    std::unique_ptr<MemoryDevice> Open(DeviceAccess access, int* error);

    // Direct access for tests, not counted and never failing.
    void Poke(uint64_t offset, const void* data, size_t count);
    void Peek(uint64_t offset, void* data, size_t count) const;

    // Failures: transfers touching [offset, offset + count) fail with EIO.
    void FailReads(uint64_t offset, uint64_t count);
    void FailWrites(uint64_t offset, uint64_t count);
    void ClearFailures();
    void SetOpenError(int error);  // 0: opens succeed
    void SetFlushError(int error);  // 0: flushes succeed
    void SetReadOnly(bool readOnly);
    // The card is pulled: open fails and every transfer of an open handle fails.
    void Remove();
    void Reinsert();
    bool IsRemoved() const { return m_removed.load(); }

    struct Counters {
        uint64_t reads = 0, bytesRead = 0, writes = 0, bytesWritten = 0, opens = 0;
    };
    Counters GetCounters() const;
    void ResetCounters();

private:
    friend class MemoryDevice;
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // {offset, count}
    explicit MemoryDisk(uint64_t size) : m_size(size) {}
    bool Read(uint64_t offset, void* data, size_t count, int* error);
    bool Write(uint64_t offset, const void* data, size_t count, int* error);
    int FlushError() const;
    void CopyOut(uint64_t offset, void* data, size_t count) const;
    void CopyIn(uint64_t offset, const void* data, size_t count);
    static bool Touches(const Ranges& ranges, uint64_t offset, size_t count);
    // errno of a transfer the disk refuses (lock held), 0 when it goes ahead.
    int Refusal(uint64_t offset, size_t count, const Ranges& failures) const;

    static constexpr uint64_t kPage = 65536;
    const uint64_t m_size;
    mutable std::mutex m_mutex;
    std::map<uint64_t, std::vector<uint8_t>> m_pages;
    Ranges m_failReads, m_failWrites;
    int m_openError = 0;
    int m_flushError = 0;
    bool m_readOnly = false;
    std::atomic<bool> m_removed{false};
    Counters m_counters;
};

class MemoryDevice : public BlockDevice {
public:
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;
    bool WriteAt(uint64_t offset, const void* buffer, size_t count) override;
    uint64_t Size() const override { return m_disk->Size(); }
    bool Flush() override;
    void Revoke() override { m_revoked.store(true); }
    bool IsRevoked() const override { return m_revoked.load(); }
    int LastError() const override { return m_lastError.load(); }

private:
    friend class MemoryDisk;
    MemoryDevice(std::shared_ptr<MemoryDisk> disk, bool writable) : m_disk(std::move(disk)), m_writable(writable) {}
    bool Fail(int error);

    std::shared_ptr<MemoryDisk> m_disk;
    bool m_writable;
    std::atomic<bool> m_revoked{false};
    std::atomic<int> m_lastError{0};
};

}  // namespace kd::platform
