#pragma once
// The run-time library's buffered file functions with 64-bit positions: seek and tell on a
// stdio stream, for files past 2 GiB whatever the width of the C library's long; and the
// system's positioned reads on the file under a stream.
#include <cstdint>
#include <cstdio>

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

}  // namespace kd::platform
