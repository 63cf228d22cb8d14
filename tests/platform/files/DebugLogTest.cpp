#include "platform/files/DebugLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures/TempDir.h"

namespace kd {
namespace {

TEST(DebugLog, GoesToTheStateFolderAndDoesNotFollowALinkInItsPlace) {
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().string().c_str(), 1);
    platform::CloseLogFile();
    const std::filesystem::path folder = dir.path() / "kdplay";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = dir.path() / "victim";
    { std::ofstream(target) << "keep"; }
    std::filesystem::create_symlink(target, folder / "debug.txt");
    EXPECT_EQ(platform::OpenLogFile(), "") << "a link in the log's place is refused";
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");

    std::filesystem::remove(folder / "debug.txt");
    const std::string log = platform::OpenLogFile();
    EXPECT_EQ(log, (folder / "debug.txt").string());
    platform::DebugOutput("log test line\n");
    platform::CloseLogFile();
    std::ifstream got(log);
    std::getline(got, text);
    EXPECT_EQ(text, "log test line");
    EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

}  // namespace
}  // namespace kd
