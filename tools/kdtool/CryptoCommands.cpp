// Digest commands: the two password digest forms that cards store.
#include <charconv>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "platform/text/CodePage.h"
#include "storage/cipher/Cmd5Capi.h"

namespace kd::tool {
namespace {

// md5 TEXT: the text form (MD5 of the text in the narrow code page).
// md5 --wide N TEXT: the wide form over the first N bytes of the text's UTF-16LE code units;
// the cards' wide digest of a password is N = its length in characters.
int Md5Command(const Args& args) {
    ArgReader reader(args);
    std::vector<std::string> wide;
    bool isWide = reader.OptionValues("--wide", 1, &wide);
    if (reader.Positional().size() != 1) return Usage();
    std::u16string text = platform::Utf8ToUtf16(reader.Positional()[0]);

    Cmd5Capi md5;
    size_t bytes = text.size();
    if (isWide) {
        const std::string& n = wide[0];
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), bytes);
        if (ec != std::errc() || end != n.data() + n.size()) return Usage("--wide needs a byte count");
        md5.DigestWideBytes(text, bytes);
    } else {
        md5.DigestText(text);
    }
    if (!md5.HasDigest()) return Fail(md5.ResultText());
    return PrintResult({{"digest", md5.ResultText()}, {"form", isWide ? "wide" : "text"}, {"bytes", bytes}});
}

KdCommand md5Cmd("md5", "md5 [--wide N] TEXT", Md5Command);

}  // namespace
}  // namespace kd::tool
