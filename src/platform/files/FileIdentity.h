#pragma once
// Which file a name leads to: the device and inode behind it (links followed), or the device
// number of a block device, so that writers can tell when an output is one of their inputs; and
// whether it is a folder.
#include <cstdint>
#include <optional>
#include <string>

namespace kd::platform {

struct FileIdentity {
    uint64_t device = 0;  // of the file system holding the file; the device itself for a block device
    uint64_t inode = 0;   // 0 for a block device
    bool blockDevice = false;
    bool folder = false;

    bool operator==(const FileIdentity&) const = default;
    // The identity of the existing file at path; nothing when there is none.
    static std::optional<FileIdentity> Of(const std::string& path);
};

// Both names exist and lead to one file (by a symbolic or hard link, or two device nodes of one
// block device).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace kd::platform
