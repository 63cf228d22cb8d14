#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/FileSizeLimit.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SmallFileSystem.h"
#include "fixtures/TempDir.h"
#include "storage/container/DiskFileIO.h"

namespace kd {
namespace {

TEST(DiskFileIO, SizePositionAndShortReads) {
    test::TempDir dir;
    DiskFileIO f;
    ASSERT_TRUE(f.Open(dir.file("a.bin"), "w+b"));
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.Write("x", 0), 0);  // nothing written
    EXPECT_EQ(f.Seek(3, 0), 3);
    EXPECT_EQ(f.Position(2), 10);
    EXPECT_EQ(f.Tell(), 3);  // the size query leaves the position
    EXPECT_EQ(f.Position(0), 3);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::memcmp(buf, "3456", 4), 0);
    EXPECT_EQ(f.Seek(2, 1), 9);
    EXPECT_EQ(f.Read(buf, 4), 0u);  // only one byte left
    EXPECT_NE(f.Eof(), 0);
    EXPECT_EQ(f.Seek(-4, 2), 6);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(test::ReadFileBytes(dir.file("a.bin")).size(), 10u);
}

// Writes are buffered: reads and writes may follow one another without a seek between them, and
// bytes that cannot reach the disk fail the write or, at the latest, the close.
TEST(DiskFileIO, BufferedWritesMeetReadsAndReportTheirFailure) {
    test::TempDir dir;
    DiskFileIO f;
    ASSERT_TRUE(f.Open(dir.file("b.bin"), "w+b"));
    ASSERT_EQ(f.Write("abcdef", 6), 6);
    ASSERT_EQ(f.Seek(0, 0), 0);
    char buf[4] = {};
    ASSERT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
    ASSERT_EQ(f.Write("XY", 2), 2);  // right after a read
    ASSERT_EQ(f.Read(buf, 1), 1u);   // right after a write
    EXPECT_EQ(buf[0], 'f');
    EXPECT_EQ(f.Close(), 0);
    const auto bytes = test::ReadFileBytes(dir.file("b.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcXYf");

    DiskFileIO full;  // written in place: a device is never made anew as an output
    ASSERT_TRUE(full.Open("/dev/full", "r+b"));
    const bool wrote = full.Write("0123456789", 10) == 10;
    EXPECT_FALSE(wrote && full.Close() == 0) << "a write to a full disk reported as done";
}

// Reads at a place leave the position; bytes written from another file land between the
// buffered writes around them, and a write of them that cannot reach the disk fails.
TEST(DiskFileIO, ReadsAtAPlaceAndWritesFromAnotherFile) {
    test::TempDir dir;
    std::vector<uint8_t> source(600000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>('a' + i % 26 + i / 100000);
    ASSERT_TRUE(test::WriteFileBytes(dir.file("in.bin"), source));
    DiskFileIO in;
    ASSERT_TRUE(in.Open(dir.file("in.bin"), "rb"));
    char buf[8] = {};
    ASSERT_EQ(in.Seek(5, 0), 5);
    EXPECT_EQ(in.ReadAt(27, buf, 3), 3u);
    EXPECT_EQ(std::memcmp(buf, "bcd", 3), 0);
    EXPECT_EQ(in.ReadAt(599998, buf, 3), 0u);  // past the end
    EXPECT_EQ(in.Tell(), 5);

    DiskFileIO out;
    ASSERT_TRUE(out.Open(dir.file("out.bin"), "w+b"));
    ASSERT_EQ(out.Write("<", 1), 1);
    ASSERT_EQ(out.WriteFrom(in, 2, 5), 5);
    ASSERT_EQ(out.Write(">", 1), 1);
    EXPECT_EQ(out.Tell(), 7);
    ASSERT_EQ(out.ReadAt(0, buf, 7), 7u);  // what is still buffered is in the file first
    EXPECT_EQ(std::string(buf, 7), "<cdefg>");
    ASSERT_EQ(out.Close(), 0);
    const auto bytes = test::ReadFileBytes(dir.file("out.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<cdefg>");

    // More than the copy takes in at once: the pieces follow one another.
    DiskFileIO big;
    ASSERT_TRUE(big.Open(dir.file("big.bin"), "w+b"));
    ASSERT_EQ(big.WriteFrom(in, 1, 599999), 599999);
    ASSERT_EQ(big.Close(), 0);
    EXPECT_TRUE(test::ReadFileBytes(dir.file("big.bin")) == std::vector<uint8_t>(source.begin() + 1, source.end()));

    DiskFileIO full;
    ASSERT_TRUE(full.Open("/dev/full", "r+b"));
    const bool wrote = full.WriteFrom(in, 0, 600000) == 600000;
    EXPECT_FALSE(wrote && full.Close() == 0) << "bytes written to a full disk reported as done";
}

// A file cut short while its pieces are being copied: pieces still in it copy as before; a piece
// that is gone, large (through the copy buffer) or small (into the write buffer), fails the file
// with a reason, and the close keeps nothing under the name.
TEST(DiskFileIO, ACopyFromAFileCutShortFailsTheFile) {
    test::TempDir dir;
    std::vector<uint8_t> source(1 << 20);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 29 + i / 997);
    for (const uint32_t gone : {200000u, 1000u}) {
        SCOPED_TRACE(gone);
        ASSERT_TRUE(test::WriteFileBytes(dir.file("in.bin"), source));
        DiskFileIO in;
        ASSERT_TRUE(in.Open(dir.file("in.bin"), "rb"));
        DiskFileIO out;
        ASSERT_TRUE(out.Open(dir.file("out.bin"), "w+b"));
        ASSERT_EQ(out.WriteFrom(in, 0, 100000), 100000);
        std::filesystem::resize_file(dir.file("in.bin"), 300000);
        ASSERT_EQ(out.WriteFrom(in, 100000, 150000), 150000);
        std::vector<uint8_t> copied(250000);
        ASSERT_EQ(out.ReadAt(0, copied.data(), 250000), 250000u);
        EXPECT_TRUE(std::equal(copied.begin(), copied.end(), source.begin()));
        EXPECT_EQ(out.WriteFrom(in, 400000, gone), -1) << "bytes no longer in the file reported as copied";
        EXPECT_NE(out.LastErrorText().find("out.bin"), std::string::npos) << out.LastErrorText();
        EXPECT_NE(out.Close(), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }

    // Cut short after a large piece was taken in and before it was written out: the copy never
    // appears under its name with other bytes than the source's.
    ASSERT_TRUE(test::WriteFileBytes(dir.file("in.bin"), source));
    DiskFileIO in;
    ASSERT_TRUE(in.Open(dir.file("in.bin"), "rb"));
    DiskFileIO out;
    ASSERT_TRUE(out.Open(dir.file("out.bin"), "w+b"));
    ASSERT_EQ(out.WriteFrom(in, 0, 200000), 200000);
    std::filesystem::resize_file(dir.file("in.bin"), 1000);
    if (out.Close() == 0) {
        EXPECT_TRUE(test::ReadFileBytes(dir.file("out.bin")) ==
                    std::vector<uint8_t>(source.begin(), source.begin() + 200000));
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }
}

// A read at a place also takes in the bytes behind it; reads among those come from memory, up
// to the end of the file, and never after a write through the same object.
TEST(DiskFileIO, ReadsBehindALastReadAtAreTheFilesBytesUntilAWrite) {
    test::TempDir dir;
    std::vector<uint8_t> source(2000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(test::WriteFileBytes(dir.file("in.bin"), source));
    DiskFileIO f;
    ASSERT_TRUE(f.Open(dir.file("in.bin"), "r+b"));
    const auto readAt = [&](int64_t pos, uint32_t count) {
        std::vector<uint8_t> got(count);
        return f.ReadAt(pos, got.data(), count) == count ? got : std::vector<uint8_t>{};
    };
    const auto fileBytes = [&](int64_t pos, uint32_t count) {
        return std::vector<uint8_t>(source.begin() + pos, source.begin() + pos + count);
    };
    // pos, count: each after the one before it.
    const struct {
        int64_t pos;
        uint32_t count;
    } reads[] = {{10, 4}, {14, 8}, {22, 300}, {14, 500}, {600, 3}, {603, 600}, {1990, 5}, {1995, 5}, {1000, 1000}};
    for (const auto& r : reads) EXPECT_EQ(readAt(r.pos, r.count), fileBytes(r.pos, r.count)) << r.pos << "+" << r.count;
    EXPECT_TRUE(readAt(1996, 5).empty());  // past the end, though behind a read

    ASSERT_FALSE(readAt(20, 4).empty());
    ASSERT_EQ(f.Seek(30, 0), 30);
    ASSERT_EQ(f.Write("ZZ", 2), 2);
    EXPECT_EQ(readAt(30, 2), (std::vector<uint8_t>{'Z', 'Z'}));
    EXPECT_EQ(readAt(24, 6), fileBytes(24, 6));
    ASSERT_EQ(f.Close(), 0);
}

// A file opened with "w" is made beside its name: it appears under the name when it is closed
// whole, never over an existing file unless the rules allow it, and a file abandoned leaves the
// name as it was.
TEST(DiskFileIO, AFileMadeAnewAppearsUnderItsNameOnlyWhenClosedWhole) {
    test::TempDir dir;
    const std::string name = dir.file("a.bin");
    const auto text = [&] {
        const auto b = test::ReadFileBytes(name);
        return std::string(b.begin(), b.end());
    };
    DiskFileIO f;
    ASSERT_TRUE(f.Open(name, "w+b"));
    ASSERT_EQ(f.Write("first", 5), 5);
    EXPECT_FALSE(std::filesystem::exists(name)) << "a file being written is not under its name yet";
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(text(), "first");

    EXPECT_FALSE(f.Open(name, "w+b")) << "an existing file replaced without being allowed";
    EXPECT_NE(f.LastErrorText().find("exists"), std::string::npos) << f.LastErrorText();
    f.SetOutputRules({.inputs = {}, .replace = true});
    ASSERT_TRUE(f.Open(name, "w+b"));
    ASSERT_EQ(f.Write("second", 6), 6);
    EXPECT_EQ(f.Abandon(), 0);
    EXPECT_EQ(text(), "first") << "an abandoned file reached the name";
    ASSERT_TRUE(f.Open(name, "w+b"));
    ASSERT_EQ(f.Write("third", 5), 5);
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(text(), "third");
    {
        DiskFileIO never;  // destroyed before it was closed: it did not finish
        never.SetOutputRules({.inputs = {}, .replace = true});
        ASSERT_TRUE(never.Open(name, "w+b"));
        ASSERT_EQ(never.Write("fourth", 6), 6);
    }
    EXPECT_EQ(text(), "third");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file left";
}

// A file being made remembers a failed seek (the flush of its buffer inside the seek, on a disk
// that fills): Close fails with the reason, although nothing is left to flush by then, and
// neither the file nor its temporary one is left.
TEST(DiskFileIO, AFailedSeekOfAFileBeingMadeFailsItsClose) {
    test::TempDir dir;
    test::SmallFileSystem small(dir, 2 * test::SmallFileSystem::PageSize());
    if (!small.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    DiskFileIO f;
    ASSERT_TRUE(f.Open(small.file("out.bin"), "w+b"));
    const std::vector<uint8_t> bytes(3 * test::SmallFileSystem::PageSize(), 'x');
    ASSERT_EQ(f.Write(bytes.data(), uint32_t(bytes.size())), int64_t(bytes.size()));  // still in the buffer
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_NE(f.Error(), 0);
    EXPECT_EQ(f.Close(), EOF);
    EXPECT_NE(f.LastErrorText().find("No space left"), std::string::npos) << f.LastErrorText();
    EXPECT_TRUE(std::filesystem::is_empty(small.path()));
}

// A file being made writes a frame-sized piece at once: one that reaches the disk only in part
// (a file that may grow only so far) fails its write and the close, and leaves no file.
TEST(DiskFileIO, AWriteThatGoesOnlyInPartFailsAndLeavesNoFile) {
    test::TempDir dir;
    const std::vector<uint8_t> frame(300000, 'f');
    DiskFileIO f;
    ASSERT_TRUE(f.Open(dir.file("out.bin"), "w+b"));
    test::FileSizeLimit limit(100000);
    ASSERT_EQ(f.Write("00dc", 4), 4);
    EXPECT_EQ(f.Write(frame.data(), uint32_t(frame.size())), -1);
    EXPECT_NE(f.Error(), 0);
    EXPECT_EQ(f.Close(), EOF);
    EXPECT_NE(f.LastErrorText().find("File too large"), std::string::npos) << f.LastErrorText();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DiskFileIO, ClosedObjectReturnsFailureValues) {
    DiskFileIO f;
    char buf[4];
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_EQ(f.Write(buf, 4), 0);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.Position(2), -1);
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_FALSE(f.Open("/nonexistent-dir/x", "rb"));
    EXPECT_FALSE(f.LastErrorText().empty());
    // The cipher works without a file; the windows need one.
    EXPECT_FALSE(f.SetCipher(2, "key"));
    EXPECT_EQ(f.GetCipher(), nullptr);
    EXPECT_TRUE(f.SetCipher(1, "key"));
    EXPECT_NE(f.GetCipher(), nullptr);
    EXPECT_EQ(f.LoadPlainWindow(0, 64, 8), 0u);
    EXPECT_EQ(f.EncipherRange(8, 320), 0u);
    EXPECT_EQ(f.GetPlainWindow(), nullptr);
    EXPECT_EQ(f.GetPlainWindow2(), nullptr);
}

TEST(DiskFileIO, PositionsBeyondFourGigabytes) {
    test::TempDir dir;
    DiskFileIO f;
    ASSERT_TRUE(f.Open(dir.file("big.bin"), "w+b"));
    const int64_t far = (5ll << 30) + 7;  // a sparse file
    ASSERT_EQ(f.Seek(far, 0), far);
    ASSERT_EQ(f.Write("z", 1), 1);
    EXPECT_EQ(f.Position(2), far + 1);
    EXPECT_EQ(f.Seek(far, 0), far);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'z');
    // Open on an open file closes it first.
    ASSERT_TRUE(f.Open(dir.file("big.bin"), "rb"));
    EXPECT_EQ(f.Tell(), 0);
}

}  // namespace
}  // namespace kd
