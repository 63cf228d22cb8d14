/*
 * Maps the stored position onto pixels and a percentage with 64-bit integer arithmetic, and SetPos
 * records the last drawn width so callers repaint only when the pixel split moves.
 */
#include "app/controls/ProgressModel.h"

#include <algorithm>
#include <cstdint>

namespace kd::app {

int ProgressModel::SetPos(int position, int clientWidth, bool* repaint) {
    const int previous = m_pos;
    m_pos = position;
    const int width = SplitX(clientWidth);
    const bool changed = width != m_drawnWidth;
    if (changed) m_drawnWidth = width;
    if (repaint) *repaint = changed;
    return previous;
}

int ProgressModel::SplitX(int clientWidth) const {
    if (!Paints() || clientWidth <= 0) return 0;
    const int64_t done = int64_t(m_pos) - m_lower, range = int64_t(m_upper) - m_lower;
    // Widened to 64 bits so that width times offset cannot overflow; a width of 200 pixels at 29
    // of 0..100 gives 200 * 29 / 100 = 58.
    const int64_t x = int64_t(clientWidth) * done / range;
    return int(std::clamp<int64_t>(x, 0, clientWidth));
}

int ProgressModel::Percent() const {
    if (!Paints()) return 0;
    return int((int64_t(m_pos) - m_lower) * 100 / (int64_t(m_upper) - m_lower));
}

std::string ProgressModel::Text(const std::string& windowText) const {
    if (!windowText.empty()) return windowText;
    return std::to_string(Percent()) + "%";
}

}  // namespace kd::app
