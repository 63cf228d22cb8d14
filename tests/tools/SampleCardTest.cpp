// The sample card that scripts/run opens, made by kdtool from scripts/sample-card.json itself
// (with still pictures: the same card but for the pictures' bytes) and read as the player's
// groups see it, with the slots probed by ffprobe, the G-sensor blocks read at the layout's
// offsets by hand and the KML track read by gpsbabel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

namespace {

using namespace kd::test;
using nlohmann::json;

const std::string kEnv = "TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent";

std::string MakeSampleCard(const TempDir& dir) {
    const std::string card = dir.file("card.img");
    const KdtoolRun made =
        Kdtool("make-card --still-pictures " + Quote(card) + " " + Quote(KD_SOURCE_DIR "/scripts/sample-card.json"));
    EXPECT_EQ(made.status, 0) << made.text;
    return card;
}

json Probe(const std::string& image, uint64_t offset) {
    std::string out;
    RunCommand("ffprobe -v error -f avi -skip_initial_bytes " + std::to_string(offset) +
                   " -show_entries stream=codec_name,width,height -of json " + Quote(image),
               &out);
    return json::parse(out, nullptr, false);
}

// The largest forward or backward pull in a slot's G-sensor block, in g.
double LargestPull(const std::string& image, uint64_t slot) {
    const auto head = ReadFileRange(image, slot + 0x7FF0000, 8);
    if (head.size() != 8 || std::string(head.begin(), head.begin() + 4) != "KDGS") return -1;
    const uint32_t length = head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
    const auto data = ReadFileRange(image, slot + 0x7FF0000 + 8, length);
    double largest = 0;
    for (size_t i = 0; i + 8 <= data.size(); i += 8)
        largest = std::max(largest, std::fabs(double(int16_t(data[i + 4] | data[i + 5] << 8))));
    return largest / CardImageBuilder::kRawPerG;
}

TEST(SampleCard, GroupsShowTwoChannelsConsecutiveClipsAndTheEventLocked) {
    TempDir dir;
    const std::string card = MakeSampleCard(dir);
    const KdtoolRun run = Kdtool("groups " + Quote(card), kEnv);
    ASSERT_EQ(run.status, 0) << run.text;
    const json groups = run.LastLine();
    const json& pairs = groups["pairs"];
    std::map<int, int> clipsOfGroup;
    bool twoChannels = false;
    std::set<std::string> locked;
    for (const json& p : pairs) {
        ++clipsOfGroup[p["group"].get<int>()];
        twoChannels |= p["presence"] == 3;
        for (const char* ch : {"ch0", "ch1"}) {
            if (p[ch].is_null()) continue;
            SCOPED_TRACE(p[ch]["name"].get<std::string>());
            EXPECT_GE(p[ch]["frames"].get<int>() / p[ch]["fps"].get<int>(), 20);
            if (p[ch]["lock"].get<int>() & 0x0A) locked.insert(p[ch]["name"]);
        }
    }
    EXPECT_GE(clipsOfGroup.size(), 3u) << run.text;
    EXPECT_TRUE(twoChannels) << run.text;
    EXPECT_GE(
        std::max_element(clipsOfGroup.begin(), clipsOfGroup.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->second,
        2);
    ASSERT_FALSE(locked.empty()) << run.text;

    // The camera's slots: both channels in one slot, the front at its start and the rear behind
    // the split offset, each with sound; the G-sensor's one event lies in the locked recording.
    const KdtoolRun list = Kdtool("card-list " + Quote(card));
    ASSERT_EQ(list.status, 0) << list.text;
    const json listed = list.LastLine();
    const uint64_t data = listed["data_offset"];
    std::map<std::string, uint64_t> slots;
    for (const json& e : listed["entries"]) slots[e["name"]] = data + (e["cluster"].get<uint64_t>() - 2) * 0x8000;
    for (const json& d : groups["directory"]) {
        const std::string name = d["name"];
        if (name.rfind("SLAV", 0) != 0) continue;
        SCOPED_TRACE(name);
        const uint64_t slot = slots.at("PICT" + name.substr(4));
        const json front = Probe(card, slot), rear = Probe(card, slot + d["offset"].get<uint64_t>());
        ASSERT_EQ(front["streams"].size(), 2u) << front;
        ASSERT_EQ(rear["streams"].size(), 2u) << rear;
        EXPECT_EQ(front["streams"][0]["codec_name"], "mjpeg");
        EXPECT_EQ(front["streams"][0]["width"], 1280);
        EXPECT_EQ(front["streams"][0]["height"], 720);
        EXPECT_EQ(rear["streams"][0]["width"], 640);
        EXPECT_TRUE(rear["streams"][0]["height"] == 480 || rear["streams"][0]["height"] == 360) << rear;
        for (const json* probe : {&front, &rear}) EXPECT_EQ((*probe)["streams"][1]["codec_name"], "adpcm_ima_wav");
        const double pull = LargestPull(card, slot);
        if (locked.count("PICT" + name.substr(4))) {
            EXPECT_GT(pull, 0.5);
        } else {
            EXPECT_GT(pull, 0.0);
            EXPECT_LT(pull, 0.5);
        }
    }
}

// Metres between two points on the earth.
double Distance(std::pair<double, double> a, std::pair<double, double> b) {
    const double r = M_PI / 180, dLat = (b.first - a.first) * r, dLon = (b.second - a.second) * r;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.first * r) * std::cos(b.first * r) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * 6371000 * std::asin(std::sqrt(h));
}

TEST(SampleCard, KmlTrackDrivesThroughTownWithTurnsAndAStop) {
    TempDir dir;
    const std::string card = MakeSampleCard(dir);
    const KdtoolRun groups = Kdtool("groups " + Quote(card), kEnv);
    ASSERT_EQ(groups.status, 0) << groups.text;
    const size_t clips = groups.LastLine()["play_lists"][0].size();
    const std::string stem = dir.file("drive");
    const KdtoolRun kml =
        Kdtool("group-job " + Quote(card) + " kml --entry 0," + std::to_string(clips) + "," + Quote(stem), kEnv);
    ASSERT_EQ(kml.status, 0) << kml.text;
    std::string csv;
    ASSERT_EQ(RunCommand("gpsbabel -t -i kml -f " + Quote(stem + ".kml") + " -o unicsv -F -", &csv), 0);
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::vector<std::pair<double, double>> track;
    while (std::getline(lines, line)) {
        int no = 0;
        double lat = 0, lon = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf", &no, &lat, &lon), 3) << line;
        track.push_back({lat, lon});
    }
    ASSERT_GE(track.size(), 20u);

    // One point a second: at town speeds all the way, a few kilometres, turning, and standing
    // still for a while on the way.
    double span = 0, length = 0, fastest = 0, turned = 0;
    int standing = 0, longestStand = 0;
    std::vector<double> courses;  // degrees, of the steps that move
    for (size_t i = 1; i < track.size(); ++i) {
        span = std::max(span, Distance(track.front(), track[i]));
        const double step = Distance(track[i - 1], track[i]);
        length += step;
        fastest = std::max(fastest, step * 3.6);
        if (step < 0.05) {
            ++standing;
            continue;
        }
        longestStand = std::max(longestStand, standing);  // a stand on the way, not the one at the end
        standing = 0;
        const double east = (track[i].second - track[i - 1].second) * std::cos(track[i].first * M_PI / 180);
        courses.push_back(std::atan2(east, track[i].first - track[i - 1].first) * 180 / M_PI);
        turned = std::max(turned, std::fabs(std::remainder(courses.back() - courses.front(), 360.0)));
    }
    EXPECT_GT(span, 100);
    EXPECT_GT(length, 1000);
    EXPECT_LT(length, 10000);
    EXPECT_LE(fastest, 60);
    EXPECT_GE(longestStand, 5);
    EXPECT_GE(turned, 60);
}

}  // namespace
