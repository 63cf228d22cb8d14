#include "app/controls/GpsPictures.h"

#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace kd::app {

namespace {

constexpr int W = picture::kGpsPictureWidth, H = picture::kGpsPictureHeight;
const QColor kKey(255, 0, 0);       // see-through
const QColor kPanel(24, 32, 52);    // the skin's top bar
const QColor kOrange(255, 128, 0);  // the texts' signal colour
const QColor kGrey(110, 116, 128);
const QColor kLight(226, 232, 240);

// A satellite: body, two solar wings and, with a signal, three waves towards the ground.
QPixmap DrawSatellite(bool signal) {
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = signal ? kOrange : kGrey;
    p.translate(13, 9);
    p.rotate(-35);
    p.setPen(QPen(ink.darker(160), 1));
    p.setBrush(ink);
    p.drawRect(QRectF(-2.5, -2.5, 5, 5));
    p.setBrush(signal ? QColor(90, 150, 230) : kGrey.darker(130));
    p.drawRect(QRectF(-11, -2, 7, 4));
    p.drawRect(QRectF(4, -2, 7, 4));
    p.resetTransform();
    if (signal) {
        p.setPen(QPen(kOrange, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int k = 0; k < 3; ++k) {
            const double r = 5 + 4 * k;
            p.drawArc(QRectF(16 - r, 12 - r, 2 * r, 2 * r), -75 * 16, 60 * 16);
        }
    } else {
        p.setPen(QPen(QColor(200, 70, 70), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 8), QPointF(32, 16));
        p.drawLine(QPointF(32, 8), QPointF(24, 16));
    }
    return QPixmap::fromImage(img);
}

// The compass rose on the see-through red, with the needle for sector (0 north, clockwise in
// steps of 45 degrees) or none for -1. Drawn without antialiasing: no pixel blends with the red.
QPixmap DrawCompass(int sector) {
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    const QPointF c(W / 2.0, H / 2.0);
    const double r = H / 2.0 - 1;
    p.setPen(QPen(kLight, 1));
    p.setBrush(kPanel);
    p.drawEllipse(c, r, r);
    // The north tick.
    p.setPen(QPen(kLight, 2));
    p.drawLine(QPointF(c.x(), c.y() - r + 1), QPointF(c.x(), c.y() - r + 4));
    if (sector < 0) return QPixmap::fromImage(img);
    const double a = sector * 45.0 * M_PI / 180.0;  // clockwise from north
    const QPointF dir(std::sin(a), -std::cos(a)), side(std::cos(a), std::sin(a));
    const double len = r - 3, half = 2.5;
    const QPolygonF head{c + dir * len, c + side * half, c - side * half};
    const QPolygonF tail{c - dir * (len * 0.6), c + side * half, c - side * half};
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawPolygon(tail);
    p.setBrush(kOrange);
    p.drawPolygon(head);
    return QPixmap::fromImage(img);
}

}  // namespace

QPixmap GpsPictures::BuiltIn(int id) {
    switch (id) {
    case picture::kGpsSignal: return DrawSatellite(true);
    case picture::kGpsNoSignal: return DrawSatellite(false);
    case picture::kCompassBase: return DrawCompass(-1);
    default: break;
    }
    if (id >= picture::kCompassNorth && id < picture::kCompassNorth + 8)
        return DrawCompass(id - picture::kCompassNorth);
    return QPixmap();
}

}  // namespace kd::app
