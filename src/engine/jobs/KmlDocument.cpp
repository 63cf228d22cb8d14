/*
 * Writes a GPS track as a KML LineString document. Create opens the output under the given rules
 * and writes the head; AddGpsRecords appends one coordinate line per record that has a fix; Finish
 * closes the open elements and commits the file. Line ends each text with CRLF, written only after
 * the text itself was written. KmlEscapedName prepares card text for the XML, using Utf8Sequence
 * to tell bytes that are already UTF-8 from ones that are not.
 */
#include "engine/jobs/KmlDocument.h"

#include <charconv>
#include <cstring>

#include "platform/files/DebugLog.h"

namespace kd {
namespace {

// The track icon of the placemark's style (48 x 48 pixels).
constexpr char kTrackIcon[] = "http://maps.google.com/mapfiles/kml/shapes/track.png";

void AppendFixed(std::string* out, double v) {
    char buf[64];
    // Fixed notation with six decimals; if to_chars fails, nothing is appended.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out->append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when there is none.
size_t Utf8Sequence(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    // The lead byte sets the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; continuation
    // bytes and bytes from 0xF8 up give 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    const uint32_t cp = len == 1   ? c
                        : len == 2 ? ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu)
                        : len == 3
                            ? ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)
                            : ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (e.g. C0 80 decodes to 0, below 0x80), surrogates, values past
    // 0x10FFFF, and FFFE and FFFF.
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return len;
}

}  // namespace

std::optional<std::pair<double, double>> KmlPosition(const GpsRecord& r) {
    // Only status 'A' or 'B' counts as a fix; the pair is longitude first, as KML orders it.
    if (r.status != 'A' && r.status != 'B') return std::nullopt;
    return std::make_pair(GpsLongitude(r, false), GpsLatitude(r, false));
}

std::string KmlCoordinateLine(double longitude, double latitude) {
    std::string line;
    AppendFixed(&line, longitude);
    line += ',';
    AppendFixed(&line, latitude);
    // The altitude is always 30; e.g. (13.4, 52.5) gives "13.400000,52.500000,30".
    line += ",30";
    return line;
}

std::string KmlEscapedName(const char* text, size_t maxBytes) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Stops at a NUL or at maxBytes; null text gives an empty string.
    const size_t n = text ? strnlen(text, maxBytes) : 0;
    for (size_t i = 0; i < n;) {
        const size_t len = Utf8Sequence(p + i, n - i);
        if (len > 1) {
            out.append(text + i, len);
            i += len;
            continue;
        }
        const unsigned char c = p[i++];
        // A byte that starts no valid sequence is taken as Latin-1 and recoded, e.g. a lone 0xE9
        // becomes C3 A9.
        if (len == 0) {  // ISO 8859-1
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&apos;";
        else if (c >= 0x20 || c == '\t') out += static_cast<char>(c);
    }
    return out;
}

void KmlDocument::Line(const std::string& text) {
    if (m_file.IsOpen() && m_file.Write(text.data(), text.size())) m_file.Write("\r\n", 2);
}

bool KmlDocument::Create(const std::string& path, const std::string& name, const platform::OutputRules& rules) {
    m_points = 0;
    if (!m_file.Open(path, rules)) {
        platform::DebugOutput("CSourceBoxCtx::KMLByGroup - cannot create %s: %s \n", path.c_str(),
                              m_file.Error().c_str());
        return false;
    }
    static const char* const kHead[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<kml xmlns='http://www.opengis.net/kml/2.2'>",
        "<Placemark>",
        "<visibility>1</visibility>",
    };
    for (const char* line : kHead) Line(line);
    // name is inserted as given, so any escaping must already be done.
    Line("<name>" + name + "</name>");
    Line("<description>" + name + "</description>");
    for (const char* line : {"<Style>", "<IconStyle>", "<Icon>"}) Line(line);
    Line(std::string("<href>") + kTrackIcon + "</href>");
    for (const char* line : {"<w>48</w>", "<h>48</h>", "</Icon>", "</IconStyle>", "<geomScale>10</geomScale>",
                             "<geomColor>ff0045ff</geomColor>", "</Style>", "<LineString>", "<coordinates>"})
        Line(line);
    // Create succeeds only if no write of the head failed.
    return !m_file.Failed();
}

int KmlDocument::AddGpsRecords(const uint8_t* data, uint32_t length) {
    int added = 0;
    // Only whole records are read; a trailing partial record is ignored, and null data adds
    // nothing.
    for (uint32_t at = 0; data && at + card::kGpsRecordBytes <= length; at += card::kGpsRecordBytes) {
        GpsRecord r;
        // Copied out, so the record is read without relying on the alignment of data.
        std::memcpy(&r, data + at, sizeof r);
        const auto position = KmlPosition(r);
        if (!position) continue;
        Line(KmlCoordinateLine(position->first, position->second));
        ++added;
    }
    m_points += added;
    return added;
}

bool KmlDocument::Finish() {
    // A document that was never opened fails here without writing anything.
    if (!m_file.IsOpen()) return false;
    for (const char* line : {"</coordinates>", "</LineString>", "</Placemark>", "</kml>"}) Line(line);
    // Finish fails when the commit fails; the error is logged.
    if (!m_file.Commit()) {
        platform::DebugOutput("CSourceBoxCtx::KMLByGroup - %s \n", m_file.Error().c_str());
        return false;
    }
    return true;
}

}  // namespace kd
