#pragma once
// A read-only view of a file's bytes in memory, a window of them at a time, to be handed to the
// system (a write from there) without a copy into this process. The bytes are never to be read
// by this process itself: a file cut short after it was mapped ends a process that reads past its
// new end, where a system call given those bytes only fails (EFAULT).
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kd::platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { Close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Views the regular file under the stream at its present size (At maps the windows; the
    // stream is to stay open until Close); false for an empty file, a device or a pipe.
    bool Open(std::FILE* file);
    bool IsOpen() const { return m_fd >= 0; }
    // The bytes [offset, offset + count) of the file, mapped with the window around them that
    // reads on from there (the window before is let go); null when the file, at the size it had
    // when viewed, does not hold them all, or the system refuses the mapping.
    const uint8_t* At(int64_t offset, size_t count);
    void Close();

    // A window maps this much of the file ahead of the bytes asked for, or their size if larger.
    static constexpr size_t kWindowBytes = 16 << 20;

private:
    int m_fd = -1;
    uint64_t m_size = 0;  // of the file when it was viewed
    const uint8_t* m_window = nullptr;
    uint64_t m_windowStart = 0;
    size_t m_windowBytes = 0;
};

}  // namespace kd::platform
