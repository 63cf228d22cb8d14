#pragma once
// The password table: keys of protected recordings remembered per file path for the life of the
// process, so that a key given once opens the file again and is tried on other protected files.
// Several threads open recordings, so every operation takes the table's lock. Keys are secrets:
// nothing here logs or prints them.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kd {

struct PWDInfo {
    std::string path;  // file path, compared byte for byte (case-sensitive)
    std::string key;   // key text as given to the cipher
};

class PWDTable {
public:
    // The key of the first entry whose path equals the path exactly; none for an empty path.
    std::optional<std::string> Lookup(const std::string& path) const;
    // Replaces the key of the entry with an equal path, or appends {path, key}. An empty path or
    // a key the cipher would refuse (empty or longer than its key field) is not stored: false.
    bool Set(const std::string& path, const std::string& key);
    // The stored keys in table order, for trying them on a file that has no entry yet.
    std::vector<std::string> Keys() const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<PWDInfo> m_entries;
};

// The process-wide table, empty at start.
PWDTable& PasswordTable();

}  // namespace kd
