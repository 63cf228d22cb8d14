#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "platform/files/MappedFile.h"

namespace kd::platform {
namespace {

// Pieces anywhere in a file larger than a window, one across two windows and one going back to
// an earlier window among them, are the file's bytes; none past the end of the file as viewed.
TEST(MappedFile, PiecesInAndAcrossWindowsAreTheFilesBytes) {
    test::TempDir dir;
    std::vector<uint8_t> bytes(MappedFile::kWindowBytes + 300000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 4093);
    ASSERT_TRUE(test::WriteFileBytes(dir.file("in.bin"), bytes));
    std::FILE* f = std::fopen(dir.file("in.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    MappedFile view;
    ASSERT_TRUE(view.Open(f));
    struct Piece {
        size_t offset, count;
    };
    const size_t w = MappedFile::kWindowBytes;
    for (Piece p : std::vector<Piece>{{0, 1},
                                      {5, 70000},
                                      {w - 1000, 5000},  // across the first window's end
                                      {w + 4097, 200000},
                                      {4096 * 3 + 7, 9},  // back where an earlier window was
                                      {bytes.size() - 10, 10}}) {
        const uint8_t* at = view.At(static_cast<int64_t>(p.offset), p.count);
        ASSERT_NE(at, nullptr) << p.offset;
        EXPECT_TRUE(std::equal(at, at + p.count, bytes.begin() + static_cast<std::ptrdiff_t>(p.offset))) << p.offset;
    }
    EXPECT_EQ(view.At(static_cast<int64_t>(bytes.size()) - 10, 11), nullptr);
    EXPECT_EQ(view.At(static_cast<int64_t>(bytes.size()) + 1, 1), nullptr);
    EXPECT_EQ(view.At(-1, 1), nullptr);
    view.Close();
    EXPECT_FALSE(view.IsOpen());
    EXPECT_EQ(view.At(0, 1), nullptr);
    std::fclose(f);

    // Nothing to view in an empty file or a device.
    ASSERT_TRUE(test::WriteFileBytes(dir.file("empty.bin"), {}));
    std::FILE* empty = std::fopen(dir.file("empty.bin").c_str(), "rb");
    std::FILE* device = std::fopen("/dev/zero", "rb");
    ASSERT_TRUE(empty && device);
    EXPECT_FALSE(view.Open(empty));
    EXPECT_FALSE(view.Open(device));
    std::fclose(empty);
    std::fclose(device);
}

}  // namespace
}  // namespace kd::platform
