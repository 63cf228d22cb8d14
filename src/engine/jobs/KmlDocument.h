#pragma once
// One KML 2.2 document of the KML job: a placemark with a track icon style and one line string
// through the GPS positions added, lines ending in CR LF. Numbers are written with '.' whatever
// the locale; the name (also the description) is escaped for XML and written in UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/output/OutputFile.h"
#include "storage/card/CardLayout.h"

namespace kd {

// The position of a GPS record as the KML track takes it: {longitude, latitude} in decimal
// degrees. Status 'A': degrees and minutes, negated unless the hemisphere is 'N' or 'E'; status
// 'B': decimal degrees without sign. Nothing for any other status.
std::optional<std::pair<double, double>> KmlPosition(const GpsRecord& record);

// One coordinate line without its line end: "%f,%f,30" with six decimals and '.'.
std::string KmlCoordinateLine(double longitude, double latitude);

// The name as the document holds it: the bytes read as UTF-8 (a byte that does not start a valid
// sequence is taken as ISO 8859-1), the XML special characters escaped and control characters
// other than tab dropped.
std::string KmlEscapedName(const char* text, size_t maxBytes);

class KmlDocument {
public:
    KmlDocument() = default;
    KmlDocument(const KmlDocument&) = delete;
    KmlDocument& operator=(const KmlDocument&) = delete;

    // Begins the document as an output (platform/output/OutputFile.h: refused over what rules protect,
    // made under a temporary name) with the lines up to the opening coordinates element; false
    // when it may not or cannot be created. name: already escaped.
    bool Create(const std::string& path, const std::string& name, const platform::OutputRules& rules = {});
    // One line per whole 32-byte record with a usable position; returns the lines added.
    int AddGpsRecords(const uint8_t* data, uint32_t length);
    // Writes the closing lines and puts the document in place under its name; false when any
    // write, the close or the renaming failed (nothing is then left under the name). A document
    // that is not finished is removed when the object goes away.
    bool Finish();
    bool IsOpen() const { return m_file.IsOpen(); }
    int Points() const { return m_points; }
    // Why Create or Finish failed, with the system's reason.
    const std::string& Error() const { return m_file.Error(); }

private:
    void Line(const std::string& text);

    platform::OutputFile m_file;
    int m_points = 0;
};

}  // namespace kd
