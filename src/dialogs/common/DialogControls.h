#pragma once
// What the tool dialogs build their controls with: a control that carries its template id, and
// a text of the string tables in the interface language.
#include <QString>
#include <QWidget>

#include "app/controls/ControlId.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {

template <typename W>
W* NewControl(QWidget* parent, int id) {
    auto* w = new W(parent);
    app::SetControlId(w, id);
    return w;
}

inline QString LangText(unsigned id) { return QString::fromStdString(platform::LoadLangString(id)); }

}  // namespace kd::dialogs
