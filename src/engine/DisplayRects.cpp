#include "engine/DisplayRects.h"

#include <algorithm>
#include <cstdint>

namespace kd {
namespace {

void ShrinkSides(Rect& r, int d) {
    r.left += d;
    r.right -= d;
}

void ShrinkTopBottom(Rect& r, int e) {
    r.top += e;
    r.bottom -= e;
}

// Sides by (W - H / q * p) / 2 when that is at least `minD`, else top and bottom by
// (H - W / p * q) / 2 when positive.
void FitShape(Rect& r, int p, int q, int minD) {
    const int W = r.Width(), H = r.Height();
    const int d = (W - H / q * p) / 2;
    const int e = (H - W / p * q) / 2;
    if (d >= minD) ShrinkSides(r, d);
    else if (e > 0) ShrinkTopBottom(r, e);
}

// A picture of a size without a class of its own keeps its own shape: the rectangle is cut to
// pw : ph, centred (sides first), in exact arithmetic.
void FitToPicture(Rect& r, int pw, int ph) {
    if (pw <= 0 || ph <= 0) return;
    const int64_t W = r.Width(), H = r.Height();
    const int64_t d = (W - H * pw / ph) / 2;
    const int64_t e = (H - W * ph / pw) / 2;
    if (d >= 1) ShrinkSides(r, static_cast<int>(d));
    else if (e > 0) ShrinkTopBottom(r, static_cast<int>(e));
}

// Windowed rule of the 640-wide classes: limits lw x lh, kept widths cw and heights ch.
void Fit640(Rect& D, int p, int q, int lw, int lh, int cw, int ch) {
    const int W = D.Width(), H = D.Height();
    const int d = (W - H / q * p) / 2;
    if (W <= lw) {
        if (H <= lh) ShrinkSides(D, d);
    } else if (H >= lh) {
        ShrinkSides(D, W / 2 - cw / 2);
    } else {
        ShrinkSides(D, d);
    }
    if (H > lh) ShrinkTopBottom(D, H / 2 - ch / 2);
}

// Windowed rule of the 720-wide classes: limits 720 x lh; a window wider than 720 and at least
// lh high keeps keptHalf on either side of its centre. fitSmall: a window within the limits is
// fitted to p:q.
void Fit720(Rect& D, int p, int q, int lh, int keptHalf, bool fitSmall) {
    const int W = D.Width(), H = D.Height();
    if (W <= 720 && H <= lh) {
        if (fitSmall) FitShape(D, p, q, 1);
        return;
    }
    if (W > 720) {
        if (H >= lh) ShrinkSides(D, W / 2 - keptHalf);
        else ShrinkSides(D, (W - H / q * p) / 2);
    }
    if (H > lh) ShrinkTopBottom(D, H / 2 - 240);
}

void WindowedDest(Rect& D, int frameClass, int view, const Rect& S) {
    const int W = D.Width(), H = D.Height();
    const bool alone = view == 1 || view == 2;
    switch (frameClass) {
    case 0: FitToPicture(D, S.Width(), S.Height()); break;
    case 1: Fit640(D, 4, 3, 640, 480, 630, 480); break;
    case 6: Fit640(D, 16, 9, 640, 390, 640, 390); break;
    case 7: Fit640(D, 16, 9, 640, 360, 640, 360); break;
    case 2: FitShape(D, 16, 9, 1); break;
    case 4: Fit720(D, 3, 2, 480, 360, alone); break;
    case 5: Fit720(D, 5, 4, 576, 315, true); break;
    case 8:
    case 9: {
        const int p = frameClass == 8 ? 3 : 5, q = frameClass == 8 ? 2 : 4;
        const int limit = frameClass == 8 ? 240 : 288;
        if (W > 720) ShrinkSides(D, (W - H / q * p) / 2);
        else if (H <= limit && alone) FitShape(D, p, q, 1);
        break;
    }
    default: break;
    }
}

void OneToOne(Rect& D, int frameClass, int sw, int sh, const Rect& S) {
    const int W = D.Width(), H = D.Height();
    int d = (sw - S.right) / 2, e = (sh - S.bottom) / 2;
    // A window at least the class's size centres the picture at its own size.
    auto centre = [&](int w, int h) {
        if (W >= w && H >= h) {
            d = (W - w) / 2;
            e = (H - h) / 2;
        }
    };
    int less = 0;
    switch (frameClass) {
    case 0:
    case 1:
    case 3: break;
    case 2:
        centre(1280, 720);
        less = 2;
        break;
    case 4:
    case 8: centre(720, 480); break;
    case 5:
    case 9: centre(720, 576); break;
    default: return;
    }
    if (d > 0) ShrinkSides(D, d - less);
    if (e > 0) ShrinkTopBottom(D, e - less);
}

void KeepRatio(Rect& D, int frameClass, int sw, int sh, const Rect& S) {
    int p, q;
    switch (frameClass) {
    case 0: FitToPicture(D, S.Width(), S.Height()); return;
    case 1: p = 4, q = 3; break;
    case 2: p = 16, q = 9; break;
    case 3: p = 8, q = 3; break;
    case 4:
    case 8: p = 4, q = 3; break;
    case 5:
    case 9: p = 5, q = 4; break;
    default: return;
    }
    const int d = (sw - sh / q * p) / 2;
    const int e = (sh - sw / p * q) / 2;
    if (frameClass == 4 || frameClass == 8) {
        if (d > 0) ShrinkSides(D, d);
        if (e > 0) ShrinkTopBottom(D, e);
    } else if (d > 0) {
        ShrinkSides(D, d);
    } else if (e > 0) {
        ShrinkTopBottom(D, e);
    }
}

}  // namespace

int FrameClass(int width, int height) {
    struct Entry {
        int w, h, c;
    };
    static constexpr Entry kClasses[] = {{640, 480, 1}, {1280, 720, 2}, {1280, 480, 3},
                                         {720, 480, 4}, {720, 576, 5},  {640, 390, 6},
                                         {640, 360, 7}, {720, 240, 8},  {720, 288, 9}};
    for (const Entry& e : kClasses)
        if (e.w == width && e.h == height) return e.c;
    return 0;
}

bool IsFullScreen(const Rect& client, int screenWidth, int screenHeight) {
    return client.Width() + 4 == screenWidth && client.Height() + 4 == screenHeight;
}

ScalerFit FitScaler(const Rect& client, int dw, int dh, int view, int sw, int sh, int surfaceWidth,
                    int surfaceHeight) {
    ScalerFit fit;
    const bool full = IsFullScreen(client, sw, sh);
    Rect r = full ? Rect{0, 0, dw, dh} : client;
    const bool alone = view == 1 || view == 2;
    if (dw == 640 && dh == 480) {
        ShrinkSides(r, (r.Width() - r.Height() / 3 * 4) / 2);
    } else if (dw == 1280 && dh == 720) {
        FitShape(r, 16, 9, 1);
    } else if (dw == 720 && dh == 576) {
        FitShape(r, 5, 4, 1);
    } else if (dw == 720 && dh == 480) {
        if (alone) FitShape(r, 3, 2, 1);
    } else if (dw == 720 && dh == 240) {
        if (!full && alone) FitShape(r, 3, 2, 1);
    } else if (dw == 720 && dh == 288) {
        if (!full && alone) FitShape(r, 5, 4, 1);
    } else if (FrameClass(dw, dh) == 0) {
        FitToPicture(r, dw, dh);
    }
    fit.fitted = r;
    fit.scaledWidth = std::min(r.Width(), dw);
    fit.scaledHeight = std::min(r.Height(), dh);
    fit.source = Rect{0, 0, dw, dh};
    if (full && (sw < dw || sh < dh)) {
        if (dw == 1280 && dh == 720) {
            fit.scaledWidth = sw - 4;
            fit.scaledHeight = sw / 16 * 9 - 4;
            fit.source = Rect{0, 0, fit.scaledWidth, fit.scaledHeight};
        } else if (FrameClass(dw, dh) == 0) {
            Rect screen{0, 0, sw, sh};
            FitToPicture(screen, dw, dh);
            fit.scaledWidth = screen.Width();
            fit.scaledHeight = screen.Height();
            fit.source = Rect{0, 0, fit.scaledWidth, fit.scaledHeight};
        } else {
            fit.scaledWidth = sw;
            fit.scaledHeight = sh;
        }
    }
    // The picture is scaled into the off-screen surface: never larger than it.
    fit.scaledWidth = std::clamp(fit.scaledWidth, 0, std::max(0, surfaceWidth));
    fit.scaledHeight = std::clamp(fit.scaledHeight, 0, std::max(0, surfaceHeight));
    if (!full) fit.source = Rect{0, 0, fit.scaledWidth, fit.scaledHeight};
    return fit;
}

BlitRects ComputeBlitRects(const Rect& client, int sw, int sh, int frameClass, int view,
                           int aspectMode, const Rect& source) {
    BlitRects out;
    Rect D = client;
    Rect S = source;
    out.fullScreen = IsFullScreen(client, sw, sh);
    if (!out.fullScreen) WindowedDest(D, frameClass, view, S);
    // (A picture without a class keeps the scaled area as its source: the blit enlarges it.)
    if (frameClass != 0 && D.Height() <= 480 && D.Width() <= 720) {
        int h = D.Height();
        if (frameClass == 8) h = std::min(h, 240);
        if (frameClass == 9) h = std::min(h, 288);
        S = Rect{0, 0, D.Width(), h};
    }
    if (out.fullScreen) {
        if (S.right > sw || S.bottom > sh) {
            S.right = sw;
            S.bottom = sh;
        }
        if (aspectMode == 1) OneToOne(D, frameClass, sw, sh, S);
        else if (aspectMode == 2) KeepRatio(D, frameClass, sw, sh, S);
    }
    out.dest = D;
    out.source = S;
    return out;
}

}  // namespace kd
