#pragma once
// The run-time library's buffered file functions with 64-bit positions: seek and tell on a
// stdio stream, for files past 2 GiB whatever the width of the C library's long; and the
// system's positioned reads on the file under a stream; and a writer that writes the file under a
// stream past the stream's buffer.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace kd::platform {

// Moves the stream to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END); 0, or -1 on failure.
int SeekFile(std::FILE* file, int64_t offset, int whence);
// The stream's position; -1 on failure.
int64_t TellFile(std::FILE* file);

// Up to count bytes of the file at pos, read past the stream's buffer and leaving its position:
// the bytes read (fewer where the file ends first), -1 on failure; with up to afterCount of the
// bytes that follow them read into after by the same system call (*afterGot: how many; fewer
// where the file ends, none when out is not filled).
int64_t ReadFileAtAndAfter(std::FILE* file, int64_t pos, void* out, size_t count, void* after, size_t afterCount,
                           size_t* afterGot);

// Writes a stream's file in the fewest system calls and copies: small pieces are gathered in a
// buffer of its own, and a large piece goes out from the caller's memory together with them in
// one gathered, positioned write; a large piece of another file is copied by the kernel, once,
// through a pipe of the writer's. From its first Write to the next Release it has the file, and
// the stream is not to be used; Release writes out what it holds and positions the stream behind
// the bytes written. With write-back, it has the system start writing the file to its disk every
// few MiB, so that a sync at the end waits for the last of them only.
class GatheringWriter {
public:
    GatheringWriter() = default;
    ~GatheringWriter();
    GatheringWriter(const GatheringWriter&) = delete;
    GatheringWriter& operator=(const GatheringWriter&) = delete;

    // Writes the stream from now on (null: none); what is held for another stream is dropped.
    void Reset(std::FILE* stream, bool writeBack = false);
    bool HasStream() const { return m_stream != nullptr; }
    bool Holding() const { return m_active; }
    // count bytes at the stream's position, or behind the last ones written. False, with errno
    // set, when not all of them (nor of what was held) reached the file.
    bool Write(const void* data, size_t count);
    // Room for count bytes (at most kBufferBytes) behind the held ones, what is held written out
    // first when they do not fit, for the caller to fill (a read straight into it) and then Hold.
    // Null, with errno set, when that write fails or there is no buffer (ENOMEM).
    uint8_t* Room(size_t count);
    // The count bytes put into Room's room are held, to go out with the rest.
    void Hold(size_t count) { m_held += count; }
    // count bytes of the file fd at offset, behind the held ones. The pipe takes in the source's
    // pages and they are copied into the file when it is full or the writer writes otherwise;
    // each time, a source found shorter than the bytes taken from it fails the file (the pipe
    // would give its cut pages). kCopied; kFailed (errno: EIO when the source ends first);
    // kNotSpliced when the system cannot splice from that file, nothing of it taken.
    enum class Copy { kCopied, kFailed, kNotSpliced };
    Copy CopyFrom(int fd, int64_t offset, size_t count);
    // Writes out what is held and hands the stream back, positioned behind it; false (errno) when
    // either fails. True when it has not the file.
    bool Release();

    static constexpr size_t kBufferBytes = 1 << 20;
    // A piece this large goes out at once, from the caller's memory.
    static constexpr size_t kDirectBytes = 16 << 10;
    static constexpr int64_t kWriteBackBytes = 8 << 20;
    static constexpr int kPipeBytes = 1 << 20;

private:
    bool TakeOver();
    bool WriteOut(const void* data, size_t count);
    // The parts at m_pos, m_pos moved past them; a short write is carried on until one fails.
    bool WriteParts(iovec* part, int left);
    bool MakePipe();
    void ClosePipe();
    // The held bytes into the pipe, behind what it has.
    bool PipeHeld();
    // What the pipe has, into the file at m_pos; then the source checked for the bytes taken.
    bool Drain();
    bool DrainByReading();
    bool SourceStillHolds();
    void WriteBack(int fd);

    std::FILE* m_stream = nullptr;
    bool m_writeBack = false;
    bool m_active = false;  // has the file: the stream's position is m_pos + m_piped + m_held
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_held = 0;
    int64_t m_pos = 0;            // where the pipe's bytes go, then the held ones
    int64_t m_writtenBack = 0;    // write-back started for the bytes before
    int m_pipe[2] = {-1, -1};     // read end, write end (non-blocking); made at the first copy
    bool m_pipeUnusable = false;  // no pipe to be had, or the file takes no splice
    size_t m_piped = 0;           // bytes in the pipe, all before the held ones
    // The file the pipe's source pages came from (a descriptor of the writer's own, so that it
    // stays that file whatever the caller closes), and the end of the bytes taken from it.
    int m_source = -1;
    uint64_t m_sourceDevice = 0, m_sourceInode = 0;
    int64_t m_sourceEnd = 0;
};

}  // namespace kd::platform
