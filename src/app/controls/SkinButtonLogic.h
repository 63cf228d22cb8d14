#pragma once
// Which of its four pictures a skinned button shows, and how the pointer lights it up.
// Pictures: 0 normal, 1 lit (pointer over a normal button, or a latched state button),
// 2 pressed, 3 disabled. A state button does not light up under the pointer; only its latched
// state lights it, and a latched button stays lit when the pointer leaves or it is clicked.
namespace kd::app {

class SkinButtonLogic {
public:
    enum Picture { kNormal = 0, kLit = 1, kPressed = 2, kDisabled = 3 };

    // pressed: the button is drawn pushed (pressed while the pointer is over it).
    int PictureIndex(bool enabled, bool pressed) const {
        if (!enabled) return kDisabled;
        if (pressed) return kPressed;
        return m_hover ? kLit : kNormal;
    }

    // The pointer moved over the button (not while a press is in progress).
    void PointerMoved() {
        if (!m_hover && !m_stateButton) m_hover = true;
    }
    void PointerLeft() {
        if (!m_stateButton && !m_latched) m_hover = false;
    }
    // Left button pressed on the button: a plain button is no longer lit until the pointer
    // moves again.
    void Pressed() {
        if (m_hover && !m_stateButton && !m_latched) m_hover = false;
    }

    // A button made a state button is lit by its latched state alone, whatever the pointer did.
    void SetStateButton(bool on) {
        m_stateButton = on;
        if (on) m_hover = m_latched;
    }
    void SetLatched(bool on) {
        m_latched = on;
        m_hover = on;
    }
    bool StateButton() const { return m_stateButton; }
    bool Latched() const { return m_latched; }
    bool Hover() const { return m_hover; }

private:
    bool m_hover = false;
    bool m_stateButton = false;
    bool m_latched = false;
};

}  // namespace kd::app
