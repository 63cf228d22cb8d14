// The program starts without the web engine: neither kdplay nor a library it links needs
// QtWebEngine or QtWebChannel (as the dynamic loader resolves them, through ldd); the map's
// module, which the program loads when the map first opens, is the one that does.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/TempDir.h"

namespace {

using namespace kd::test;

std::string LibrariesOf(const std::string& binary) {
    std::string out;
    EXPECT_EQ(RunCommand("ldd " + Quote(binary), &out), 0) << binary;
    EXPECT_NE(out.find("libQt6Core.so"), std::string::npos) << out;
    return out;
}

TEST(ProgramLibraries, OnlyTheMapModuleNeedsTheWebEngine) {
    const std::string program = LibrariesOf(BinPath("kdplay"));
    EXPECT_EQ(program.find("libQt6WebEngine"), std::string::npos) << program;
    EXPECT_EQ(program.find("libQt6WebChannel"), std::string::npos) << program;

    const std::string module = LibrariesOf(BinPath("kd_mapview.so"));
    EXPECT_NE(module.find("libQt6WebEngineWidgets.so"), std::string::npos) << module;
    EXPECT_NE(module.find("libQt6WebChannel.so"), std::string::npos) << module;
}

}  // namespace
