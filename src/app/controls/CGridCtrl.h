#pragma once
// The recordings grid's look: a table whose first rows and columns are fixed cells painted with
// a vertical gradient and two border colours, and which never shows a vertical scroll bar (its
// owner scrolls it). A fixed cell is painted with the gradient where the cell has a background
// colour of its own (the gradient replaces that colour); a normal cell shows its own colour. A
// cell's picture (its item's icon: lock, damage) is drawn at its left end, the text after it.
// The fixed rows stay at the top of the grid: the other rows scroll under them, inside the
// grid's own rectangle, and a line scrolled to is shown whole below them.
#include <cstdint>

#include <QTableWidget>

#include "app/controls/GradientBands.h"

namespace kd::app {

class CGridCtrl : public QTableWidget {
public:
    explicit CGridCtrl(QWidget* parent = nullptr, int controlId = 0);

    void SetFixedCellGradient(uint32_t top, uint32_t bottom) {
        m_crFixedGradTop = top;
        m_crFixedGradBottom = bottom;
        viewport()->update();
    }
    void SetCellLineColors(uint32_t light, uint32_t dark) {
        m_crCellLineLight = light;
        m_crCellLineDark = dark;
        viewport()->update();
    }
    void SetFixedRowCount(int n) {
        m_fixedRows = n;
        viewport()->update();
    }
    void SetFixedColumnCount(int n) {
        m_fixedColumns = n;
        viewport()->update();
    }
    bool IsFixed(int row, int column) const { return row < m_fixedRows || column < m_fixedColumns; }
    // The height of the fixed rows at the top.
    int FixedRowsHeight() const;

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    uint32_t m_crFixedGradTop = kColor3DDkShadow;
    uint32_t m_crFixedGradBottom = kColor3DHilight;
    uint32_t m_crCellLineLight = kColor3DHilight;
    uint32_t m_crCellLineDark = kColor3DDkShadow;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int m_fixedRows = 0;
    int m_fixedColumns = 0;
};

}  // namespace kd::app
