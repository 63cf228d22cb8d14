// Regular files and their sizes through links; what this process may write.
#include "platform/files/FileStatus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fixtures/TempDir.h"

namespace kd::platform {
namespace {

namespace fs = std::filesystem;

// RegularFileSize gives a size only for a regular file, following symbolic links, and nullopt for
// anything else.
TEST(FileStatus, SizeOfRegularFilesOnly) {
    test::TempDir dir;
    std::ofstream(dir.file("five")) << "12345";
    std::ofstream(dir.file("empty")).flush();
    fs::create_directory(dir.path() / "folder");
    // The link reports its target's 5 bytes, while the dangling link has no target and gives
    // nothing.
    fs::create_symlink(dir.path() / "five", dir.path() / "link");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    const struct {
        std::string path;
        std::optional<uint64_t> size;
    } cases[] = {
        {dir.file("five"), 5},
        {dir.file("empty"), 0},
        {dir.file("link"), 5},
        {dir.file("missing"), std::nullopt},
        {dir.file("folder"), std::nullopt},
        {dir.file("dangling"), std::nullopt},
        {"/dev/null", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RegularFileSize(c.path), c.size) << c.path;
}

TEST(FileStatus, WritableFilesAndFolders) {
    test::TempDir dir;
    std::ofstream(dir.file("file")) << "x";
    EXPECT_TRUE(IsWritable(dir.file("file")));
    // A folder counts as writable as well as a file.
    EXPECT_TRUE(IsWritable(dir.path().string()));
    EXPECT_FALSE(IsWritable(dir.file("missing")));
    EXPECT_FALSE(IsWritable(""));
    // Leaving only owner_read takes away every write permission.
    fs::permissions(dir.file("file"), fs::perms::owner_read);
    if (geteuid() != 0) {  // root writes it anyway
        EXPECT_FALSE(IsWritable(dir.file("file")));
    }
}

}  // namespace
}  // namespace kd::platform
