// KML documents of the KML job, read back by xmllint and gpsbabel.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/jobs/KmlDocument.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"

namespace kd {
namespace {

using test::Quote;
using test::RunCommand;

// Builds a GpsRecord in degrees-and-minutes form: per the cases below, lat 2503 with fraction 1234
// reads as 25°03.1234' = 25 + 3.1234/60 = 25.052057. The `{}` zeroes every field not set here.
GpsRecord Record(char status, uint16_t lat, uint16_t latFraction, char ns, uint16_t lon, uint16_t lonFraction,
                 char ew) {
    GpsRecord r{};
    r.status = status;
    r.latitude = lat;
    r.latitudeFraction = latFraction;
    r.latitudeDigits = 4;
    r.northSouth = ns;
    r.longitude = lon;
    r.longitudeFraction = lonFraction;
    r.longitudeDigits = 4;
    r.eastWest = ew;
    return r;
}

// Status 'A' applies the hemisphere sign, while 'B' reads the values as plain degrees (25.5205)
// and ignores S/W. 'V' and 'C' give no position, and every line carries altitude 30.
TEST(KmlDocument, CoordinateLinesOfTheRecordKinds) {
    struct Case {
        GpsRecord record;
        const char* line;  // null: no line
    } cases[] = {
        {Record('A', 2503, 1234, 'N', 12131, 5678, 'E'), "121.526130,25.052057,30"},
        {Record('A', 2503, 1234, 'S', 12131, 5678, 'W'), "-121.526130,-25.052057,30"},
        {Record('B', 25, 5205, 'S', 121, 5261, 'W'), "121.526100,25.520500,30"},
        {Record('V', 2503, 1234, 'N', 12131, 5678, 'E'), nullptr},
        {Record('C', 2503, 1234, 'N', 12131, 5678, 'E'), nullptr},
    };
    for (const Case& c : cases) {
        const auto p = KmlPosition(c.record);
        // The status is streamed so that a failure names the case.
        ASSERT_EQ(p.has_value(), c.line != nullptr) << c.record.status;
        if (p) {
            EXPECT_EQ(KmlCoordinateLine(p->first, p->second), c.line);
        }
    }
}

TEST(KmlDocument, NameIsEscapedUtf8) {
    EXPECT_EQ(KmlEscapedName("a<b>&\"c'", 100), "a&lt;b&gt;&amp;&quot;c&apos;");
    EXPECT_EQ(KmlEscapedName("Caf\xC3\xA9", 100), "Caf\xC3\xA9");  // UTF-8 stays
    // A lone 0xE9 is not valid UTF-8, so it is taken as ISO 8859-1 and becomes the two bytes C3
    // A9.
    EXPECT_EQ(KmlEscapedName("Caf\xE9", 100), "Caf\xC3\xA9");      // ISO 8859-1 becomes UTF-8
    // The literal is split because "\x01b" would parse as the single escape 0x1B. The control byte
    // 0x01 is dropped, while the tab is kept.
    EXPECT_EQ(KmlEscapedName("a\x01"
                             "b\tc",
                             100),
              "ab\tc");
    // With no terminator, the length 4 alone bounds the read.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(KmlEscapedName(unterminated, sizeof unterminated), "abcd");
    EXPECT_EQ(KmlEscapedName(nullptr, 100), "");
}

TEST(KmlDocument, XmlToolsReadTheTrack) {
    test::TempDir dir;
    const std::string path = dir.file("G.kml");
    std::vector<GpsRecord> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(Record('A', 2230, uint16_t(1000 * i), 'N', 11345, uint16_t(500 * i), 'E'));
    records.push_back(Record('V', 0, 0, 'N', 0, 0, 'E'));
    KmlDocument doc;
    ASSERT_TRUE(doc.Create(path, KmlEscapedName("Trip <1> & \xE9t\xE9", 100)));
    // Six 32-byte records plus 7 more bytes are passed; only the five 'A' records become points.
    EXPECT_EQ(doc.AddGpsRecords(reinterpret_cast<const uint8_t*>(records.data()), 6 * 32 + 7), 5);
    ASSERT_TRUE(doc.Finish());

    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<name>Trip &lt;1&gt; &amp; \xC3\xA9t\xC3\xA9</name>\r\n"), std::string::npos);
    // Lines end in CRLF, and "</kml>\r\n" must be the last 8 bytes.
    EXPECT_EQ(text.rfind("</kml>\r\n"), text.size() - 8);
    EXPECT_EQ(RunCommand("xmllint --noout " + Quote(path)), 0);

    std::string csv;
    // The line string is a track (-t): No, Latitude, Longitude, Altitude.
    ASSERT_EQ(RunCommand("gpsbabel -t -i kml -f " + Quote(path) + " -o unicsv -F - 2>&1", &csv), 0) << csv;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // column names
    int n = 0;
    for (; std::getline(lines, line); ++n) {
        double lat = 0, lon = 0, alt = 0;
        int no = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &no, &lat, &lon, &alt), 4) << line;
        EXPECT_EQ(alt, 30.0);
        // The 1e-6 tolerance matches the six decimals of a coordinate line.
        EXPECT_NEAR(lat, GpsLatitude(records[n]), 1e-6);
        EXPECT_NEAR(lon, GpsLongitude(records[n]), 1e-6);
    }
    // The 'V' record at index 5 is never compared because gpsbabel lists five points.
    EXPECT_EQ(n, 5);
}

TEST(KmlDocument, ADocumentThatCannotBeCreated) {
    test::TempDir dir;
    KmlDocument doc;
    // The parent directory does not exist, so Create fails and a later Finish also reports
    // failure.
    EXPECT_FALSE(doc.Create(dir.file("missing/G.kml"), ""));
    EXPECT_FALSE(doc.Finish());
}

}  // namespace
}  // namespace kd
