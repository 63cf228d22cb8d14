#pragma once
// Where the GPS panel's captions and texts go, without a widget. From the panel's right end m:
// the captions at (m, 20), (m + 100, 20) and (m + 190, 20), the longitude, latitude and speed
// texts at (m + 30, 20), (m + 110, 20) and (m + 250, 20), the unit buttons at m + 300. Every text
// fits its place in the font chosen: a caption is as wide as its text, a value text starts at its
// place or, where its caption reaches past that, right after its caption, and the font is the
// largest from the panel's 8 points at 96 dpi down at which no text reaches the next caption (the
// last one the unit buttons). Text widths come from the caller's measure.
#include <array>
#include <functional>
#include <string>

#include <QRect>

namespace kd::app {

struct GpsPanelRow {
    int pixelSize = 0;  // of the panel's font
    std::array<QRect, 3> captions{};
    std::array<QRect, 3> texts{};
    int unitButtonX = 0;
};

class GpsPanelLayout {
public:
    static constexpr int kRowY = 20, kRowHeight = 16, kTextWidth = 70;
    static constexpr int kLargestPixels = 11;  // 8 points at 96 dpi
    static constexpr int kSmallestPixels = 7;  // taken when nothing larger fits

    // The advance width of a text in the font of a pixel size.
    using Measure = std::function<int(int pixelSize, const std::string& text)>;

    // captions: the three caption texts; widest: the widest longitude, latitude and speed texts
    // the panel shows.
    static GpsPanelRow Fit(int m, const std::array<std::string, 3>& captions, const std::array<std::string, 3>& widest,
                           const Measure& measure);
    // The row at one pixel size; fits (when given) says whether no text reaches the next item.
    static GpsPanelRow Place(int m, int pixelSize, const std::array<std::string, 3>& captions,
                             const std::array<std::string, 3>& widest, const Measure& measure, bool* fits = nullptr);
    // The widest texts of the panel's model (a position at 180 W, 90 S, speed 999.9), without
    // their trailing blanks.
    static std::array<std::string, 3> WidestTexts();
};

}  // namespace kd::app
