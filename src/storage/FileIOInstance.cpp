/*
 * Reads at a position and copies between two files: ReadAt seeks and then reads, and WriteFrom
 * pulls count bytes from another file through ReadAt into a heap buffer and writes them at this
 * file's position.
 */
#include "storage/FileIOInstance.h"

#include <cerrno>
#include <memory>
#include <new>

namespace kd {

uint32_t FileIOInstance::ReadAt(int64_t pos, void* buffer, uint32_t count) {
    if (pos < 0 || Seek(pos, 0) != pos) return 0;
    return Read(buffer, count);
}

int64_t FileIOInstance::WriteFrom(FileIOInstance& source, int64_t offset, uint32_t count) {
    if (count == 0) return 0;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count]);
    if (!bytes) {
        errno = ENOMEM;
        return -1;
    }
    // This is cleared so that a short read which sets no errno is reported as EIO instead of a
    // stale code.
    errno = 0;
    if (source.ReadAt(offset, bytes.get(), count) != count) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return Write(bytes.get(), count);
}

}  // namespace kd
