#pragma once
// A list with columns whose header is a CColorHeaderCtrl (the group list, the backup dialog's
// video list).
#include <cstdint>

#include <QTreeWidget>

#include "app/controls/CColorHeaderCtrl.h"

namespace kd::app {

class CColorListCtrl : public QTreeWidget {
public:
    explicit CColorListCtrl(QWidget* parent = nullptr, int controlId = 0);

    CColorHeaderCtrl* Header() const { return m_header; }
    void SetHeaderGradient(uint32_t top, uint32_t bottom);
    // Makes the columns present now owner-drawn, on a grey background with white captions.
    void SetHeaderOwnerDraw();
    void SetHeaderTextColor(uint32_t c) { m_header->m_crText = c; }
    void SetHeaderBkColor(uint32_t c) { m_header->m_crBack = c; }
    uint32_t OutlineColor() const { return m_outline; }

private:
    CColorHeaderCtrl* m_header;
    uint32_t m_outline = 0xFFFFFFFF;  // none until a gradient is set
};

}  // namespace kd::app
