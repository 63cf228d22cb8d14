/*
 * Turns one recording group into the point array the map page draws. FindMapGroup locates the
 * group's records, and BuildMapTrack fetches each record's GPS list through gpsOf as one clip.
 * FilterGPSTrack makes times cumulative and drops invalid or outlying points, and the survivors
 * are flattened with a marker index counted over the filtered clips.
 */
#include "dialogs/map/MapTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kd::dialogs {

namespace {

constexpr int64_t kNeighbourFrames = 300;
constexpr double kJumpDegrees = 0.02;

// Whether neighbour n disagrees with point p: close in time, far in place.
bool Disagrees(const GpsSample& p, const GpsSample* n) {
    if (!n) return false;
    // A neighbour 300 or more frames away never counts against the point: times 100 and 350 are
    // compared, 100 and 400 are not.
    if (std::llabs(int64_t(p.time) - int64_t(n->time)) >= kNeighbourFrames) return false;
    return std::fabs(p.latitude - n->latitude) > kJumpDegrees || std::fabs(p.longitude - n->longitude) > kJumpDegrees;
}

const GpsSample* Previous(const std::vector<GpsTrackClip>& clips, size_t clip, size_t point) {
    if (point > 0) return &clips[clip].points[point - 1];
    // Skips empty earlier clips back to the nearest last point; the post-decrement test ends after
    // clip 0.
    for (size_t c = clip; c-- > 0;)
        if (!clips[c].points.empty()) return &clips[c].points.back();
    return nullptr;
}

const GpsSample* Next(const std::vector<GpsTrackClip>& clips, size_t clip, size_t point) {
    if (point + 1 < clips[clip].points.size()) return &clips[clip].points[point + 1];
    for (size_t c = clip + 1; c < clips.size(); ++c)
        if (!clips[c].points.empty()) return &clips[c].points.front();
    return nullptr;
}

}  // namespace

MapGroupSpan FindMapGroup(const std::vector<MapRecord>& records, int32_t group) {
    MapGroupSpan span;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].group != group) continue;
        if (span.first < 0) span.first = int(i);
        ++span.count;
    }
    return span;
}

uint32_t FramesBefore(const std::vector<MapRecord>& records, int first, int before) {
    uint32_t sum = 0;
    // k is 64-bit so first + before cannot overflow int; before of 0 or less sums nothing, and
    // indices outside the table add nothing.
    for (int64_t k = first; k < int64_t(first) + before; ++k)
        if (k >= 0 && k < int64_t(records.size())) sum += records[size_t(k)].frames;
    return sum;
}

bool KeepTrackClip(const std::vector<GpsSample>& points) {
    if (points.empty()) return false;
    const GpsSample& p = points.front();
    return p.latitude >= -90 && p.latitude <= 90 && p.longitude >= -180 && p.longitude <= 180;
}

std::vector<GpsTrackClip> FilterGPSTrack(const std::vector<GpsTrackClip>& clips, std::vector<std::string>* removed) {
    std::vector<GpsTrackClip> out = clips;
    uint64_t offset = 0;
    for (GpsTrackClip& clip : out) {
        // Each point's time gets the frames of every earlier clip: with clips of 100 and 50
        // frames, a point at time 10 in the third clip becomes 160.
        for (GpsSample& p : clip.points) p.time = int32_t(uint32_t(int64_t(p.time) + int64_t(offset)));
        offset += clip.frameCount;
    }

    bool first = true;
    for (size_t c = 0; c < out.size(); ++c) {
        std::vector<GpsSample>& points = out[c].points;
        size_t j = 0;
        while (j < points.size()) {
            // first is shared across all clips, so it spares the group's first point even when it
            // sits in a later clip after empty ones.
            if (first) {  // the group's very first point stays
                first = false;
                ++j;
                continue;
            }
            const GpsSample& p = points[j];
            // A point goes only when both neighbours disagree; neighbours are looked up among the
            // points still present, since earlier removals have already been erased.
            const bool jump = Disagrees(p, Previous(out, c, j)) && Disagrees(p, Next(out, c, j));
            if (!jump && p.valid != 0) {
                ++j;
                continue;
            }
            if (removed) {
                char line[128];
                std::snprintf(line, sizeof line, "FailPoint i=%zu j=%zu %f %f", c, j, p.latitude, p.longitude);
                removed->emplace_back(line);
            }
            points.erase(points.begin() + std::ptrdiff_t(j));  // the next point takes its place
        }
    }
    return out;
}

MapTrackArray BuildMapTrack(const std::vector<MapRecord>& records, MapGroupSpan span, int midIndex,
                            const std::function<bool(int, std::vector<GpsSample>*)>& gpsOf,
                            std::vector<std::string>* trace) {
    // Clips are sized to span.count up front so clip i stays at position i; a record whose list is
    // refused or fails KeepTrackClip leaves an empty clip with frameCount 0.
    std::vector<GpsTrackClip> clips(size_t(std::max(span.count, 0)));
    for (int i = 0; i < span.count; ++i) {
        const int record = span.first + i;
        std::vector<GpsSample> points;
        if (!gpsOf(record, &points) || !KeepTrackClip(points)) continue;
        GpsTrackClip& clip = clips[size_t(i)];
        clip.points = std::move(points);
        clip.clipIndex = i;
        clip.frameCount = record >= 0 && record < int(records.size()) ? records[size_t(record)].frames : 0;
    }
    const std::vector<GpsTrackClip> filtered = FilterGPSTrack(clips, trace);

    MapTrackArray array;
    for (const GpsTrackClip& clip : filtered)
        for (const GpsSample& p : clip.points) array.points.push_back({p.latitude, p.longitude, uint32_t(p.time)});
    if (trace) trace->push_back("TotalVectorGPS.size=" + std::to_string(array.points.size()));
    // The marker index counts the filtered points of clips before midIndex - 1: with midIndex 3
    // and clips of 5 and 4 points left, markerIndex is 9; midIndex 0 or below leaves it unset.
    if (midIndex > 0) {
        uint32_t before = 0;
        for (int c = 0; c < midIndex - 1 && c < int(filtered.size()); ++c)
            before += uint32_t(filtered[size_t(c)].points.size());
        array.markerIndex = before;
    }
    return array;
}

}  // namespace kd::dialogs
