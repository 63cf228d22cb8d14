#pragma once
// The GPS panel's texts without a widget: the longitude, latitude and speed texts and their
// colours, the signal state (signal picture or no-signal picture), the speed unit, the compass
// picture for a heading, and what a position notification changes. Numbers are written with '.'
// in every locale.
#include <array>
#include <cstdint>
#include <string>

#include "app/bridge/KdEngine.h"

namespace kd::app {

namespace gps {
inline constexpr uint32_t kGrey = 0x404040;    // no signal
inline constexpr uint32_t kOrange = 0x0080FF;  // signal
inline constexpr int kLongitude = 0, kLatitude = 1, kSpeed = 2;
inline constexpr double kMphPerKmh = 0.6214;
}  // namespace gps

class GpsTextModel {
public:
    // The panel is shown (texts, captions, pictures); the signal state changes only then.
    void SetPanel(bool shown) { m_panel = shown; }
    bool Panel() const { return m_panel; }
    void SetMph(bool mph) { m_mph = mph; }
    bool Mph() const { return m_mph; }

    // Signal picture (true) or no-signal picture (false): the colours of all three texts follow.
    // Returns true when the state changed (the pictures are to be swapped).
    bool SetSignal(bool signal);
    bool Signal() const { return m_signal; }
    // The three texts of a position (an owned copy; its fields as they stand).
    void ShowPosition(const GpsSample& sample);
    // No position at all: three blank texts, no signal, grey.
    void ClearPosition();

    const std::string& Text(int item) const { return m_text[size_t(item)]; }
    uint32_t Colour(int item) const { return m_colour[size_t(item)]; }

    // The copy a position notification shows: a record without a fix (valid 0), or with a field
    // that is not a number, shows as no position.
    static GpsSample ForDisplay(const GpsSample& sample);
    // A fixed position inside 22..25 N and 120..122 E (both inclusive) selects map page 0.
    static bool SelectsFirstMap(const GpsSample& sample);
    // The compass picture 0..7 (north first, clockwise) of a heading in degrees: eight sectors of
    // 45 degrees centred on the directions; any heading (negative, 360 and above, not a number)
    // gives a valid index.
    static int CompassIndex(double heading);

private:
    bool m_panel = false;
    bool m_signal = false;
    bool m_mph = false;
    std::array<std::string, 3> m_text{};
    std::array<uint32_t, 3> m_colour{gps::kGrey, gps::kGrey, gps::kGrey};
};

}  // namespace kd::app
