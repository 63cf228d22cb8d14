#pragma once
// What the G-sensor window draws, without a widget: the clip's samples as points (each axis
// value in pixels above the centre line), the points the curves show, the cursor under the
// playback position with its value line, and the curve segments around the cursor that fit the
// window. The window paints what this says into its back buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/playback/GSensorValEntry.h"

namespace kd::dialogs {

struct GSENSOR_POINT {
    double x = 0;
    double y = 0;
    double z = 0;
    uint16_t time = 0;
};

class GSensorGraph {
public:
    static constexpr int kMaxPoints = 8500;  // each point array holds this many
    static constexpr int kBufferWidth = 1280;
    static constexpr int kValueLineHeight = 15;  // rows 0..14 hold the value line
    static constexpr int kLeftMargin = 20;       // curves never reach left of it
    static constexpr int kCursorHeight = 35;

    GSensorGraph();

    // A raw sample value as a point value: / 56, limited to -18..18.
    static double PointValue(int16_t raw);

    // A new header: the loaded count becomes its sample count (at most kMaxPoints), the cursor
    // goes to 0. True when it announces no samples: the caller updates the curve and repaints.
    bool SetHeader(const GSensorHeader& header);
    // The header's samples: converts as many as were announced and given (never more than
    // kMaxPoints); the loaded count becomes that number.
    void SetData(const GSENSOR_VALENTRY* samples, size_t count);
    // The loaded points become the drawn ones; the x scale is windowWidth / count. No points:
    // all drawn points zeroed.
    void UpdateCurve(int windowWidth);

    // The playback position: the cursor's x and the frame time t. Moves the cursor index to
    // the point under t and sets the value line when t is a point's time. Returns whether to
    // repaint (false with fewer than 2 drawn points).
    bool SetCursor(int x, int t);

    // The centre line's row.
    int CentreLine(int windowHeight) const;
    int Step() const { return m_xScale < 4 ? 4 : int(m_xScale + 2); }

    // One stretch of a curve, from one point to the next, in buffer coordinates.
    struct Segment {
        int axis;  // 0 X, 1 Y, 2 Z
        int x1, y1, x2, y2;
    };
    // The segments around the cursor that fit a window windowWidth wide, centre line y0. The
    // point under the cursor sits at the cursor (or where it was last drawn, while the cursor
    // index stays), the others step pixels apart to both sides; remembers where it drew the
    // cursor's point.
    std::vector<Segment> PlanCurves(int windowWidth, int y0);

    // The value line: for X, Y and Z the label, the sign and "%.3fG" of the magnitude, at the
    // given x positions, row 0.
    struct ValueText {
        int x;
        std::string text;
    };
    std::array<std::array<ValueText, 3>, 3> ValueLine() const;
    // The values shown in the value line (the point's values / 9) back to zero.
    void ClearShownValues() { m_shown = {0, 0, 0}; }

    // How many times the background picture's columns from 20 on follow its first copy across
    // a buffer bufferWidth wide (whole copies only): 0 for a picture no wider than 20 or not
    // narrower than the buffer.
    static int TileCount(int bufferWidth, int pictureWidth);

    int DrawnCount() const { return m_drawnCount; }
    int LoadedCount() const { return m_loadedCount; }
    int CursorIndex() const { return m_cursor; }
    int CursorX() const { return m_cursorX; }
    double XScale() const { return m_xScale; }
    const GSENSOR_POINT& Drawn(int i) const { return m_drawn[size_t(i)]; }
    void SetViewSizeMode(int mode) { m_viewSizeMode = mode; }
    int ViewSizeMode() const { return m_viewSizeMode; }

private:
    double Value(int i, int axis) const;

    std::vector<GSENSOR_POINT> m_loaded;
    std::vector<GSENSOR_POINT> m_drawn;
    int m_drawnCount = 0;
    int m_loadedCount = 0;
    int m_cursor = 0;
    GSensorHeader m_drawnHeader{};
    GSensorHeader m_loadedHeader{};
    double m_xScale = 65535.0;
    int m_cursorX = 0;
    int m_viewSizeMode = 2;
    std::array<double, 3> m_shown{0, 0, 0};
    // Where the cursor's point was last drawn.
    int m_lastIndex = 0;
    int m_lastX = 0;
};

}  // namespace kd::dialogs
