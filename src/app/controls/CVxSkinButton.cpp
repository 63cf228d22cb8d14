/*
 * Draws the skinned button from one frame of its strip and feeds mouse events to SkinButtonLogic,
 * which picks the frame. QAbstractButton keeps the press, release and click handling.
 */
#include "app/controls/CVxSkinButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/controls/ControlId.h"
#include "app/controls/SkinPictures.h"

namespace kd::app {

CVxSkinButton::CVxSkinButton(QWidget* parent, int controlId) : QAbstractButton(parent) {
    if (controlId) SetControlId(this, controlId);
    setCheckable(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CVxSkinButton::SetSkin(int pictureId) {
    m_skinId = pictureId;
    SetStrip(SkinPictures::Load(pictureId));
}

void CVxSkinButton::SetStrip(const QPixmap& strip) {
    m_strip = strip;
    resize(FrameSize());
}

void CVxSkinButton::SetLatched(bool on) {
    m_logic.SetLatched(on);
    update();
}

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSize frame = FrameSize();
    if (frame.isEmpty()) return;
    // Frame n starts at n times the frame width. For example, a 200-pixel strip gives 50-pixel
    // frames, and index 2 starts at x = 100.
    p.drawPixmap(QPoint(0, 0), m_strip, QRect(PictureIndex() * frame.width(), 0, frame.width(), frame.height()));
    const QString label = text();
    if (label.isEmpty()) return;
    QRect r = rect().adjusted(2, 0, -2, 0);
    // Disabled text looks embossed: a highlight copy first, then the disabled colour one pixel up
    // and to the left.
    if (!isEnabled()) {
        p.setPen(palette().color(QPalette::Highlight));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, label);
        p.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
        p.drawText(r.translated(-1, -1), Qt::AlignCenter | Qt::TextSingleLine, label);
        return;
    }
    // Pressed text moves 2 pixels right and 1 down.
    if (isDown()) r.translate(2, 1);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, label);
}

void CVxSkinButton::enterEvent(QEnterEvent* event) {
    // While the button is down the logic is left alone, so the pressed picture stays.
    if (!isDown()) {
        m_logic.PointerMoved();
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CVxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move without the left button held lights the button; later moves skip the
    // repaint.
    if (!(event->buttons() & Qt::LeftButton) && !m_logic.Hover()) {
        m_logic.PointerMoved();
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CVxSkinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_logic.Pressed();
    QAbstractButton::mousePressEvent(event);
}

void CVxSkinButton::leaveEvent(QEvent* event) {
    m_logic.PointerLeft();
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kd::app
