/*
 * Draws one text inside its parent's paint, and queues a repaint of its rectangle in the parent
 * when the text or visibility changes.
 */
#include "app/controls/CPaintedText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "app/controls/ColorRef.h"

namespace kd::app {

void CPaintedText::Invalidate() const {
    if (m_parent && !m_rect.isEmpty()) m_parent->update(m_rect);
}

void CPaintedText::Show(bool visible) {
    // The update is only queued, so the repaint already sees the new visibility.
    Invalidate();
    m_visible = visible;
}

void CPaintedText::SetText(const QString& text) {
    m_text = text;
    Invalidate();
}

void CPaintedText::Paint(QPainter& painter) const {
    if (!m_visible) return;
    painter.setPen(FromColorRef(m_colour));
    // The text's top at the rectangle's top.
    painter.drawText(QPoint(m_rect.left(), m_rect.top() + painter.fontMetrics().ascent()), m_text);
}

}  // namespace kd::app
