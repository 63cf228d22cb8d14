/*
 * Keeps the hidden fields the map page reads and turns them into one JSON object of strings.
 * Status setters and UpdatePosition change the fields. GetGPSData stores the current group's first
 * record and count, which UpdatePosition and RecMidIndexText then use to turn a table record into
 * a group position and a group-wide frame number.
 */
#include "dialogs/map/MapPageProtocol.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kd::dialogs {

namespace {

// The start centres of the two pages.
constexpr double kTrackStart[2] = {25.051871, 121.528403};
constexpr double kChinaStart[2] = {22.541327324575, 113.93383441936};

void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

template <class T>
std::string IntegerText(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Non-finite values are sent as "0"; otherwise to_chars gives the shortest text that reads back
// exactly, e.g. 0.5 as "0.5" and 25.0 as "25".
std::string NumberText(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FieldsText(const MapFields& f) {
    const std::pair<const char*, std::string> fields[] = {
        {"map_valid", IntegerText(f.map_valid)},
        {"map_x", NumberText(f.map_x)},
        {"map_y", NumberText(f.map_y)},
        {"map_direction", NumberText(f.map_direction)},
        {"map_jpg_num", IntegerText(f.map_jpg_num)},
        {"map_status", f.map_status},
        {"map_speed", NumberText(f.map_speed)},
        {"map_showInfo", IntegerText(f.map_showInfo)},
        {"m_language", IntegerText(f.m_language)},
        {"m_map_number", IntegerText(f.m_map_number)},
        {"start_lat", NumberText(f.start_lat)},
        {"start_lng", NumberText(f.start_lng)},
        {"flag_draw", IntegerText(f.flag_draw)},
        {"m_recMidindx", IntegerText(f.m_recMidindx)},
    };
    std::string out = "{";
    for (const auto& [name, value] : fields) {
        // out holds only "{" until the first field is written, so a comma precedes every later
        // field.
        if (out.size() > 1) out += ',';
        AppendQuoted(out, name);
        out += ':';
        AppendQuoted(out, value);
    }
    out += '}';
    return out;
}

MapPageProtocol::MapPageProtocol(int mapPage, int showInfo, uint32_t language)
    : m_page(mapPage == kTrackMapPage ? kTrackMapPage : kChinaMapPage) {
    const double* start = m_page == kTrackMapPage ? kTrackStart : kChinaStart;
    m_fields.start_lat = start[0];
    m_fields.start_lng = start[1];
    m_fields.map_showInfo = showInfo;
    m_fields.m_language = language;
}

void MapPageProtocol::ClearPosition() {
    m_fields.map_x = m_fields.map_y = m_fields.map_speed = m_fields.map_direction = 0;
    m_fields.map_valid = 1;
    m_frameInRecord = 0;
}

void MapPageProtocol::SetStatusReady() {
    ClearPosition();
    m_fields.map_status = "ready";
}

void MapPageProtocol::UpdatePosition(uint32_t frameInRecord, const GpsSample& record, int showInfo,
                                     const std::vector<MapRecord>& records, int currentRecord) {
    m_fields.map_showInfo = showInfo;
    // Without a fix only map_valid drops to 0; the previous coordinates, speed and course stay in
    // the fields.
    m_fields.map_valid = record.valid != 0 ? 1 : 0;
    if (record.valid != 0) {
        m_fields.map_x = record.longitude;
        m_fields.map_y = record.latitude;
        m_fields.map_speed = record.speed;
        m_fields.map_direction = record.course;
    }
    m_frameInRecord = frameInRecord;
    // m_firstRecord is -1 until GetGPSData has run. With first record 4 and current record 6,
    // m_recMidindx is 2 and map_jpg_num is frameInRecord plus the frames of record 4, the one
    // record ahead in the group.
    if (m_firstRecord >= 0 && currentRecord >= 0) {
        m_fields.m_recMidindx = currentRecord - m_firstRecord;
        m_fields.map_jpg_num = frameInRecord + FramesBefore(records, m_firstRecord, m_fields.m_recMidindx - 1);
    } else {
        m_fields.map_jpg_num = 0;
    }
    // A position arriving while the status is "setmark" clears the fields to zeros and "ready"
    // instead of being shown.
    if (m_fields.map_status == "setmark") SetStatusReady();
    else m_fields.map_status = "running";
}

MapTrackArray MapPageProtocol::GetGPSData(const std::vector<MapRecord>& records, int32_t currentGroup,
                                          int currentRecord,
                                          const std::function<bool(int, std::vector<GpsSample>*)>& gpsOf,
                                          std::vector<std::string>* trace) {
    const MapGroupSpan span = FindMapGroup(records, currentGroup);
    m_firstRecord = span.first;
    m_recordCount = span.count;
    // m_recMidindx is set before BuildMapTrack, which places the marker from it. map_jpg_num is
    // then rebuilt from the stored frame, so a position that came before the group was known gets
    // its group-wide number.
    m_fields.m_recMidindx = currentRecord - span.first;
    MapTrackArray array = BuildMapTrack(records, span, m_fields.m_recMidindx, gpsOf, trace);
    m_fields.map_jpg_num = m_frameInRecord + FramesBefore(records, span.first, m_fields.m_recMidindx - 1);
    return array;
}

// Uses the stored first record, so before GetGPSData this gives currentRecord + 1.
std::string MapPageProtocol::RecMidIndexText(int currentRecord) {
    m_fields.m_recMidindx = currentRecord - m_firstRecord;
    return std::to_string(m_fields.m_recMidindx);
}

}  // namespace kd::dialogs
