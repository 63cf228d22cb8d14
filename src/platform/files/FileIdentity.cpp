/*
 * Identifies the file behind a name with stat, links followed, so two names can be compared.
 */
#include "platform/files/FileIdentity.h"

#include <sys/stat.h>

namespace kd::platform {

std::optional<FileIdentity> FileIdentity::Of(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    // Block devices compare by device number, so two nodes of one device match; inode stays 0.
    if (S_ISBLK(st.st_mode)) {
        id.device = static_cast<uint64_t>(st.st_rdev);
        id.blockDevice = true;
    } else {
        id.device = static_cast<uint64_t>(st.st_dev);
        id.inode = static_cast<uint64_t>(st.st_ino);
        id.folder = S_ISDIR(st.st_mode);
    }
    return id;
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto ia = FileIdentity::Of(a);
    // False when either name is missing, since nullopt never equals an identity.
    return ia && ia == FileIdentity::Of(b);
}

}  // namespace kd::platform
