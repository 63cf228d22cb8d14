/*
 * Simulates a disk in memory as sparse fixed-size pages, with counters of the traffic and failures
 * a test can inject per range, on open or on flush. Each MemoryDevice opened on a MemoryDisk holds
 * a shared_ptr to it and forwards reads, writes and flushes to it, storing the last error. The
 * disk's state is guarded by one mutex, except the removed flag, which is atomic.
 */
#include "platform/MemoryDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kd::platform {

std::shared_ptr<MemoryDisk> MemoryDisk::Create(uint64_t size) {
    // Owned by a shared_ptr from the start, as the shared_from_this call in Open requires.
    return std::shared_ptr<MemoryDisk>(new MemoryDisk(size));
}

std::unique_ptr<MemoryDevice> MemoryDisk::Open(DeviceAccess access, int* error) {
    int dummy = 0;
    // A null error pointer is allowed; the error then goes to a local.
    if (!error) error = &dummy;
    std::lock_guard<std::mutex> lock(m_mutex);
    *error = 0;
    // Checked in this order: a removed medium wins over an injected open error, which wins over a
    // read-only refusal.
    if (m_removed.load()) *error = ENOMEDIUM;
    else if (m_openError) *error = m_openError;
    else if (access == DeviceAccess::kReadWrite && m_readOnly) *error = EACCES;
    if (*error) return nullptr;
    ++m_counters.opens;
    return std::unique_ptr<MemoryDevice>(new MemoryDevice(shared_from_this(), access == DeviceAccess::kReadWrite));
}

void MemoryDisk::CopyOut(uint64_t offset, void* data, size_t count) const {
    auto* out = static_cast<uint8_t*>(data);
    while (count > 0) {
        // Example: offset kPage - 2 with count 5 copies 2 bytes from the end of one page, then 3
        // from the start of the next.
        uint64_t page = offset / kPage, in = offset % kPage;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, kPage - in));
        auto it = m_pages.find(page);
        // Pages never written read as zeros, and reading does not create them.
        if (it == m_pages.end()) std::memset(out, 0, n);
        else std::memcpy(out, it->second.data() + in, n);
        out += n;
        offset += n;
        count -= n;
    }
}

void MemoryDisk::CopyIn(uint64_t offset, const void* data, size_t count) {
    const auto* in = static_cast<const uint8_t*>(data);
    while (count > 0) {
        uint64_t page = offset / kPage, at = offset % kPage;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, kPage - at));
        auto& bytes = m_pages[page];
        // A new page is zero-filled first, so bytes outside this write read back as 0.
        if (bytes.empty()) bytes.assign(kPage, 0);
        std::memcpy(bytes.data() + at, in, n);
        in += n;
        offset += n;
        count -= n;
    }
}

bool MemoryDisk::Touches(const Ranges& ranges, uint64_t offset, size_t count) {
    for (const auto& [start, length] : ranges)
        if (offset < start + length && start < offset + count) return true;
    return false;
}

int MemoryDisk::Refusal(uint64_t offset, size_t count, const Ranges& failures) const {
    if (m_removed.load()) return ENOMEDIUM;
    // Written as count > m_size - offset so that offset + count cannot overflow; a request ending
    // exactly at m_size passes.
    if (offset > m_size || count > m_size - offset) return EINVAL;
    return Touches(failures, offset, count) ? EIO : 0;
}

bool MemoryDisk::Read(uint64_t offset, void* data, size_t count, int* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *error = Refusal(offset, count, m_failReads);
    if (*error) return false;
    // Counters and the global I/O totals grow only on success.
    CopyOut(offset, data, count);
    ++m_counters.reads;
    m_counters.bytesRead += count;
    GlobalDeviceIo().CountRead(count);
    return true;
}

bool MemoryDisk::Write(uint64_t offset, const void* data, size_t count, int* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *error = Refusal(offset, count, m_failWrites);
    if (*error) return false;
    CopyIn(offset, data, count);
    ++m_counters.writes;
    m_counters.bytesWritten += count;
    GlobalDeviceIo().CountWrite(count);
    return true;
}

void MemoryDisk::Poke(uint64_t offset, const void* data, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Peek and Poke skip the removed check, the bounds check, injected failures and the counters.
    CopyIn(offset, data, count);
}

void MemoryDisk::Peek(uint64_t offset, void* data, size_t count) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    CopyOut(offset, data, count);
}

void MemoryDisk::FailReads(uint64_t offset, uint64_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failReads.emplace_back(offset, count);
}

void MemoryDisk::FailWrites(uint64_t offset, uint64_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWrites.emplace_back(offset, count);
}

void MemoryDisk::ClearFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failReads.clear();
    m_failWrites.clear();
    // Read-only mode and removal are left as they are.
    m_openError = 0;
    m_flushError = 0;
}

void MemoryDisk::SetOpenError(int error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openError = error;
}

void MemoryDisk::SetFlushError(int error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flushError = error;
}

int MemoryDisk::FlushError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removal takes precedence over an injected flush error.
    return m_removed.load() ? ENOMEDIUM : m_flushError;
}

void MemoryDisk::SetReadOnly(bool readOnly) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readOnly = readOnly;
}

void MemoryDisk::Remove() { m_removed.store(true); }
void MemoryDisk::Reinsert() { m_removed.store(false); }

MemoryDisk::Counters MemoryDisk::GetCounters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

void MemoryDisk::ResetCounters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters = Counters{};
}

bool MemoryDevice::Fail(int error) {
    m_lastError.store(error);
    return false;
}

bool MemoryDevice::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (m_revoked.load()) return Fail(ENODEV);
    int error = 0;
    // Fail stores the error and returns false, so the result is false on failure; a success leaves
    // the last error as it was.
    return m_disk->Read(offset, buffer, count, &error) || Fail(error);
}

bool MemoryDevice::WriteAt(uint64_t offset, const void* buffer, size_t count) {
    if (m_revoked.load()) return Fail(ENODEV);
    // Revocation is checked before writability, so a revoked read-only handle reports ENODEV.
    if (!m_writable) return Fail(EBADF);
    int error = 0;
    return m_disk->Write(offset, buffer, count, &error) || Fail(error);
}

bool MemoryDevice::Flush() {
    if (m_revoked.load()) return Fail(ENODEV);
    const int error = m_disk->FlushError();
    return error == 0 || Fail(error);
}

}  // namespace kd::platform
