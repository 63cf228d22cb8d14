#include "engine/output/DisplayRects.h"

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

// Windowed rule of the 640-wide classes: limits lw x lh, kept widths cw and heights ch. A window
// narrower than the picture's shape grows beyond its sides (d negative; the scaler fits the
// picture alike), so that the window shows its middle at the window's height.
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

// The 16:9 pictures 640 wide (640 x 390, 640 x 360) in a window: the scaler fits them into the
// same rectangle, so that the blit shows the picture in its shape. A window narrower than 16:9
// (dual view's panels) shows it at the window's height, centred, its sides cut equally.
void FitWide640(Rect& D, FrameClass frameClass) {
    const int h = SizeOf(frameClass).height;
    Fit640(D, 16, 9, 640, h, 640, h);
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

void WindowedDest(Rect& D, FrameClass frameClass, int view, const Rect& S) {
    const int W = D.Width(), H = D.Height();
    const bool alone = view == 1 || view == 2;
    switch (frameClass) {
    case FrameClass::kOther: FitToPicture(D, S.Width(), S.Height()); break;
    case FrameClass::k640x480: Fit640(D, 4, 3, 640, 480, 630, 480); break;
    case FrameClass::k640x390:
    case FrameClass::k640x360: FitWide640(D, frameClass); break;
    case FrameClass::k1280x720: FitShape(D, 16, 9, 1); break;
    case FrameClass::k720x480: Fit720(D, 3, 2, 480, 360, alone); break;
    case FrameClass::k720x576: Fit720(D, 5, 4, 576, 315, true); break;
    case FrameClass::k720x240:
    case FrameClass::k720x288: {
        const bool ntsc = frameClass == FrameClass::k720x240;
        const int p = ntsc ? 3 : 5, q = ntsc ? 2 : 4;
        if (W > 720) ShrinkSides(D, (W - H / q * p) / 2);
        else if (H <= SizeOf(frameClass).height && alone) FitShape(D, p, q, 1);
        break;
    }
    default: break;
    }
}

void OneToOne(Rect& D, FrameClass frameClass, int sw, int sh, const Rect& S) {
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
    case FrameClass::kOther:
    case FrameClass::k640x480:
    case FrameClass::k640x390:
    case FrameClass::k640x360:
    case FrameClass::k1280x480: break;
    case FrameClass::k1280x720:
        centre(1280, 720);
        less = 2;
        break;
    case FrameClass::k720x480:
    case FrameClass::k720x240: centre(720, 480); break;
    case FrameClass::k720x576:
    case FrameClass::k720x288: centre(720, 576); break;
    default: return;
    }
    if (d > 0) ShrinkSides(D, d - less);
    if (e > 0) ShrinkTopBottom(D, e - less);
}

void KeepRatio(Rect& D, FrameClass frameClass, int sw, int sh, const Rect& S) {
    int p, q;
    switch (frameClass) {
    case FrameClass::kOther: FitToPicture(D, S.Width(), S.Height()); return;
    case FrameClass::k640x480: p = 4, q = 3; break;
    case FrameClass::k640x390:
    case FrameClass::k640x360:
    case FrameClass::k1280x720: p = 16, q = 9; break;
    case FrameClass::k1280x480: p = 8, q = 3; break;
    case FrameClass::k720x480:
    case FrameClass::k720x240: p = 4, q = 3; break;
    case FrameClass::k720x576:
    case FrameClass::k720x288: p = 5, q = 4; break;
    default: return;
    }
    const int d = (sw - sh / q * p) / 2;
    const int e = (sh - sw / p * q) / 2;
    if (frameClass == FrameClass::k720x480 || frameClass == FrameClass::k720x240) {
        if (d > 0) ShrinkSides(D, d);
        if (e > 0) ShrinkTopBottom(D, e);
    } else if (d > 0) {
        ShrinkSides(D, d);
    } else if (e > 0) {
        ShrinkTopBottom(D, e);
    }
}

}  // namespace

bool IsFullScreen(const Rect& client, int screenWidth, int screenHeight) {
    const int w = client.Width(), h = client.Height();
    return (w == screenWidth && h == screenHeight) || (w + 4 == screenWidth && h + 4 == screenHeight);
}

ScalerFit FitScaler(const Rect& client, int dw, int dh, int view, int sw, int sh, int surfaceWidth, int surfaceHeight) {
    ScalerFit fit;
    const bool full = IsFullScreen(client, sw, sh);
    Rect r = full ? Rect{0, 0, dw, dh} : client;
    const bool alone = view == 1 || view == 2;
    const FrameClass frameClass = ClassOfFrame(dw, dh);
    switch (frameClass) {
    case FrameClass::k640x480: ShrinkSides(r, (r.Width() - r.Height() / 3 * 4) / 2); break;
    case FrameClass::k1280x720: FitShape(r, 16, 9, 1); break;
    case FrameClass::k720x576: FitShape(r, 5, 4, 1); break;
    case FrameClass::k720x480:
        if (alone) FitShape(r, 3, 2, 1);
        break;
    case FrameClass::k720x240:
        if (!full && alone) FitShape(r, 3, 2, 1);
        break;
    case FrameClass::k720x288:
        if (!full && alone) FitShape(r, 5, 4, 1);
        break;
    case FrameClass::k640x390:
    case FrameClass::k640x360:
        if (!full) FitWide640(r, frameClass);
        break;
    case FrameClass::kOther: FitToPicture(r, dw, dh); break;
    default: break;
    }
    fit.fitted = r;
    fit.scaledWidth = std::min(r.Width(), dw);
    fit.scaledHeight = std::min(r.Height(), dh);
    fit.source = Rect{0, 0, dw, dh};
    if (full && (sw < dw || sh < dh)) {
        if (frameClass == FrameClass::k1280x720) {
            fit.scaledWidth = sw - 4;
            fit.scaledHeight = sw / 16 * 9 - 4;
            fit.source = Rect{0, 0, fit.scaledWidth, fit.scaledHeight};
        } else if (frameClass == FrameClass::kOther) {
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

BlitRects ComputeBlitRects(const Rect& client, int sw, int sh, FrameClass frameClass, int view, int aspectMode,
                           const Rect& source) {
    BlitRects out;
    Rect D = client;
    Rect S = source;
    out.fullScreen = IsFullScreen(client, sw, sh);
    if (!out.fullScreen) WindowedDest(D, frameClass, view, S);
    // (A picture without a class keeps the scaled area as its source: the blit enlarges it.)
    if (frameClass != FrameClass::kOther && D.Height() <= 480 && D.Width() <= 720) {
        int h = D.Height();
        if (IsHalfHeight(frameClass)) h = std::min(h, SizeOf(frameClass).height);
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
