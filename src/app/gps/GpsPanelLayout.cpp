/*
 * Lays out the GPS row at fixed offsets from the row start m. Place builds the caption and text
 * rectangles for one pixel size and reports whether each widest text ends before the next caption,
 * or before the unit buttons for the last one. Fit tries sizes from kLargestPixels down, and
 * WidestTexts supplies the widest texts from an extreme sample.
 */
#include "app/gps/GpsPanelLayout.h"

#include <algorithm>

#include "app/gps/GpsTextModel.h"

namespace kd::app {

namespace {
// From the panel's right end m: caption x, text x; the unit buttons' x.
constexpr int kCaptionX[3] = {0, 100, 190};
// A text starts at its offset unless its caption is longer. Example: with m 200, caption 1 at 300
// and 40 wide, text 1 starts at max(310, 340) = 340.
constexpr int kTextX[3] = {30, 110, 250};
constexpr int kUnitButtonX = 300;
}  // namespace

GpsPanelRow GpsPanelLayout::Place(int m, int pixelSize, const std::array<std::string, 3>& captions,
                                  const std::array<std::string, 3>& widest, const Measure& measure, bool* fits) {
    GpsPanelRow row;
    row.pixelSize = pixelSize;
    row.unitButtonX = m + kUnitButtonX;
    bool ok = true;
    for (size_t i = 0; i < 3; ++i) {
        const int captionX = m + kCaptionX[i];
        const int captionWidth = measure(pixelSize, captions[i]);
        row.captions[i] = QRect(captionX, kRowY, captionWidth, kRowHeight);
        const int textX = std::max(m + kTextX[i], captionX + captionWidth);
        // The last text must end before the unit buttons rather than before a caption.
        const int next = i + 1 < 3 ? m + kCaptionX[i + 1] : row.unitButtonX;
        if (textX + measure(pixelSize, widest[i]) > next) ok = false;
        // The text rectangle is kTextWidth wide whatever the measured width.
        row.texts[i] = QRect(textX, kRowY, kTextWidth, kRowHeight);
    }
    if (fits) *fits = ok;
    return row;
}

GpsPanelRow GpsPanelLayout::Fit(int m, const std::array<std::string, 3>& captions,
                                const std::array<std::string, 3>& widest, const Measure& measure) {
    // The loop stops above kSmallestPixels, and that size is returned whether or not it fits.
    for (int pixels = kLargestPixels; pixels > kSmallestPixels; --pixels) {
        bool fits = false;
        GpsPanelRow row = Place(m, pixels, captions, widest, measure, &fits);
        if (fits) return row;
    }
    return Place(m, kSmallestPixels, captions, widest, measure);
}

std::array<std::string, 3> GpsPanelLayout::WidestTexts() {
    GpsTextModel model;
    GpsSample far;
    far.valid = 1;
    // These extreme values are what the texts of this sample are measured as, taken as the widest
    // the model can produce.
    far.latitude = -90;
    far.longitude = -180;
    far.speed = 999.9;
    model.ShowPosition(far);
    std::array<std::string, 3> texts;
    for (size_t i = 0; i < 3; ++i) {
        texts[i] = model.Text(int(i));
        // Trailing spaces are dropped. A text made only of spaces becomes empty, since npos + 1 is
        // 0.
        texts[i].erase(texts[i].find_last_not_of(' ') + 1);
    }
    return texts;
}

}  // namespace kd::app
