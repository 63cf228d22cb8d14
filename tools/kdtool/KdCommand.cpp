#include "KdCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kd::tool {

std::map<std::string, CommandInfo>& Commands() {
    static std::map<std::string, CommandInfo> commands;
    return commands;
}

ArgReader::ArgReader(const Args& args) : m_args(args) {}

std::string ArgReader::Option(const std::string& name, const std::string& def) {
    std::vector<std::string> v;
    return OptionValues(name, 1, &v) ? v[0] : def;
}

bool ArgReader::OptionValues(const std::string& name, size_t n, std::vector<std::string>* values) {
    auto it = std::find(m_args.begin(), m_args.end(), name);
    if (it == m_args.end() || static_cast<size_t>(m_args.end() - it) < n + 1) return false;
    values->assign(it + 1, it + 1 + static_cast<std::ptrdiff_t>(n));
    m_args.erase(it, it + 1 + static_cast<std::ptrdiff_t>(n));
    return true;
}

bool ArgReader::Flag(const std::string& name) {
    auto it = std::find(m_args.begin(), m_args.end(), name);
    if (it == m_args.end()) return false;
    m_args.erase(it);
    return true;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "kdtool: %s\n", text.c_str());
    return 1;
}

bool ParseInt(const std::string& text, long long* value, long long min, long long max) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || v < min || v > max) return false;
    *value = v;
    return true;
}

}  // namespace kd::tool
