/*
 * A horizontal header that paints the sections IsOwnerDrawn selects itself, either as a gradient
 * with edge lines once SetGradient has been called or as a flat black-outlined box in m_crBack. It
 * then draws the model's header text in m_crText. Other sections use QHeaderView's own painting.
 */
#include "app/controls/CColorHeaderCtrl.h"

#include <QAbstractItemModel>
#include <QPainter>

#include "app/controls/ColorRef.h"

namespace kd::app {

CColorHeaderCtrl::CColorHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void CColorHeaderCtrl::SetGradient(uint32_t top, uint32_t bottom) {
    m_bGradient = true;
    m_crGradTop = top;
    m_crGradBottom = bottom;
    viewport()->update();
}

QSize CColorHeaderCtrl::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    // The height always comes from m_nHeight, whatever the base hint says.
    s.setHeight(m_nHeight);
    return s;
}

void CColorHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!IsOwnerDrawn(logicalIndex)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Saving and restoring keeps this section's pen, brush and font from carrying over to the
    // sections painted after it.
    painter->save();
    if (m_bGradient) {
        DrawGradientRect(*painter, rect, m_crGradTop, m_crGradBottom);
        DrawItemEdges(*painter, rect, m_crLineLight, m_crLineDark);
    } else {
        painter->setPen(Qt::black);
        painter->setBrush(FromColorRef(m_crBack));
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    if (model()) {
        const QVariant font = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
        if (font.canConvert<QFont>()) painter->setFont(font.value<QFont>());
    }
    painter->setPen(FromColorRef(m_crText));
    // The text is cut to its first 256 characters, indented by kTextIndent and centred vertically.
    painter->drawText(rect.adjusted(kTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      text.left(256));
    painter->restore();
}

}  // namespace kd::app
