/*
 * Shared helpers for kdtool commands: a command registry, the first usage reason and first failure
 * kept for later reading, option reading that consumes what it reads, strict number parsing, UTF-8
 * checking and escaping for messages, output checks and writing, and line printing. ArgReader
 * erases each option or flag it finds, so whatever is read later no longer sees it. Usage and Fail
 * keep only their first message; later calls print or return but never replace it.
 */
#include "KdCommand.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files/FileIdentity.h"

namespace kd::tool {

namespace {

std::string g_usageReason;
std::string g_firstFailure;
// Set through detail::MarkResultPrinted and read by ResultPrinted.
bool g_resultPrinted = false;

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    // Casting to unsigned char keeps comparisons such as b >= 0xC2 right whether plain char is
    // signed or not.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t n;
    uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms;
    // bytes from 0xF5 up would start code points past 0x10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong and rejected; F4 90 80 80
    // decodes to 0x110000 and is rejected as past 0x10FFFF.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}

}  // namespace

std::map<std::string, CommandInfo>& Commands() {
    // A function-local static is built on first use, so a caller during static initialisation
    // finds it ready.
    static std::map<std::string, CommandInfo> commands;
    return commands;
}

int Usage(const std::string& why) {
    // Only the first reason is kept; the return value lets a command write return Usage(...).
    if (g_usageReason.empty()) g_usageReason = why;
    return kUsageExit;
}

const std::string& UsageReason() { return g_usageReason; }

ArgReader::ArgReader(const Args& args) : m_args(args) {}

std::string ArgReader::Option(const std::string& name, const std::string& def) {
    std::vector<std::string> v;
    // A missing option, or a name given last with no value after it, yields the default.
    return OptionValues(name, 1, &v) ? v[0] : def;
}

bool ArgReader::OptionValues(const std::string& name, size_t n, std::vector<std::string>* values) {
    auto it = std::find(m_args.begin(), m_args.end(), name);
    // Only the first occurrence is read, and it needs n values after the name; the name and its
    // values are then erased.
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
    const std::string line = EscapeInvalidUtf8(text);
    std::fprintf(stderr, "kdtool: %s\n", line.c_str());
    if (g_firstFailure.empty()) g_firstFailure = line;
    return 1;
}

const std::string& FirstFailure() { return g_firstFailure; }

bool ParseInt(const std::string& text, long long* value, long long min, long long max) {
    if (text.empty()) return false;
    // errno is cleared so ERANGE can only come from this call; the end check rejects trailing
    // text, so "12x" fails.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || v < min || v > max) return false;
    *value = v;
    return true;
}

bool ParseSize(const std::string& text, int* w, int* h) {
    // Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" fails because
    // "480x2" has trailing text.
    const size_t x = text.find('x');
    long long a = 0, b = 0;
    if (x == std::string::npos || !ParseInt(text.substr(0, x), &a, 1, 8192) ||
        !ParseInt(text.substr(x + 1), &b, 1, 8192))
        return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

bool ParseNumber(const std::string& text, double* value, double min, double max) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // std::isfinite rejects "inf" and "nan", which strtod itself accepts.
    if (errno == ERANGE || *end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
    *value = v;
    return true;
}

std::string EscapeInvalidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Valid sequences are copied whole; each byte that starts none becomes \xNN, so a lone 0xFF
    // becomes "\xFF".
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        if (n) {
            out.append(text, i, n);
            i += n;
        } else {
            // Five bytes hold the backslash, the x, two hex digits and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += hex;
            ++i;
        }
    }
    return out;
}

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

int PrintResult(nlohmann::json out, int result) { return PrintResult<nlohmann::json>(std::move(out), result); }

bool ResultPrinted() { return g_resultPrinted; }

platform::OutputRules OutputRulesOf(std::initializer_list<std::string> inputs, bool overwrite) {
    platform::OutputRules rules;
    rules.inputs.assign(inputs.begin(), inputs.end());
    rules.replace = overwrite;
    return rules;
}

bool OutputAllowed(const std::string& output, const platform::OutputRules& rules) {
    const std::string why = platform::OutputRefusal(output, rules);
    if (why.empty()) return true;
    // The --overwrite hint is added only when the refusal mentions "exists".
    Fail(why + (why.find("exists") != std::string::npos ? " (--overwrite replaces it)" : ""));
    return false;
}

bool OutputAllowed(const std::string& output, std::initializer_list<std::string> inputs, bool cardImage) {
    // For a card image only the same-file check applies, not the other output rules.
    if (!cardImage) return OutputAllowed(output, OutputRulesOf(inputs));
    for (const std::string& input : inputs) {
        if (platform::SameFile(output, input)) {
            Fail(output + ": the same file as the input " + input + "; nothing written");
            return false;
        }
    }
    return true;
}

bool WriteOutputFile(const std::string& output, const platform::OutputRules& rules, const void* data, size_t size) {
    platform::OutputFile file;
    // Write and Commit run only after the earlier steps succeed; a failure at any step reports
    // file.Error().
    if (file.Open(output, rules) && file.Write(data, size) && file.Commit()) return true;
    Fail(file.Error());
    return false;
}

void RemoveUnfinishedOutput(const std::string& output) {
    std::error_code ec;
    // Only a regular file is removed, so a directory or device named as output stays.
    if (std::filesystem::is_regular_file(output, ec)) std::filesystem::remove(output, ec);
}

namespace detail {

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);  // a long line goes out past stdio's buffer
    std::fputc('\n', stdout);
    // Flushing after every line lets a reader see each line as soon as it is printed.
    std::fflush(stdout);
}

void MarkResultPrinted() { g_resultPrinted = true; }

}  // namespace detail

}  // namespace kd::tool
