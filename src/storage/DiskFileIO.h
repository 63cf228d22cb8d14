#pragma once
// A recording file on a local disk: buffered stdio with 64-bit positions. The cipher and the two
// plain windows belong to protected recordings; until those are read and written here the
// window slots act as for a file without a cipher.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "storage/FileIOInstance.h"

namespace kd {

class DiskFileIO : public FileIOInstance {
public:
    DiskFileIO() = default;
    ~DiskFileIO() override;
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    bool Open(const std::string& path, const std::string& mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Position(int what) override;
    int Close() override;
    bool IsOpen() const override { return m_file != nullptr; }
    int64_t Tell() override;
    int Error() override;
    int Eof() override;

    bool SetCipher(int type, const char* key) override;
    CryptoI* GetCipher() override { return m_cipher; }
    uint32_t LoadPlainWindow(int64_t offset, uint32_t size, uint32_t prefix) override;
    uint32_t LoadPlainWindow2(int64_t offset, uint32_t size, uint32_t prefix) override;
    uint32_t EncipherRange(int64_t offset, uint32_t size) override;
    uint8_t* GetPlainWindow() override { return m_window1.buffer.get(); }
    uint8_t* GetPlainWindow2() override { return m_window2.buffer.get(); }

    // The last error text of the platform (for messages), empty when none.
    const std::string& LastErrorText() const { return m_errorText; }

private:
    // Bytes [start, start + length) of the file, held deciphered; present when buffer is set.
    struct PlainWindow {
        std::unique_ptr<uint8_t[]> buffer;
        int64_t start = 0;
        uint32_t length = 0;
    };

    void ReleaseProtection();

    std::FILE* m_file = nullptr;
    CryptoI* m_cipher = nullptr;  // owned
    PlainWindow m_window1;
    PlainWindow m_window2;
    std::string m_errorText;
};

}  // namespace kd
