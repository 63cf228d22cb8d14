#pragma once
// Control ids of the dialog templates, carried by the widgets that stand for the controls.
class QWidget;

namespace kd::app {

void SetControlId(QWidget* control, int id);
// The control's id, or 0 when it has none.
int ControlIdOf(const QWidget* control);
// The first direct child of parent with this id, or null.
QWidget* FindControl(const QWidget* parent, int id);

}  // namespace kd::app
