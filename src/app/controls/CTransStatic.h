#pragma once
// A static that looks transparent on the skinned window: a text static shows the parent's pixels
// behind its text (copied once, at its first paint, and never refreshed), and a picture static
// shows the parent through every pure-red pixel of its picture.
#include <cstdint>

#include <QLabel>
#include <QPixmap>

namespace kd::app {

class CTransStatic : public QLabel {
public:
    explicit CTransStatic(QWidget* parent = nullptr, int controlId = 0);

    void SetTextColor(uint32_t colour) { m_crText = colour; }
    // The picture, drawn unscaled at the top-left corner with pure red see-through.
    void SetBitmap(const QPixmap& picture);
    bool HasBackgroundCopy() const { return !m_bmpBack.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bmpBack;
    QPixmap m_picture;
    uint32_t m_crText = 0;
};

}  // namespace kd::app
