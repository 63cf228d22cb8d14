#pragma once
// Geometry of the skinned dialog: the nine-part stretch of the skin picture over the window,
// the rounded window shape, and the screens on which a double click toggles the view size.
#include <vector>

#include <QRect>
#include <QSize>

namespace kd::app {

struct SkinPiece {
    QRect target;  // in the window's client area
    QRect source;  // in the skin picture
};

class SkinLayout {
public:
    // The pieces, in drawing order, for a client area of `client` and a picture of `picture`:
    // four corners copied unscaled, then the bottom, top, left and right edges stretched from a
    // strip a tenth of the picture wide or high that starts at its centre line. The right and
    // bottom pieces sit one pixel in from the edge. Pieces without a positive size (a window
    // smaller than the picture) are left out; the centre is not part of the pieces.
    static std::vector<SkinPiece> Pieces(QSize client, QSize picture);

    // The area the pieces paint (the client area less its last column and row), over which the
    // rounded window shape is built.
    static QRect PaintedArea(QSize client);

    // A double click on the free area toggles the view size only on screens wider than 1024
    // pixels and at least 768 high.
    static bool ScreenAllowsViewToggle(QSize screen);
};

}  // namespace kd::app
