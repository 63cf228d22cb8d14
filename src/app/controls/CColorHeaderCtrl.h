#pragma once
// The group list's column header: 25 pixels high; the items made owner-drawn are painted with
// the vertical gradient and two-colour edges (or a solid background) and a caption 5 pixels in
// from the left, in the section's own font where it has one. Items added later keep the
// standard look.
#include <cstdint>
#include <set>

#include <QHeaderView>

#include "app/controls/GradientBands.h"

namespace kd::app {

class CColorHeaderCtrl : public QHeaderView {
public:
    explicit CColorHeaderCtrl(QWidget* parent = nullptr);

    // Where an owner-drawn caption begins, from its section's left edge.
    static constexpr int kTextIndent = 5;

    void SetGradient(uint32_t top, uint32_t bottom);
    void SetOwnerDraw(int logicalIndex) { m_ownerDrawn.insert(logicalIndex); }
    bool IsOwnerDrawn(int logicalIndex) const { return m_ownerDrawn.count(logicalIndex) != 0; }

    QSize sizeHint() const override;

    int m_nHeight = 25;
    bool m_bGradient = false;
    uint32_t m_crText = 0;
    uint32_t m_crBack = 0x275165;
    uint32_t m_crGradTop = kColor3DDkShadow;
    uint32_t m_crGradBottom = kColor3DHilight;
    uint32_t m_crLineLight = kColor3DHilight;
    uint32_t m_crLineDark = kColor3DDkShadow;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    std::set<int> m_ownerDrawn;
};

}  // namespace kd::app
