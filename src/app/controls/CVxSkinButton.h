#pragma once
// The skinned push button: one picture out of a horizontal strip of four (normal, lit, pressed,
// disabled) chosen by SkinButtonLogic; the button takes the size of one picture. While the left
// button is held it shows pressed exactly while the pointer is over it, and a release elsewhere
// is no click. It keeps no check state.
#include <QAbstractButton>
#include <QPixmap>

#include "app/controls/SkinButtonLogic.h"

namespace kd::app {

class CVxSkinButton : public QAbstractButton {
public:
    explicit CVxSkinButton(QWidget* parent = nullptr, int controlId = 0);

    // The strip for picture id: its skin file under "UI/" when present, else the built-in one.
    // The button is resized to one picture, without moving; it is not repainted.
    void SetSkin(int pictureId);
    void SetStrip(const QPixmap& strip);
    QSize FrameSize() const { return QSize(m_strip.width() / 4, m_strip.height()); }
    int SkinId() const { return m_skinId; }

    void SetStateButton(bool on) { m_logic.SetStateButton(on); }
    void SetLatched(bool on);
    int PictureIndex() const { return m_logic.PictureIndex(isEnabled(), isDown()); }
    const SkinButtonLogic& Logic() const { return m_logic; }

    QSize sizeHint() const override { return FrameSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QPixmap m_strip;
    int m_skinId = 0;
    SkinButtonLogic m_logic;
};

}  // namespace kd::app
