/*
 * Keeps the process-wide interface language and looks strings up in tables parsed from the
 * built-in table files. The first LoadLangString call builds every table once through
 * StoredTables; the language comes from CurrentLangId, or from the environment locale while that
 * is 0. ParseLangStrings turns each file into an id-to-text map.
 */
#include "platform/text/LangStrings.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "platform/files/DebugLog.h"
#include "platform/text/LangStringData.h"

namespace kd::platform {

// The ids here are the same ones UserDefaultLangId returns, so a locale match always names one of
// these rows.
const LANG_ITEM g_LangTable[kLangTableSize] = {
    {"العربية", 14337, 1},              // Arabic (United Arab Emirates)
    {"中文(简体)", 2052, 1},            // Chinese, simplified
    {"中文(繁體)", 1028, 1},            // Chinese, traditional
    {"český", 1029, 1},                 // Czech
    {"English", 1033, 1},               // English (United States)
    {"française", 1036, 1},             // French
    {"Deutsch(Deutschland)", 1031, 1},  // German
    {"日本語", 1041, 1},                // Japanese
    {"한국의", 1042, 1},                // Korean
    {"Português(Brasil)", 1046, 1},     // Portuguese (Brazil)
    {"русский", 1049, 1},               // Russian
    {"español", 1034, 1},               // Spanish (traditional sort)
    {"Türk", 1055, 1},                  // Turkish
};

namespace {

using Table = std::map<uint16_t, std::string>;
using Tables = std::unordered_map<uint16_t, Table>;

// Relaxed order is enough because only the value itself is shared; no other data is published with
// it.
std::atomic<uint16_t> g_currentLang{0};

constexpr uint16_t kPrimaryMask = 0x3FF;  // the sublanguage sits above bit 9; neutral is 0

// A language id that appears a second time is logged and skipped, so the first table stored under
// it wins. A file with bad lines still keeps its good ones; only the errors are logged.
Tables BuildTables() {
    Tables tables;
    for (size_t i = 0; i < detail::g_StoredLangTableCount; ++i) {
        const detail::StoredLangTable& stored = detail::g_StoredLangTables[i];
        if (tables.count(stored.langId)) {
            DebugOutput("string table %s: language %u stored twice, left out\n", stored.file, unsigned{stored.langId});
            continue;
        }
        std::vector<std::string> errors;
        ParseLangStrings(stored.text, &tables[stored.langId], &errors);
        for (const std::string& e : errors) DebugOutput("string table %s: %s\n", stored.file, e.c_str());
    }
    return tables;
}

const Tables& StoredTables() {
    // A function-local static is initialized once even when several threads call at the same time,
    // and the tables are only read afterwards.
    static const Tables tables = BuildTables();
    return tables;
}

// Whether the table holds any string of the 16-id block that starts at `first`.
bool HasBlock(const Table& table, unsigned first) {
    // lower_bound finds the first id at or above first, so the block is present when that id is
    // below first + 16; for first = 112, any of 112..127 counts.
    auto it = table.lower_bound(static_cast<uint16_t>(first));
    return it != table.end() && it->first < first + 16;
}

bool ParseId(std::string_view digits, uint16_t* id) {
    // At most five digits keeps value at most 99999, so it cannot overflow before 0 and values
    // above 65535 are rejected.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 0xFFFF) return false;
    *id = static_cast<uint16_t>(value);
    return true;
}

// On failure *out holds the text up to the bad escape; the only caller discards it.
bool Unescape(std::string_view in, std::string* out, std::string* error) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        if (++i == in.size()) {
            *error = "backslash at the end of the text";
            return false;
        }
        switch (in[i]) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 's': out->push_back(' '); break;
        case '\\': out->push_back('\\'); break;
        default: *error = std::string("unknown escape \\") + in[i]; return false;
        }
    }
    return true;
}

}  // namespace

uint16_t CurrentLangId() { return g_currentLang.load(std::memory_order_relaxed); }

void SetCurrentLangId(uint16_t langId) { g_currentLang.store(langId, std::memory_order_relaxed); }

uint16_t UserDefaultLangId() {
    const char* locale = nullptr;
    // The first variable that is set and not empty wins, so an empty LC_ALL falls through to
    // LC_MESSAGES.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    if (!locale) return 1033;
    // language[_territory][.codeset][@modifier]
    std::string_view text(locale);
    // "zh_TW.UTF-8" gives lang "zh" and territory "TW". Only the language is lowercased, so the
    // territory match is case-sensitive. "C" and "POSIX" match no code and give 1033.
    text = text.substr(0, text.find_first_of(".@"));
    std::string lang(text.substr(0, text.find('_')));
    for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view territory;
    if (size_t u = text.find('_'); u != std::string_view::npos) territory = text.substr(u + 1);

    if (lang == "zh") return (territory == "TW" || territory == "HK" || territory == "MO") ? 1028 : 2052;
    static const std::pair<const char*, uint16_t> kByLanguage[] = {
        {"ar", 14337}, {"cs", 1029}, {"en", 1033}, {"fr", 1036}, {"de", 1031}, {"ja", 1041},
        {"ko", 1042},  {"pt", 1046}, {"ru", 1049}, {"es", 1034}, {"tr", 1055},
    };
    for (const auto& [code, id] : kByLanguage)
        if (lang == code) return id;
    return 1033;
}

bool IsLangStringId(unsigned id) { return (id >= 101 && id <= 453) || (id >= 32791 && id <= 32799); }

std::string LoadLangString(unsigned id) {
    if (id == 0 || id > 0xFFFF) return {};
    uint16_t lang = CurrentLangId();
    if (lang == 0) lang = UserDefaultLangId();
    const Tables& tables = StoredTables();
    // Example: id 117 belongs to the block that starts at 112.
    const unsigned first = id & ~15u;  // the block of 16 ids that holds this one
    // The first candidate whose table holds the block decides, even when the id itself is missing
    // there. When lang is already a primary id, both candidates are the same and the second try
    // changes nothing.
    for (uint16_t candidate : {lang, static_cast<uint16_t>(lang & kPrimaryMask)}) {
        auto t = tables.find(candidate);
        if (t == tables.end() || !HasBlock(t->second, first)) continue;
        auto s = t->second.find(static_cast<uint16_t>(id));
        return s == t->second.end() ? std::string() : s->second;
    }
    return {};
}

// errors may be null. An id already in *table, including one from an earlier call, counts as given
// twice. Only the first tab splits the line, so later tabs stay in the text, and an empty text
// after the tab is stored as an empty string.
bool ParseLangStrings(std::string_view text, Table* table, std::vector<std::string>* errors) {
    bool ok = true;
    auto fail = [&](size_t lineNo, const std::string& what) {
        ok = false;
        if (errors) errors->push_back("line " + std::to_string(lineNo) + ": " + what);
    };
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line with no newline is still read, and a trailing '\r' is stripped below so CRLF
        // files parse alike.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            fail(lineNo, "no tab after the id");
            continue;
        }
        uint16_t id;
        if (!ParseId(line.substr(0, tab), &id)) {
            fail(lineNo, "bad id \"" + std::string(line.substr(0, tab)) + "\"");
            continue;
        }
        if (table->count(id)) {
            fail(lineNo, "id " + std::to_string(id) + " given twice");
            continue;
        }
        std::string value, error;
        if (!Unescape(line.substr(tab + 1), &value, &error)) {
            fail(lineNo, error);
            continue;
        }
        (*table)[id] = std::move(value);
    }
    return ok;
}

}  // namespace kd::platform
