#include "app/controls/CVxSkinDialog.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "app/controls/ScreenInfo.h"
#include "app/controls/SkinLayout.h"
#include "app/controls/SkinPictures.h"

namespace kd::app {

CVxSkinDialog::CVxSkinDialog(QWidget* parent) : QDialog(parent) {}

void CVxSkinDialog::LoadSkin(int pictureId) {
    m_back = SkinPictures::LoadSkin(pictureId);
    UpdateShape();
    update();
}

void CVxSkinDialog::paintEvent(QPaintEvent* event) {
    if (m_back.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter p(this);
    // The centre, which the child windows cover, takes the colour of the picture's centre.
    const QImage centre = m_back.copy(m_back.width() / 2, m_back.height() / 2, 1, 1).toImage();
    p.fillRect(rect(), centre.isNull() ? QColor(Qt::black) : QColor(centre.pixel(0, 0)));
    for (const SkinPiece& piece : SkinLayout::Pieces(size(), m_back.size()))
        p.drawPixmap(piece.target, m_back, piece.source);
}

void CVxSkinDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    UpdateShape();
}

void CVxSkinDialog::UpdateShape() {
    if (m_back.isNull()) {
        clearMask();
        return;
    }
    const QRect area = SkinLayout::PaintedArea(size());
    if (area.isEmpty()) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(area), m_roundWidth / 2.0, m_roundHeight / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool CVxSkinDialog::OnBackground(const QMouseEvent* event) const {
    // The window itself, or a static on it (a text or a picture, which takes no clicks); a
    // control that lets a click through is not background.
    QWidget* under = childAt(event->position().toPoint());
    return !under || qobject_cast<QLabel*>(under);
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* event) {
    // A press on the background may start a move: it does once the pointer moves with the button
    // held, so that a click alone (or a double click) moves nothing.
    if (m_drag && event->button() == Qt::LeftButton && OnBackground(event)) {
        m_press = Press::Held;
        m_grab = event->globalPosition().toPoint() - pos();
    }
    QDialog::mousePressEvent(event);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_press != Press::None && (event->buttons() & Qt::LeftButton)) {
        // The window system's own move where it offers one, else the window follows the pointer
        // until the release.
        if (m_press == Press::Held) m_press = m_systemMove.Start(this) ? Press::MovedBySystem : Press::Moving;
        if (m_press == Press::Moving) move(event->globalPosition().toPoint() - m_grab);
    }
    QDialog::mouseMoveEvent(event);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_systemMove.Released(this);
        m_press = Press::None;
    }
    QDialog::mouseReleaseEvent(event);
}

void CVxSkinDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!OnBackground(event)) return;
    QtScreenInfo qtScreen;
    const ScreenInfo& screen = m_screen ? *m_screen : static_cast<const ScreenInfo&>(qtScreen);
    if (!SkinLayout::ScreenAllowsViewToggle(screen.PrimaryScreenSize())) return;
    if (m_toggleViewSize) m_toggleViewSize();
    QDialog::mouseDoubleClickEvent(event);
}

}  // namespace kd::app
