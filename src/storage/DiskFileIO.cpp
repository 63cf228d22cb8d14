#include "storage/DiskFileIO.h"

#include <cerrno>
#include <cstring>

namespace kd {

DiskFileIO::~DiskFileIO() {
    Close();
    ReleaseProtection();
}

bool DiskFileIO::Open(const std::string& path, const std::string& mode) {
    if (m_file) Close();
    m_errorText.clear();
    m_file = std::fopen(path.c_str(), mode.c_str());
    if (!m_file) {
        m_errorText = std::strerror(errno);
        return false;
    }
    return true;
}

uint32_t DiskFileIO::Read(void* buffer, uint32_t count) {
    if (!m_file) return 0;
    // The windowed read of a protected file goes here once windows can be loaded; with no
    // window every byte comes from the stream.
    if (count == 0) return 0;
    size_t got = std::fread(buffer, 1, count, m_file);
    return got == count ? count : 0;
}

int64_t DiskFileIO::Write(const void* buffer, uint32_t count) {
    if (!m_file || count == 0) return 0;
    size_t put = std::fwrite(buffer, 1, count, m_file);
    if (put != count || std::fflush(m_file) != 0) {
        m_errorText = std::strerror(errno);
        return -1;
    }
    return count;
}

int64_t DiskFileIO::Seek(int64_t offset, int origin) {
    if (!m_file) return -1;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (fseeko(m_file, static_cast<off_t>(offset), whence) != 0) return -1;
    return static_cast<int64_t>(ftello(m_file));
}

int64_t DiskFileIO::Position(int what) {
    if (!m_file) return -1;
    off_t here = ftello(m_file);
    if (what != 2) return static_cast<int64_t>(here);
    if (here < 0 || fseeko(m_file, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(m_file);
    if (fseeko(m_file, here, SEEK_SET) != 0) return -1;
    return static_cast<int64_t>(size);
}

int DiskFileIO::Close() {
    if (!m_file) return 0;
    std::fflush(m_file);
    int result = std::fclose(m_file);
    m_file = nullptr;
    ReleaseProtection();
    return result;
}

int64_t DiskFileIO::Tell() { return m_file ? static_cast<int64_t>(ftello(m_file)) : -1; }

int DiskFileIO::Error() { return m_file ? std::ferror(m_file) : 0; }

int DiskFileIO::Eof() { return m_file ? std::feof(m_file) : 0; }

// The cipher slots: no cipher type is known to this object yet, so it behaves as a file that
// cannot be protected.
bool DiskFileIO::SetCipher(int /*type*/, const char* /*key*/) { return false; }

uint32_t DiskFileIO::LoadPlainWindow(int64_t /*offset*/, uint32_t /*size*/, uint32_t /*prefix*/) {
    return 0;  // needs a cipher
}

uint32_t DiskFileIO::LoadPlainWindow2(int64_t /*offset*/, uint32_t /*size*/, uint32_t /*prefix*/) {
    return 0;  // needs a cipher
}

uint32_t DiskFileIO::EncipherRange(int64_t /*offset*/, uint32_t /*size*/) {
    return 0;  // needs a cipher
}

void DiskFileIO::ReleaseProtection() {
    // The cipher is created by SetCipher only; none exists without a known cipher type.
    m_cipher = nullptr;
    m_window1 = PlainWindow{};
    m_window2 = PlainWindow{};
}

}  // namespace kd
