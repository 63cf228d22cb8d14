/*
 * Wraps 64-bit seek and tell on a stdio stream, and reads at a position straight from the stream's
 * descriptor with preadv, which leaves the stream's position and buffer alone. An optional second
 * buffer takes the bytes just past the requested ones in the same system call.
 */
#include "platform/StdioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kd::platform {

static_assert(sizeof(off_t) == sizeof(int64_t), "stdio positions must be 64-bit");

int SeekFile(std::FILE* file, int64_t offset, int whence) {
    return file && fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t TellFile(std::FILE* file) { return file ? static_cast<int64_t>(ftello(file)) : -1; }

int64_t ReadFileAtAndAfter(std::FILE* file, int64_t pos, void* out, size_t count, void* after, size_t afterCount,
                           size_t* afterGot) {
    *afterGot = 0;
    if (!file || pos < 0) {
        errno = EINVAL;
        return -1;
    }
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count) {
        iovec parts[2] = {{to + done, count - done}, {after, afterCount}};
        const ssize_t got = ::preadv(fileno(file), parts, afterCount ? 2 : 1, static_cast<off_t>(pos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        const size_t n = static_cast<size_t>(got);
        // Only a call that fills out and spills into after sets afterGot: with count 4096,
        // afterCount 512 and 4608 bytes got, afterGot is 512 and done reaches 4096.
        if (n > count - done) *afterGot = n - (count - done);
        done += std::min(n, count - done);
    }
    return static_cast<int64_t>(done);
}

}  // namespace kd::platform
