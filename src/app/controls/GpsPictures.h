#pragma once
// The GPS panel's pictures, our own artwork drawn in code at 36 x 24: the signal picture, the
// no-signal picture, the compass without a needle and the compass for eight headings (north
// first, clockwise). The compass pictures are drawn on pure red, which the transparent static
// that shows them makes see-through.
#include <QPixmap>

namespace kd::app {

namespace picture {
inline constexpr int kGpsSignal = 200, kGpsNoSignal = 201, kCompassBase = 247,
                     kCompassNorth = 248;  // 248..255: N, NE, E, SE, S, SW, W, NW
inline constexpr int kGpsPictureWidth = 36, kGpsPictureHeight = 24;
}  // namespace picture

class GpsPictures {
public:
    // The picture of id, or a null pixmap when id is none of the GPS panel's.
    static QPixmap BuiltIn(int id);
};

}  // namespace kd::app
