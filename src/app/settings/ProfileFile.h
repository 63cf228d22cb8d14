#pragma once
// A settings file of the profile ("INI") form, read and written the way the program's settings
// rely on: sections and keys are found without regard to case, every write goes to the file at
// once (the file and the section are created by the first write), and a write says whether it
// worked. Texts are UTF-8 and never cut. A missing file reads as empty. Only a regular file of
// at most kMaxBytes at the name is read (without blocking, never through a link); anything else
// there (a link, a FIFO, a device, a larger file) is refused: it reads as empty, is never
// written, and why is said once on standard error.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kd::app {

class ProfileFile {
public:
    explicit ProfileFile(std::string path) : m_path(std::move(path)) {}

    static constexpr size_t kMaxBytes = 64 * 1024;

    const std::string& Path() const { return m_path; }
    // A settings file is at the name (a regular file that is not refused).
    bool Exists() const;
    // Something is at the name that is not taken as a settings file.
    bool Refused() const;

    // The value of section/key (surrounding blanks and one pair of enclosing quotes removed),
    // or nothing when the file, the section or the key is missing.
    std::optional<std::string> Read(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
    // The value's leading decimal number (optionally signed; no digits gives 0), or fallback
    // when the key is missing.
    int ReadInt(const std::string& section, const std::string& key, int fallback) const;

    // Sets section/key to value: the first matching key is replaced, a new key goes to the end
    // of its section, a new section to the end of the file. False when the file could not be
    // written (a read-only file, a folder without write access) or is refused.
    bool Write(const std::string& section, const std::string& key, const std::string& value);

private:
    enum class State { kMissing, kRead, kRefused };
    // The file's lines and what is at the name.
    State ReadLines(std::vector<std::string>* lines) const;

    std::string m_path;
};

// A text's leading decimal number as the profile and language readers take it: optional blanks,
// an optional sign, digits; no digits gives 0.
long LeadingNumber(const std::string& text);

}  // namespace kd::app
