/*
 * Splits a rectangle into solid horizontal bands from its bottom edge upward and paints them, and
 * draws a gradient item's two-colour edges. Colours are 0x00BBGGRR values that Mix blends channel
 * by channel.
 */
#include "app/controls/GradientBands.h"

#include <algorithm>

#include <QPainter>

#include "app/controls/ColorRef.h"

namespace kd::app {

uint32_t GradientBands::Mix(uint32_t top, uint32_t bottom, int r, int H) {
    // A height of zero or less returns the top colour and avoids dividing by zero.
    if (H <= 0) return top;
    r = std::clamp(r, 0, H);
    uint32_t out = 0;
    // Shifts 0, 8 and 16 cover the three low bytes; the top byte of the result stays zero.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c1 = int((top >> shift) & 0xFF), c2 = int((bottom >> shift) & 0xFF);
        // For top 0, bottom 200, r 50 and H 100: 200 + (-200) * 50 / 100 = 100, which lies between
        // the two channels and so fits in a byte.
        const int c = c2 + (c1 - c2) * r / H;
        out |= uint32_t(c) << shift;
    }
    return out;
}

std::vector<GradientBand> GradientBands::Bands(const QRect& rect, uint32_t top, uint32_t bottom) {
    std::vector<GradientBand> bands;
    const int W = rect.width(), H = rect.height();
    if (W <= 0 || H <= 0) return bands;
    // For H 600, b is 2.
    const int b = std::max(1, H / 255);
    int t = H, r = 0;
    while (t > 0) {
        r += b;
        t -= b;
        // For H 601 and b 2, the last pass takes t from 1 to -1, giving y 0, h 1 and r 602, which
        // is clamped to 601 and so gives the top colour.
        const int y = std::max(t, 0);
        const int h = t + b - y;
        bands.push_back({QRect(rect.left(), rect.top() + y, W, h), Mix(top, bottom, r, H)});
    }
    return bands;
}

void FillBrushRect(QPainter& painter, int x, int y, int width, int height, uint32_t colour) {
    painter.fillRect(QRect(x, y, width, height), FromColorRef(colour));
}

void DrawGradientRect(QPainter& painter, const QRect& rect, uint32_t top, uint32_t bottom) {
    for (const GradientBand& band : GradientBands::Bands(rect, top, bottom))
        FillBrushRect(painter, band.rect.x(), band.rect.y(), band.rect.width(), band.rect.height(), band.colour);
}

void DrawItemEdges(QPainter& painter, const QRect& rect, uint32_t light, uint32_t dark) {
    // In the platform's terms the item spans [left, right) x [top, bottom).
    const int left = rect.left(), top = rect.top();
    // Right and bottom are exclusive, so the dark lines fall one pixel outside the rectangle.
    const int right = rect.right() + 1, bottom = rect.bottom() + 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FromColorRef(light), 0));
    if (right > left + 1) painter.drawLine(left + 1, top, right, top);  // (right, top) to (left, top)
    if (bottom > top) painter.drawLine(left, top, left, bottom - 1);    // on to (left, bottom)
    painter.setPen(QPen(FromColorRef(dark), 0));
    if (bottom > top) painter.drawLine(right, top, right, bottom - 1);    // (right, top) to (right, bottom)
    if (right > left) painter.drawLine(right, bottom, left + 1, bottom);  // on to (left, bottom)
    painter.restore();
}

}  // namespace kd::app
