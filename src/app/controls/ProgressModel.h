#pragma once
// The text progress bar without a widget: range and position, the bar's width in pixels, the
// split between bar and background, and the text ("%d%%", or the control's own text). Integer
// arithmetic throughout: 29 of 0..100 reads "29%", and an empty range (lower = upper) divides by
// nothing and paints nothing.
#include <string>

namespace kd::app {

class ProgressModel {
public:
    void SetRange(int lower, int upper) {
        m_lower = lower;
        m_upper = upper;
    }
    // Stores the position; returns the previous one. *repaint (when given) says whether the
    // bar's pixel width on a client `clientWidth` wide changed since the last repaint.
    int SetPos(int position, int clientWidth, bool* repaint = nullptr);
    // After a resize the next position change repaints.
    void ForgetDrawnWidth() { m_drawnWidth = -1; }

    bool Paints() const { return m_lower < m_upper; }
    // Pixels of the bar from the left edge of a client `clientWidth` wide, within 0..width.
    int SplitX(int clientWidth) const;
    int Percent() const;
    // The control's text when it is not empty, else the percentage.
    std::string Text(const std::string& windowText) const;

    int Position() const { return m_pos; }
    int Lower() const { return m_lower; }

private:
    int m_pos = 0;
    int m_lower = 0;
    int m_upper = 100;
    int m_drawnWidth = -1;
};

}  // namespace kd::app
