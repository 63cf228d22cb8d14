#include "app/controls/CGridCtrl.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "app/controls/ColorRef.h"
#include "app/controls/ControlId.h"

namespace kd::app {

namespace {

class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(CGridCtrl* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant back = index.data(Qt::BackgroundRole);
        const bool selected = option.state & QStyle::State_Selected;
        QRect r = option.rect;
        if (m_grid->IsFixed(index.row(), index.column())) {
            if (back.isValid() && !selected)
                DrawGradientRect(*painter, r, m_grid->m_crFixedGradTop, m_grid->m_crFixedGradBottom);
            DrawItemEdges(*painter, r.adjusted(0, 0, -1, -1), m_grid->m_crCellLineLight, m_grid->m_crCellLineDark);
            r.adjust(1, 1, -1, -1);
        } else if (back.isValid() && !selected) {
            painter->fillRect(r, back.value<QBrush>());
        }
        QStyleOptionViewItem text = option;
        text.rect = r;
        text.backgroundBrush = Qt::NoBrush;
        initStyleOption(&text, index);
        text.backgroundBrush = Qt::NoBrush;
        // The cell's picture (lock, damage) at its left end, the text after it.
        QRect textRect = text.rect.adjusted(2, 0, -2, 0);
        if ((text.features & QStyleOptionViewItem::HasDecoration) && !text.icon.isNull()) {
            const QSize size = text.decorationSize;
            const QRect picture(QPoint(textRect.left(), textRect.top() + (textRect.height() - size.height()) / 2),
                                size);
            text.icon.paint(painter, picture);
            textRect.setLeft(picture.right() + 3);
        }
        if (!text.text.isEmpty()) {
            painter->save();
            painter->setPen(text.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
            if (const QVariant fg = index.data(Qt::ForegroundRole); fg.isValid())
                painter->setPen(fg.value<QBrush>().color());
            painter->drawText(textRect, int(text.displayAlignment) | Qt::TextSingleLine, text.text);
            painter->restore();
        }
    }

private:
    CGridCtrl* m_grid;
};

}  // namespace

CGridCtrl::CGridCtrl(QWidget* parent, int controlId) : QTableWidget(parent) {
    if (controlId) SetControlId(this, controlId);
    setItemDelegate(new GridCellDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace kd::app
