/*
 * Regular-file size and write permission at a path, links followed; an empty path fails.
 */
#include "platform/files/FileStatus.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kd::platform {

std::optional<uint64_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

// access checks with the process's real user and group IDs.
bool IsWritable(const std::string& path) { return !path.empty() && access(path.c_str(), W_OK) == 0; }

}  // namespace kd::platform
