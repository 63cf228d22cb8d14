#pragma once
// The arithmetic and input rules of the bitmap slider, without a widget: range and position,
// thumb centre and position for a pixel (integer arithmetic, so 29 of 0..100 on a 100-pixel
// track is pixel 29 and back), the drag, the keys, and what is reported to the owner: "moving"
// during a drag, "moved" when a change is complete. A position set by the owner reports
// nothing. An empty range (maximum equal to minimum) or a track no wider than the thumb keeps
// the thumb at the left end and divides by nothing.
#include <functional>

namespace kd::app {

class SliderModel {
public:
    enum class Key { PageUp, PageDown, Home, End, Left, Right, Up, Down };
    enum class Report { Moving, Moved };
    using Reporter = std::function<void(Report, int position)>;

    void SetReporter(Reporter reporter) { m_report = std::move(reporter); }

    // Sizes of the track (the control) and of the thumb, and the margins.
    void SetTrack(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void SetThumb(int width, int height) {
        m_thumbWidth = width;
        m_thumbHeight = height;
    }
    void SetMargins(int left, int right, int top) {
        m_marginLeft = left;
        m_marginRight = right;
        m_marginTop = top;
    }

    void SetBounds(int minimum, int maximum) {
        m_min = minimum;
        m_max = maximum;
    }
    // Clamped to the maximum, then to the minimum. Reports nothing.
    void SetPosition(int position);
    int SetPageStep(int size) {
        int old = m_page;
        m_page = size;
        return old;
    }
    // Disabling during a drag ends the drag; its end is reported as "moved", so that every
    // "moving" run is closed. Returns whether a drag was ended.
    bool EnableInput(bool enabled);

    int ThumbCentre(int position) const;
    int PositionAt(int centre) const;
    int ThumbCentre() const { return ThumbCentre(m_pos); }
    int ThumbLeft() const { return ThumbCentre() - m_thumbWidth / 2; }

    // Input (ignored while disabled). Press and move take the pointer's x in the control.
    void Press(int x);
    void Move(int x);
    void Release();
    // Returns whether the key is one of the slider's (and was handled).
    bool KeyPress(Key key);

    int Maximum() const { return m_max; }
    int Position() const { return m_pos; }
    bool Dragging() const { return m_dragging; }
    bool Enabled() const { return m_enabled; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int MarginTop() const { return m_marginTop; }

private:
    int Span() const { return m_width - m_marginRight - m_marginLeft - m_thumbWidth; }
    void Emit(Report r) {
        if (m_report) m_report(r, m_pos);
    }

    int m_min = 0, m_max = 100, m_pos = 0, m_page = 20;
    int m_width = 0, m_height = 0, m_thumbWidth = 0, m_thumbHeight = 0;
    int m_marginLeft = 0, m_marginRight = 0, m_marginTop = 0;
    int m_dragOffset = 0;
    bool m_dragging = false;
    bool m_enabled = true;
    Reporter m_report;
};

}  // namespace kd::app
