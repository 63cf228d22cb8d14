#pragma once
// The vertical gradient of the list header and the grid's fixed cells: horizontal bands of
// solid colour from the bottom edge upward, from a colour next to the bottom colour to exactly
// the top colour. Band height is H / 255, at least 1 (one-pixel bands below 510 pixels). Channels
// are interpolated in signed arithmetic (a top colour darker than the bottom one works), and the
// last band is cut at the rectangle's top edge with the top colour exactly.
#include <cstdint>
#include <vector>

#include <QRect>

class QPainter;

namespace kd::app {

struct GradientBand {
    QRect rect;
    uint32_t colour;  // 0x00BBGGRR
};

class GradientBands {
public:
    static std::vector<GradientBand> Bands(const QRect& rect, uint32_t top, uint32_t bottom);
    // The colour r/H of the way from bottom to top (r clamped to 0..H).
    static uint32_t Mix(uint32_t top, uint32_t bottom, int r, int H);
};

// Paints the bands over rect.
void DrawGradientRect(QPainter& painter, const QRect& rect, uint32_t top, uint32_t bottom);
void FillBrushRect(QPainter& painter, int x, int y, int width, int height, uint32_t colour);
// The two-colour edge of a gradient item, drawn as one-pixel lines the way the platform's line
// drawing leaves them (the end point of each line is not drawn): the light line from the
// top-right corner to the top-left and down the left side, the dark one from the top-right
// corner down the right side and along the bottom; the dark lines lie just outside the item
// (under the next item, or beside the last one).
void DrawItemEdges(QPainter& painter, const QRect& rect, uint32_t light, uint32_t dark);

// Platform colours the gradient items start with (the classic three-dimensional shades).
inline constexpr uint32_t kColor3DDkShadow = 0x404040;
inline constexpr uint32_t kColor3DHilight = 0xFFFFFF;

}  // namespace kd::app
