/*
 * Maps one window of a file at a time, for handing to system calls. Open records the stream's
 * descriptor and size without mapping; At maps a window over the asked range, reusing it while
 * requests stay inside, and Close unmaps it. The descriptor is borrowed and never closed here.
 */
#include "platform/files/MappedFile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace kd::platform {

bool MappedFile::Open(std::FILE* file) {
    Close();
    struct stat st {};
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    m_fd = fileno(file);
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

const uint8_t* MappedFile::At(int64_t offset, size_t count) {
    // Written as count > m_size - offset so no sum can overflow.
    if (m_fd < 0 || offset < 0 || static_cast<uint64_t>(offset) > m_size || count > m_size - offset) return nullptr;
    const auto from = static_cast<uint64_t>(offset);
    if (!m_window || from < m_windowStart || from + count > m_windowStart + m_windowBytes) {
        if (m_window) munmap(const_cast<uint8_t*>(m_window), m_windowBytes);
        m_window = nullptr;
        static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        // mmap needs a page-aligned offset: with 4096-byte pages, offset 10000 maps from 8192 and
        // returns window + 1808.
        const uint64_t start = from / page * page;
        // At least kWindowBytes, more if the range needs it, never past the file's end as viewed.
        const uint64_t bytes =
            std::min<uint64_t>(std::max<uint64_t>(kWindowBytes, from + count - start), m_size - start);
        // Its page table filled at once: fewer faults than a page at a time as the system reads it.
        void* window = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, m_fd, static_cast<off_t>(start));
        if (window == MAP_FAILED) return nullptr;
        m_window = static_cast<const uint8_t*>(window);
        m_windowStart = start;
        m_windowBytes = static_cast<size_t>(bytes);
    }
    return m_window + (from - m_windowStart);
}

void MappedFile::Close() {
    if (m_window) munmap(const_cast<uint8_t*>(m_window), m_windowBytes);
    m_window = nullptr;
    m_windowBytes = 0;
    m_fd = -1;
    m_size = 0;
}

}  // namespace kd::platform
