#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kd::platform
