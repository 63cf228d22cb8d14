#pragma once
// The skinned dialog base of the main window and the backup dialog: the background is one skin
// picture stretched in nine parts (SkinLayout), the window is cut to a rounded rectangle, a drag
// from a free spot moves the window (the move ends at the button's release), and a double click
// on a free spot toggles the main window's view size on screens large enough (what the window's
// owner set). A free spot is the window's background or a static on it, never a control, even one
// that lets the click through.
#include <functional>

#include <QDialog>
#include <QPixmap>
#include <QPoint>

#include "app/controls/WindowSystemMove.h"

namespace kd::app {

class ScreenInfo;

class CVxSkinDialog : public QDialog {
public:
    explicit CVxSkinDialog(QWidget* parent = nullptr);

    // "UI/bg.bmp" when it can be read, else built-in picture id.
    void LoadSkin(int pictureId);
    void SetRoundRect(int width, int height) {
        m_roundWidth = width;
        m_roundHeight = height;
    }
    void SetScreenInfo(const ScreenInfo* screen) { m_screen = screen; }
    // What a double click on a free spot runs: the main window's view-size toggle, set by the
    // window's owner (none: nothing).
    void SetViewSizeToggle(std::function<void()> toggle) { m_toggleViewSize = std::move(toggle); }

    const QPixmap& Skin() const { return m_back; }
    QSize SkinSize() const { return m_back.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void UpdateShape();
    // The press or double click fell on the window's own background.
    bool OnBackground(const QMouseEvent* event) const;

    bool m_drag = true;
    std::function<void()> m_toggleViewSize;
    QPixmap m_back;
    int m_roundWidth = 0;
    int m_roundHeight = 0;
    // A press on the background: held (no move yet), moved by the window system, or moved here.
    enum class Press { None, Held, MovedBySystem, Moving };
    Press m_press = Press::None;
    QPoint m_grab;  // pointer position from the window's origin at the press
    WindowSystemMove m_systemMove;
    const ScreenInfo* m_screen = nullptr;
};

}  // namespace kd::app
