#pragma once
// The rectangle logic of the video output, as plain integer arithmetic: the full-screen test,
// the scaler's fitted rectangle and scaled size, and the blit's destination and source
// rectangles by frame class, channel view and aspect mode. All divisions truncate toward zero,
// as the display code has always done. A picture of a size without a class (kOther) keeps its
// own shape in a window and in full screen (one to one or keep ratio); only the stretch mode
// fills the screen with it.
#include "platform/display/Rect.h"
#include "storage/container/FrameClass.h"

namespace kd {

using platform::Rect;

// A window counts as full screen when its client area is the screen's size (a frameless window,
// as the video panels go full screen) or 4 pixels short of it both ways (one with a 2-pixel frame).
bool IsFullScreen(const Rect& client, int screenWidth, int screenHeight);

// The scaler set-up: the rectangle the picture is fitted into, the scaled size and the part of
// the off-screen surface that then holds the picture.
struct ScalerFit {
    Rect fitted;
    int scaledWidth = 0;
    int scaledHeight = 0;
    Rect source;
};

// client: the window's client area in screen coordinates; the picture is never scaled up, and
// the scaled size is kept within the off-screen surface (surfaceWidth x surfaceHeight).
ScalerFit FitScaler(const Rect& client, int decodedWidth, int decodedHeight, int channelView, int screenWidth,
                    int screenHeight, int surfaceWidth, int surfaceHeight);

struct BlitRects {
    Rect dest;    // in screen coordinates
    Rect source;  // in the off-screen surface
    bool fullScreen = false;
};

// client: the window's client area in screen coordinates; source: the picture's part of the
// off-screen surface; aspectMode: 1 one to one, 2 keep ratio, 3 stretch (full screen only).
BlitRects ComputeBlitRects(const Rect& client, int screenWidth, int screenHeight, FrameClass frameClass,
                           int channelView, int aspectMode, const Rect& source);

}  // namespace kd
