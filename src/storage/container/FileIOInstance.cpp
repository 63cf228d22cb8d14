/*
 * Default ReadAt and WriteFrom for files with no faster way: ReadAt seeks and then reads through
 * the file's own Seek and Read, and WriteFrom copies through one 256 KiB buffer made at first use,
 * reading each part of the source with ReadAt and writing it with Write.
 */
#include "storage/container/FileIOInstance.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace kd {

const std::string& FileIOInstance::LastErrorText() const {
    static const std::string kNone;
    return kNone;
}

uint32_t FileIOInstance::ReadAt(int64_t pos, void* buffer, uint32_t count) {
    // A seek that fails (-1) or lands anywhere but pos gives 0, as a short read does.
    if (pos < 0 || Seek(pos, 0) != pos) return 0;
    return Read(buffer, count);
}

int64_t FileIOInstance::WriteFrom(FileIOInstance& source, int64_t offset, uint32_t count) {
    if (count == 0) return 0;
    if (!m_copyBuffer) m_copyBuffer.reset(new (std::nothrow) uint8_t[kCopyBytes]);
    if (!m_copyBuffer) {
        errno = ENOMEM;
        return -1;
    }
    // Through one buffer, reused: a frame's bytes are still in the processor's cache when they
    // are written.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kCopyBytes);
        errno = 0;
        if (source.ReadAt(offset + done, m_copyBuffer.get(), n) != n) {
            // A source that failed without setting errno still gives the caller a reason.
            if (errno == 0) errno = EIO;
            return -1;
        }
        if (Write(m_copyBuffer.get(), n) != n) return -1;
        done += n;
    }
    return count;
}

}  // namespace kd
