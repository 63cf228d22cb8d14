/*
 * Paints the grid's fixed and normal cells and keeps the first m_fixedRows rows frozen at the
 * viewport's top. GridCellDelegate paints every cell: fixed cells get a gradient and two-colour
 * edges, normal cells their own background, and every cell then gets its icon and text. visualRect
 * and indexAt map the fixed rows to their unscrolled place. scrollTo keeps its target row below
 * their band. paintEvent draws them again over the scrolled rows whenever the vertical offset is
 * not zero.
 */
#include "app/controls/CGridCtrl.h"

#include <algorithm>

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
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
        // The gradient is drawn only for an unselected cell that has a background colour; the
        // edges are always drawn. The content then shrinks one pixel on each side, so the text
        // stays inside the edges.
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
        // The brush is cleared before and after initStyleOption because that call refills it from
        // BackgroundRole, and the background has already been painted above.
        text.backgroundBrush = Qt::NoBrush;
        initStyleOption(&text, index);
        text.backgroundBrush = Qt::NoBrush;
        // The cell's picture (lock, damage) at its left end, the text after it.
        QRect textRect = text.rect.adjusted(2, 0, -2, 0);
        if ((text.features & QStyleOptionViewItem::HasDecoration) && !text.icon.isNull()) {
            const QSize size = text.decorationSize;
            // A picture is centred vertically. For example, a 16x16 icon in a rectangle 20 high
            // sits at top + 2, and the text starts at the icon's left + 18.
            const QRect picture(QPoint(textRect.left(), textRect.top() + (textRect.height() - size.height()) / 2),
                                size);
            text.icon.paint(painter, picture);
            textRect.setLeft(picture.right() + 3);
        }
        if (!text.text.isEmpty()) {
            painter->save();
            painter->setFont(text.font);
            painter->setPen(text.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
            // A foreground colour set on the item overrides the palette pen, even on a selected
            // cell.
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
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

int CGridCtrl::FixedRowsHeight() const {
    int height = 0;
    // Only rows that exist are summed, so a fixed count above rowCount adds nothing more.
    for (int r = 0; r < std::min(m_fixedRows, rowCount()); ++r) height += rowHeight(r);
    return height;
}

QRect CGridCtrl::visualRect(const QModelIndex& index) const {
    QRect rect = QTableWidget::visualRect(index);
    // A fixed row where it is shown: at its unscrolled place.
    if (index.isValid() && index.row() < m_fixedRows) rect.moveTop(rowViewportPosition(index.row()) + verticalOffset());
    return rect;
}

QModelIndex CGridCtrl::indexAt(const QPoint& point) const {
    // A point in the band is matched by adding up row heights. With fixed rows 20 and 24 high, y =
    // 30 falls in row 1, and x outside every column gives an invalid index.
    if (point.y() >= 0 && point.y() < FixedRowsHeight()) {
        int top = 0;
        for (int r = 0; r < m_fixedRows && r < rowCount(); ++r) {
            top += rowHeight(r);
            if (point.y() < top) {
                const int column = columnAt(point.x());
                return column < 0 ? QModelIndex() : model()->index(r, column);
            }
        }
    }
    return QTableWidget::indexAt(point);
}

void CGridCtrl::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.isValid() && index.row() >= m_fixedRows) {
        // Whole below the fixed rows: the rows that scroll have the viewport less their band.
        const int top = rowViewportPosition(index.row()) + verticalOffset();
        const int bottom = top + rowHeight(index.row());
        const int band = FixedRowsHeight(), shown = viewport()->height();
        int offset = verticalOffset();
        if (top < offset + band) offset = top - band;
        else if (bottom > offset + shown) offset = bottom - shown;
        verticalScrollBar()->setValue(std::max(0, offset));
    }
    // Every hint is turned into EnsureVisible, so the base call does not move a row that the code
    // above has already placed.
    QTableWidget::scrollTo(index, hint == EnsureVisible ? hint : EnsureVisible);
}

void CGridCtrl::scrollContentsBy(int dx, int dy) {
    QTableWidget::scrollContentsBy(dx, dy);
    // The fixed rows do not move: what scrolled under or out from under them is painted anew.
    if (dy != 0 && m_fixedRows > 0) viewport()->update();
}

void CGridCtrl::paintEvent(QPaintEvent* event) {
    QTableWidget::paintEvent(event);
    if (m_fixedRows <= 0 || verticalOffset() == 0) return;  // not scrolled: the rows are in place
    QPainter painter(viewport());
    // The band is cleared first so that scrolled rows do not show through between the fixed cells.
    painter.fillRect(QRect(0, 0, viewport()->width(), FixedRowsHeight()), palette().base());
    for (int r = 0; r < std::min(m_fixedRows, rowCount()); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            const QModelIndex index = model()->index(r, c);
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            // visualRect gives each fixed cell its content position, which is its place at the
            // viewport's top.
            option.rect = visualRect(index);
            // Selection and focus are added by hand because initViewItemOption sets neither for a
            // given index.
            if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
            if (index == currentIndex()) option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

}  // namespace kd::app
