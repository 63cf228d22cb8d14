#pragma once
// A recording file on a local disk: buffered stdio with 64-bit positions, with the cipher and the
// two plain windows of a protected recording. A window holds bytes [start, start + length) of
// the file in memory (deciphered, or as enciphered in place); reads take those bytes from the
// window instead of the file. The object owns its cipher and both window buffers until Close.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "storage/CryptoI.h"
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
    // Straight from the file (past the stream's buffer, the position kept), but through the
    // plain windows when there are any. The same system call reads up to kAfterBytes behind the
    // bytes asked for, and a later ReadAt of bytes among them is answered from memory (a chunk's
    // head after its neighbour's data) until the next write.
    uint32_t ReadAt(int64_t pos, void* buffer, uint32_t count) override;

    // Makes (or keeps) a cipher of the type; with a key, returns whether the cipher took it (a
    // refused key leaves the cipher without one). False for a type with no cipher, which also
    // leaves the object without one.
    bool SetCipher(int type, const char* key) override;
    CryptoI* GetCipher() override { return m_cipher.get(); }
    // Window 1 := [offset, offset + prefix + size): the first prefix bytes are left for the
    // caller to fill (GetPlainWindow), the size bytes behind them are read from the file and
    // deciphered. Returns the bytes deciphered (whole blocks; a last partial block stays as the
    // file holds it); 0 and no window without a keyed cipher or when the read fails.
    uint32_t LoadPlainWindow(int64_t offset, uint32_t size, uint32_t prefix) override;
    uint32_t LoadPlainWindow2(int64_t offset, uint32_t size, uint32_t prefix) override;
    // Enciphers the whole blocks of [offset, offset + size) in the file in place and keeps them
    // as window 1. Returns the bytes written back; 0 and no window on any failure.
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

    uint32_t LoadWindow(PlainWindow& window, int64_t offset, uint32_t size, uint32_t prefix);
    bool ReadStream(int64_t pos, uint8_t* out, uint32_t count);
    uint32_t ReadWindowed(uint8_t* out, uint32_t count);
    bool HasKey() const;
    bool HasWindows() const { return m_window1.buffer || m_window2.buffer; }
    bool TurnTo(bool writing);
    void ReleaseProtection();

    static constexpr size_t kBufferBytes = 64 << 10;
    static constexpr size_t kWriteBufferBytes = 1 << 20;  // a file opened with "w"
    static constexpr uint32_t kAfterBytes = 512;

    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;  // the stream's buffer, kept until the stream is closed
    bool m_writing = false;            // the last transfer was a write (no seek since)
    uint8_t m_after[kAfterBytes];      // bytes [m_afterPos, m_afterPos + m_afterLength) of the file
    int64_t m_afterPos = 0;
    uint32_t m_afterLength = 0;
    CryptoPtr m_cipher;
    PlainWindow m_window1;
    PlainWindow m_window2;
    std::string m_errorText;
};

}  // namespace kd
