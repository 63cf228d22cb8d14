/*
 * Finds and reads the running executable through /proc/self/exe: RunningProgramPath reads the
 * link's target, while ReadRunningProgram opens the link itself, so its bytes come from the image
 * the process runs.
 */
#include "platform/files/RunningProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace kd::platform {

namespace {
constexpr const char* kSelf = "/proc/self/exe";
}

std::string RunningProgramPath() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from its returned length n.
    const ssize_t n = readlink(kSelf, buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

bool ReadRunningProgram(std::vector<uint8_t>* bytes, uint64_t maxBytes) {
    const int fd = open(kSelf, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size >= 0 && uint64_t(st.st_size) <= maxBytes) {
        std::vector<uint8_t> data(size_t(st.st_size));
        size_t done = 0;
        while (done < data.size()) {
            // Each pread starts at the offset reached so far, continuing a short read; a zero or
            // failed read leaves done short and ok false.
            const ssize_t n = pread(fd, data.data() + done, data.size() - done, off_t(done));
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done == data.size()) {
            *bytes = std::move(data);
            ok = true;
        }
    }
    close(fd);
    return ok;
}

}  // namespace kd::platform
