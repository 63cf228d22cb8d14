// The map track: the group's records, the clips kept, the filter of single outlying points and
// the array the page receives.
#include <gtest/gtest.h>

#include "dialogs/map/MapTrack.h"

namespace kd::dialogs {
namespace {

// Builds a sample whose time is its frame within its clip; valid defaults to 1, so only the cases
// that pass 0 test invalid points.
GpsSample P(int32_t frame, double lat, double lon, uint8_t valid = 1) {
    GpsSample s;
    s.time = frame;
    s.valid = valid;
    s.latitude = lat;
    s.longitude = lon;
    return s;
}

// The frames argument is the clip's length, which offsets the frame numbers of every later clip;
// an empty clip given 0 frames shifts nothing.
GpsTrackClip Clip(std::vector<GpsSample> points, uint32_t frames, int index = 0) {
    return {std::move(points), index, frames};
}

// Flattens the times of all points, clip after clip; on FilterGPSTrack's output these are
// cumulative, e.g. point 15 of a clip after one of 100 frames reads 115.
std::vector<int32_t> Frames(const std::vector<GpsTrackClip>& clips) {
    std::vector<int32_t> out;
    for (const auto& c : clips)
        for (const auto& p : c.points) out.push_back(p.time);
    return out;
}

// One filter scenario: its name for the failure message, the input clips, and the frames expected
// to survive.
struct FilterCase {
    const char* name;
    std::vector<GpsTrackClip> clips;
    std::vector<int32_t> kept;  // cumulative frame numbers of the points left
};

TEST(MapTrackFilter, DropsJumpsAndInvalidPointsKeepsTheFirst) {
    const FilterCase cases[] = {
        {"middle point 0.05 away within 10 frames is dropped",
         {Clip({P(0, 25, 121), P(10, 25.05, 121), P(20, 25, 121)}, 30)},
         {0, 20}},
        {"a longitude jump counts as well", {Clip({P(0, 25, 121), P(10, 25, 121.05), P(20, 25, 121)}, 30)}, {0, 20}},
        {"neighbours 300 frames away: the point stays",
         {Clip({P(0, 25, 121), P(300, 25.05, 121), P(600, 25, 121)}, 900)},
         {0, 300, 600}},
        {"only one neighbour disagrees: the point stays",
         {Clip({P(0, 25, 121), P(10, 25.05, 121), P(20, 25.05, 121)}, 30)},
         {0, 10, 20}},
        {"the last point has no next neighbour and stays", {Clip({P(0, 25, 121), P(10, 25.05, 121)}, 30)}, {0, 10}},
        {"the group's first point stays even when invalid or far off",
         {Clip({P(0, 26, 121, 0), P(10, 25, 121), P(20, 25, 121)}, 30)},
         {0, 10, 20}},
        {"invalid points after the first are dropped",
         {Clip({P(0, 25, 121), P(10, 25, 121, 0), P(20, 25, 121)}, 30)},
         {0, 20}},
        {"two invalid points in a row: both go (the next is examined in place)",
         {Clip({P(0, 25, 121), P(10, 25, 121, 0), P(20, 25, 121, 0), P(30, 25, 121)}, 40)},
         {0, 30}},
        {"neighbours across clips, frame numbers cumulative",
         {Clip({P(0, 25, 121), P(90, 25, 121)}, 100), Clip({P(5, 25.05, 121), P(15, 25, 121)}, 50)},
         {0, 90, 115}},
        {"an empty clip in between counts no frames and is passed over",
         {Clip({P(0, 25, 121), P(90, 25, 121)}, 100), Clip({}, 0), Clip({P(5, 25.05, 121), P(15, 25, 121)}, 50)},
         {0, 90, 115}},
        {"the first point of a later clip is not the group's first",
         {Clip({}, 0), Clip({P(0, 25, 121, 0), P(10, 25, 121)}, 30), Clip({P(0, 25, 121, 0)}, 30)},
         {0, 10}},
    };
    // Every point either survives or is logged once in removed, so the log's size is the input's
    // point count minus the kept count, e.g. 3 - 2 = 1 in the first case.
    for (const FilterCase& c : cases) {
        std::vector<std::string> removed;
        const auto out = FilterGPSTrack(c.clips, &removed);
        EXPECT_EQ(Frames(out), c.kept) << c.name;
        size_t total = 0;
        for (const auto& clip : c.clips) total += clip.points.size();
        EXPECT_EQ(removed.size(), total - c.kept.size()) << c.name;
    }
}

TEST(MapTrackFilter, NeighboursAreThePointsStillPresent) {
    // After the invalid point at 10 is gone, the jump at 20 has 0 and 30 as neighbours.
    const std::vector<GpsTrackClip> clips = {
        Clip({P(0, 25, 121), P(10, 25, 121, 0), P(20, 25.05, 121), P(30, 25, 121)}, 40)};
    std::vector<std::string> removed;
    // The point at 20 is judged against 0 and 30 rather than the dropped 10, so its 0.05 jump
    // removes it as well.
    EXPECT_EQ(Frames(FilterGPSTrack(clips, &removed)), (std::vector<int32_t>{0, 30}));
    ASSERT_EQ(removed.size(), 2u);
    // Both lines name j=1: once the point at 10 is gone, the point at 20 takes its place and is
    // examined there.
    EXPECT_EQ(removed[0], "FailPoint i=0 j=1 25.000000 121.000000");
    EXPECT_EQ(removed[1], "FailPoint i=0 j=1 25.050000 121.000000");
}

TEST(MapTrack, GroupSpanAndFramesBefore) {
    const std::vector<MapRecord> records = {{1, 100}, {2, 30}, {2, 40}, {2, 50}, {3, 10}};
    // The span is the first index and the count of the records carrying the group number; an
    // unknown group gives first -1.
    const MapGroupSpan span = FindMapGroup(records, 2);
    EXPECT_EQ(span.first, 1);
    EXPECT_EQ(span.count, 3);
    EXPECT_EQ(FindMapGroup(records, 9).first, -1);
    EXPECT_EQ(FramesBefore(records, 1, 0), 0u);
    // From index 1 through 2 the frames add to 30 + 40 = 70; from 3 through 5 they add to 50 + 10,
    // with index 5 past the table, and with 0 before 1 nothing is added.
    EXPECT_EQ(FramesBefore(records, 1, 2), 70u);
    EXPECT_EQ(FramesBefore(records, 3, 5), 60u);  // records past the table count nothing
}

TEST(MapTrack, ClipsWithAnOffGlobeFirstPointAreLeftOut) {
    // Record 0's first point lies at latitude 91: it gives no points, and record 1's frame
    // numbers do not include its frames.
    const std::vector<MapRecord> records = {{7, 100}, {7, 50}};
    // Record 0's clip starts off the globe, so the whole clip is left out, not just that point.
    auto gps = [](int record, std::vector<GpsSample>* list) {
        if (record == 0) *list = {P(0, 91, 121), P(10, 25, 121)};
        if (record == 1) *list = {P(0, 25, 121), P(10, 25.0001, 121)};
        return true;
    };
    const MapTrackArray a = BuildMapTrack(records, FindMapGroup(records, 7), 2, gps);
    ASSERT_EQ(a.points.size(), 2u);
    // Record 1's points keep frames 0 and 10 because record 0's 100 frames are not added.
    EXPECT_EQ(a.points[0].frame, 0u);
    EXPECT_EQ(a.points[1].frame, 10u);
    EXPECT_DOUBLE_EQ(a.points[1].latitude, 25.0001);
    ASSERT_TRUE(a.markerIndex);
    EXPECT_EQ(*a.markerIndex, 0u);  // the clip before the current one has no points
}

TEST(MapTrack, MarkerIndexCountsThePointsBeforeTheCurrentRecord) {
    const std::vector<MapRecord> records = {{4, 100}, {4, 100}, {4, 100}};
    auto gps = [](int record, std::vector<GpsSample>* list) {
        // Record r gets 3 + r points, so the three records hold 3, 4 and 5 points, 12 in all.
        for (int k = 0; k < 3 + record; ++k) list->push_back(P(k * 10, 25 + record * 0.001, 121));
        return true;
    };
    const MapGroupSpan span = FindMapGroup(records, 4);
    const struct {
        int mid;
        std::optional<uint32_t> marker;
    } cases[] = {{0, std::nullopt}, {1, 0u}, {2, 3u}, {3, 7u}, {9, 12u}};
    for (const auto& c : cases) {
        const MapTrackArray a = BuildMapTrack(records, span, c.mid, gps);
        EXPECT_EQ(a.points.size(), 12u);
        EXPECT_EQ(a.markerIndex, c.marker) << "mid " << c.mid;
    }
}

TEST(MapTrack, AGroupOfMoreThan255Records) {
    std::vector<MapRecord> records(300, MapRecord{5, 10});
    auto gps = [](int record, std::vector<GpsSample>* list) {
        *list = {P(0, 25 + record * 1e-5, 121)};
        return true;
    };
    const MapGroupSpan span = FindMapGroup(records, 5);
    EXPECT_EQ(span.count, 300);
    const MapTrackArray a = BuildMapTrack(records, span, 300, gps);
    ASSERT_EQ(a.points.size(), 300u);
    // Each record holds one point at frame 0 and 10 frames, so the last point lands at 299 * 10 =
    // 2990, showing all 300 records are counted.
    EXPECT_EQ(a.points.back().frame, 2990u);
    EXPECT_EQ(*a.markerIndex, 299u);  // the points of the 299 records before the current one
}

}  // namespace
}  // namespace kd::dialogs
