// No binary of ours defines or refers to a function of FFmpeg, libjpeg, SDL2, ALSA or FreeType by its
// name: the program and kdtool reach them through the table of platform/libraries/MediaLibraries.h only. A
// definition would be what Qt's and the libraries' own calls bind to; a reference would be a
// call that bypasses the table (and, where a linked library brings the real one in, links).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"

namespace {

using namespace kd::test;

bool IsMediaLibraryName(const std::string& name) {
    for (const char* prefix : {"av", "sws_", "jpeg_", "SDL_", "snd_", "FT_"})
        if (name.starts_with(prefix)) return true;
    return false;
}

// The program, kdtool and the shared libraries beside them (those of the test builds).
std::vector<std::filesystem::path> OurBinaries() {
    std::vector<std::filesystem::path> files = {BinPath("kdplay"), BinPath("kdtool")};
    for (const auto& entry : std::filesystem::directory_iterator(KD_LIB_DIR))
        if (entry.path().extension() == ".so") files.push_back(entry.path());
    return files;
}

TEST(MediaSymbols, NoBinaryOfOursDefinesOrReferencesOne) {
    if (RunCommand("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm (binutils) is not installed";
    for (const auto& file : OurBinaries()) {
        std::string symbols;
        ASSERT_EQ(RunCommand("nm -D --format=posix " + Quote(file.string()), &symbols), 0) << file;
        EXPECT_NE(symbols, "") << file;
        std::istringstream lines(symbols);
        for (std::string line; std::getline(lines, line);) {
            // "NAME[@VERSION] TYPE [VALUE SIZE]": no value for a reference.
            std::istringstream fields(line);
            std::string name, type, value;
            fields >> name >> type;
            const bool defined = static_cast<bool>(fields >> value);
            name = name.substr(0, name.find('@'));
            EXPECT_FALSE(IsMediaLibraryName(name))
                << file.filename().string() << (defined ? " defines " : " refers to ") << name;
        }
    }
}

}  // namespace
