/*
 * Keeps the GPS panel's longitude, latitude and speed texts with one colour each, and a signal
 * state that, when it changes, recolours all three texts at once. ShowPosition formats one sample
 * into the three texts; it turns the signal on for any non-zero value and off only when all three
 * values are zero. ForDisplay runs before it and turns a record without a fix, or with a
 * non-finite field, into that all-zero case. SelectsFirstMap and CompassIndex are pure functions
 * of a sample or a heading and touch no state.
 */
#include "app/gps/GpsTextModel.h"

#include <charconv>
#include <cmath>

namespace kd::app {

namespace {

// value with `decimals` decimals and '.' whatever the locale, right-aligned in `width`.
std::string Fixed(double value, int decimals, size_t width = 0) {
    char buf[64];
    // std::to_chars in fixed format never uses the locale, so the separator is always '.'. If the
    // buffer is too small, r.ec is set and the text comes out empty. Example: Fixed(3.14159, 4)
    // gives "3.1416".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    // Left padding only; a longer text is never cut. Example: Fixed(5.0, 1, 5) gives "  5.0".
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

bool GpsTextModel::SetSignal(bool signal) {
    // While the panel is hidden, the state cannot change and false is returned, so a hidden panel
    // never swaps its pictures.
    if (!m_panel || signal == m_signal) return false;
    m_signal = signal;
    m_colour.fill(signal ? gps::kOrange : gps::kGrey);
    return true;
}

void GpsTextModel::ShowPosition(const GpsSample& s) {
    auto axis = [this](double value, int item, const char* plus, const char* minus) {
        if (value != 0) {
            SetSignal(true);
            // The number keeps its own sign and the suffix carries the hemisphere. Example: -12.5
            // gives "-12.5000 W      ".
            m_text[size_t(item)] = Fixed(value, 4) + (value > 0 ? plus : minus);
        } else {
            m_colour[size_t(item)] = gps::kGrey;
            m_text[size_t(item)] = "-";
        }
    };
    axis(s.longitude, gps::kLongitude, " E      ", " W      ");
    axis(s.latitude, gps::kLatitude, " N        ", " S        ");
    // Only a sample whose three values are all zero counts as no position; both axes already show
    // "-" at this point.
    if (s.speed == 0 && s.longitude == 0 && s.latitude == 0) {
        SetSignal(false);
        m_text[gps::kSpeed] = "    -    ";
        return;
    }
    SetSignal(true);
    // Example in mph: 100 km/h times 0.6214 is 62.14, which is written as "62.1" and followed by
    // 19 blanks.
    const double speed = m_mph ? s.speed * gps::kMphPerKmh : s.speed;
    m_text[gps::kSpeed] = Fixed(speed, 1, 3) + std::string(19, ' ');
}

void GpsTextModel::ClearPosition() {
    // Assigns the state directly instead of calling SetSignal, so clearing works even while the
    // panel is hidden.
    m_signal = false;
    m_colour.fill(gps::kGrey);
    m_text.fill(" ");
}

GpsSample GpsTextModel::ForDisplay(const GpsSample& sample) {
    GpsSample copy = sample;
    const bool numbers = std::isfinite(copy.latitude) && std::isfinite(copy.longitude) && std::isfinite(copy.speed);
    // The result feeds ShowPosition's all-zero branch, so such a record shows dashes and no
    // signal.
    if (copy.valid == 0 || !numbers) {
        copy.latitude = 0;
        copy.longitude = 0;
        copy.speed = 0;
    }
    return copy;
}

bool GpsTextModel::SelectsFirstMap(const GpsSample& s) {
    // The fix is required, and all four bounds are inclusive, so 25 N and 122 E still select page
    // 0.
    return s.valid != 0 && s.latitude >= 22 && s.latitude <= 25 && s.longitude >= 120 && s.longitude <= 122;
}

int GpsTextModel::CompassIndex(double heading) {
    if (!std::isfinite(heading)) return 0;
    double h = std::fmod(heading, 360.0);
    if (h < 0) h += 360.0;
    // heading / 22.5 is 0..16; sector k (centred on k x 45 degrees) spans values 2k-1 .. 2k+1.
    const int value = int(h / 22.5);
    // Worked values: -10 becomes 350 after fmod; 350 / 22.5 is 15, and 16 / 2 % 8 gives 0 (north).
    // A heading of 100 gives 4, so (4 + 1) / 2 = 2 (east). A heading of 22.4 gives 0, and 22.5
    // gives 1.
    return ((value + 1) / 2) % 8;
}

}  // namespace kd::app
