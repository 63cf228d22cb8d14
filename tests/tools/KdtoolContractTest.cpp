// kdtool's output contract, for every command: JSON only on standard output, one value a line,
// the last an object with an integer "result"; usage errors exit 2 with the registry's usage
// text on standard error and nothing on standard output; bytes that are not UTF-8 are escaped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

namespace {

using namespace kd::test;
using nlohmann::json;

// Standard output and standard error of one run, apart.
struct BothStreams {
    int status = -1;
    std::string out, err;
};

BothStreams RunBoth(const std::string& args, const TempDir& dir) {
    BothStreams r;
    const std::string err = dir.file("stderr.txt");
    r.status = RunCommand(KdtoolPath() + " " + args + " 2>" + Quote(err), &r.out);
    const std::vector<uint8_t> bytes = ReadFileBytes(err);
    r.err.assign(bytes.begin(), bytes.end());
    return r;
}

TEST(KdtoolContract, EveryCommandHasItsUsageInTheRegistryAndAUsageErrorExitsTwo) {
    TempDir dir;
    const KdtoolRun help = Kdtool("help");
    ASSERT_EQ(help.status, 0);
    const json commands = help.Json()["commands"];
    ASSERT_GT(commands.size(), 20u);
    for (const json& c : commands) {
        const std::string name = c["command"], usage = c["usage"];
        SCOPED_TRACE(name);
        EXPECT_EQ(usage.rfind("kdtool " + name, 0), 0u) << usage;
        if (name == "avi-copy" || name == "card-list") {
            const KdtoolRun one = Kdtool("help " + name);
            ASSERT_EQ(one.status, 0);
            EXPECT_EQ(one.Json(), json({{"command", name}, {"usage", usage}, {"result", 0}}));
        }
        if (name == "drives") continue;  // the one command without arguments
        // No arguments; for two of them also too many.
        std::vector<std::string> runs = {name};
        if (name == "avi-copy" || name == "card-list") runs.push_back(name + " a b c d e f g h i j");
        for (const std::string& args : runs) {
            const BothStreams r = RunBoth(args, dir);
            EXPECT_EQ(r.status, kUsageExit) << args;
            EXPECT_EQ(r.out, "") << args;
            EXPECT_NE(r.err.find("usage: " + usage + "\n"), std::string::npos) << args << ": " << r.err;
        }
    }
    EXPECT_EQ(RunBoth("no-such-command", dir).status, kUsageExit);
    EXPECT_EQ(RunBoth("help no-such-command", dir).status, kUsageExit);
    EXPECT_EQ(RunBoth("", dir).status, kUsageExit);
}

// Each line of standard output is one JSON value; the last is an object with an integer result
// that is 0 exactly when the exit status is 0.
void ExpectContract(const KdtoolRun& run, const std::string& what) {
    std::istringstream lines(run.text);
    std::vector<json> values;
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << what << ": " << line;
        values.push_back(j);
    }
    ASSERT_FALSE(values.empty()) << what;
    const json& last = values.back();
    ASSERT_TRUE(last.is_object() && last.contains("result") && last["result"].is_number_integer())
        << what << ": " << last;
    EXPECT_EQ(last["result"] == 0, run.status == 0) << what;
}

TEST(KdtoolContract, SuccessesAndFailuresEndWithATypedResult) {
    TempDir dir;
    const std::string sample = dir.file("sample.avi"), image = dir.file("card.img");
    ASSERT_EQ(Kdtool("make-sample " + Quote(sample)).status, 0);
    ASSERT_EQ(MakeCard(image, R"({"size_mib": 1024, "recordings": [
        {"date": "2016-03-01 10:00:00", "frames": 6, "fps": 3, "width": 64, "height": 48}]})")
                  .status,
              0);
    for (const std::string& args : std::vector<std::string>{
             "avi-info " + Quote(sample), "avi-info " + Quote(dir.file("missing.avi")), "md5 abc", "strings 1033",
             "drives", "card-list " + Quote(image), "card-list " + Quote(sample),
             "card-clip " + Quote(image) + " PICT0001", "card-check-password " + Quote(image) + " x",
             "avi-frame " + Quote(sample) + " 3 " + Quote(dir.file("f.jpg")),
             "make-sample " + Quote(dir.file("s2.avi")), "play-channel " + Quote(sample)}) {
        ExpectContract(Kdtool(args), args);
    }
}

TEST(KdtoolContract, BytesThatAreNotUtf8AreEscaped) {
    TempDir dir;
    // A Latin-1 file name in a message.
    const std::string latin1 = dir.file("caf\xE9.avi");
    const KdtoolRun missing = Kdtool("avi-info " + Quote(latin1));
    EXPECT_EQ(missing.status, 1);
    ASSERT_FALSE(missing.LastLine().is_discarded()) << missing.text;
    EXPECT_NE(missing.LastLine()["error"].get<std::string>().find("caf\\xE9.avi"), std::string::npos);
    // A card whose directory entry carries bytes of no text: the card still lists.
    const std::string image = dir.file("card.img");
    const KdtoolRun made = MakeCard(image, R"({"size_mib": 1024, "recordings": [
        {"date": "2016-03-01 10:00:00", "frames": 6, "fps": 3, "width": 64, "height": 48}]})");
    ASSERT_EQ(made.status, 0);
    const uint64_t d = made.Json()["data_offset"].get<uint64_t>();
    ASSERT_TRUE(WriteFileRange(image, d + 4, {0xFF, 0xFE}));
    const KdtoolRun listed = Kdtool("card-list " + Quote(image));
    ASSERT_EQ(listed.status, 0) << listed.text;
    EXPECT_EQ(listed.Json()["entries"][0]["name"], "PICT\\xFF\\xFE01");
}

}  // namespace
