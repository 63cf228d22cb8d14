/*
 * Paints a progress bar split at ProgressModel's pixel position and draws the centred text twice,
 * clipped, so each side gets its own colour. SetPos repaints at once only when the model reports a
 * change.
 */
#include "app/controls/CTextProgressCtrl.h"

#include <QPainter>

#include "app/controls/ColorRef.h"
#include "app/controls/ControlId.h"

namespace kd::app {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent, int controlId) : QWidget(parent) {
    if (controlId) SetControlId(this, controlId);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CTextProgressCtrl::SetPos(int position) {
    bool repaint = false;
    const int previous = m_model.SetPos(position, width(), &repaint);
    if (repaint) this->repaint();
    return previous;
}

void CTextProgressCtrl::SetText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    update();
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width moves the split pixel, so the model's remembered width is dropped.
    m_model.ForgetDrawnWidth();
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    // Every paint is counted, including those the model skips.
    ++m_repaints;
    if (!m_model.Paints()) return;
    QPainter p(this);
    const int x = m_model.SplitX(width());
    const QRect bar(0, 0, x, height()), rest(x, 0, width() - x, height());
    p.fillRect(bar, FromColorRef(m_bar));
    p.fillRect(rest, FromColorRef(m_back));
    if (!m_showText) return;
    const QString text = QString::fromStdString(m_model.Text(m_text.toStdString()));
    p.setFont(font());
    // A letter cut by the bar's edge is drawn partly in each text colour.
    p.setClipRect(bar);
    p.setPen(FromColorRef(m_textBar));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.setClipRect(rest);
    p.setPen(FromColorRef(m_textBack));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace kd::app
