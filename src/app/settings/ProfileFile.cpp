/*
 * Reads and rewrites a profile-format settings file line by line, with no cache. ReadLines loads
 * the whole file through ReadProgramFile on every call, and Read, Exists, Refused and Write each
 * start from that fresh copy. Lookups walk the lines, track whether the current section header
 * matches, and compare names without regard to case. Write edits the line list and saves the whole
 * text through an OutputFile that replaces the file on Commit. TellRefusal reports a refused path
 * once per process.
 */
#include "app/settings/ProfileFile.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/files/DebugLog.h"
#include "platform/files/FileStatus.h"
#include "platform/files/ProgramFile.h"
#include "platform/output/OutputFile.h"

namespace kd::app {

namespace {

// The unsigned char casts keep bytes above 127, such as those of UTF-8, out of isspace's undefined
// range.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Sizes are compared first, then each byte through tolower, so "googlemap" matches "GoogleMap".
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Says once per path why what is there is not taken as a settings file.
void TellRefusal(const std::string& path, const std::string& why) {
    // told is shared by every ProfileFile, so a path is reported once however many objects read
    // it; the message itself is printed outside the lock.
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert(path).second) return;
    }
    platform::ErrorOutput("%s; taken as no settings, and never written\n", why.c_str());
}

// "[name]" gives name.
std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    // Text after ']' is ignored: "[ System ] x" gives "System".
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// "key=value" gives key (and the raw value).
std::optional<std::string> KeyName(const std::string& line, std::string* value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string t = Trim(line.substr(0, eq));
    // A line starting with ';' is a comment even when it holds '='; the value is returned
    // untrimmed, and Read trims it.
    if (t.empty() || t[0] == ';') return std::nullopt;
    if (value) *value = line.substr(eq + 1);
    return t;
}

}  // namespace

long LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Digits past 2^40 stop adding, so a long run of digits cannot overflow long long; "
        // -42x" gives -42.
        if (v < (1LL << 40)) v = v * 10 + (text[i] - '0');
        ++i;
    }
    return long(negative ? -v : v);
}

ProfileFile::State ProfileFile::ReadLines(std::vector<std::string>* lines) const {
    lines->clear();
    std::string text, why;
    switch (platform::ReadProgramFile(m_path, kMaxBytes, &text, &why)) {
    case platform::ProgramFileRead::kMissing: return State::kMissing;
    case platform::ProgramFileRead::kRefused: TellRefusal(m_path, why); return State::kRefused;
    case platform::ProgramFileRead::kRead: break;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Strips the '\r' of CRLF line ends; Write saves with '\n' alone.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    return State::kRead;
}

bool ProfileFile::Exists() const {
    std::vector<std::string> lines;
    return ReadLines(&lines) == State::kRead;
}

bool ProfileFile::Refused() const {
    std::vector<std::string> lines;
    return ReadLines(&lines) == State::kRefused;
}

std::optional<std::string> ProfileFile::Read(const std::string& section, const std::string& key) const {
    bool inSection = false;
    std::vector<std::string> lines;
    // A refused or missing file leaves lines empty, so the lookup finds nothing.
    ReadLines(&lines);
    for (const std::string& line : lines) {
        if (auto name = SectionName(line)) {
            // A later header with the same name turns matching back on, so repeated sections are
            // searched too; the first matching key wins.
            inSection = SameName(*name, section);
            continue;
        }
        std::string value;
        if (inSection) {
            if (auto k = KeyName(line, &value); k && SameName(*k, key)) {
                value = Trim(value);
                // Only one enclosing pair is removed, and a lone '"' is kept: "\"a b\"" gives a b.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                return value;
            }
        }
    }
    return std::nullopt;
}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    return Read(section, key).value_or(fallback);
}

int ProfileFile::ReadInt(const std::string& section, const std::string& key, int fallback) const {
    auto value = Read(section, key);
    // A present key with no leading digits gives 0, not fallback.
    return value ? int(LeadingNumber(*value)) : fallback;
}

bool ProfileFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    const State state = ReadLines(&lines);
    // A missing file is written anew; an existing file that cannot be written is left untouched.
    if (state == State::kRefused || (state == State::kRead && !platform::IsWritable(m_path))) return false;

    const std::string entry = key + "=" + value;
    bool inSection = false, done = false;
    size_t sectionEnd = std::string::npos;  // the line after the section's last key
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (auto name = SectionName(lines[i])) {
            // The first matching section ends at the next header; a later section of the same name
            // is never edited.
            if (inSection) break;
            inSection = SameName(*name, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (auto k = KeyName(lines[i], nullptr)) {
            if (SameName(*k, key)) {
                lines[i] = entry;
                done = true;
            } else {
                // Only key lines move sectionEnd, so a new key goes right after the last key,
                // before any trailing blank or comment lines: in "[A]", "x=1", "", "[B]", writing
                // A/y inserts at index 2.
                sectionEnd = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionEnd == std::string::npos) {
            // A missing section is added at the end of the file, with the key under it.
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + long(sectionEnd), entry);
        }
    }

    std::ostringstream text;
    // Every line, including the last, ends with '\n'.
    for (const std::string& line : lines) text << line << "\n";
    const std::string body = text.str();
    // Made anew beside the file (never through a link) and put over it only once whole, so a
    // failed write never leaves half a file.
    platform::OutputRules rules;
    rules.replace = true;
    platform::OutputFile out;
    return out.Open(m_path, rules) && out.Write(body.data(), body.size()) && out.Commit();
}

}  // namespace kd::app
