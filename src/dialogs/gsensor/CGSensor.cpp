/*
 * Draws a three-axis G-sensor graph into an offscreen image that paintEvent copies to the widget.
 * GSensorGraph owns the header, the samples, the cursor and the geometry; this widget turns raw
 * byte vectors into its types and paints what it plans. Render draws the value line, the tiled
 * background picture, the cursor and then the curves, in that order. A changed header or colour
 * sets m_repaintBackground, which refills the buffer and clears the values shown. A resize drops
 * the buffer so that it is rebuilt at the new height.
 */
#include "dialogs/gsensor/CGSensor.h"

#include <algorithm>
#include <cstring>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "app/controls/ColorRef.h"

namespace kd::dialogs {

using app::FromColorRef;

namespace {

constexpr int kPictureWidth = 240;
constexpr int kPictureHeight = 160;
constexpr int kGridSpacing = 20;

}  // namespace

CGSensor::CGSensor(QWidget* parent)
    : QWidget(parent), m_picture(BackgroundPicture()), m_background(palette().color(QPalette::Button)) {
    setWindowTitle(QStringLiteral("G-SENSOR"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);
    resize(640, 120);
}

// An out-of-range axis takes the nearest colour: -1 gives red and 5 gives the third colour.
QColor CGSensor::AxisColour(int axis) {
    static const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(128, 128, 255)};
    return colours[std::clamp(axis, 0, 2)];
}

// Horizontal grid lines fall at y = 10, 30, …, 150, and scale ticks every 10 rows. Rows where y %
// 20 == 10 (10, 30, …) get a long tick from x 8; the rows between (20, 40, …) get a short one from
// x 13.
QImage CGSensor::BackgroundPicture() {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(QColor(8, 12, 16));
    QPainter p(&image);
    // The grid from column 20 on, so that it tiles seamlessly.
    p.setPen(QColor(28, 40, 44));
    for (int x = GSensorGraph::kLeftMargin; x < kPictureWidth; x += kGridSpacing)
        p.drawLine(x, 0, x, kPictureHeight - 1);
    for (int y = kGridSpacing / 2; y < kPictureHeight; y += kGridSpacing)
        p.drawLine(GSensorGraph::kLeftMargin, y, kPictureWidth - 1, y);
    // The scale: a darker strip with ticks.
    p.fillRect(0, 0, GSensorGraph::kLeftMargin, kPictureHeight, QColor(20, 24, 28));
    p.setPen(QColor(70, 80, 84));
    p.drawLine(GSensorGraph::kLeftMargin - 1, 0, GSensorGraph::kLeftMargin - 1, kPictureHeight - 1);
    for (int y = kGridSpacing / 2; y < kPictureHeight; y += kGridSpacing / 2)
        p.drawLine(y % kGridSpacing == kGridSpacing / 2 ? 8 : 13, y, GSensorGraph::kLeftMargin - 2, y);
    return image;
}

void CGSensor::SetGSensorHeader(const std::vector<uint8_t>& bytes) {
    GSensorHeader header{};
    // Fewer bytes than a header leave it zero-initialised, and that zero header still goes to
    // SetHeader.
    if (bytes.size() >= sizeof header) std::memcpy(&header, bytes.data(), sizeof header);
    if (m_graph.SetHeader(header)) {
        UpdateCurve();
        m_repaintBackground = true;
    }
}

void CGSensor::SetGSensorData(const std::vector<uint8_t>& bytes) {
    // Whole entries only: trailing bytes that do not fill one entry are dropped, and an empty
    // vector passes zero samples.
    std::vector<GSENSOR_VALENTRY> samples(bytes.size() / sizeof(GSENSOR_VALENTRY));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof samples[0]);
    m_graph.SetData(samples.data(), samples.size());
    update();
}

void CGSensor::UpdateCurve() {
    m_graph.UpdateCurve(width());
    update();
}

void CGSensor::SetBkColor(uint32_t colour) {
    // 0xFFFFFFFF selects the palette's button colour; any other value is read as a COLORREF.
    m_background = colour == 0xFFFFFFFFu ? palette().color(QPalette::Button) : FromColorRef(colour);
    m_repaintBackground = true;
    update();
}

void CGSensor::SetCursor(int x, int frame) {
    if (m_graph.SetCursor(x, frame)) update();
}

// A null image has height 0 and Render forces a height of at least 1, so the next Render always
// reallocates the buffer.
void CGSensor::resizeEvent(QResizeEvent*) { m_buffer = QImage(); }

void CGSensor::closeEvent(QCloseEvent* event) {
    emit closed();
    event->accept();
}

// The mouse events are accepted here, so none of them propagates to the parent widget.
void CGSensor::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CGSensor::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CGSensor::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CGSensor::Render() {
    const int h = std::max(height(), 1);
    // The buffer width is fixed at kBufferWidth; only a change of height allocates a new buffer,
    // and a new buffer always needs its background.
    if (m_buffer.height() != h) {
        m_buffer = QImage(GSensorGraph::kBufferWidth, h, QImage::Format_RGB32);
        m_repaintBackground = true;
    }
    QPainter p(&m_buffer);
    if (m_repaintBackground) {
        p.fillRect(0, 0, GSensorGraph::kBufferWidth, h, m_background);
        m_repaintBackground = false;
        m_graph.ClearShownValues();
    }
    // The value line.
    const int top = GSensorGraph::kValueLineHeight;
    // The value strip is cleared on every render, even when the background is kept, so old values
    // never remain.
    p.fillRect(0, 0, GSensorGraph::kBufferWidth, top, m_background);
    p.setFont(font());
    const auto line = m_graph.ValueLine();
    for (int axis = 0; axis < 3; ++axis) {
        p.setPen(AxisColour(axis));
        for (const auto& item : line[size_t(axis)])
            p.drawText(QRect(item.x, 0, 100, top), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(item.text));
    }
    // The background from row 15 down: the picture once, then its columns from 20 on.
    const int y0 = m_graph.CentreLine(h);
    p.fillRect(0, top, GSensorGraph::kBufferWidth, h - top, m_background);
    if (!m_picture.isNull()) {
        p.drawImage(0, top, m_picture);
        // The picture is drawn whole once and then only its columns from kLeftMargin on are
        // repeated, so the scale strip appears once at the left edge.
        const int repeat = m_picture.width() - GSensorGraph::kLeftMargin;
        const int k = GSensorGraph::TileCount(GSensorGraph::kBufferWidth, m_picture.width());
        for (int i = 0; i < k; ++i)
            p.drawImage(m_picture.width() + i * repeat, top, m_picture, GSensorGraph::kLeftMargin, 0, repeat,
                        m_picture.height());
    }
    // The cursor.
    if (m_graph.DrawnCount() > 0 && m_graph.CursorX() > GSensorGraph::kLeftMargin) {
        p.setPen(CursorColour());
        p.drawLine(m_graph.CursorX(), top + GSensorGraph::kCursorHeight, m_graph.CursorX(), top);
    }
    // The curves, merged with what is under them so that crossing curves mix their colours.
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    for (const GSensorGraph::Segment& s : m_graph.PlanCurves(width(), y0)) {
        p.setPen(QPen(AxisColour(s.axis), 1));
        p.drawLine(s.x1, s.y1, s.x2, s.y2);
    }
}

// WA_OpaquePaintEvent stops Qt clearing the widget first; each paint re-renders the buffer and
// copies it from the top left corner.
void CGSensor::paintEvent(QPaintEvent*) {
    Render();
    QPainter(this).drawImage(0, 0, m_buffer);
}

}  // namespace kd::dialogs
