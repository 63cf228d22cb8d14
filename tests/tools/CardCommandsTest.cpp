#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

using nlohmann::json;
using namespace kd::test;

namespace {

json Probe(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -print_format json -show_streams " + Quote(path), &out);
    return json::parse(out);
}

}  // namespace

TEST(CardCommands, BuiltCardListsWhatTheSpecPutOnIt) {
    TempDir dir;
    const std::string image = dir.file("card.img");
    const std::string spec = R"({"size_mib": 2048, "recordings": [
      {"channel": 0, "date": "2016-03-01 10:00:00", "frames": 90, "fps": 30, "width": 320, "height": 240,
       "audio": true, "gps": true, "gsensor": true, "lock": 10},
      {"channel": 1, "date": "2016-03-01 09:00:00", "frames": 20, "fps": 10, "width": 640, "height": 480,
       "audio": false, "gps": true, "lock": 1},
      {"date": "2016-03-01 10:01:00", "frames": 30, "fps": 15, "width": 720, "height": 240, "split": 16777216}
    ]})";
    ASSERT_EQ(MakeCard(image, spec).status, 0);
    EXPECT_EQ(std::filesystem::file_size(image), 2048ull << 20);
    struct stat st {};
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 32 << 20);  // sparse: only the written structures take room

    const KdtoolRun listed = Kdtool("card-list " + Quote(image));
    ASSERT_EQ(listed.status, 0) << listed.text;
    json list = listed.Json();
    EXPECT_EQ(list["init"], 0);
    const auto& entries = list["entries"];
    ASSERT_EQ(entries.size(), 11u);  // a 2 GiB card: 11 slots, the last one the GPS log
    const int locks[] = {10, 1, 0};
    for (size_t n = 0; n < entries.size(); ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04d", static_cast<int>(n + 1));
        EXPECT_EQ(entries[n]["name"], name);
        EXPECT_EQ(entries[n]["index"], n);
        EXPECT_EQ(entries[n]["attr"], 0x20);
        EXPECT_EQ(entries[n]["cluster"], 3 + 4096 * n);
        EXPECT_EQ(entries[n]["size"], 0x8000000);
        EXPECT_EQ(entries[n]["lock"], n < 3 ? locks[n] : 0);
    }
    // One log record per second of the GPS recordings, the first second without a fix.
    const auto& log = list["gps_log"];
    ASSERT_EQ(log.size(), 2u + 1u);
    EXPECT_EQ(log[0]["date"], "2016-03-01 09:00:01");
    EXPECT_EQ(log[0]["value"], 2);
    EXPECT_EQ(log[1]["date"], "2016-03-01 10:00:01");
    EXPECT_EQ(log[2]["date"], "2016-03-01 10:00:02");
    EXPECT_EQ(log[2]["value"], 1);
    EXPECT_LT(list["bytes_read"].get<uint64_t>(), 1u << 20);  // far below one slot

    // The slots hold AVIs that FFmpeg reads: MJPEG video and IMA ADPCM sound at 8080 Hz.
    const uint64_t d = list["data_offset"];
    auto slot = [&](int n) { return d + (entries[n]["cluster"].get<uint64_t>() - 2) * 32768; };
    struct Clip {
        uint64_t offset;
        int width, height, frames;
        bool audio;
    } clips[] = {{slot(0), 320, 240, 90, true},
                 {slot(1), 640, 480, 20, false},
                 {slot(2), 720, 240, 30, true},
                 {slot(2) + 16777216, 720, 240, 30, true}};
    for (const auto& c : clips) {
        const std::string avi = dir.file("clip.avi");
        ASSERT_TRUE(WriteFileBytes(avi, ReadFileRange(image, c.offset, 8 << 20)));
        json probe = Probe(avi);
        ASSERT_EQ(probe["streams"].size(), c.audio ? 2u : 1u) << c.offset;
        const auto& v = probe["streams"][0];
        EXPECT_EQ(v["codec_name"], "mjpeg");
        EXPECT_EQ(v["width"], c.width);
        EXPECT_EQ(v["height"], c.height);
        EXPECT_EQ(v["nb_frames"], std::to_string(c.frames));
        if (c.audio) {
            const auto& a = probe["streams"][1];
            EXPECT_EQ(a["codec_name"], "adpcm_ima_wav");
            EXPECT_EQ(a["sample_rate"], "8080");
            EXPECT_EQ(a["channels"], 1);
            EXPECT_EQ(a["bits_per_sample"], 4);
        }
        std::string errors;
        const std::string frames = " -frames:v " + std::to_string(c.frames);
        RunCommand("ffmpeg -v error -i " + Quote(avi) + frames + " -f null - 2>&1", &errors);
        EXPECT_EQ(errors, "") << c.offset;
    }
}

TEST(CardCommands, PcFormattedAndRandomImagesGiveTheFailureCodes) {
    TempDir dir;
    const std::string pc = dir.file("pc.img");
    ASSERT_EQ(MakeCard(pc, R"({"size_mib": 1024, "pc_formatted": true})").status, 0);
    std::string out;
    RunCommand("fsck.fat -n " + Quote(pc) + " 2>&1", &out);
    EXPECT_NE(out.find("0 files, 1/"), std::string::npos) << out;
    KdtoolRun listed = Kdtool("card-list " + Quote(pc));
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.Json()["init"], -4);

    const std::string random = dir.file("random.img");
    std::vector<uint8_t> bytes(1 << 20);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    bytes[510] = 0;
    ASSERT_TRUE(WriteFileBytes(random, bytes));
    listed = Kdtool("card-list " + Quote(random));
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.Json()["init"], -3);
    EXPECT_EQ(Kdtool("card-list " + Quote(dir.file("missing.img"))).status, 1);
}

TEST(CardCommands, DrivesListsTheImagesAndCardWatchSeesThemGo) {
    TempDir dir;
    const std::string a = dir.file("a.img"), b = dir.file("b.img");
    ASSERT_EQ(MakeCard(a, R"({"size_mib": 1024})").status, 0);
    ASSERT_EQ(MakeCard(b, R"({"size_mib": 1024})").status, 0);
    const std::string images = "KDPLAY_IMAGES=" + Quote(a + ":" + b);
    const KdtoolRun listed = Kdtool("drives", images);
    ASSERT_EQ(listed.status, 0);
    json drives = listed.Json()["drives"];
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0]["letter"], "D");
    EXPECT_EQ(drives[0]["path"], a);
    EXPECT_EQ(drives[0]["kind"], "image");
    EXPECT_EQ(drives[0]["size"], 1u << 30);
    EXPECT_EQ(drives[1]["letter"], "E");
    EXPECT_EQ(drives[1]["physical"], 1);
    // By letter, through the catalogue.
    const KdtoolRun byLetter = Kdtool("card-list E", images);
    ASSERT_EQ(byLetter.status, 0);
    EXPECT_EQ(byLetter.Json()["init"], 0);

    const KdtoolRun unchanged = Kdtool("card-watch " + Quote(a) + " --seconds 1");
    EXPECT_EQ(unchanged.status, 1);
    EXPECT_EQ(unchanged.Json()["removed"], false);
    // The card goes while the command watches it: removed, or renamed.
    const struct {
        std::string image, change;
    } changes[] = {{a, "rm " + Quote(a)}, {b, "mv " + Quote(b) + " " + Quote(b + ".old")}};
    // The change comes once the command says on its standard error that it watches (a file of
    // its own for each run: the last run's "watching" must not start the change).
    for (const auto& c : changes) {
        const std::string err = c.image + ".err";
        std::string out;
        EXPECT_EQ(RunCommand(KdtoolPath() + " card-watch " + Quote(c.image) + " --seconds 30 2>" + Quote(err) +
                                 " & k=$!; until grep -q watching " + Quote(err) +
                                 " || ! kill -0 $k 2>/dev/null; do sleep 0.02; done; " + c.change + "; wait $k",
                             &out),
                  0)
            << c.change;
        EXPECT_EQ(json::parse(out), json({{"removed", true}, {"result", 0}}));
    }
}

// Drive letters are each run's own: kdplay, given two images in KDPLAY_IMAGES, lists the second
// as E:, but a kdtool run given no images has no E:. Its listing of "E" says so, rather than
// failing with the card system's bare -1 as if a card had gone.
TEST(CardCommands, ALetterThisRunDoesNotListIsRefusedAsSuch) {
    TempDir dir;
    const std::string a = dir.file("a.img");
    ASSERT_EQ(MakeCard(a, R"({"size_mib": 1024})").status, 0);
    const KdtoolRun listed = Kdtool("card-list E", "KDPLAY_IMAGES=" + Quote(a));
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.Json().value("result", 0), 1) << listed.text;
    EXPECT_NE(listed.Json().value("error", "").find("no drive E: in this run"), std::string::npos) << listed.text;
    EXPECT_EQ(Kdtool("card-list D", "KDPLAY_IMAGES=" + Quote(a)).Json().value("init", -1), 0);
}
