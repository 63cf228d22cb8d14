/*
 * Stores a control id as a dynamic widget property and looks controls up by it.
 */
#include "app/controls/ControlId.h"

#include <QVariant>
#include <QWidget>

namespace kd::app {

namespace {
constexpr const char* kIdProperty = "kdControlId";
}

void SetControlId(QWidget* control, int id) { control->setProperty(kIdProperty, id); }

int ControlIdOf(const QWidget* control) { return control ? control->property(kIdProperty).toInt() : 0; }

QWidget* FindControl(const QWidget* parent, int id) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Only direct children that are not windows are searched; a child with no id reads 0.
        if (w && !w->isWindow() && ControlIdOf(w) == id) return w;
    }
    return nullptr;
}

}  // namespace kd::app
