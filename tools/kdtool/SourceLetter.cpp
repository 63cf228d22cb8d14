#include "SourceLetter.h"

#include <cctype>
#include <cstdio>

#include "KdCommand.h"
#include "platform/DriveCatalogue.h"

namespace kd::tool {

char SourceLetter(const std::string& source) {
    const bool named = source.size() == 1 || ((source.size() == 2 || source.size() == 3) && source[1] == ':');
    if (named && std::isalpha(static_cast<unsigned char>(source[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
    if (auto drive = platform::DriveCatalogue::Instance().AddImage(source)) return drive->letter;
    Fail("no such drive or image: " + source);
    return 0;
}

int PrintJson(const nlohmann::json& out, bool ok, int indent) {
    std::printf("%s\n", out.dump(indent).c_str());
    return ok ? 0 : 1;
}

}  // namespace kd::tool
