#pragma once
// One text drawn by its parent window during the parent's paint: colour, text, rectangle in the
// parent's client coordinates, visibility. Showing and changing the text invalidate the
// rectangle in the parent; the colour changes without a repaint.
#include <cstdint>

#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace kd::app {

class CPaintedText {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void SetColor(uint32_t colour) { m_colour = colour; }
    void SetRect(int x, int y, int width, int height) { m_rect = QRect(x, y, width, height); }
    void Show(bool visible);
    void SetText(const QString& text);

    // Draws the text at its left and top with its colour, when it is visible.
    void Paint(QPainter& painter) const;

    uint32_t Color() const { return m_colour; }
    const QString& Text() const { return m_text; }
    const QRect& Rect() const { return m_rect; }
    bool Visible() const { return m_visible; }

private:
    void Invalidate() const;

    uint32_t m_colour = 0;
    QString m_text;
    QRect m_rect;
    bool m_visible = false;
    QWidget* m_parent = nullptr;
};

}  // namespace kd::app
