#pragma once
// A recording file on a local disk: buffered stdio with 64-bit positions, with the cipher and the
// two plain windows of a protected recording. A window holds bytes [start, start + length) of
// the file in memory (deciphered, or as enciphered in place); reads take those bytes from the
// window instead of the file. The object owns its cipher and both window buffers until Close.
//
// A file opened with "w" is made as an output (platform/output/OutputFile.h): refused when it would
// write over an input, a card or (unless the rules allow it) an existing file, written under a
// temporary name and put in place by Close only when every write, seek and flush of it went
// through; otherwise Close fails and leaves no file under the name, as does an object destroyed
// before it was closed. Its writes go past the stream (platform::GatheringWriter): a large piece
// from the caller's memory, with the small ones before it, in one system call; a large piece
// copied from another file is read into one buffer, reused, and written from there while its
// bytes are still in the processor's cache, a small one straight into the writer's buffer. A
// file opened for writing in any mode remembers each of those failures, and Close then fails.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/files/StdioFile.h"
#include "platform/output/OutputFile.h"
#include "storage/cipher/CryptoI.h"
#include "storage/container/FileIOInstance.h"

namespace kd {

class DiskFileIO : public FileIOInstance {
public:
    DiskFileIO() = default;
    ~DiskFileIO() override;
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    // What a file opened with "w" may not write over (kept for later opens). By default nothing
    // is an input and an existing file is not replaced.
    void SetOutputRules(platform::OutputRules rules) { m_rules = std::move(rules); }
    bool Open(const std::string& path, const std::string& mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Position(int what) override;
    // Flushes and closes; a file made with "w" is put in place under its name. EOF (errno and
    // LastErrorText say why) when any write, seek or flush of a file opened for writing failed,
    // or the flush, sync, close or renaming now does; a file made with "w" is then removed.
    int Close() override;
    // Closes a file made with "w" without putting it in place (it is removed); otherwise Close.
    int Abandon() override;
    // The name Close puts the file made with "w" under, in place of the one it was opened with;
    // false when no such file is open.
    bool SetOutputPath(const std::string& path);
    bool IsOpen() const override { return m_file != nullptr; }
    int64_t Tell() override;
    // Non-zero once a transfer failed: the stream's error indicator, or a failed write, seek or
    // flush of a file opened for writing.
    int Error() override;
    int Eof() override;
    // Straight from the file (past the stream's buffer, the position kept), but through the
    // plain windows when there are any. The same system call reads up to kAfterBytes behind the
    // bytes asked for, and a later ReadAt of bytes among them is answered from memory (a chunk's
    // head after its neighbour's data) until the next write.
    uint32_t ReadAt(int64_t pos, void* buffer, uint32_t count) override;
    // A file made with "w" has the kernel copy a large piece of a plain file (its pages taken
    // into the writer's pipe, behind what it holds), copies one of any other source as
    // FileIOInstance::WriteFrom does (through its copy buffer, each part written with what is
    // held before it) and reads a small one straight into its write buffer. A source that
    // cannot give the bytes fails the file, as a failed write does.
    int64_t WriteFrom(FileIOInstance& source, int64_t offset, uint32_t count) override;
    int PlainDescriptor() override { return m_file && !m_writable && !HasWindows() ? fileno(m_file) : -1; }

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

    // Why the open failed, or the first failed transfer of a file being written, with the
    // system's reason (for messages); empty when none.
    const std::string& LastErrorText() const override { return m_errorText; }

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
    // The stream back from the gathering writer, what that holds written out; false, the
    // failure remembered, when that fails.
    bool HandBack();
    // A seek of the stream; a failure of a file opened for writing is remembered.
    bool SeekStream(int64_t offset, int whence);
    // Remembers a failed transfer of a file opened for writing (the first gives the text).
    void Failed(const char* what, int error);
    void ReleaseProtection();

    static constexpr size_t kBufferBytes = 64 << 10;
    static constexpr uint32_t kAfterBytes = 512;

    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;  // the stream's buffer, kept until the stream is closed
    std::string m_path;
    platform::OutputRules m_rules;
    platform::OutputFile m_output;       // the file made with "w", until Close
    platform::GatheringWriter m_gather;  // writes the file made with "w"
    bool m_writable = false;             // opened for writing (any mode)
    bool m_failed = false;               // a write, seek or flush of the writable file failed
    bool m_writing = false;              // the last transfer was a write (no seek since)
    uint8_t m_after[kAfterBytes];        // bytes [m_afterPos, m_afterPos + m_afterLength) of the file
    int64_t m_afterPos = 0;
    uint32_t m_afterLength = 0;
    CryptoPtr m_cipher;
    PlainWindow m_window1;
    PlainWindow m_window2;
    std::string m_errorText;
};

}  // namespace kd
