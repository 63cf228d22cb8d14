/*
 * Converts the engine's raw samples into point values and holds two copies of them. SetHeader and
 * SetData fill the loaded points, and UpdateCurve copies them to the drawn points, which are the
 * only ones SetCursor and PlanCurves read. SetCursor follows playback time to a cursor index and
 * the values shown under it. PlanCurves lays segments out from that index, and m_lastIndex and
 * m_lastX hold where it last put the cursor's point between calls.
 */
#include "dialogs/gsensor/GSensorGraph.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kd::dialogs {

namespace {

constexpr double kPointScale = 56.0;
constexpr double kPointLimit = 18.0;
constexpr double kValueScale = 9.0;  // point value to the value line's G

// "%.3f" of a magnitude with a '.' in every locale, then "G".
std::string MagnitudeText(double value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 3);
    return std::string(buffer, r.ptr) + "G";
}

}  // namespace

GSensorGraph::GSensorGraph() : m_loaded(kMaxPoints), m_drawn(kMaxPoints) {}

// Example: raw 560 gives 10.0, and raw 2000 gives 35.7, which is limited to 18.
double GSensorGraph::PointValue(int16_t raw) { return std::clamp(raw / kPointScale, -kPointLimit, kPointLimit); }

bool GSensorGraph::SetHeader(const GSensorHeader& header) {
    m_loadedHeader = header;
    // Counted in whole entries and cut at kMaxPoints, so a byte size below one entry gives 0
    // points.
    m_loadedCount = int(std::min<uint32_t>(header.byteSize / sizeof(GSENSOR_VALENTRY), kMaxPoints));
    m_cursor = 0;
    // True only for a zero byte size; a size too small for one entry also loads nothing, but
    // returns false.
    return header.byteSize == 0;
}

void GSensorGraph::SetData(const GSENSOR_VALENTRY* samples, size_t count) {
    // Null samples load nothing, and a short delivery lowers the loaded count, so SetData can
    // shrink it but never grow it.
    const size_t n = samples ? std::min(size_t(m_loadedCount), count) : 0;
    for (size_t i = 0; i < n; ++i) {
        GSENSOR_POINT& p = m_loaded[i];
        p.time = samples[i].time;
        p.x = PointValue(samples[i].x);
        p.y = PointValue(samples[i].y);
        p.z = PointValue(samples[i].z);
    }
    m_loadedCount = int(n);
}

void GSensorGraph::UpdateCurve(int windowWidth) {
    m_drawnCount = m_loadedCount;
    m_drawnHeader = m_loadedHeader;
    // With no points the x scale keeps its previous value.
    if (m_drawnCount < 1) {
        std::fill(m_drawn.begin(), m_drawn.end(), GSENSOR_POINT{});
        return;
    }
    // Example: width 1280 with 100 points gives 12.8, so Step is 14; with 640 points it gives 2.0,
    // and Step is raised to 4.
    m_xScale = double(windowWidth) / m_drawnCount;
    std::copy_n(m_loaded.begin(), m_drawnCount, m_drawn.begin());
}

bool GSensorGraph::SetCursor(int x, int t) {
    m_cursorX = x;
    const int n = m_drawnCount;
    if (n < 2) return false;
    if (t < m_drawn[0].time) {
        m_cursor = 0;
        return true;
    }
    // Clamped because UpdateCurve may have shrunk the drawn count since the cursor was last set.
    m_cursor = std::clamp(m_cursor, 0, n - 1);
    const GSENSOR_POINT& p = m_drawn[size_t(m_cursor)];
    const GSENSOR_POINT* next = m_cursor + 1 < n ? &m_drawn[size_t(m_cursor) + 1] : nullptr;
    const int upper = next ? next->time : p.time;
    // Outside the current pair, a linear search finds the first pair around t, else the last
    // index. Example: times 0, 10, 20 and t=15 give index 1.
    if (t < p.time || t > upper) {
        int found = n - 1;
        for (int i = 0; i + 1 < n; ++i) {
            if (m_drawn[size_t(i)].time <= t && t <= m_drawn[size_t(i) + 1].time) {
                found = i;
                break;
            }
        }
        m_cursor = found;
        return true;
    }
    // The value line changes only when t hits a point's time exactly. Reaching the next point
    // advances the cursor, but never past n-2, so a next point always exists.
    if (t == p.time || (next && t == next->time)) {
        m_shown = {p.x / kValueScale, p.y / kValueScale, p.z / kValueScale};
        if (next && t == next->time && m_cursor < n - 2) ++m_cursor;
    }
    return true;
}

int GSensorGraph::CentreLine(int windowHeight) const {
    // Example: a height of 200 gives row 95 in mode 0 and row 107 in any other mode.
    return m_viewSizeMode == 0 ? windowHeight / 2 - 5 : windowHeight / 2 + 7;
}

double GSensorGraph::Value(int i, int axis) const {
    const GSENSOR_POINT& p = m_drawn[size_t(i)];
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

std::vector<GSensorGraph::Segment> GSensorGraph::PlanCurves(int windowWidth, int y0) {
    std::vector<Segment> out;
    const int n = m_drawnCount;
    if (n < 2) return out;
    const int c = std::clamp(m_cursor, 0, n - 1);
    const int step = Step();
    // A cursor back at the first point forgets the remembered anchor.
    if (c == 0) m_lastIndex = m_lastX = 0;

    // If the index is unchanged, the last x is kept so the curve stays still. If the index moved
    // by one and the cursor ran ahead by more than a step, the anchor moves one step. Otherwise
    // the cursor's x is used.
    int anchor = m_cursorX;
    if (c == m_lastIndex) anchor = m_lastX;
    else if (c == m_lastIndex + 1 && m_cursorX > m_lastX + step) anchor = m_lastX + step;

    auto add = [&](int i, int left, int right) {
        // Segments ending at or left of the margin are dropped, and ones that cross it are clipped
        // to it.
        if (right <= kLeftMargin) return;
        for (int axis = 0; axis < 3; ++axis)
            out.push_back({axis, std::max(left, kLeftMargin), int(std::lround(y0 - Value(i - 1, axis))), right,
                           int(std::lround(y0 - Value(i, axis)))});
    };
    // Forward from the cursor's point, as far as the window reaches.
    for (int i = c + 1; i < n; ++i) {
        // Computed in 64 bits so a large step cannot overflow. Example: anchor 600 and step 14
        // give a first segment of 600..614. The loop stops once one more step would reach the
        // right edge.
        const int64_t left = int64_t(anchor) + int64_t(i - c - 1) * step;
        const int64_t right = left + step;
        if (right + step >= windowWidth) break;
        add(i, int(left), int(right));
    }
    // Backward to the first point, while there is room on the left.
    m_lastIndex = c;
    m_lastX = anchor;
    int64_t right = anchor;
    for (int i = c; i >= 1; --i) {
        // Stops once a further step would leave less than one column on the left.
        if (right - 2 * int64_t(step) < 1) break;
        add(i, int(right - step), int(right));
        right -= step;
    }
    return out;
}

std::array<std::array<GSensorGraph::ValueText, 3>, 3> GSensorGraph::ValueLine() const {
    static const char* const kLabels[3] = {"X :", "Y :", "Z :"};
    std::array<std::array<ValueText, 3>, 3> line;
    for (int axis = 0; axis < 3; ++axis) {
        // The labels sit at x 20, 120 and 220, with the sign 16 and the number 22 columns to their
        // right.
        const int x = 20 + 100 * axis;
        const double v = m_shown[size_t(axis)];
        line[size_t(axis)] = {ValueText{x, kLabels[axis]}, ValueText{x + 16, v >= 0 ? "+" : "-"},
                              ValueText{x + 22, MagnitudeText(v)}};
    }
    return line;
}

int GSensorGraph::TileCount(int bufferWidth, int pictureWidth) {
    // Example: a picture 120 wide in a 1280 buffer repeats 100 columns, giving (1280-120)/100 = 11
    // whole copies.
    const int repeat = pictureWidth - kLeftMargin;
    if (repeat <= 0 || pictureWidth >= bufferWidth) return 0;
    return (bufferWidth - pictureWidth) / repeat;
}

}  // namespace kd::dialogs
