// Outputs are made under a temporary name beside their own and put in place only when whole;
// what they must not write over is refused under any name. Checked on the files themselves
// (contents, names left in the folder) and on a small tmpfs that fills.
#include "platform/output/OutputFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/MountedLoop.h"
#include "fixtures/SmallFileSystem.h"
#include "fixtures/TempDir.h"
#include "platform/devices/DriveCatalogue.h"

namespace kd::platform {
namespace {

namespace fs = std::filesystem;

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Names(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Make(const std::string& path, const OutputRules& rules, const std::string& text, std::string* why = nullptr) {
    OutputFile f;
    const bool ok = f.Open(path, rules) && f.Write(text.data(), text.size()) && f.Commit();
    if (why) *why = f.Error();
    return ok;
}

// Each name that leads to what must not be written over is refused, whether replacing is
// allowed or not, and the file behind it keeps its bytes.
TEST(OutputFile, RefusesInputsCardsDevicesAndFoldersUnderAnyName) {
    test::TempDir dir;
    const std::string input = dir.file("in.avi"), card = dir.file("card.img");
    Put(input, "recording");
    Put(card, std::string(4096, 'c'));
    ASSERT_TRUE(DriveCatalogue::Instance().AddImage(card));
    fs::create_symlink(input, dir.file("in-link.kml"));
    fs::create_hard_link(input, dir.file("in-hard.kml"));
    fs::create_symlink(card, dir.file("card-link.jpg"));
    fs::create_directory(dir.file("sub"));
    const struct {
        std::string path, reason;
    } cases[] = {
        {input, "the same file as the input"},
        {dir.file("in-link.kml"), "the same file as the input"},
        {dir.file("in-hard.kml"), "the same file as the input"},
        {dir.file("sub/../in.avi"), "the same file as the input"},
        {card, "a card drive"},
        {dir.file("card-link.jpg"), "a card drive"},
        {"/dev/null", "not a regular file"},
        {dir.file("sub"), "a folder"},
    };
    for (bool replace : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path + (replace ? " (replacing allowed)" : ""));
            const OutputRules rules{{input}, replace};
            EXPECT_NE(OutputRefusal(c.path, rules).find(c.reason), std::string::npos) << OutputRefusal(c.path, rules);
            std::string why;
            EXPECT_FALSE(Make(c.path, rules, "output", &why));
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
    EXPECT_EQ(Text(input), "recording");
    EXPECT_EQ(Text(card), std::string(4096, 'c'));
    EXPECT_EQ(Names(dir),
              (std::vector<std::string>{"card-link.jpg", "card.img", "in-hard.kml", "in-link.kml", "in.avi", "sub"}));
}

// An existing name (a file, a link, a link to nothing) is replaced only when that is allowed,
// and then the link itself is replaced, never the file it leads to.
TEST(OutputFile, ReplacesAnExistingNameOnlyWhenAllowedAndNeverThroughALink) {
    test::TempDir dir;
    const std::string old = dir.file("old.txt"), other = dir.file("other.txt");
    Put(old, "old");
    Put(other, "other");
    fs::create_symlink(other, dir.file("link.txt"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling.txt"));
    for (const char* name : {"old.txt", "link.txt", "dangling.txt"}) {
        SCOPED_TRACE(name);
        std::string why;
        EXPECT_FALSE(Make(dir.file(name), {}, "new", &why));
        EXPECT_NE(why.find("exists; not replaced"), std::string::npos) << why;
        ASSERT_TRUE(Make(dir.file(name), {{}, true}, "new", &why)) << why;
        EXPECT_FALSE(fs::is_symlink(dir.file(name)));
        EXPECT_EQ(Text(dir.file(name)), "new");
    }
    EXPECT_EQ(Text(other), "other");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"dangling.txt", "link.txt", "old.txt", "other.txt"}));
}

// Until Commit the name stays as it was; a file given up, one whose writing failed and one
// whose name was taken meanwhile leave nothing, not even their temporary file.
TEST(OutputFile, TheNameShowsTheWholeFileOrNothing) {
    test::TempDir dir;
    const std::string name = dir.file("out.bin");
    const std::function<void(OutputFile&)> endings[] = {
        [](OutputFile& f) { f.Discard(); },
        [](OutputFile&) {},  // destroyed unfinished
        [](OutputFile& f) {
            f.SetFailed("seek", ENOSPC);
            EXPECT_FALSE(f.Commit());
            EXPECT_NE(f.Error().find("No space left"), std::string::npos) << f.Error();
        },
        [&](OutputFile& f) {
            Put(name, "theirs");
            EXPECT_FALSE(f.Commit());
            EXPECT_EQ(f.ErrorNumber(), EEXIST);
            EXPECT_EQ(Text(name), "theirs");
            fs::remove(name);
        },
    };
    for (const auto& end : endings) {
        {
            OutputFile f;
            ASSERT_TRUE(f.Open(name));
            ASSERT_TRUE(f.Write("abc", 3));
            EXPECT_FALSE(fs::exists(name));
            EXPECT_TRUE(fs::exists(f.TemporaryPath()));
            EXPECT_EQ(fs::path(f.TemporaryPath()).parent_path(), dir.path()) << "made in the output's folder";
            end(f);
        }
        EXPECT_TRUE(Names(dir).empty()) << Names(dir)[0];
    }
    OutputFile f;
    ASSERT_TRUE(f.Open(name));
    ASSERT_TRUE(f.Write("whole", 5));
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Text(name), "whole");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});
    // A name as long as a name may be still gets its temporary file beside it.
    const std::string longest = dir.file(std::string(255, 'n'));
    ASSERT_TRUE(Make(longest, {}, "long")) << longest;
    EXPECT_EQ(Text(longest), "long");
}

// Leaves in folder the temporary file of a writer of name killed mid-write: its name.
std::string KilledWritersLeftover(const std::string& folder, const std::string& name) {
    const pid_t child = fork();
    if (child == 0) {
        OutputFile killed;
        if (killed.Open(folder + "/" + name) && killed.Write("half", 4) && std::fflush(killed.Stream()) == 0)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return {};
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(name + ".", 0) == 0) return e.path().filename();
    return {};
}

// Whether files in folder take extended attributes of the user namespace (the writer's mark).
bool TakesUserAttributes(const std::string& folder) {
    const std::string probe = folder + "/probe";
    Put(probe, "");
    const bool set = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return set;
}

// A writer killed mid-write leaves its temporary file; the next file opened in that folder
// removes it where the file system took the writer's mark, and nothing else: not the user's own
// files of that name's shape, not the temporary file of a writer that is still writing, nor a
// file of that form that is a link or has other names. Where no mark can be set (vfat) the
// leftover stays too. On the system's temporary folder, a tmpfs, a vfat file system (a USB stick)
// and a ramfs (which keeps no extended attributes).
TEST(OutputFile, OnlyLeftoversOfKilledWritersAreRemoved) {
    test::TempDir dir, tmpfsDir, vfatDir, ramfsDir;
    test::SmallFileSystem tmpfs(tmpfsDir, 1 << 20);
    test::MountedLoop vfat(vfatDir, 8 << 20, "vfat");
    test::SmallFileSystem ramfs(ramfsDir, 1 << 20, "ramfs", "ramfs");
    const struct {
        const char* name;
        std::string folder;
        bool mounted;
    } places[] = {
        {"temporary folder", dir.path().string(), true},
        {"tmpfs", tmpfs.path(), tmpfs.ok()},
        {"vfat", vfat.mountPoint(), vfat.ok()},
        {"ramfs", ramfs.path(), ramfs.ok()},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        if (!place.mounted) {
            std::printf("skipped: no %s can be mounted here\n", place.name);
            continue;
        }
        const std::string& folder = place.folder;
        const std::string leftover = KilledWritersLeftover(folder, "killed.avi");
        ASSERT_NE(leftover, "") << "the writer did not get as far as its kill";
        const bool marked = TakesUserAttributes(folder);
        std::vector<std::string> kept = {"holiday.second.part", "notes.backup.part", "notes.part"};
        for (const std::string& name : kept) Put(folder + "/" + name, "the user's own " + name);
        OutputFile writing;
        ASSERT_TRUE(writing.Open(folder + "/writing.avi"));
        ASSERT_TRUE(writing.Write("going on", 8));
        kept.push_back(fs::path(writing.TemporaryPath()).filename());
        if (place.folder == dir.path().string()) {  // links where the file system has them
            Put(dir.file("theirs.txt"), "keep");
            fs::create_symlink(dir.file("theirs.txt"), dir.file("link.avi.abc123.part"));
            fs::create_hard_link(dir.file("theirs.txt"), dir.file("named.avi.abc123.part"));
            kept.insert(kept.end(), {"link.avi.abc123.part", "named.avi.abc123.part", "theirs.txt"});
        }
        if (!marked) kept.push_back(leftover);

        ASSERT_TRUE(Make(folder + "/next.avi", {}, "next"));
        std::vector<std::string> want = kept, names;
        want.push_back("next.avi");
        std::sort(want.begin(), want.end());
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, want) << (marked ? "the leftover is removed" : "no mark: the leftover stays");
        for (const char* name : {"holiday.second.part", "notes.backup.part"})
            EXPECT_EQ(Text(folder + "/" + name), std::string("the user's own ") + name);
        ASSERT_TRUE(writing.Commit()) << writing.Error();
        EXPECT_EQ(Text(folder + "/writing.avi"), "going on");
    }
}

// On a disk that fills, the buffered bytes fail at the latest when the file is committed.
TEST(OutputFile, ADiskThatFillsFailsTheCommit) {
    test::TempDir dir;
    test::SmallFileSystem small(dir, 2 * test::SmallFileSystem::PageSize());
    if (!small.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    OutputFile f;
    ASSERT_TRUE(f.Open(small.file("out.bin")));
    const std::string bytes(3 * test::SmallFileSystem::PageSize(), 'x');
    f.Write(bytes.data(), bytes.size());
    EXPECT_FALSE(f.Commit());
    EXPECT_NE(f.Error().find("No space left"), std::string::npos) << f.Error();
    EXPECT_TRUE(fs::is_empty(small.path()));
}

}  // namespace
}  // namespace kd::platform
