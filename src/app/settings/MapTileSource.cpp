/*
 * Parses a tile setting into a MapTileSource. FromSetting splits the value at the first blank into
 * a URL template and a credit line, and checks the scheme. It then hands the host part to
 * CheckAuthority and the path and query to CheckRest. The template, its lower-case origin and the
 * cleaned credit are filled in only when both checks pass. Each check writes a one-line reason
 * into *refused, and the caller gets an empty source. Default runs the built-in strings through
 * the same path.
 */
#include "app/settings/MapTileSource.h"

#include <algorithm>
#include <cstring>

namespace kd::app {

namespace {

constexpr const char* kTrackPageDefault =
    "https://tile.openstreetmap.org/{z}/{x}/{y}.png \u00a9 OpenStreetMap contributors";
constexpr const char* kChinaPageDefault =
    "https://webrd01.is.autonavi.com/appmaptile?lang=zh_cn&size=1&scale=1&style=8&x={x}&y={y}&z={z} \u00a9 AutoNavi";

// ASCII alone, whatever the locale.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ASCII only, so other bytes, such as those of UTF-8, pass unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The characters a URL may hold as they stand (RFC 3986), and '%' of its escapes.
bool IsUrlChar(char c) { return IsAlnum(c) || (c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr); }

// host[:port] of the template: a name or IPv4 address of letters, digits, '.' and '-', or an IPv6
// address in brackets; a port of 1 to 65535.
bool CheckAuthority(const std::string& authority, std::string* refused) {
    if (authority.empty()) {
        *refused = "no host";
        return false;
    }
    if (authority.find('@') != std::string::npos) {
        *refused = "a user name in the address";
        return false;
    }
    if (authority.find_first_of("{}") != std::string::npos) {
        *refused = "a placeholder in the host";
        return false;
    }
    size_t portAt;
    // A bracketed host needs at least one character between '[' and ']', each a hex digit, ':' or
    // '.': "[::1]:8080" passes and "[]" is refused.
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        const bool ok = close != std::string::npos && close > 1 &&
                        std::all_of(authority.begin() + 1, authority.begin() + long(close),
                                    [](char c) { return IsHex(c) || c == ':' || c == '.'; });
        if (!ok) {
            *refused = "a host that is not a name or an address";
            return false;
        }
        // Whatever follows ']' must be a port: "[::1]x" reaches the port check as "x" and is
        // refused.
        portAt = close + 1;
    } else {
        // With no ':', find gives npos, so the minimum makes the whole authority the host.
        portAt = std::min(authority.find(':'), authority.size());
        const std::string host = authority.substr(0, portAt);
        // The first and last characters must be letters or digits, which refuses "-a.com" and
        // "a.com." but allows "tile-1.example.org".
        const bool ok =
            !host.empty() && IsAlnum(host.front()) && IsAlnum(host.back()) &&
            std::all_of(host.begin(), host.end(), [](char c) { return IsAlnum(c) || c == '.' || c == '-'; });
        if (!ok) {
            *refused = "a host that is not a name or an address";
            return false;
        }
    }
    if (portAt == authority.size()) return true;
    const std::string port = authority.substr(portAt);
    // A size of 2 to 6 means ':' and one to five digits, so stol cannot overflow: ":8080" passes,
    // while ":0" and ":65536" are refused.
    const bool ok = port.size() >= 2 && port.size() <= 6 && port[0] == ':' &&
                    std::all_of(port.begin() + 1, port.end(), IsDigit) && std::stol(port.substr(1)) >= 1 &&
                    std::stol(port.substr(1)) <= 65535;
    if (!ok) *refused = "a port that is not a number from 1 to 65535";
    return ok;
}

// The template's rest (path and query): URL characters, and {x}, {y} and {z}, each at least
// once, as its only placeholders.
bool CheckRest(const std::string& rest, std::string* refused) {
    bool x = false, y = false, z = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '{') {
            const size_t close = rest.find('}', i);
            // An unclosed '{' yields an empty name and is refused with the placeholder reason.
            const std::string name = close == std::string::npos ? "" : rest.substr(i + 1, close - i - 1);
            if (name != "x" && name != "y" && name != "z") {
                *refused = "a placeholder other than {x}, {y} and {z}";
                return false;
            }
            (name == "x" ? x : name == "y" ? y : z) = true;
            // Jumps to the '}', and the loop's ++i resumes after it; names are case-sensitive, so
            // "{X}" is refused.
            i = close;
        } else if (!IsUrlChar(c)) {
            *refused = "a character a URL cannot hold as it stands";
            return false;
        }
    }
    // Each of the three must appear at least once, and repeats are allowed, as in
    // "/{z}/{x}/{y}/{x}.png".
    if (!(x && y && z)) *refused = "not all of {x}, {y} and {z}";
    return x && y && z;
}

}  // namespace

MapTileSource MapTileSource::Default(int mapSelect) {
    std::string refused;
    // The built-in strings go through the same parser; their refusal text is dropped.
    return FromSetting(mapSelect == 0 ? kTrackPageDefault : kChinaPageDefault, &refused);
}

MapTileSource MapTileSource::FromSetting(const std::string& value, std::string* refused) {
    // Cleared first, so an empty result with an empty *refused means the value named no tiles.
    refused->clear();
    const auto begin = std::find_if_not(value.begin(), value.end(), IsBlank);
    // The template is the first blank-delimited run; everything after it is credit.
    const auto templateEnd = std::find_if(begin, value.end(), IsBlank);
    const std::string urlTemplate(begin, templateEnd);
    if (urlTemplate.empty()) return {};

    const std::string lower = Lower(urlTemplate);
    const size_t schemeEnd = lower.rfind("https://", 0) == 0 ? 5 : lower.rfind("http://", 0) == 0 ? 4 : 0;
    if (schemeEnd == 0) {
        *refused = "not an http or https URL";
        return {};
    }
    const size_t hostAt = schemeEnd + 3;
    const size_t restAt = std::min(urlTemplate.find_first_of("/?#", hostAt), urlTemplate.size());
    if (!CheckAuthority(urlTemplate.substr(hostAt, restAt - hostAt), refused) ||
        !CheckRest(urlTemplate.substr(restAt), refused))
        return {};

    MapTileSource source;
    source.m_template = urlTemplate;
    source.m_origin = lower.substr(0, restAt);
    // The credit line: the rest, control characters made blanks, blanks around it left out.
    std::string credit(std::find_if_not(templateEnd, value.end(), IsBlank), value.end());
    // Control characters are blanked before the trailing trim, so a trailing '\r' is trimmed away
    // with the blanks.
    std::replace_if(
        credit.begin(), credit.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
    while (!credit.empty() && IsBlank(credit.back())) credit.pop_back();
    source.m_attribution = credit;
    return source;
}

}  // namespace kd::app
