#pragma once
// What a name leads to, for callers that need no more than whether it is a regular file, its size
// and whether they may write it (links followed).
#include <cstdint>
#include <optional>
#include <string>

namespace kd::platform {

// The size in bytes of the regular file at path; nothing when there is none (missing, a folder,
// a device).
std::optional<uint64_t> RegularFileSize(const std::string& path);
// The existing file or folder at path may be written by this process.
bool IsWritable(const std::string& path);

}  // namespace kd::platform
