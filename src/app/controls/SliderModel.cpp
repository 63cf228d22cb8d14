/*
 * Clamps the position to the bounds, converts between positions and thumb-centre pixels, and turns
 * pointer and key input into position changes. Those changes are reported through Emit, while the
 * owner's own SetPosition reports nothing. A drag needs Press first: Move does nothing until then,
 * and Release or EnableInput(false) ends the drag with "moved".
 */
#include "app/controls/SliderModel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kd::app {

void SliderModel::SetPosition(int position) {
    // The maximum is applied first, so with inverted bounds (minimum above maximum) the minimum
    // wins.
    if (position > m_max) position = m_max;
    if (position < m_min) position = m_min;
    m_pos = position;
}

bool SliderModel::EnableInput(bool enabled) {
    m_enabled = enabled;
    if (!enabled && m_dragging) {
        m_dragging = false;
        Emit(Report::Moved);
        return true;
    }
    return false;
}

int SliderModel::ThumbCentre(int position) const {
    // The range and the product below are 64-bit, so bounds near the int limits do not overflow.
    const int64_t range = int64_t(m_max) - m_min;
    const int span = Span();
    int64_t offset = 0;
    // Example: bounds 0..100 on a span of 100 pixels, position 29 gives offset 29, so the centre
    // is marginLeft + 29 + thumbWidth / 2.
    if (range > 0 && span > 0) offset = (int64_t(position) - m_min) * span / range;
    return m_marginLeft + int(offset) + m_thumbWidth / 2;
}

int SliderModel::PositionAt(int centre) const {
    const int64_t range = int64_t(m_max) - m_min;
    const int span = Span();
    if (range <= 0 || span <= 0) return m_min;
    const int64_t offset = int64_t(centre) - m_thumbWidth / 2 - m_marginLeft;
    // This is the inverse of ThumbCentre: a centre of marginLeft + thumbWidth / 2 + 29 on that
    // track gives 29 again.
    return int(offset * range / span + m_min);
}

void SliderModel::Press(int x) {
    if (!m_enabled) return;
    m_dragging = true;
    const int d = x - ThumbCentre();
    // A press on the thumb keeps the pointer's distance from its centre, so the thumb does not
    // jump. A press elsewhere centres the thumb under the pointer.
    m_dragOffset = std::abs(d) <= m_thumbWidth / 2 ? d : 0;
    Move(x);
}

void SliderModel::Move(int x) {
    if (!m_enabled || !m_dragging) return;
    const int low = m_marginLeft + m_thumbWidth / 2;
    // Keeping high at least low satisfies std::clamp's precondition when the track is narrower
    // than the thumb plus margins.
    const int high = std::max(low, m_width - m_marginRight - m_thumbWidth / 2);
    const int target = std::clamp(x - m_dragOffset, low, high);
    // Motion within the same pixel reports nothing.
    if (target != ThumbCentre()) {
        SetPosition(PositionAt(target));
        Emit(Report::Moving);
    }
}

void SliderModel::Release() {
    if (!m_enabled) return;
    m_dragging = false;
    Emit(Report::Moved);
}

bool SliderModel::KeyPress(Key key) {
    if (!m_enabled) return false;
    int64_t p = m_pos;
    switch (key) {
    case Key::PageUp: p -= m_page; break;
    case Key::PageDown: p += m_page; break;
    case Key::End: p = m_max; break;
    case Key::Home: p = m_min; break;
    case Key::Right:
    case Key::Down: p += 1; break;
    case Key::Left:
    case Key::Up: p -= 1; break;
    }
    // Page steps are added in 64 bits and brought back into int range before SetPosition clamps to
    // the bounds. "Moved" is emitted even when the position did not change.
    SetPosition(int(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
    Emit(Report::Moved);
    return true;
}

}  // namespace kd::app
