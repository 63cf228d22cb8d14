// kdtool strings: the interface string table of one language, as LoadLangString gives it.
#include <nlohmann/json.hpp>
#include <string>

#include "KdCommand.h"
#include "platform/text/LangStrings.h"

namespace kd::tool {
namespace {

// LANGID in decimal, 0 to 65535.
bool ParseLangId(const std::string& text, uint16_t* id) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = std::stoul(text);
    if (v > 0xFFFF) return false;
    *id = static_cast<uint16_t>(v);
    return true;
}

// Prints {"language": LANGID, "strings": {"id": "text", ...}} for every string id whose text is
// not empty, in id order.
int RunStrings(const Args& args) {
    uint16_t lang;
    if (args.size() != 1 || !ParseLangId(args[0], &lang)) return Usage("LANGID: a language id from 0 to 65535");
    platform::SetCurrentLangId(lang);
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    for (unsigned id = 1; id <= 0xFFFF; ++id) {
        if (!platform::IsLangStringId(id)) continue;
        std::string text = platform::LoadLangString(id);
        if (!text.empty()) table[std::to_string(id)] = text;
    }
    nlohmann::ordered_json out = {{"language", lang}, {"strings", table}};
    return PrintResult(out);
}

KdCommand g_strings("strings", "strings LANGID", RunStrings);

}  // namespace
}  // namespace kd::tool
