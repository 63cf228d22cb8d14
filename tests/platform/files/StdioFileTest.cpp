#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/FileSizeLimit.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "platform/files/StdioFile.h"

namespace kd::platform {
namespace {

std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + seed + i / 509);
    return bytes;
}

// Pieces small and large, held, written at once or put straight into the writer's room, land in
// order between what the stream itself writes before, between and after them, and the stream
// goes on behind them.
TEST(GatheringWriter, PiecesLandInOrderBetweenTheStreamsOwnWrites) {
    const size_t room = GatheringWriter::kBufferBytes;
    const std::vector<size_t> sizes = {3,
                                       GatheringWriter::kDirectBytes - 1,
                                       GatheringWriter::kDirectBytes,
                                       1,
                                       room,
                                       200001,
                                       5,
                                       room - 2,
                                       7,
                                       9000,
                                       70000,
                                       2,
                                       room / 2,
                                       room / 2 + 1};
    for (bool writeBack : {false, true}) {
        test::TempDir dir;
        std::FILE* f = std::fopen(dir.file("out.bin").c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> expected;
        auto viaStream = [&](const std::string& text) {
            ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
            expected.insert(expected.end(), text.begin(), text.end());
        };
        GatheringWriter w;
        w.Reset(f, writeBack);
        viaStream("head");  // still in the stream's buffer when the writer takes the file
        for (size_t i = 0; i < sizes.size(); ++i) {
            const auto piece = Pattern(sizes[i], static_cast<unsigned>(i));
            if (i % 3 == 1) {
                uint8_t* room = w.Room(piece.size());
                ASSERT_NE(room, nullptr);
                std::copy(piece.begin(), piece.end(), room);
                w.Hold(piece.size());
            } else {
                ASSERT_TRUE(w.Write(piece.data(), piece.size()));
            }
            expected.insert(expected.end(), piece.begin(), piece.end());
            if (i == 4) {  // the stream in the middle, then the writer again
                ASSERT_TRUE(w.Release());
                EXPECT_EQ(TellFile(f), static_cast<int64_t>(expected.size()));
                viaStream("middle");
            }
        }
        EXPECT_TRUE(w.Holding());
        ASSERT_TRUE(w.Release());
        EXPECT_FALSE(w.Holding());
        EXPECT_EQ(TellFile(f), static_cast<int64_t>(expected.size()));
        viaStream("tail");
        // Over bytes already written: the place the stream was moved to.
        ASSERT_EQ(SeekFile(f, 2, SEEK_SET), 0);
        ASSERT_TRUE(w.Write("XY", 2));
        ASSERT_TRUE(w.Release());
        expected[2] = 'X';
        expected[3] = 'Y';
        EXPECT_EQ(TellFile(f), 4);
        ASSERT_EQ(std::fclose(f), 0);
        EXPECT_TRUE(test::ReadFileBytes(dir.file("out.bin")) == expected) << "write-back " << writeBack;
    }
}

// A write that cannot go whole, failing at once or short first (a file that may grow only so
// far), is a failure, with the system's reason; so is held bytes' write when they go out.
TEST(GatheringWriter, AShortOrFailedWriteIsAFailure) {
    test::TempDir dir;
    const auto frame = Pattern(300000, 1);
    {
        std::FILE* f = std::fopen(dir.file("limited.bin").c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        GatheringWriter w;
        w.Reset(f, true);
        test::FileSizeLimit limit(100000);
        ASSERT_TRUE(w.Write("head", 4));
        errno = 0;
        EXPECT_FALSE(w.Write(frame.data(), frame.size())) << "a short write reported as done";
        EXPECT_EQ(errno, EFBIG);
        std::fclose(f);
    }
    EXPECT_EQ(test::ReadFileBytes(dir.file("limited.bin")).size(), 100000u);  // the short write's part

    std::FILE* full = std::fopen("/dev/full", "r+b");
    ASSERT_NE(full, nullptr);
    GatheringWriter w;
    w.Reset(full);
    errno = 0;
    EXPECT_FALSE(w.Write(frame.data(), frame.size()));
    EXPECT_NE(errno, 0);
    ASSERT_TRUE(w.Write("small", 5));  // held
    errno = 0;
    EXPECT_FALSE(w.Release()) << "held bytes that could not be written reported as written";
    EXPECT_NE(errno, 0);
    ASSERT_TRUE(w.Write("small", 5));
    EXPECT_EQ(w.Room(GatheringWriter::kBufferBytes), nullptr) << "no room made, the held bytes not written";
    std::fclose(full);

    // The room is no larger than the buffer.
    EXPECT_EQ(w.Room(GatheringWriter::kBufferBytes + 1), nullptr);

    GatheringWriter none;
    EXPECT_FALSE(none.Write("x", 1));
    EXPECT_EQ(none.Room(1), nullptr);
    EXPECT_TRUE(none.Release());
}

// Pieces of other files copied by the kernel land in order among held pieces, pieces from memory
// and the stream's own writes: pieces larger than the pipe, several files in turn (one closed
// after its copy and its descriptor's number given to the next), a file that ends with the
// piece; into a file opened for appending (which the system splices into by reading back) too.
TEST(GatheringWriter, PiecesCopiedFromOtherFilesLandInOrder) {
    using Copy = GatheringWriter::Copy;
    test::TempDir dir;
    const auto first = Pattern(3 << 20, 11), second = Pattern(700001, 12);
    ASSERT_TRUE(test::WriteFileBytes(dir.file("first.bin"), first));
    ASSERT_TRUE(test::WriteFileBytes(dir.file("second.bin"), second));
    for (const char* mode : {"w+b", "a+b"}) {
        SCOPED_TRACE(mode);
        std::FILE* f = std::fopen(dir.file(std::string("out-") + mode[0] + ".bin").c_str(), mode);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> expected;
        const auto add = [&](const std::vector<uint8_t>& from, size_t at, size_t count) {
            expected.insert(expected.end(), from.begin() + static_cast<long>(at),
                            from.begin() + static_cast<long>(at + count));
        };
        GatheringWriter w;
        w.Reset(f, true);
        // As a caller does: what the writer leaves is read and written.
        const auto copy = [&](int from, size_t at, size_t count) {
            const Copy how = w.CopyFrom(from, static_cast<int64_t>(at), count);
            if (mode[0] == 'w') {
                EXPECT_EQ(how, Copy::kCopied);
            }
            if (how != Copy::kNotSpliced) return how == Copy::kCopied;
            std::vector<uint8_t> bytes(count);
            return ::pread(from, bytes.data(), count, static_cast<off_t>(at)) == static_cast<ssize_t>(count) &&
                   w.Write(bytes.data(), count);
        };
        ASSERT_EQ(std::fwrite("head", 1, 4, f), 4u);
        expected.insert(expected.end(), {'h', 'e', 'a', 'd'});
        int fd = ::open(dir.file("first.bin").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const struct {
            size_t at, count;
        } pieces[] = {{5, 186000}, {1 << 20, (2 << 20) - 3}, {77, 16384}, {(3 << 20) - 40000, 40000}};
        for (size_t i = 0; i < std::size(pieces); ++i) {
            const auto small = Pattern(8 + i, static_cast<unsigned>(i));
            ASSERT_TRUE(w.Write(small.data(), small.size()));
            add(small, 0, small.size());
            ASSERT_TRUE(copy(fd, pieces[i].at, pieces[i].count));
            add(first, pieces[i].at, pieces[i].count);
        }
        ::close(fd);
        fd = ::open(dir.file("second.bin").c_str(), O_RDONLY | O_CLOEXEC);  // most likely the same number
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(copy(fd, 1, 700000));
        add(second, 1, 700000);
        const auto large = Pattern(GatheringWriter::kDirectBytes + 5, 9);
        ASSERT_TRUE(w.Write(large.data(), large.size()));
        add(large, 0, large.size());
        ASSERT_TRUE(copy(fd, 0, 20000));
        add(second, 0, 20000);
        ASSERT_TRUE(w.Release());
        EXPECT_EQ(TellFile(f), static_cast<int64_t>(expected.size()));
        ::close(fd);
        ASSERT_EQ(std::fclose(f), 0);
        EXPECT_TRUE(test::ReadFileBytes(dir.file(std::string("out-") + mode[0] + ".bin")) == expected);
    }
}

// A copy the source cannot give whole, or the file cannot take, is a failure; bytes that are
// not a regular file's are left to the caller to read, and what was held still goes out.
TEST(GatheringWriter, ACopyThatCannotGoWholeFailsAndOneFromAPipeIsNotTaken) {
    using Copy = GatheringWriter::Copy;
    test::TempDir dir;
    const auto source = Pattern(400000, 3);
    ASSERT_TRUE(test::WriteFileBytes(dir.file("in.bin"), source));
    const int fd = ::open(dir.file("in.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        std::FILE* f = std::fopen(dir.file("short.bin").c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        GatheringWriter w;
        w.Reset(f);
        errno = 0;
        EXPECT_EQ(w.CopyFrom(fd, 300000, 100001), Copy::kFailed) << "bytes past the source's end copied";
        EXPECT_EQ(errno, EIO);
        std::fclose(f);
    }
    {
        std::FILE* f = std::fopen(dir.file("limited.bin").c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        GatheringWriter w;
        w.Reset(f, true);
        test::FileSizeLimit limit(100000);
        errno = 0;
        // Failed at once, or taken into the pipe and failing when it is written out.
        EXPECT_FALSE(w.CopyFrom(fd, 0, 300000) == Copy::kCopied && w.Release())
            << "a copy the file could not take reported as written";
        EXPECT_EQ(errno, EFBIG);
        std::fclose(f);
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* f = std::fopen(dir.file("out.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    GatheringWriter w;
    w.Reset(f);
    ASSERT_TRUE(w.Write("held", 4));
    EXPECT_EQ(w.CopyFrom(ends[0], 0, 100000), Copy::kNotSpliced);
    ASSERT_TRUE(w.Release());
    std::fclose(f);
    EXPECT_TRUE(test::ReadFileBytes(dir.file("out.bin")) == std::vector<uint8_t>({'h', 'e', 'l', 'd'}));
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(fd);
}

}  // namespace
}  // namespace kd::platform
