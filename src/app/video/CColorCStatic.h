#pragma once
// A video panel: the window one channel's pictures are shown in. The engine draws into the
// panel's presenter from its output thread; the panel paints the presenter's front buffer on the
// user-interface thread (a paint never asks the engine to draw), and a change queues a repaint
// through a guarded pointer that the panel clears before it dies. A double click toggles full
// screen (the same panel and presenter, re-parented as a frameless window of the main window's,
// and back to its saved place); every press of the right button (a quick second one too, which
// comes as a double click) opens the context menu, whose commands go to the host after the click
// has been handled. The panel takes its own clicks and context-menu
// requests. A new size or a show, which leave the front buffer empty or stale, asks the host for
// a redraw.
#include <cstdint>
#include <memory>
#include <vector>

#include <QRect>
#include <QWidget>

#include "app/bridge/UiThreadRelay.h"
#include "app/video/VideoPanelMenu.h"
#include "platform/display/Presenter.h"

class QMenu;

namespace kd::app {

class VideoPanelHost;

class CColorCStatic : public QWidget {
public:
    explicit CColorCStatic(QWidget* parent = nullptr, int controlId = 0);
    ~CColorCStatic() override;

    void SetMainWindow(VideoPanelHost* host) { m_host = host; }
    void SetBkColor(uint32_t colour) {
        m_crBack = colour;
        update();
    }
    void SetIndex(int index) { m_nIndex = index; }
    int Index() const { return m_nIndex; }

    bool IsFullScreen() const { return m_bFullScreen; }
    // Either panel is full screen.
    static bool AnyFullScreen() { return s_anyFullScreen; }
    // The double-click toggle (the main window also calls it to leave full screen).
    void ToggleFullScreen();

    // The engine's drawing target for this panel.
    platform::Presenter& Presenter() { return *m_presenter; }

    // The context menu for the host's state now.
    std::vector<PanelMenuItem> MenuItems() const;
    // Builds the menu as QMenu (tests look at it); a command chosen reaches the host once the
    // events queued then are handled.
    std::unique_ptr<QMenu> BuildMenu(const std::vector<PanelMenuItem>& items);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SyncPresenter();
    // The context menu at a point of the panel, for a press of the right button.
    void OpenMenu(QPoint at);
    void SendCommand(int command);

    VideoPanelHost* m_host = nullptr;
    uint32_t m_crBack = 0;
    int m_nIndex = 0;
    bool m_bFullScreen = false;
    QRect m_rcNormal;
    UiThreadRelay m_relay;  // before the presenter, whose callback uses it
    std::unique_ptr<platform::Presenter> m_presenter;
    static bool s_anyFullScreen;
};

}  // namespace kd::app
