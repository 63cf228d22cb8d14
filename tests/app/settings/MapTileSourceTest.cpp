// The map pages' online tiles as a setting gives them: the template kept as written, its origin
// (the page's only remote image source) in lower case, the credit after it; blank is none, and
// every template the page could not use safely is refused with a reason.
#include <gtest/gtest.h>

#include "app/settings/MapTileSource.h"

namespace kd::app {
namespace {

TEST(MapTileSource, AcceptedSettings) {
    const struct {
        const char* value;
        const char* urlTemplate;
        const char* origin;
        const char* attribution;
    } cases[] = {
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {"https://tile.example.org/{z}/{x}/{y}.png", "https://tile.example.org/{z}/{x}/{y}.png",
         "https://tile.example.org", ""},
        {"HTTPS://Tile.Example.ORG:8443/{z}/{x}/{y}.png  \u00a9 Example\tmaps  ",
         "HTTPS://Tile.Example.ORG:8443/{z}/{x}/{y}.png", "https://tile.example.org:8443", "\u00a9 Example maps"},
        {"http://127.0.0.1:9/tiles/{z}/{x}/{y}", "http://127.0.0.1:9/tiles/{z}/{x}/{y}", "http://127.0.0.1:9", ""},
        {"http://[::1]:8080/{z}/{x}/{y}.png Local", "http://[::1]:8080/{z}/{x}/{y}.png", "http://[::1]:8080", "Local"},
        {"https://maps.example.org?x={x}&y={y}&z={z}&k=a+b%20c <b>Bold</b>",
         "https://maps.example.org?x={x}&y={y}&z={z}&k=a+b%20c", "https://maps.example.org", "<b>Bold</b>"},
    };
    for (const auto& c : cases) {
        std::string refused = "stale";
        const MapTileSource tiles = MapTileSource::FromSetting(c.value, &refused);
        EXPECT_EQ(refused, "") << c.value;
        EXPECT_EQ(tiles.Template(), c.urlTemplate) << c.value;
        EXPECT_EQ(tiles.Origin(), c.origin) << c.value;
        EXPECT_EQ(tiles.Attribution(), c.attribution) << c.value;
        EXPECT_EQ(tiles.Empty(), *c.urlTemplate == 0) << c.value;
    }
}

TEST(MapTileSource, RefusedSettingsGiveNoTiles) {
    const struct {
        const char* value;
        const char* reason;
    } cases[] = {
        {"tile.example.org/{z}/{x}/{y}.png", "not an http or https URL"},
        {"ftp://tile.example.org/{z}/{x}/{y}.png", "not an http or https URL"},
        {"file:///tiles/{z}/{x}/{y}.png", "not an http or https URL"},
        {"javascript:alert(1)//{x}{y}{z}", "not an http or https URL"},
        {"off", "not an http or https URL"},
        {"https:///{z}/{x}/{y}.png", "no host"},
        {"https://user:secret@tile.example.org/{z}/{x}/{y}.png", "a user name in the address"},
        {"https://{s}.tile.example.org/{z}/{x}/{y}.png", "a placeholder in the host"},
        {"https://tile.example.org;img-src:*/{z}/{x}/{y}", "a host that is not a name or an address"},
        {"https://-tile.example.org/{z}/{x}/{y}", "a host that is not a name or an address"},
        {"https://t\u00e9l\u00e9.example.org/{z}/{x}/{y}", "a host that is not a name or an address"},
        {"https://[::1/{z}/{x}/{y}", "a host that is not a name or an address"},
        {"https://tile.example.org:0/{z}/{x}/{y}", "a port that is not a number from 1 to 65535"},
        {"https://tile.example.org:65536/{z}/{x}/{y}", "a port that is not a number from 1 to 65535"},
        {"https://tile.example.org:80a/{z}/{x}/{y}", "a port that is not a number from 1 to 65535"},
        {"https://tile.example.org:/{z}/{x}/{y}", "a port that is not a number from 1 to 65535"},
        {"https://tile.example.org/{z}/{x}.png", "not all of {x}, {y} and {z}"},
        {"https://tile.example.org/{z}/{x}/{y}{r}.png", "a placeholder other than {x}, {y} and {z}"},
        {"https://tile.example.org/{z}/{x}/{y", "a placeholder other than {x}, {y} and {z}"},
        {"https://tile.example.org/{Z}/{x}/{y}", "a placeholder other than {x}, {y} and {z}"},
        {"https://tile.example.org/{z}/{x}/{y}}.png", "a character a URL cannot hold as it stands"},
        {"https://tile.example.org/{z}/{x}/{y}\".png", "a character a URL cannot hold as it stands"},
        {"https://tile.example.org/{z}/{x}/<{y}>", "a character a URL cannot hold as it stands"},
        {"https://tile.example.org/\u00e9/{z}/{x}/{y}", "a character a URL cannot hold as it stands"},
    };
    for (const auto& c : cases) {
        std::string refused;
        const MapTileSource tiles = MapTileSource::FromSetting(c.value, &refused);
        EXPECT_EQ(refused, c.reason) << c.value;
        EXPECT_TRUE(tiles.Empty()) << c.value;
        EXPECT_EQ(tiles.Origin(), "") << c.value;
    }
}

TEST(MapTileSource, DefaultsOfTheTwoPages) {
    const MapTileSource track = MapTileSource::Default(0);
    EXPECT_EQ(track.Template(), "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_EQ(track.Origin(), "https://tile.openstreetmap.org");
    EXPECT_EQ(track.Attribution(), "\u00a9 OpenStreetMap contributors");
    const MapTileSource china = MapTileSource::Default(1);
    EXPECT_EQ(china.Origin(), "https://webrd01.is.autonavi.com");
    EXPECT_EQ(china.Attribution(), "\u00a9 AutoNavi");
    EXPECT_EQ(MapTileSource::Default(5), china);  // any choice but 0 is the China page
}

}  // namespace
}  // namespace kd::app
