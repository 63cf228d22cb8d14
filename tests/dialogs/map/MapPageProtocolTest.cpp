// The map window's half of the page protocol: status words, positions, the page's calls back
// and the fields' text.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dialogs/map/MapPageProtocol.h"
#include "fixtures/TempDir.h"

namespace kd::dialogs {
namespace {

GpsSample Fix(double lat, double lon, uint8_t valid = 1) {
    GpsSample s;
    s.valid = valid;
    s.latitude = lat;
    s.longitude = lon;
    s.speed = 42.5;
    s.course = 270;
    return s;
}

nlohmann::json Fields(const MapPageProtocol& p) { return nlohmann::json::parse(FieldsText(p.Fields())); }

TEST(MapPageProtocol, FieldsInExchangeOrderWithTheStartCentreOfEachPage) {
    const MapPageProtocol track(kTrackMapPage, 1, 1033);
    const std::string text = FieldsText(track.Fields());
    EXPECT_EQ(text.rfind("{\"map_valid\":\"1\",\"map_x\":\"0\",\"map_y\":\"0\",\"map_direction\":\"0\","
                         "\"map_jpg_num\":\"0\",\"map_status\":\"init\",\"map_speed\":\"0\","
                         "\"map_showInfo\":\"1\",\"m_language\":\"1033\",\"m_map_number\":\"0\",",
                         0),
              0u)
        << text;
    EXPECT_EQ(Fields(track)["start_lat"], "25.051871");
    EXPECT_EQ(Fields(track)["start_lng"], "121.528403");
    const MapPageProtocol china(kChinaMapPage, 0, 1033);
    EXPECT_EQ(Fields(china)["start_lat"], "22.541327324575");
    EXPECT_EQ(Fields(china)["start_lng"], "113.93383441936");
    EXPECT_EQ(Fields(china)["flag_draw"], "1");
}

TEST(MapPageProtocol, NumbersAreWrittenAlikeInEveryLocale) {
    // A locale that writes numbers with a comma, made here (no system locale needs to exist).
    test::TempDir dir;
    const std::string locales = dir.file("locales");
    if (test::RunCommand("mkdir -p " + test::Quote(locales) + " && localedef -i de_DE -f UTF-8 " +
                         test::Quote(locales + "/de_DE.UTF-8") + " 2>/dev/null") != 0)
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");
    MapPageProtocol p(kTrackMapPage, 0, 1031);
    p.UpdatePosition(0, Fix(48.1374, 11.5755), 0, {}, -1);
    const nlohmann::json f = Fields(p);
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(f["map_y"], "48.1374");
    EXPECT_EQ(f["map_x"], "11.5755");
    EXPECT_EQ(f["map_speed"], "42.5");
    EXPECT_EQ(NumberText(1e300 * 1e300), "0");  // no infinity reaches the page
}

TEST(MapPageProtocol, StatusWordsAndPositions) {
    MapPageProtocol p(kTrackMapPage, 0, 1033);
    p.UpdatePosition(5, Fix(25.1, 121.5), 1, {}, -1);
    EXPECT_EQ(p.Fields().map_status, "running");
    EXPECT_DOUBLE_EQ(p.Fields().map_y, 25.1);
    EXPECT_DOUBLE_EQ(p.Fields().map_x, 121.5);
    EXPECT_DOUBLE_EQ(p.Fields().map_direction, 270);
    EXPECT_EQ(p.Fields().map_showInfo, 1);
    EXPECT_EQ(p.Fields().map_jpg_num, 0u);  // no group known yet

    // An invalid sample keeps the last position and marks it invalid.
    p.UpdatePosition(6, Fix(0, 0, 0), 1, {}, -1);
    EXPECT_EQ(p.Fields().map_valid, 0);
    EXPECT_DOUBLE_EQ(p.Fields().map_y, 25.1);

    p.SetStatusPause();
    EXPECT_EQ(p.Fields().map_status, "pause");
    p.SetStatusStop();
    EXPECT_EQ(p.Fields().map_status, "stop");

    // A position right after "setmark" is not shown: zeros and "ready".
    p.SetStatusSetmark();
    p.UpdatePosition(7, Fix(30, 120), 1, {}, -1);
    EXPECT_EQ(p.Fields().map_status, "ready");
    EXPECT_EQ(p.Fields().map_x, 0);
    EXPECT_EQ(p.Fields().map_y, 0);
    EXPECT_EQ(p.Fields().map_valid, 1);
    p.UpdatePosition(8, Fix(30, 120), 1, {}, -1);
    EXPECT_EQ(p.Fields().map_status, "running");
}

TEST(MapPageProtocol, TrackAndFrameNumbersOfTheCurrentGroup) {
    // Records 2..4 form group 9; the current record is the table's row 4 (counted from 1),
    // the group's second record.
    const std::vector<MapRecord> records = {{8, 500}, {8, 500}, {9, 100}, {9, 60}, {9, 70}};
    auto gps = [](int record, std::vector<GpsSample>* list) {
        *list = {Fix(25, 121 + record * 0.001)};
        list->front().time = 3;
        return true;
    };
    MapPageProtocol p(kTrackMapPage, 0, 1033);
    const MapTrackArray a = p.GetGPSData(records, 9, 4, gps);
    EXPECT_EQ(p.FirstRecord(), 2);
    EXPECT_EQ(p.RecordCount(), 3);
    ASSERT_EQ(a.points.size(), 3u);
    EXPECT_EQ(a.points[2].frame, 163u);
    EXPECT_EQ(*a.markerIndex, 1u);
    EXPECT_EQ(p.Fields().m_recMidindx, 2);
    EXPECT_EQ(p.JpgNumText(), "100");  // the frames of the records before the current one

    p.UpdatePosition(12, Fix(25, 121), 0, records, 4);
    EXPECT_EQ(p.Fields().map_jpg_num, 112u);
    EXPECT_EQ(p.RecMidIndexText(5), "3");
    p.UpdatePosition(1, Fix(25, 121), 0, records, 5);
    EXPECT_EQ(p.Fields().map_jpg_num, 161u);

    EXPECT_EQ(MapPageProtocol::GetDataList(), (std::vector<std::string>{"hello", "world"}));
}

// The frame number follows the frame shown without a fix too (the position stays), and a position
// given before the page has fetched the track (a map opened on a paused frame) counts once it has.
TEST(MapPageProtocol, TheFrameNumberFollowsTheFrameShown) {
    const std::vector<MapRecord> records = {{8, 500}, {8, 500}, {9, 100}, {9, 60}, {9, 70}};
    auto gps = [](int, std::vector<GpsSample>* list) {
        *list = {Fix(25, 121)};
        return true;
    };
    MapPageProtocol p(kTrackMapPage, 0, 1033);
    p.UpdatePosition(12, Fix(25, 121.5), 0, records, 4);
    EXPECT_EQ(p.Fields().map_jpg_num, 0u);  // no group known yet
    p.GetGPSData(records, 9, 4, gps);
    EXPECT_EQ(p.JpgNumText(), "112");

    p.UpdatePosition(0, Fix(0, 0, 0), 0, records, 3);  // the group's first frame, no fix
    EXPECT_EQ(p.Fields().map_valid, 0);
    EXPECT_EQ(p.Fields().map_jpg_num, 0u);
    EXPECT_DOUBLE_EQ(p.Fields().map_x, 121.5);

    // A new group or source clears the position: its track starts at its first record.
    p.UpdatePosition(30, Fix(25, 121.5), 0, records, 4);
    p.SetStatusReady();
    p.GetGPSData(records, 9, 4, gps);
    EXPECT_EQ(p.JpgNumText(), "100");
}

}  // namespace
}  // namespace kd::dialogs
