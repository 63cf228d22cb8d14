#pragma once
// Docking and floating of the tool windows (the map window, the G-sensor graph).
#include <QFlags>
#include <Qt>

class QWidget;

namespace kd::app {

// Docks a tool window (a child of its parent widget again, placed by the layout) or floats it:
// a window of its own with the given flags, still owned by its parent, where it was docked on
// the screen. Floating flags of the type Qt::Tool make it a window the window system keeps
// above its owner (a transient one, on X11).
void SetToolWindowFloating(QWidget* window, bool floating, Qt::WindowFlags floatingFlags = Qt::Tool);

}  // namespace kd::app
