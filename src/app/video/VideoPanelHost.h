#pragma once
// What a video panel needs of the main window: its state for the context menu, the commands the
// menu sends, and the steps around full screen.
#include "app/video/VideoPanelMenu.h"

class QWidget;

namespace kd::app {

class VideoPanelHost {
public:
    virtual ~VideoPanelHost() = default;
    // The window the docked panels are children of.
    virtual QWidget* PanelParent() = 0;
    // The main window's part of the menu state (user-interface state, pause, speed, views).
    virtual PanelMenuState PanelMenuBase() const = 0;
    virtual void OnPanelCommand(int command) = 0;
    // Entering full screen shows both panels.
    virtual void ShowBothPanels() = 0;
    // After leaving full screen: aspect one to one and the channel view applied again.
    virtual void OnPanelLeftFullScreen() = 0;
    // The engine repaints the last pictures (after a panel changed its size; never from a paint).
    virtual void RedrawVideo() = 0;

    // RedrawVideo once the events queued now are handled (after the layout has placed both
    // panels), one call for every request made before it runs; dropped when PanelParent(),
    // which lives as long as the host, goes first.
    void RequestRedraw();

private:
    bool m_redrawRequested = false;
};

}  // namespace kd::app
