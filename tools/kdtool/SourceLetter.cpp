#include "SourceLetter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "KdCommand.h"
#include "platform/DriveCatalogue.h"

namespace kd::tool {

bool IsRecordingFile(const std::string& path) {
    std::string e = std::filesystem::path(path).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e == ".avi" || e == ".vlg";
}

char SourceLetter(const std::string& source) {
    const bool named = source.size() == 1 || ((source.size() == 2 || source.size() == 3) && source[1] == ':');
    if (named && std::isalpha(static_cast<unsigned char>(source[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
    if (auto drive = platform::DriveCatalogue::Instance().AddImage(source)) return drive->letter;
    Fail("no such drive or image: " + source);
    return 0;
}

std::string CardDateText(const uint8_t d[6]) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d[0] + 2000, d[1], d[2], d[3], d[4], d[5]);
    return text;
}

}  // namespace kd::tool
