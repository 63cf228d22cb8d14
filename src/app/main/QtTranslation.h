#pragma once
// Qt's own words (the standard buttons of its message boxes, its file dialogs, the edit fields'
// menus) in the program's language: Qt's translations for the language (qtbase_*.qm, Debian's
// qt6-translations-l10n), in place of the ones of the language before. A language Qt has no
// translation for keeps Qt's English; a right-to-left one leaves the layout left to right.
#include <cstdint>

#include <QString>

namespace kd::app {

class QtTranslation {
public:
    // The Qt locale name of an interface language id ("de", "zh_TW", ...); empty for English
    // and for ids that are none of the program's languages.
    static QString LocaleName(uint16_t langId);
    // Qt's translation for langId from `directory` (Qt's own translations folder when empty)
    // installed for the whole application, the one installed before removed; returns whether
    // one was installed (false: Qt's English).
    static bool Use(uint16_t langId, const QString& directory = {});
};

}  // namespace kd::app
