// kdtool's protected copies: avi-copy --protect and avi-info --key, end to end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"

namespace {

using kd::test::BinPath;
using kd::test::RunCommand;
using kd::test::TempDir;
using nlohmann::json;

std::string Q(const std::string& s) { return "'" + s + "'"; }

int Kdtool(const std::string& args, std::string* out = nullptr) {
    return RunCommand(BinPath("kdtool") + " " + args + " 2>/dev/null", out);
}

// Exit status, with what the command printed on standard error.
int KdtoolErrors(const std::string& args, std::string* err) {
    return RunCommand(BinPath("kdtool") + " " + args + " 2>&1 >/dev/null", err);
}

class ProtectedCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Kdtool("make-sample " + Q(sample)), 0); }
    TempDir dir;
    std::string sample = dir.file("sample.avi");
    std::string twin = dir.file("twin.avi");
    std::string locked = dir.file("locked.avi");
};

TEST_F(ProtectedCommands, ProtectedCopyOpensWithItsKeyLikeItsPlainTwin) {
    for (bool kdff : {false, true}) {
        SCOPED_TRACE(kdff ? "KDFF" : "RIFF");
        const std::string form = kdff ? " --kdff" : "";
        ASSERT_EQ(Kdtool("avi-copy " + Q(sample) + " " + Q(twin) + form), 0);
        ASSERT_EQ(Kdtool("avi-copy " + Q(sample) + " " + Q(locked) + form + " --protect 'Schlüssel' --hint 'unter der Matte'"), 0);

        auto p = kd::test::ReadFileBytes(twin);
        auto q = kd::test::ReadFileBytes(locked);
        ASSERT_EQ(q.size(), p.size() + 284);
        const char* magic = kdff ? "KDFF" : "RIFF";
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], static_cast<uint8_t>(magic[i] + 0x15)) << i;
        EXPECT_NE(std::memcmp(q.data() + 8, p.data() + 8, 320), 0);
        EXPECT_EQ(std::memcmp(q.data() + 328, p.data() + 328, p.size() - 328), 0);
        const size_t at = p.size();
        EXPECT_EQ(std::memcmp(&q[at], "cryp", 4), 0);
        EXPECT_EQ(kd::test::Get32(q, at + 4), 276u);
        EXPECT_EQ(kd::test::Get32(q, at + 24), 1u);
        std::u16string hint;
        for (size_t i = at + 28; q[i] || q[i + 1]; i += 2) hint.push_back(static_cast<char16_t>(q[i] | q[i + 1] << 8));
        EXPECT_EQ(hint, u"unter der Matte");

        std::string plainInfo, lockedInfo;
        ASSERT_EQ(Kdtool("avi-info " + Q(twin), &plainInfo), 0);
        ASSERT_EQ(Kdtool("avi-info --key 'Schlüssel' " + Q(locked), &lockedInfo), 0);
        EXPECT_EQ(json::parse(lockedInfo), json::parse(plainInfo));
        // ffprobe takes the plain twin for the same recording as the sample.
        if (!kdff) {
            EXPECT_EQ(kd::test::FfprobePackets(twin).size(), kd::test::FfprobePackets(sample).size());
        }
    }
}

TEST_F(ProtectedCommands, WithoutItsKeyTheCopyDoesNotOpen) {
    ASSERT_EQ(Kdtool("avi-copy " + Q(sample) + " " + Q(locked) + " --protect secret"), 0);
    for (const std::string key : {"", "--key wrong ", "--key secreT "}) {
        SCOPED_TRACE(key);
        std::string err;
        EXPECT_EQ(KdtoolErrors("avi-info " + key + Q(locked), &err), 1);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("ecret"), std::string::npos) << "no key in messages: " << err;
    }
    // The schedule does not use a key's first character: "Xecret" is the same key as "secret".
    EXPECT_EQ(Kdtool("avi-info --key Xecret " + Q(locked)), 0);
}

TEST_F(ProtectedCommands, KeysAndHintsThatDoNotFitAreRefused) {
    const std::string cases[] = {
        "--protect ''",
        "--protect " + std::string(64, 'k'),
        "--protect '鍵'",
        "--hint alone",
        "--protect key --hint " + std::string(128, 'h'),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Kdtool("avi-copy " + Q(sample) + " " + Q(locked) + " " + c), 1);
        EXPECT_FALSE(std::filesystem::exists(locked));
    }
    EXPECT_EQ(Kdtool("avi-copy " + Q(sample) + " " + Q(locked) + " --protect " + std::string(63, 'k') + " --hint " +
                     std::string(127, 'h')),
              0);
    EXPECT_EQ(Kdtool("avi-info --key " + std::string(63, 'k') + " " + Q(locked)), 0);
}

}  // namespace
