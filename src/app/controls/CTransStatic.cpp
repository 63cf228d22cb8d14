/*
 * Paints a label either as a colour-keyed picture, or as text over a copy of the parent's pixels
 * under the label, made once.
 */
#include "app/controls/CTransStatic.h"

#include <QPainter>

#include "app/controls/ColorRef.h"
#include "app/controls/ControlId.h"
#include "app/controls/SkinPictures.h"

namespace kd::app {

CTransStatic::CTransStatic(QWidget* parent, int controlId) : QLabel(parent) {
    if (controlId) SetControlId(this, controlId);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CTransStatic::SetBitmap(const QPixmap& picture) {
    m_picture = SkinPictures::Keyed(picture, 0x0000FF);
    update();
}

void CTransStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_picture.isNull()) {
        // The parent shows through where the picture is see-through.
        p.drawPixmap(QPoint(0, 0), m_picture);
        return;
    }
    QWidget* parent = parentWidget();
    // The copy is taken only while it is empty, so a moved label or a repainted parent still shows
    // the first background.
    if (m_bmpBack.isNull() && parent) {
        m_bmpBack = QPixmap(size());
        // Black remains wherever the parent paints nothing.
        m_bmpBack.fill(Qt::black);
        // geometry() is in parent coordinates, so this region selects the parent's area under the
        // label.
        parent->render(&m_bmpBack, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    if (!m_bmpBack.isNull()) p.drawPixmap(QPoint(0, 0), m_bmpBack);
    p.setPen(FromColorRef(m_crText));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}

}  // namespace kd::app
