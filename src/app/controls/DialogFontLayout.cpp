/*
 * Lays a dialog out from a template. It builds the template's font at a given resolution, measures
 * that font's base units, and sizes the dialog and each matching child control in pixels. Each
 * control gets a font one pixel taller than the dialog's. Apply keeps the dialog's earlier font so
 * that Restore, or the destructor, can give it back; a second Apply restores first.
 */
#include "app/controls/DialogFontLayout.h"

#include <cmath>
#include <cstdlib>

#include <QFontMetrics>
#include <QWidget>

#include "app/controls/ControlId.h"

namespace kd::app {

namespace {
constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Adds a half and truncates, so 17.5 gives 18.
int Round(double v) { return int(v + 0.5); }
}  // namespace

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    // x counts quarters of bx and y counts eighths of by; with bx 7 and by 16, x 10 gives 17.5,
    // rounded to 18, and cy 14 gives 28.
    return QRect(Round(bx * x / 4.0), Round(by * y / 8.0), Round(cx * bx / 4.0), Round(cy * by / 8.0));
}

QSize DialogUnits::ToPixels(int cx, int cy) const { return QSize(Round(cx * bx / 4.0), Round(cy * by / 8.0)); }

DialogUnits DialogUnits::Measure(const QFont& font) {
    QFontMetrics fm(font);
    DialogUnits u;
    // A fifty-second of the letters' width, halved with rounding: a total of 364 gives 14, then
    // (14 + 1) / 2 = 7.
    u.bx = (fm.horizontalAdvance(QString::fromLatin1(kLetters)) / 26 + 1) / 2;
    u.by = fm.height();
    return u;
}

// The absolute value makes a negative stored size give the same height; 8 points at 96 dpi is
// 10.67 + 0.5, truncated to 11.
int DialogFontLayout::FontPixels(int pointSize, double dpi) { return int(std::abs(pointSize) * dpi / 72.0 + 0.5); }

QFont DialogFontLayout::TemplateFont(const DialogTemplate& tpl, double dpi, int extra) {
    const int points = tpl.setFont ? tpl.pointSize : 8;
    QFont font(QString::fromStdString(tpl.setFont ? tpl.face : "Microsoft Sans Serif"));
    font.setPixelSize(FontPixels(points, dpi) + extra);
    font.setWeight(QFont::Weight(tpl.setFont ? tpl.weight : 400));
    font.setItalic(tpl.setFont && tpl.italic);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

void DialogFontLayout::Apply(QWidget* dialog, const DialogTemplate& tpl, double dpi) {
    // Restoring first keeps m_previous the font the dialog had before this object changed it.
    if (m_dialog) Restore();
    if (!dialog) return;
    m_dialog = dialog;
    m_templateId = tpl.id;
    m_previous = dialog->font();

    const QFont font = TemplateFont(tpl, dpi);
    dialog->setFont(font);
    m_units = DialogUnits::Measure(font);
    dialog->resize(m_units.ToPixels(tpl.cx, tpl.cy));

    const QFont controlFont = TemplateFont(tpl, dpi, 1);
    QList<QWidget*> controls;
    for (QObject* child : dialog->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) controls.append(w);
    qsizetype next = 0;
    for (const DialogItem& item : tpl.items) {
        qsizetype found = -1;
        // Searching from `next` matches each control at most once, in template order; with items
        // 10 and 20 and controls 20 and 10, item 20 is looked for only after index 1 and is not
        // found.
        for (qsizetype i = next; i < controls.size(); ++i) {
            if (ControlIdOf(controls[i]) == item.id) {
                found = i;
                break;
            }
        }
        if (found < 0) break;
        QWidget* control = controls[found];
        control->setGeometry(m_units.ToPixels(item.x, item.y, item.cx, item.cy));
        control->setFont(controlFont);
        next = found + 1;
    }
}

void DialogFontLayout::Restore() {
    if (!m_dialog) return;
    // The dialog is held through a QPointer, so if it is destroyed it reads null and Restore does
    // nothing.
    m_dialog->setFont(m_previous);
    m_dialog = nullptr;
}

void InstallFontSubstitutes() {
    for (const char* face :
         {"Microsoft Sans Serif", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Arial", "Tahoma"})
        QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
}

}  // namespace kd::app
