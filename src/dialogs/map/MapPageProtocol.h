#pragma once
// The map window's half of the map page protocol, without a browser: the hidden fields it
// writes into the page (their values and the order they are exchanged in), the status words,
// what a position does to them, and the answers to the page's calls back. The page reads the
// fields on its own two-second poll; every change is pushed at once as one text of all fields
// (FieldsText), numbers written the same in every locale.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "dialogs/map/MapTrack.h"

namespace kd::dialogs {

// The two built-in pages: the map choice 0 draws the track and the position, 1 (the China map)
// shows the position only.
inline constexpr int kTrackMapPage = 0;
inline constexpr int kChinaMapPage = 1;

// The hidden fields, in the order they are exchanged.
struct MapFields {
    int map_valid = 1;
    double map_x = 0;  // longitude
    double map_y = 0;  // latitude
    double map_direction = 0;
    uint32_t map_jpg_num = 0;  // frame number within the group
    std::string map_status = "init";
    double map_speed = 0;
    int map_showInfo = 0;
    uint32_t m_language = 0;
    int m_map_number = 0;  // no page has this field
    double start_lat = 0;
    double start_lng = 0;
    int flag_draw = 1;
    int m_recMidindx = 0;  // the current record's position in its group, counted from 1
};

// The fields as the page receives them: a JSON object of texts, {"map_valid":"1",...}, in
// exchange order. Numbers are formatted without the locale (a '.' before decimals, no
// grouping), as short as they read back exactly.
std::string FieldsText(const MapFields& fields);
std::string NumberText(double value);

class MapPageProtocol {
public:
    // mapPage: kTrackMapPage or kChinaMapPage (the start centre differs); showInfo: the
    // settings file's [GoogleMap] ShowInfo; language: the system's default language id.
    MapPageProtocol(int mapPage, int showInfo, uint32_t language);

    const MapFields& Fields() const { return m_fields; }
    int MapPage() const { return m_page; }

    // Status changes; each asks for a push.
    void SetStatusReady();
    void SetStatusPause() { m_fields.map_status = "pause"; }
    void SetStatusStop() { m_fields.map_status = "stop"; }
    void SetStatusSetmark() { m_fields.map_status = "setmark"; }

    // A position: frame f within the current record, the record's GPS sample, the GPS
    // information flag; records and currentRecord (counted from 1) are the main window's
    // recordings table and current record. A position right after "setmark" is dropped (the
    // page sees zeros and "ready"); any other sets "running". The frame number follows the
    // frame shown with or without a fix (the page puts the marker on the track's point then);
    // a position before the group's first record is known counts once the track is fetched.
    void UpdatePosition(uint32_t frameInRecord, const GpsSample& record, int showInfo,
                        const std::vector<MapRecord>& records, int currentRecord);

    // The page's calls back.
    static std::string GetDataText() { return "KDMP"; }
    static std::vector<std::string> GetDataList() { return {"hello", "world"}; }
    // The track of the current group (the records whose group is currentGroup); remembers the
    // group's first record and count and sets the marker's and the frame number's base.
    MapTrackArray GetGPSData(const std::vector<MapRecord>& records, int32_t currentGroup, int currentRecord,
                             const std::function<bool(int record, std::vector<GpsSample>*)>& gpsOf,
                             std::vector<std::string>* trace = nullptr);
    std::string JpgNumText() const { return std::to_string(m_fields.map_jpg_num); }
    std::string RecMidIndexText(int currentRecord);

    int FirstRecord() const { return m_firstRecord; }
    int RecordCount() const { return m_recordCount; }

private:
    void ClearPosition();

    int m_page;
    MapFields m_fields;
    int m_firstRecord = -1;
    int m_recordCount = 0;
    // The frame within its record of the last position since the position was cleared.
    uint32_t m_frameInRecord = 0;
};

}  // namespace kd::dialogs
