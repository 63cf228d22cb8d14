#pragma once
// The online tiles a map page lays over its grid, as the settings file gives them: a URL
// template on one http or https origin with {x}, {y} and {z} in it, then, after a blank, the
// credit line the page shows with the tiles ("TEMPLATE CREDIT"). No tiles at all is the grid
// alone, which draws with no network.
#include <string>

namespace kd::app {

class MapTileSource {
public:
    MapTileSource() = default;  // no tiles

    // The tiles of a map choice when the settings name none: OpenStreetMap for the track page
    // (choice 0), AutoNavi's street map for the China page (any other choice).
    static MapTileSource Default(int mapSelect);

    // A setting's value. Empty or blank: no tiles. A template that is not an http or https URL
    // on a plain host (a name or an address, no user name, no placeholder) whose rest holds
    // {x}, {y} and {z} and no other placeholder gives no tiles, and why in *refused.
    static MapTileSource FromSetting(const std::string& value, std::string* refused);

    bool Empty() const { return m_template.empty(); }
    const std::string& Template() const { return m_template; }
    // Plain text (the page shows it as text, never as markup).
    const std::string& Attribution() const { return m_attribution; }
    // "scheme://host[:port]" of the template in lower case, empty when there are no tiles: the
    // only origin the page's content security policy lets images come from. Made of letters,
    // digits and ".-:[]" after the scheme.
    const std::string& Origin() const { return m_origin; }

    bool operator==(const MapTileSource&) const = default;

private:
    std::string m_template;
    std::string m_attribution;
    std::string m_origin;
};

}  // namespace kd::app
