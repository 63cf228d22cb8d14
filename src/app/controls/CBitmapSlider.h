#pragma once
// The bitmap slider: a track picture and a thumb picture, each with an optional "active"
// variant (the played part of the track, the thumb while dragged) and optionally see-through by
// a key colour. SliderModel holds the arithmetic and the input rules; the widget paints and
// forwards the mouse and the keys. "Moving" and "moved" reach the owner queued, never during the
// input event that caused them, like a posted message.
#include <functional>

#include <QPixmap>
#include <QWidget>

#include "app/controls/SliderModel.h"

namespace kd::app {

class CBitmapSlider : public QWidget {
public:
    // Slider messages: wParam-like control id and the position.
    static constexpr int kMovingMessage = 10449;
    static constexpr int kMovedMessage = 10450;
    using Notify = std::function<void(int message, int controlId, int position)>;

    explicit CBitmapSlider(QWidget* parent = nullptr, int controlId = 0);

    void SetNotify(Notify notify) { m_notify = std::move(notify); }

    // Picture id 0 unloads the track. keyColour is 0x00BBGGRR or kKeyFromPixel. The control takes
    // the track picture's size.
    bool LoadChannelBitmaps(int channelId, int activeId, bool transparent, uint32_t keyColour, int keyX, int keyY);
    bool LoadThumbBitmaps(int thumbId, int activeId, bool transparent, uint32_t keyColour, int keyX, int keyY);
    void SetChannelPixmaps(const QPixmap& channel, const QPixmap& active, bool transparent, uint32_t keyColour,
                           int keyX, int keyY);
    void SetThumbPixmaps(const QPixmap& thumb, const QPixmap& active, bool transparent, uint32_t keyColour, int keyX,
                         int keyY);

    void SetBounds(int minimum, int maximum, bool redraw);
    void SetPosition(int position);
    int SetPageStep(int size) { return m_model.SetPageStep(size); }
    void SetMargins(int left, int right, int top) {
        m_model.SetMargins(left, right, top);
        update();
    }
    void EnableInput(bool enabled);
    void ShowFocusFrame(bool show, bool redraw);

    const SliderModel& Model() const { return m_model; }
    int Position() const { return m_model.Position(); }
    int ControlId() const { return m_controlId; }

    // Free fields the owner keeps its own state in.
    int ownerData[5] = {};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Post(SliderModel::Report report, int position);

    SliderModel m_model;
    Notify m_notify;
    int m_controlId;
    QPixmap m_channel, m_channelActive, m_thumb, m_thumbActive;
    bool m_channelLoaded = false, m_thumbLoaded = false;
    bool m_channelTransparent = false;
    bool m_drawFocus = true;
};

}  // namespace kd::app
