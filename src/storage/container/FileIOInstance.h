#pragma once
// The one file interface that the recording container code reads and writes through: a file on
// disk (DiskFileIO) or a recording file on the camera card, which is a byte window of the raw
// drive (QDiskFileIO). Positions are 64-bit byte offsets from the start of the file.
#include <cstdint>
#include <memory>
#include <string>

namespace kd {

class CryptoI;

class FileIOInstance {
public:
    virtual ~FileIOInstance() = default;

    // mode: "rb" read, "w+b" write, "r+b" update (a card file only looks at the first letter).
    virtual bool Open(const std::string& path, const std::string& mode) = 0;
    // Returns count when all of it was read, else 0.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // Returns count, -1 on failure, 0 when count is 0 or nothing is open.
    virtual int64_t Write(const void* buffer, uint32_t count) = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end. New position or -1.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // what == 2: the file size (position unchanged); otherwise the current position. -1 when closed.
    virtual int64_t Position(int what) = 0;
    virtual int Close() = 0;
    // Closes a file whose writing did not finish, keeping nothing that claims to be whole: a
    // file this object was making is removed. Files written in place just close.
    virtual int Abandon() { return Close(); }
    // Why the last open or a transfer failed, with the system's reason, when the file keeps it
    // (empty otherwise).
    virtual const std::string& LastErrorText() const;
    virtual bool IsOpen() const = 0;
    virtual int64_t Tell() = 0;
    virtual int Error() = 0;
    virtual int Eof() = 0;
    // count bytes at pos, for reads far apart: no buffer is filled around them (a disk file
    // takes in a few hundred bytes more, for a read of what follows). Returns count, or 0; the
    // position after it is not kept.
    virtual uint32_t ReadAt(int64_t pos, void* buffer, uint32_t count);
    // Writes count bytes of source at offset here, at the position, as Write would write them:
    // read with ReadAt, so that no buffer of the source is filled around them (the source's
    // position is not kept). Returns count, -1 on failure (a short source too).
    virtual int64_t WriteFrom(FileIOInstance& source, int64_t offset, uint32_t count);
    // The system's descriptor of a file opened for reading only whose bytes are ReadAt's at
    // every place (none held deciphered), for a copy the kernel makes; -1 for any other.
    virtual int PlainDescriptor() { return -1; }

    // Cipher and plain windows of a protected file; files that cannot be protected return
    // false, 0 or null.
    virtual bool SetCipher(int type, const char* key) = 0;
    virtual CryptoI* GetCipher() = 0;
    virtual uint32_t LoadPlainWindow(int64_t offset, uint32_t size, uint32_t prefix) = 0;
    virtual uint32_t LoadPlainWindow2(int64_t offset, uint32_t size, uint32_t prefix) = 0;
    virtual uint32_t EncipherRange(int64_t offset, uint32_t size) = 0;
    virtual uint8_t* GetPlainWindow() = 0;
    virtual uint8_t* GetPlainWindow2() = 0;

private:
    static constexpr uint32_t kCopyBytes = 256 << 10;
    std::unique_ptr<uint8_t[]> m_copyBuffer;  // WriteFrom's, made at its first use
};

}  // namespace kd
