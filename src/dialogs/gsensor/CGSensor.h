#pragma once
// The G-sensor window (dialog 183, "G-SENSOR"): the current clip's X, Y and Z curves scrolling
// with playback around a yellow cursor, the values under the cursor in the top row, over a
// tiled background picture. Everything is drawn into a 1280-pixel back buffer and copied to the
// window in one go; GSensorGraph says what to draw.
#include <cstdint>
#include <vector>

#include <QImage>
#include <QWidget>

#include "dialogs/gsensor/GSensorGraph.h"

namespace kd::dialogs {

class CGSensor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 183;

    explicit CGSensor(QWidget* parent = nullptr);

    // The header as the engine posts it (7 bytes: byte count, three gains; shorter: no
    // samples). A header with no samples clears the curves at once.
    void SetGSensorHeader(const std::vector<uint8_t>& header);
    // The samples as the engine posts them (8 bytes each); no more than the header announced
    // are taken.
    void SetGSensorData(const std::vector<uint8_t>& samples);
    // The loaded samples become the curves, scaled to the window's width.
    void UpdateCurve();
    // The background colour as 0x00BBGGRR; 0xFFFFFFFF: the system's button face.
    void SetBkColor(uint32_t colour);
    void SetViewSizeMode(int mode) { m_graph.SetViewSizeMode(mode); }
    // The playback position: the cursor's x in the window and the frame within the clip.
    void SetCursor(int x, int frame);

    const GSensorGraph& Graph() const { return m_graph; }
    QColor BackgroundColour() const { return m_background; }

    // Our background picture (bitmap 223): a dark scope screen, a scale in its left 20 columns
    // and a grid that tiles from there on.
    static QImage BackgroundPicture();
    // The pens of the three curves and the cursor.
    static QColor AxisColour(int axis);
    static QColor CursorColour() { return QColor(255, 255, 0); }

signals:
    // The window was closed (the main window's message 8040).
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent* event) override;
    // Clicks are the graph's own and do nothing (docked, none reaches the main window).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Render();

    GSensorGraph m_graph;
    QImage m_buffer;
    QImage m_picture;
    QColor m_background;
    bool m_repaintBackground = true;
};

}  // namespace kd::dialogs
