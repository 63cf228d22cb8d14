/*
 * Sets up a flat tree list that selects whole rows, with a CColorHeaderCtrl as its header, and
 * passes header styling on to that header.
 */
#include "app/controls/CColorListCtrl.h"

#include "app/controls/ControlId.h"

namespace kd::app {

CColorListCtrl::CColorListCtrl(QWidget* parent, int controlId)
    : QTreeWidget(parent), m_header(new CColorHeaderCtrl(this)) {
    if (controlId) SetControlId(this, controlId);
    setHeader(m_header);
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
}

void CColorListCtrl::SetHeaderGradient(uint32_t top, uint32_t bottom) {
    m_header->SetGradient(top, bottom);
    // OutlineColor now reads 0 instead of 0xFFFFFFFF.
    m_outline = 0;
}

void CColorListCtrl::SetHeaderOwnerDraw() {
    for (int i = 0; i < columnCount(); ++i) m_header->SetOwnerDraw(i);
    m_header->m_crBack = 0x808080;
    m_header->m_crText = 0xFFFFFF;
    m_header->viewport()->update();
}

}  // namespace kd::app
