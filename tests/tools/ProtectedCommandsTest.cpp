// kdtool's protected copies: avi-copy --protect and avi-info --key, end to end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

namespace {

using namespace kd::test;
using nlohmann::json;

// `SetUp` makes a fresh sample recording in a temporary folder before each test; `twin`, `locked`
// and `sample` are paths in that folder, and nothing is written to them before a test runs.
class ProtectedCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0); }
    TempDir dir;
    std::string sample = dir.file("sample.avi");
    std::string twin = dir.file("twin.avi");
    std::string locked = dir.file("locked.avi");
};

TEST_F(ProtectedCommands, ProtectedCopyOpensWithItsKeyLikeItsPlainTwin) {
    // Both container forms run in one test on the same paths, which is why every copy after the
    // first needs `--overwrite`.
    for (bool kdff : {false, true}) {
        SCOPED_TRACE(kdff ? "KDFF" : "RIFF");
        const std::string form = std::string(kdff ? " --kdff" : "") + " --overwrite";  // the other form's copies
        ASSERT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(twin) + form).status, 0);
        const std::string protect = " --protect 'Schlüssel' --hint 'unter der Matte'";
        ASSERT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(locked) + form + protect).status, 0);

        auto p = ReadFileBytes(twin);
        auto q = ReadFileBytes(locked);
        // The protected copy is the plain twin with two changes: an enciphered head and a trailing
        // "cryp" block of 284 bytes, that is an 8-byte chunk head plus the 276 bytes its length
        // field gives.
        ASSERT_EQ(q.size(), p.size() + 284);
        const char* magic = kdff ? "KDFF" : "RIFF";
        // Each magic byte is shifted by 0x15. Bytes 8 to 327 differ from the twin's, and every
        // byte from 328 on matches.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], static_cast<uint8_t>(magic[i] + 0x15)) << i;
        EXPECT_NE(std::memcmp(q.data() + 8, p.data() + 8, 320), 0);
        EXPECT_EQ(std::memcmp(q.data() + 328, p.data() + 328, p.size() - 328), 0);
        const size_t at = p.size();
        EXPECT_EQ(std::memcmp(&q[at], "cryp", 4), 0);
        EXPECT_EQ(Get32(q, at + 4), 276u);
        EXPECT_EQ(Get32(q, at + 24), 1u);
        std::u16string hint;
        // Reads the hint as little-endian UTF-16, from 28 bytes into the block up to a zero pair.
        for (size_t i = at + 28; q[i] || q[i + 1]; i += 2) hint.push_back(static_cast<char16_t>(q[i] | q[i + 1] << 8));
        EXPECT_EQ(hint, u"unter der Matte");

        const KdtoolRun plainInfo = Kdtool("avi-info " + Quote(twin));
        const KdtoolRun lockedInfo = Kdtool("avi-info --key 'Schlüssel' " + Quote(locked));
        ASSERT_EQ(plainInfo.status, 0);
        ASSERT_EQ(lockedInfo.status, 0);
        // With the right key, `avi-info` reports exactly what it reports for the plain twin.
        EXPECT_EQ(lockedInfo.Json(), plainInfo.Json());
        // ffprobe takes the plain twin for the same recording as the sample.
        if (!kdff) {
            EXPECT_EQ(FfprobePackets(twin).size(), FfprobePackets(sample).size());
        }
    }
}

TEST_F(ProtectedCommands, WithoutItsKeyTheCopyDoesNotOpen) {
    ASSERT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(locked) + " --protect secret").status, 0);
    // The cases are: no key, a wrong key, and one differing only in its last letter's case.
    for (const std::string key : {"", "--key wrong ", "--key secreT "}) {
        SCOPED_TRACE(key);
        const KdtoolRun err = KdtoolErrors("avi-info " + key + Quote(locked));
        EXPECT_EQ(err.status, 1);
        // Each failure is a single line, and no text of the key appears in it.
        EXPECT_EQ(std::count(err.text.begin(), err.text.end(), '\n'), 1) << err.text;
        EXPECT_EQ(err.text.find("ecret"), std::string::npos) << "no key in messages: " << err.text;
    }
    // The schedule does not use a key's first character: "Xecret" is the same key as "secret".
    EXPECT_EQ(Kdtool("avi-info --key Xecret " + Quote(locked)).status, 0);
    // The groups do not list it, and say why.
    const KdtoolRun groups = Kdtool("groups " + Quote(locked));
    // `groups` exits 1, yet its last line is still JSON: no pairs, and an error naming the missing
    // key.
    EXPECT_EQ(groups.status, 1) << groups.text;
    const json listed = groups.LastLine();
    EXPECT_EQ(listed["pairs"].size(), 0u) << listed;
    EXPECT_NE(listed.value("error", "").find("no key"), std::string::npos) << listed;
}

TEST_F(ProtectedCommands, KeysAndHintsThatDoNotFitAreRefused) {
    // Refused: an empty key, a 64-character key, a character with no narrow form, a hint without
    // `--protect`, and a 128-character hint.
    const std::string cases[] = {
        "--protect ''",
        "--protect " + std::string(64, 'k'),
        "--protect '鍵'",
        "--hint alone",
        "--protect key --hint " + std::string(128, 'h'),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(locked) + " " + c).status, kUsageExit);
        // A refused copy leaves no output file behind.
        EXPECT_FALSE(std::filesystem::exists(locked));
    }
    // The longest accepted lengths are 63 key characters and 127 hint characters, and the copy
    // opens with that key.
    const std::string longest = " --protect " + std::string(63, 'k') + " --hint " + std::string(127, 'h');
    EXPECT_EQ(Kdtool("avi-copy " + Quote(sample) + " " + Quote(locked) + longest).status, 0);
    EXPECT_EQ(Kdtool("avi-info --key " + std::string(63, 'k') + " " + Quote(locked)).status, 0);
}

// A protected copy that fails while it is written (its file system full) is removed: no part of
// it is left, plain or enciphered.
TEST_F(ProtectedCommands, AProtectedCopyThatFailsWhileWritingIsRemoved) {
    const KdtoolRun run =
        Kdtool("avi-copy " + Quote(sample) + " " + Quote(locked) + " --protect key", "trap '' XFSZ; ulimit -f 200;");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.LastLine()["result"], 1);
    EXPECT_FALSE(std::filesystem::exists(locked));
}

}  // namespace
