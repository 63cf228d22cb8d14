#pragma once
// Lays a dialog out from its template at a fixed resolution, so that it comes out the same size
// on every machine: the template's font is made at that resolution and measured, and the dialog
// and each control of the template are moved and sized by the font's base units. Controls are
// matched to template items strictly in order (a search starts after the control found for the
// previous item); an item without a control ends the pass. The dialog gets the font for the
// time the object is applied; each control keeps a font one pixel taller.
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "app/controls/DialogTemplate.h"

class QWidget;

namespace kd::app {

// The base units of a font and the template rectangles they give.
struct DialogUnits {
    int bx = 0;  // horizontal base unit: (width of the 52 letters / 26 + 1) / 2
    int by = 0;  // vertical base unit: the font's height

    QRect ToPixels(int x, int y, int cx, int cy) const;
    QSize ToPixels(int cx, int cy) const;
    static DialogUnits Measure(const QFont& font);
};

class DialogFontLayout {
public:
    DialogFontLayout() = default;
    ~DialogFontLayout() { Restore(); }
    DialogFontLayout(const DialogFontLayout&) = delete;
    DialogFontLayout& operator=(const DialogFontLayout&) = delete;

    // Pixel height of the dialog's font (the controls' is one more) for a point size.
    static int FontPixels(int pointSize, double dpi);
    // The template's font at dpi, `extra` pixels taller.
    static QFont TemplateFont(const DialogTemplate& tpl, double dpi, int extra = 0);

    void Apply(QWidget* dialog, const DialogTemplate& tpl, double dpi);
    // Gives the dialog its previous font back; positions and control fonts stay.
    void Restore();

private:
    QPointer<QWidget> m_dialog;
    QFont m_previous;
    DialogUnits m_units;
    int m_templateId = 0;
};

// Maps the faces the templates and captions name ("Microsoft Sans Serif", "Arial", ...) to
// Liberation Sans, which has the same metrics on every machine.
void InstallFontSubstitutes();

}  // namespace kd::app
