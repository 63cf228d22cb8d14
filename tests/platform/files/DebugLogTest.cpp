#include "platform/files/DebugLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two programs at once (another process, here a child) keep one log: the second start goes on
// the first's log, not emptying it, and both write there, each message whole. A start while no
// other program has the log open empties it.
TEST(DebugLog, ASecondProgramAtOnceGoesOnTheFirstsLog) {
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().string().c_str(), 1);
    platform::CloseLogFile();
    const std::filesystem::path log = dir.path() / "kdplay" / "debug.txt";
    std::filesystem::create_directories(log.parent_path());
    { std::ofstream(log) << "an earlier start's log\n"; }
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {  // the first program: starts, writes, and writes again once told
        char c = 0;
        const bool opened = platform::OpenLogFile() == log.string();
        platform::DebugOutput("the first's line\n");
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
        platform::DebugOutput("the first's later line\n");
        platform::CloseLogFile();
        _exit(opened ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(platform::OpenLogFile(), log.string());
    platform::DebugOutput("the second's line\n");
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    platform::DebugOutput("the second's last line\n");
    platform::CloseLogFile();
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    EXPECT_EQ(Text(log), "the first's line\nthe second's line\nthe first's later line\nthe second's last line\n");

    EXPECT_EQ(platform::OpenLogFile(), log.string());
    platform::DebugOutput("a later start's line\n");
    platform::CloseLogFile();
    EXPECT_EQ(Text(log), "a later start's line\n");
}

}  // namespace
}  // namespace kd
