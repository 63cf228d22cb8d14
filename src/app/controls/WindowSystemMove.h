#pragma once
// The window system's own move of a top-level window, as a press and drag on its background
// starts it (QWindow::startSystemMove), and its end at the button's release. The window manager
// takes over the pointer only once it has handled the request: a release that comes before that
// still reaches the window, and the manager would then move the window until the next click. So
// a release the window receives after a start cancels the manager's move (X11's
// _NET_WM_MOVERESIZE_CANCEL, which a manager that has not started yet ignores).
class QWidget;

namespace kd::app {

class WindowSystemMove {
public:
    // Asks the window system to move the window under the pointer; false where it offers no
    // move of its own (no window manager, another platform): the caller moves the window.
    bool Start(QWidget* window);
    // The button's release reached the window: a move asked for and not taken over ends.
    void Released(QWidget* window);

private:
    bool m_started = false;
};

}  // namespace kd::app
