#pragma once
// The string-table files as built into the program (generated from res/strings/*.txt by
// cmake/EmbedLangStrings.cmake); parsed by LangStrings.cpp on first use.
#include <cstddef>
#include <cstdint>

namespace kd::platform::detail {

struct StoredLangTable {
    uint16_t langId;   // the language id the table is stored under
    const char* file;  // its file name, for messages
    const char* text;  // the file's contents
};

extern const StoredLangTable g_StoredLangTables[];
extern const size_t g_StoredLangTableCount;

}  // namespace kd::platform::detail
