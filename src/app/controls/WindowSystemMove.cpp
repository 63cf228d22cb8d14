/*
 * Start asks the window system to move the window and records whether it agreed. Only after such a
 * start does Released clear that record and, on the xcb platform, send the window manager a
 * move-resize cancel. Released without a successful Start does nothing.
 */
#include "app/controls/WindowSystemMove.h"

#include <cstdlib>
#include <cstring>

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace kd::app {

namespace {

// _NET_WM_MOVERESIZE with the direction "cancel" for the window, sent to the root window as the
// window manager's protocol asks.
void CancelX11MoveResize(QWidget* window) {
    // The X11 interface and connection exist only on xcb, so without them no message is sent.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    static constexpr char kName[] = "_NET_WM_MOVERESIZE";
    // xcb allocates the atom reply on the heap. It is freed once its atom has been copied into the
    // event.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    if (!atom) return;
    // The message goes to the root window of the first screen in the connection's setup.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window->winId());
    e.type = atom->atom;
    const QPoint at = QCursor::pos();
    // These hold the pointer's global position, as QCursor::pos reports it.
    e.data.data32[0] = uint32_t(at.x());
    e.data.data32[1] = uint32_t(at.y());
    e.data.data32[2] = 11;  // _NET_WM_MOVERESIZE_CANCEL
    e.data.data32[3] = XCB_BUTTON_INDEX_1;
    e.data.data32[4] = 1;  // a normal application
    free(atom);
    if (screen)
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    // Flushing sends the queued message at once instead of leaving it buffered.
    xcb_flush(c);
}

}  // namespace

bool WindowSystemMove::Start(QWidget* window) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    // m_started stays false when the widget has no native window yet or the system refuses the
    // move.
    m_started = handle && handle->startSystemMove();
    return m_started;
}

void WindowSystemMove::Released(QWidget* window) {
    // Clearing the flag means at most one cancel is sent for each start.
    if (!m_started) return;
    m_started = false;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) CancelX11MoveResize(window);
}

}  // namespace kd::app
