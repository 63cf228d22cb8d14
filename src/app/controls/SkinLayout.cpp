/*
 * Computes the skinned dialog's geometry as plain rectangles, without painting anything.
 */
#include "app/controls/SkinLayout.h"

namespace kd::app {

std::vector<SkinPiece> SkinLayout::Pieces(QSize client, QSize picture) {
    const int W = client.width(), H = client.height();
    const int w = picture.width(), h = picture.height();
    // Example: an 800 x 600 picture on a 1000 x 700 client gives 400 x 300 corners with the
    // top-right one at x 599. The top edge is 200 wide, stretched from an 80-pixel strip, and the
    // left edge is 100 high, from a 60-pixel strip.
    const int w2 = w / 2, h2 = h / 2;
    const SkinPiece table[] = {
        {{0, 0, w2, h2}, {0, 0, w2, h2}},                      // top-left
        {{W - w2 - 1, 0, w2, h2}, {w2, 0, w2, h2}},            // top-right
        {{0, H - h2 - 1, w2, h2}, {0, h2, w2, h2}},            // bottom-left
        {{W - w2 - 1, H - h2 - 1, w2, h2}, {w2, h2, w2, h2}},  // bottom-right
        {{w2, H - h2 - 1, W - w, h2}, {w2, h2, w / 10, h2}},   // bottom edge
        {{w2, 0, W - w, h2}, {w2, 0, w / 10, h2}},             // top edge
        {{0, h2, w2, H - h}, {0, h2, w2, h / 10}},             // left edge
        {{W - w2 - 1, h2, w2, H - h}, {w2, h2, w2, h / 10}},   // right edge
    };
    std::vector<SkinPiece> pieces;
    for (const SkinPiece& p : table) {
        // When the window is no larger than the picture, W - w or H - h is zero or negative and
        // those edges are dropped. A picture under ten pixels on a side drops edges whose tenth
        // rounds to zero.
        if (p.target.width() > 0 && p.target.height() > 0 && p.source.width() > 0 && p.source.height() > 0)
            pieces.push_back(p);
    }
    return pieces;
}

QRect SkinLayout::PaintedArea(QSize client) { return QRect(0, 0, client.width() - 1, client.height() - 1); }

bool SkinLayout::ScreenAllowsViewToggle(QSize screen) { return screen.width() > 1024 && screen.height() >= 768; }

}  // namespace kd::app
