#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/TempDir.h"

using nlohmann::json;
using kd::test::BinPath;
using kd::test::RunCommand;
using kd::test::TempDir;

namespace {

std::string Kdtool() { return BinPath("kdtool"); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Copies bytes [offset, offset + count) of a file into another file.
void Extract(const std::string& from, uint64_t offset, uint64_t count, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes(count);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    std::ofstream(to, std::ios::binary).write(bytes.data(), in.gcount());
}

json Probe(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -print_format json -show_streams '" + path + "'", &out);
    return json::parse(out);
}

}  // namespace

TEST(CardCommands, BuiltCardListsWhatTheSpecPutOnIt) {
    TempDir dir;
    WriteText(dir.file("spec.json"), R"({"size_mib": 2048, "recordings": [
      {"channel": 0, "date": "2016-03-01 10:00:00", "frames": 90, "fps": 30, "width": 320, "height": 240,
       "audio": true, "gps": true, "gsensor": true, "lock": 10},
      {"channel": 1, "date": "2016-03-01 09:00:00", "frames": 20, "fps": 10, "width": 640, "height": 480,
       "audio": false, "gps": true, "lock": 1},
      {"date": "2016-03-01 10:01:00", "frames": 30, "fps": 15, "width": 720, "height": 240, "split": 16777216}
    ]})");
    const std::string image = dir.file("card.img");
    ASSERT_EQ(RunCommand(Kdtool() + " make-card " + image + " " + dir.file("spec.json")), 0);
    EXPECT_EQ(std::filesystem::file_size(image), 2048ull << 20);
    struct stat st {};
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 32 << 20);  // sparse: only the written structures take room

    std::string out;
    ASSERT_EQ(RunCommand(Kdtool() + " card-list " + image, &out), 0) << out;
    json list = json::parse(out);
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
        Extract(image, c.offset, 8 << 20, avi);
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
        RunCommand("ffmpeg -v error -i " + avi + " -frames:v " + std::to_string(c.frames) + " -f null - 2>&1", &errors);
        EXPECT_EQ(errors, "") << c.offset;
    }
}

TEST(CardCommands, PcFormattedAndRandomImagesGiveTheFailureCodes) {
    TempDir dir;
    WriteText(dir.file("pc.json"), R"({"size_mib": 1024, "pc_formatted": true})");
    const std::string pc = dir.file("pc.img");
    ASSERT_EQ(RunCommand(Kdtool() + " make-card " + pc + " " + dir.file("pc.json")), 0);
    std::string out;
    RunCommand("fsck.fat -n " + pc + " 2>&1", &out);
    EXPECT_NE(out.find("0 files, 1/"), std::string::npos) << out;
    EXPECT_EQ(RunCommand(Kdtool() + " card-list " + pc, &out), 1);
    EXPECT_EQ(json::parse(out)["init"], -4);

    const std::string random = dir.file("random.img");
    std::vector<char> bytes(1 << 20);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    bytes[510] = 0;
    std::ofstream(random, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(RunCommand(Kdtool() + " card-list " + random, &out), 1);
    EXPECT_EQ(json::parse(out)["init"], -3);
    EXPECT_EQ(RunCommand(Kdtool() + " card-list " + dir.file("missing.img") + " 2>/dev/null"), 1);
}

TEST(CardCommands, DrivesListsTheImagesAndCardWatchSeesThemGo) {
    TempDir dir;
    WriteText(dir.file("spec.json"), R"({"size_mib": 1024})");
    const std::string a = dir.file("a.img"), b = dir.file("b.img");
    ASSERT_EQ(RunCommand(Kdtool() + " make-card " + a + " " + dir.file("spec.json")), 0);
    ASSERT_EQ(RunCommand(Kdtool() + " make-card " + b + " " + dir.file("spec.json")), 0);
    std::string out;
    ASSERT_EQ(RunCommand("KDPLAY_IMAGES=" + a + ":" + b + " " + Kdtool() + " drives", &out), 0);
    json drives = json::parse(out);
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0]["letter"], "D");
    EXPECT_EQ(drives[0]["path"], a);
    EXPECT_EQ(drives[0]["kind"], "image");
    EXPECT_EQ(drives[0]["size"], 1u << 30);
    EXPECT_EQ(drives[1]["letter"], "E");
    EXPECT_EQ(drives[1]["physical"], 1);
    // By letter, through the catalogue.
    ASSERT_EQ(RunCommand("KDPLAY_IMAGES=" + a + ":" + b + " " + Kdtool() + " card-list E", &out), 0);
    EXPECT_EQ(json::parse(out)["init"], 0);

    EXPECT_EQ(RunCommand(Kdtool() + " card-watch " + a + " --seconds 1 2>/dev/null", &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(RunCommand("(sleep 0.5; rm " + a + ") & " + Kdtool() + " card-watch " + a + " --seconds 10 2>/dev/null", &out),
              0);
    EXPECT_EQ(out, "removed\n");
    EXPECT_EQ(RunCommand("(sleep 0.5; mv " + b + " " + b + ".old) & " + Kdtool() + " card-watch " + b +
                             " --seconds 10 2>/dev/null",
                         &out),
              0);
    EXPECT_EQ(out, "removed\n");
}
