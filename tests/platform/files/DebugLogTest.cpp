#include "platform/files/DebugLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fixtures/TempDir.h"

namespace kd {
namespace {

std::string FirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// What stands at the log's name instead of a file of its own is left as it is, opening it does
// not block, and no log is kept (said once on standard error); a regular file of that one name
// is emptied and written.
TEST(DebugLog, GoesToTheStateFolderAndLeavesAnythingButAFileOfItsOwnAlone) {
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().string().c_str(), 1);
    platform::CloseLogFile();
    const std::filesystem::path folder = dir.path() / "kdplay", log = folder / "debug.txt";
    std::filesystem::create_directories(folder);
    const std::filesystem::path victim = dir.path() / "victim";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a symbolic link", [&] { std::filesystem::create_symlink(victim, log); }},
        {"a hard link", [&] { std::filesystem::create_hard_link(victim, log); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(victim) << "keep"; }
        c.plant();
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::OpenLogFile(), "");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("no debug log") != std::string::npos, first) << said;
        first = false;
        EXPECT_EQ(FirstLine(victim), "keep");
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(log)));
        std::filesystem::remove(log);
    }

    { std::ofstream(log) << "an earlier start's log\n"; }
    const std::string opened = platform::OpenLogFile();
    EXPECT_EQ(opened, log.string());
    platform::DebugOutput("log test line\n");
    platform::CloseLogFile();
    EXPECT_EQ(FirstLine(opened), "log test line");
    EXPECT_EQ(std::filesystem::status(opened).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

}  // namespace
}  // namespace kd
