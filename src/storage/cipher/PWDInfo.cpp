/*
 * Keeps path-to-key pairs in a vector guarded by one mutex, which each operation holds for its
 * whole body. Lookups and updates compare whole paths in a linear scan, so Set keeps at most one
 * entry per path. PasswordTable hands out the single process-wide instance.
 */
#include "storage/cipher/PWDInfo.h"

#include <algorithm>

#include "storage/cipher/RC5.h"

namespace kd {

std::optional<std::string> PWDTable::Lookup(const std::string& path) const {
    if (path.empty()) return std::nullopt;
    std::lock_guard<std::mutex> hold(m_lock);
    // Set never adds a second entry for a path, so the first match is the only one.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const PWDInfo& e) { return e.path == path; });
    if (it == m_entries.end()) return std::nullopt;
    // A copy is returned, so the caller's key stays valid after the lock is released.
    return it->key;
}

bool PWDTable::Set(const std::string& path, const std::string& key) {
    // The key must be one the cipher takes: zero-free, 1 to 127 characters.
    if (path.empty() || key.empty() || key.size() > RC5::kMaxKeyLength || key.find('\0') != std::string::npos)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const PWDInfo& e) { return e.path == path; });
    // A repeated path replaces its key in place and keeps its position in the table.
    if (it != m_entries.end()) it->key = key;
    else m_entries.push_back(PWDInfo{path, key});
    return true;
}

std::vector<std::string> PWDTable::Keys() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    // Keys come out as copies in insertion order.
    for (const PWDInfo& e : m_entries) keys.push_back(e.key);
    return keys;
}

size_t PWDTable::Size() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}

void PWDTable::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}

PWDTable& PasswordTable() {
    // A function-local static is built once, on first use, even when several threads call at once.
    static PWDTable table;
    return table;
}

}  // namespace kd
