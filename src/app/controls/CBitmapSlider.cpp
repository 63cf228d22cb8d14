/*
 * Paints a picture slider and passes mouse and key input to SliderModel, which holds the position,
 * bounds and drag state. Loading a track picture sizes both the widget and the model's track to
 * that picture. With no track picture, the widget's own size is the track, and resizeEvent keeps
 * the two in step. Model reports reach the owner's Notify through a queued call, so the owner sees
 * them only after the input event that caused them has returned.
 */
#include "app/controls/CBitmapSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/controls/ControlId.h"
#include "app/controls/SkinPictures.h"

namespace kd::app {

CBitmapSlider::CBitmapSlider(QWidget* parent, int controlId) : QWidget(parent), m_controlId(controlId) {
    // An id of 0 is not registered on the widget; m_controlId still keeps it.
    if (controlId) SetControlId(this, controlId);
    // Strong focus lets the arrow and page keys reach keyPressEvent after a click or a tab.
    setFocusPolicy(Qt::StrongFocus);
    m_model.SetReporter([this](SliderModel::Report r, int pos) { Post(r, pos); });
}

void CBitmapSlider::Post(SliderModel::Report report, int position) {
    // Any report other than Moving goes out as the moved message.
    const int message = report == SliderModel::Report::Moving ? kMovingMessage : kMovedMessage;
    QMetaObject::invokeMethod(
        this,
        [this, message, position] {
            // m_notify is read when the queued call runs, so a callback set after the report still
            // gets it, and none set drops it. Qt discards the call if the widget is destroyed
            // first.
            if (m_notify) m_notify(message, m_controlId, position);
        },
        Qt::QueuedConnection);
}

void CBitmapSlider::SetChannelPixmaps(const QPixmap& channel, const QPixmap& active, bool transparent,
                                      uint32_t keyColour, int keyX, int keyY) {
    m_channel = transparent ? SkinPictures::Keyed(channel, keyColour, keyX, keyY) : channel;
    m_channelActive = transparent ? SkinPictures::Keyed(active, keyColour, keyX, keyY) : active;
    m_channelTransparent = transparent;
    // A null track picture leaves the widget size and the model's track as they were.
    m_channelLoaded = !m_channel.isNull();
    if (m_channelLoaded) {
        resize(m_channel.size());
        m_model.SetTrack(m_channel.width(), m_channel.height());
    }
    update();
}

void CBitmapSlider::SetThumbPixmaps(const QPixmap& thumb, const QPixmap& active, bool transparent, uint32_t keyColour,
                                    int keyX, int keyY) {
    m_thumb = transparent ? SkinPictures::Keyed(thumb, keyColour, keyX, keyY) : thumb;
    m_thumbActive = transparent ? SkinPictures::Keyed(active, keyColour, keyX, keyY) : active;
    m_thumbLoaded = !m_thumb.isNull();
    // A null thumb passes a 0x0 size to the model.
    m_model.SetThumb(m_thumb.width(), m_thumb.height());
    // Without a track picture the track is the widget's current size.
    if (!m_channelLoaded) m_model.SetTrack(width(), height());
    update();
}

bool CBitmapSlider::LoadChannelBitmaps(int channelId, int activeId, bool transparent, uint32_t keyColour, int keyX,
                                       int keyY) {
    // Id 0 clears both track pictures; the model's track keeps its last size until the next
    // resize.
    if (channelId == 0) {
        m_channel = m_channelActive = QPixmap();
        m_channelLoaded = false;
        update();
        return true;
    }
    const QPixmap channel = SkinPictures::Load(channelId);
    const QPixmap active = activeId ? SkinPictures::Load(activeId) : QPixmap();
    // Both pictures must load, the active one only when asked for; otherwise nothing changes and
    // false is returned.
    if (channel.isNull() || (activeId && active.isNull())) return false;
    SetChannelPixmaps(channel, active, transparent, keyColour, keyX, keyY);
    return true;
}

bool CBitmapSlider::LoadThumbBitmaps(int thumbId, int activeId, bool transparent, uint32_t keyColour, int keyX,
                                     int keyY) {
    const QPixmap thumb = SkinPictures::Load(thumbId);
    const QPixmap active = activeId ? SkinPictures::Load(activeId) : QPixmap();
    if (thumb.isNull() || (activeId && active.isNull())) return false;
    SetThumbPixmaps(thumb, active, transparent, keyColour, keyX, keyY);
    return true;
}

void CBitmapSlider::SetBounds(int minimum, int maximum, bool redraw) {
    m_model.SetBounds(minimum, maximum);
    if (redraw) update();
}

void CBitmapSlider::SetPosition(int position) {
    m_model.SetPosition(position);
    update();
}

void CBitmapSlider::EnableInput(bool enabled) {
    m_model.EnableInput(enabled);
    // Releases a mouse grab this widget still holds from a press, so a disabled slider stops
    // taking moves.
    if (!enabled && mouseGrabber() == this) releaseMouse();
    update();
}

void CBitmapSlider::ShowFocusFrame(bool show, bool redraw) {
    m_drawFocus = show;
    if (redraw) update();
}

void CBitmapSlider::resizeEvent(QResizeEvent* event) {
    if (!m_channelLoaded) m_model.SetTrack(width(), height());
    QWidget::resizeEvent(event);
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A see-through track is painted over whatever lies beneath it; an opaque track, or no track
    // at all, gets the background filled first.
    if (!m_channelTransparent || !m_channelLoaded) p.fillRect(rect(), palette().color(QPalette::Window));
    const int centre = m_model.ThumbCentre();
    if (m_channelLoaded) {
        if (m_channelActive.isNull()) {
            p.drawPixmap(0, 0, m_channel);
        } else {
            // Left of the thumb centre shows the active picture and the rest the plain one; for
            // example, a 200-pixel track with centre 50 shows active columns 0-49 and plain
            // columns 50-199.
            p.drawPixmap(QRect(0, 0, centre, m_channel.height()), m_channelActive,
                         QRect(0, 0, centre, m_channel.height()));
            p.drawPixmap(QRect(centre, 0, m_channel.width() - centre, m_channel.height()), m_channel,
                         QRect(centre, 0, m_channel.width() - centre, m_channel.height()));
        }
    }
    if (m_thumbLoaded) {
        // The active thumb replaces the plain one only while dragging, and only if it was loaded.
        const QPixmap& thumb = m_model.Dragging() && !m_thumbActive.isNull() ? m_thumbActive : m_thumb;
        p.drawPixmap(m_model.ThumbLeft(), m_model.MarginTop(), thumb);
    }
    // A disabled slider draws no focus frame, even when it has focus.
    if (m_drawFocus && hasFocus() && m_model.Enabled()) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    // Right and middle clicks, and any click while input is off, are ignored.
    if (event->button() != Qt::LeftButton || !m_model.Enabled()) return;
    setFocus(Qt::MouseFocusReason);
    m_model.Press(event->position().toPoint().x());
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_model.Dragging()) return;
    const int before = m_model.Position();
    m_model.Move(event->position().toPoint().x());
    // Repaints only when the move changed the position.
    if (m_model.Position() != before) update();
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_model.Enabled()) return;
    m_model.Release();
    update();
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    using K = SliderModel::Key;
    K key;
    switch (event->key()) {
    case Qt::Key_PageUp: key = K::PageUp; break;
    case Qt::Key_PageDown: key = K::PageDown; break;
    case Qt::Key_Home: key = K::Home; break;
    case Qt::Key_End: key = K::End; break;
    case Qt::Key_Left: key = K::Left; break;
    case Qt::Key_Right: key = K::Right; break;
    case Qt::Key_Up: key = K::Up; break;
    case Qt::Key_Down: key = K::Down; break;
    // Other keys go to QWidget, so the parent can still handle them.
    default: QWidget::keyPressEvent(event); return;
    }
    // A key the model does not take is passed on in the same way.
    if (!m_model.KeyPress(key)) {
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

void CBitmapSlider::focusInEvent(QFocusEvent* event) {
    // Repaints so the focus frame appears or disappears.
    update();
    QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace kd::app
