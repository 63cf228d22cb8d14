/*
 * Resolves a command's source to a drive letter through the drive catalogue, recognises recording
 * files by extension and formats six-byte card dates. A bare letter is accepted only if the
 * catalogue already lists it; any other source is added to the catalogue as an image. CardDateText
 * formats into a stack buffer through PutCardDateText.
 */
#include "SourceLetter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "KdCommand.h"
#include "platform/devices/DriveCatalogue.h"

namespace kd::tool {

bool IsRecordingFile(const std::string& path) {
    std::string e = std::filesystem::path(path).extension().string();
    // Lowercased so that ".AVI" and ".Vlg" match too.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e == ".avi" || e == ".vlg";
}

char SourceLetter(const std::string& source) {
    // "E", "E:" and "E:\" are letter forms; a single non-letter such as "5" falls through to
    // AddImage.
    const bool named = source.size() == 1 || ((source.size() == 2 || source.size() == 3) && source[1] == ':');
    if (named && std::isalpha(static_cast<unsigned char>(source[0]))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
        if (platform::DriveCatalogue::Instance().FindByLetter(letter)) return letter;
        Fail(std::string("no drive ") + letter +
             ": in this run (drive letters are each program's own: name an image by its path, or list it in "
             "KDPLAY_IMAGES)");
        return 0;
    }
    if (auto drive = platform::DriveCatalogue::Instance().AddImage(source)) return drive->letter;
    Fail("no such drive or image: " + source);
    return 0;
}

char* PutCardDateText(char* out, const uint8_t d[6]) {
    // As "%04d-%02d-%02d %02d:%02d:%02d" writes it (a byte above 99 takes three digits).
    const auto put = [&out](int value, int width) {
        char digits[8];
        int n = 0;
        // Digits are gathered least significant first, padded with zeros up to width, then written
        // in reverse: 7 at width 2 gives "07", while 123 at width 2 still gives "123".
        do digits[n++] = static_cast<char>('0' + value % 10), value /= 10;
        while (value > 0);
        for (; n < width; ++n) digits[n] = '0';
        while (n > 0) *out++ = digits[--n];
    };
    put(d[0] + 2000, 4);
    static constexpr char kSeparators[] = "-- ::";  // before month, day, hour, minute, second
    for (int i = 1; i < 6; ++i) {
        *out++ = kSeparators[i - 1];
        put(d[i], 2);
    }
    return out;
}

std::string CardDateText(const uint8_t d[6]) {
    // The largest text fits: four year digits plus five fields of one separator and up to three
    // digits make 24.
    char text[kCardDateTextMax];
    return std::string(text, PutCardDateText(text, d));
}

}  // namespace kd::tool
