#pragma once
// The GPS track of one recording group as the map page draws it: the group's records found in
// the main window's recordings table, each record's GPS list as one clip of the track, the
// filter that drops single outlying points, and the array the page receives (latitude,
// longitude and cumulative frame number per point, then the marker's point index).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"

namespace kd::dialogs {

using app::GpsSample;

// One record of the recordings table as the map sees it: the group it belongs to and its
// frame count.
struct MapRecord {
    int32_t group = 0;
    uint32_t frames = 0;
};

// The records of one group: the table index of its first record (-1 when the group has none)
// and how many records follow it in the group.
struct MapGroupSpan {
    int first = -1;
    int count = 0;
};
MapGroupSpan FindMapGroup(const std::vector<MapRecord>& records, int32_t group);

// The frames of the `before` records that start at table index first (the records of the group
// ahead of the current one); records outside the table count nothing.
uint32_t FramesBefore(const std::vector<MapRecord>& records, int first, int before);

// One clip of a track: its GPS points (time = frame number), its index in the group and the
// frame count of its record (0 for a clip left out of the track).
struct GpsTrackClip {
    std::vector<GpsSample> points;
    int clipIndex = 0;
    uint32_t frameCount = 0;
};

// A clip's list goes into the track only when it has points and its first point is a position
// on the globe (-90..90, -180..180).
bool KeepTrackClip(const std::vector<GpsSample>& points);

// The filtered copy of a track: frame numbers made cumulative over the clips (each point's time
// plus the frames of every earlier clip), then every point removed whose valid byte is 0 or
// whose previous and next points (among those still present, across clip borders) both lie
// within 300 frames of it and more than 0.02 degrees away in latitude or longitude. The
// group's first point is never removed. Each removal is described in *removed, when given, as
// "FailPoint i=CLIP j=POINT LAT LON".
std::vector<GpsTrackClip> FilterGPSTrack(const std::vector<GpsTrackClip>& clips,
                                         std::vector<std::string>* removed = nullptr);

// What the page receives for a group.
struct MapTrackPoint {
    double latitude = 0;
    double longitude = 0;
    uint32_t frame = 0;  // cumulative over the group's clips
};
struct MapTrackArray {
    std::vector<MapTrackPoint> points;
    // With a current record in the group (its position counted from 1 is above 0): the number
    // of points in the filtered clips before it, where the page puts the marker.
    std::optional<uint32_t> markerIndex;
};

// The filtered track of the group that starts at table index span.first: record first + i
// gives clip i, its list asked for through gpsOf (false or an empty list: no points); midIndex
// is the current record's position in the group counted from 1.
MapTrackArray BuildMapTrack(const std::vector<MapRecord>& records, MapGroupSpan span, int midIndex,
                            const std::function<bool(int record, std::vector<GpsSample>*)>& gpsOf,
                            std::vector<std::string>* trace = nullptr);

}  // namespace kd::dialogs
