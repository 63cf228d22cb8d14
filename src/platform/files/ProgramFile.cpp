#include "platform/files/ProgramFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstring>

namespace kd::platform {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// How long a log held exclusively by another is tried for its shared lock: 100 x 1 ms.
constexpr int kLockTries = 100;
constexpr long kLockPauseNs = 1000000;

// What a name that is no regular file holds, for the caller's reason.
const char* KindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
}

// Why the file st describes is not used: empty when it may be.
std::string Refusal(const std::string& path, const struct stat& st, bool single, size_t maxBytes) {
    if (!S_ISREG(st.st_mode)) return path + " is " + KindOf(st);
    if (single && st.st_nlink > 1) return path + " has other names (hard links)";
    if (maxBytes && static_cast<uint64_t>(st.st_size) > maxBytes)
        return path + " is larger than " + std::to_string(maxBytes) + " bytes";
    return {};
}

bool Set(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

int OpenProgramLog(const std::string& path, std::string* why) {
    // Looked at before the open, so that nothing but a regular file is ever opened, and again
    // on the open file.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (const std::string r = Refusal(path, st, true, 0); !r.empty()) return Set(why, r), -1;
    } else if (errno != ENOENT) {
        return Set(why, path + ": " + std::strerror(errno)), -1;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOpenFlags, 0600);
    if (fd < 0) return Set(why, path + ": " + std::strerror(errno)), -1;
    std::string refused = fstat(fd, &st) == 0 ? Refusal(path, st, true, 0) : path + ": " + std::strerror(errno);
    if (refused.empty() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No other program has it open: emptied, then shared (nothing is written before).
        if (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) refused = path + ": " + std::strerror(errno);
        flock(fd, LOCK_SH);
    } else if (refused.empty()) {
        // Another program's log, shared once that program's start (which empties it) is over; a
        // lock held longer by something else is not waited for.
        for (int i = 0; i < kLockTries && flock(fd, LOCK_SH | LOCK_NB) != 0; ++i) {
            const timespec pause{0, kLockPauseNs};
            nanosleep(&pause, nullptr);
        }
    }
    if (!refused.empty()) {
        close(fd);
        return Set(why, refused), -1;
    }
    return fd;
}

ProgramFileRead ReadProgramFile(const std::string& path, size_t maxBytes, std::string* text, std::string* why) {
    text->clear();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return ProgramFileRead::kMissing;
        Set(why, path + ": " + std::strerror(errno));
        return ProgramFileRead::kRefused;
    }
    std::string refused = Refusal(path, st, false, maxBytes);
    if (!refused.empty()) return Set(why, refused), ProgramFileRead::kRefused;
    const int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) {
        if (errno == ENOENT) return ProgramFileRead::kMissing;
        Set(why, path + ": " + std::strerror(errno));
        return ProgramFileRead::kRefused;
    }
    refused = fstat(fd, &st) == 0 ? Refusal(path, st, false, maxBytes) : path + ": " + std::strerror(errno);
    // One byte more than the bound is asked for: a file that grew past it since is refused too.
    std::string bytes(maxBytes + 1, '\0');
    size_t done = 0;
    while (refused.empty() && done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refused = path + ": " + std::strerror(errno);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (refused.empty() && done > maxBytes) refused = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    if (!refused.empty()) return Set(why, refused), ProgramFileRead::kRefused;
    bytes.resize(done);
    *text = std::move(bytes);
    return ProgramFileRead::kRead;
}

}  // namespace kd::platform
