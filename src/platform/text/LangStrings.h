#pragma once
// Interface languages and the program's string tables, in place of the platform's string
// resources. The tables (res/strings/*.txt) are built into the program; each is stored under one
// 16-bit language id (primary language in bits 0-9, sublanguage in bits 10-15). Texts are UTF-8.
// No Qt here: the storage and engine routines that show a message load their texts too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kd::platform {

// One row of the language table. Not packed: with a 64-bit name pointer a packed row leaves its
// integer fields misaligned, and nothing stores the rows as bytes.
struct LANG_ITEM {
    const char* name;  // the language's own name, as the language list shows it
    uint16_t langId;   // the value that becomes the current language when the row is chosen
    int32_t enabled;   // 1 = offered
};

inline constexpr size_t kLangTableSize = 13;
// The languages offered, in the order of the language list.
extern const LANG_ITEM g_LangTable[kLangTableSize];

// The current interface language: one process-wide value, 0 until it is set.
uint16_t CurrentLangId();
void SetCurrentLangId(uint16_t langId);

// The user's language as a language id, from the locale of the environment (LC_ALL, then
// LC_MESSAGES, then LANG). A locale in one of the table's languages gives that row's id
// (Chinese by territory: TW, HK and MO traditional, others simplified); any other locale, and
// none, gives 1033 (English).
uint16_t UserDefaultLangId();

// The text of string `id` in the current language, or an empty text. The table is looked up
// per block of 16 ids: the exact language first, then its primary language with the neutral
// sublanguage (so 14337 reaches the table stored under 1, and 1034 the one under 10). There is
// no fallback to another language. Language 0 stands for UserDefaultLangId(). Thread-safe.
std::string LoadLangString(unsigned id);

// The ids of the string tables: 101 to 453 and 32791 to 32799.
bool IsLangStringId(unsigned id);

// Parses one table file: lines "ID<TAB>text"; blank lines and lines starting with '#' are
// skipped. In the text, "\n" is a line break, "\t" a tab, "\s" a blank and "\\" a backslash.
// A line with no tab, a bad id (not decimal, 0 or above 65535, or repeated) or an unknown
// escape is left out and described in *errors ("line N: ..."). Returns whether all lines were
// good.
bool ParseLangStrings(std::string_view text, std::map<uint16_t, std::string>* table, std::vector<std::string>* errors);

}  // namespace kd::platform
