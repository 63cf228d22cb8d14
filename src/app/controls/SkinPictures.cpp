/*
 * Supplies skin pictures by id: a bitmap file under UI/ when one is listed and exists, else a
 * picture drawn at run time with QPainter. Button strips come from the kStrips table as four cells
 * whose symbol DrawGlyph paints. The skin, tracks, thumbs, volume pictures and logo have their own
 * drawers, and ids that none of these know go to GpsPictures. Pictures meant to be partly
 * transparent are painted on pure red, which Keyed can turn into transparent pixels.
 */
#include "app/controls/SkinPictures.h"

#include "app/controls/ColorRef.h"
#include "app/controls/GpsPictures.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kd::app {

namespace {

// The symbol painted on a strip's cells; Text, Rotate and Flip also draw the strip's text.
enum class Glyph {
    Stop,
    Exit,
    Pause,
    Play,
    Save,
    Minimise,
    Fast,
    Slow,
    ToolBox,
    Open,
    Delete,
    Snapshot,
    Unlock,
    GSensor,
    Map,
    Dock,
    Repair,
    Rotate,
    Flip,
    Repeat,
    RepeatOn,
    ViewSize,
    Text
};

struct StripSpec {
    // The picture id that BuiltIn looks for; the first matching entry wins.
    int id;
    int width, height;  // of the whole strip of four
    Glyph glyph;
    const char* text;  // for Glyph::Text and the channel buttons
};

// DrawStrip divides each width by four, so 180 gives 45-pixel cells, 184 gives 46, 104 gives 26
// and 96 gives 24.
constexpr StripSpec kStrips[] = {
    {picture::kStop, 180, 24, Glyph::Stop, nullptr},
    {picture::kExit, 184, 18, Glyph::Exit, nullptr},
    {picture::kPause, 180, 24, Glyph::Pause, nullptr},
    {picture::kPlay, 180, 24, Glyph::Play, nullptr},
    {picture::kSave, 180, 24, Glyph::Save, nullptr},
    {picture::kMinimise, 104, 18, Glyph::Minimise, nullptr},
    {picture::kFast, 180, 24, Glyph::Fast, nullptr},
    {picture::kSlow, 180, 24, Glyph::Slow, nullptr},
    {picture::kToolBox, 180, 24, Glyph::ToolBox, nullptr},
    {picture::kOpen, 180, 24, Glyph::Open, nullptr},
    {picture::kSnapshot, 180, 24, Glyph::Snapshot, nullptr},
    // Panel buttons, four pictures of 24 x 24.
    {picture::kDelete, 96, 24, Glyph::Delete, nullptr},
    {195, 96, 24, Glyph::Map, nullptr},
    {196, 96, 24, Glyph::GSensor, nullptr},
    {198, 96, 24, Glyph::Unlock, nullptr},
    {202, 96, 24, Glyph::Text, "mph"},
    {203, 96, 24, Glyph::Text, "km/h"},
    {204, 96, 24, Glyph::Repair, nullptr},
    {224, 96, 24, Glyph::Dock, nullptr},
    {235, 96, 24, Glyph::Text, "1+2"},
    {236, 96, 24, Glyph::Text, "CH1"},
    {237, 96, 24, Glyph::Text, "CH2"},
    {245, 96, 24, Glyph::ViewSize, nullptr},
    {246, 96, 24, Glyph::Text, "KML"},
    {256, 96, 24, Glyph::Rotate, "1"},
    {257, 96, 24, Glyph::Repeat, nullptr},
    {258, 96, 24, Glyph::RepeatOn, nullptr},
    {263, 96, 24, Glyph::Rotate, "2"},
    {264, 96, 24, Glyph::Flip, "1"},
    {267, 96, 24, Glyph::Flip, "2"},
    {268, 96, 24, Glyph::Text, "\u043C/\u0447"},
    {269, 96, 24, Glyph::Text, "\u043A\u043C/\u0447"},
};

struct SkinFileSpec {
    int id;
    const char* path;
};

// SkinFile looks ids up here. The paths are relative, so they resolve against the process's
// current directory.
constexpr SkinFileSpec kSkinFiles[] = {
    {149, "UI/Stop.bmp"},    {151, "UI/Exit.bmp"}, {152, "UI/Pause.bmp"},  {153, "UI/Play.bmp"},
    {154, "UI/Save.bmp"},    {155, "UI/Min.bmp"},  {159, "UI/Next.bmp"},   {160, "UI/Back.bmp"},
    {161, "UI/ToolBox.bmp"}, {162, "UI/Open.bmp"}, {189, "UI/Delete.bmp"}, {1005, "UI/Snapshot.bmp"},
};

// Pure red: the see-through colour of the transparent pictures.
const QColor kKey(255, 0, 0);

// The size is set in pixels so the text scales with the cell. The named family is only asked for,
// and Qt substitutes another font when it is missing.
QFont ArtFont(int pixels, bool bold) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Draws inside r around its centre, with every measure a multiple of s, half the shorter side. A
// 24-pixel cell inset by 3 gives r 17 pixels wide, so s is 8.5. Painter state is saved and
// restored so the caller's pen and brush survive.
void DrawGlyph(QPainter& p, const QRectF& r, Glyph g, const char* text, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    const QPointF c = r.center();
    const double s = std::min(r.width(), r.height()) * 0.5;  // half side of the glyph box
    // A triangle 1.4 s tall with its upright side at x0, pointing right for dir 1 and left for dir
    // -1, its tip 0.9 s away.
    auto tri = [&](double x0, double dir) {
        QPolygonF poly{QPointF(x0, c.y() - s * 0.7), QPointF(x0, c.y() + s * 0.7), QPointF(x0 + dir * s * 0.9, c.y())};
        p.drawPolygon(poly);
    };
    switch (g) {
    case Glyph::Stop: p.drawRect(QRectF(c.x() - s * 0.55, c.y() - s * 0.55, s * 1.1, s * 1.1)); break;
    case Glyph::Exit:
        p.drawLine(QPointF(c.x() - s * 0.5, c.y() - s * 0.5), QPointF(c.x() + s * 0.5, c.y() + s * 0.5));
        p.drawLine(QPointF(c.x() + s * 0.5, c.y() - s * 0.5), QPointF(c.x() - s * 0.5, c.y() + s * 0.5));
        break;
    case Glyph::Pause:
        p.drawRect(QRectF(c.x() - s * 0.55, c.y() - s * 0.6, s * 0.38, s * 1.2));
        p.drawRect(QRectF(c.x() + s * 0.17, c.y() - s * 0.6, s * 0.38, s * 1.2));
        break;
    case Glyph::Play: tri(c.x() - s * 0.4, 1); break;
    // Two triangles end to end: the first runs from 0.9 s left of centre to the centre, where the
    // second begins. Slow mirrors this.
    case Glyph::Fast:
        tri(c.x() - s * 0.9, 1);
        tri(c.x(), 1);
        break;
    case Glyph::Slow:
        tri(c.x() + s * 0.9, -1);
        tri(c.x(), -1);
        break;
    case Glyph::Minimise:
        p.drawLine(QPointF(c.x() - s * 0.5, c.y() + s * 0.4), QPointF(c.x() + s * 0.5, c.y() + s * 0.4));
        break;
    case Glyph::Save: {
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - s * 0.6, c.y() - s * 0.6, s * 1.2, s * 1.2));
        p.setBrush(ink);
        p.drawRect(QRectF(c.x() - s * 0.3, c.y() - s * 0.6, s * 0.6, s * 0.45));
        break;
    }
    case Glyph::Open: {
        QPolygonF up{QPointF(c.x() - s * 0.6, c.y() + s * 0.1), QPointF(c.x() + s * 0.6, c.y() + s * 0.1),
                     QPointF(c.x(), c.y() - s * 0.6)};
        p.drawPolygon(up);
        p.drawRect(QRectF(c.x() - s * 0.6, c.y() + s * 0.35, s * 1.2, s * 0.25));
        break;
    }
    case Glyph::ToolBox: {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, s * 0.45, s * 0.45);
        // Eight spokes at 45-degree steps, from radius 0.5 s to 0.75 s around the ring.
        for (int i = 0; i < 8; ++i) {
            const double a = i * 3.14159265 / 4;
            p.drawLine(QPointF(c.x() + std::cos(a) * s * 0.5, c.y() + std::sin(a) * s * 0.5),
                       QPointF(c.x() + std::cos(a) * s * 0.75, c.y() + std::sin(a) * s * 0.75));
        }
        break;
    }
    case Glyph::Snapshot:
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(c.x() - s * 0.7, c.y() - s * 0.45, s * 1.4, s * 1.0), 2, 2);
        p.drawEllipse(QPointF(c.x(), c.y() + s * 0.05), s * 0.28, s * 0.28);
        break;
    case Glyph::Delete:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - s * 0.4, c.y() - s * 0.4, s * 0.8, s * 1.0));
        p.drawLine(QPointF(c.x() - s * 0.6, c.y() - s * 0.5), QPointF(c.x() + s * 0.6, c.y() - s * 0.5));
        break;
    case Glyph::Unlock:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - s * 0.5, c.y() - s * 0.05, s * 1.0, s * 0.7));
        // Qt arc angles are in sixteenths of a degree, so 180 * 16 sweeps a half circle
        // counter-clockwise from 3 o'clock over the top, forming the shackle above the body.
        p.drawArc(QRectF(c.x() - s * 0.1, c.y() - s * 0.75, s * 0.7, s * 0.9), 0, 180 * 16);
        break;
    case Glyph::GSensor:
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(c.x() - s * 0.7, c.y()), QPointF(c.x() + s * 0.7, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - s * 0.7), QPointF(c.x(), c.y() + s * 0.7));
        p.drawEllipse(c, s * 0.25, s * 0.25);
        break;
    case Glyph::Map: {
        QPainterPath pin;
        pin.addEllipse(QPointF(c.x(), c.y() - s * 0.25), s * 0.4, s * 0.4);
        pin.moveTo(c.x() - s * 0.3, c.y());
        pin.lineTo(c.x(), c.y() + s * 0.7);
        pin.lineTo(c.x() + s * 0.3, c.y());
        // simplified() merges the circle and the point into one outline, so their overlap is
        // filled once.
        p.drawPath(pin.simplified());
        break;
    }
    case Glyph::Dock:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - s * 0.6, c.y() - s * 0.5, s * 1.2, s * 1.0));
        p.drawLine(QPointF(c.x() - s * 0.6, c.y() - s * 0.2), QPointF(c.x() + s * 0.6, c.y() - s * 0.2));
        break;
    case Glyph::Repair:
        p.drawLine(QPointF(c.x() - s * 0.6, c.y() + s * 0.6), QPointF(c.x() + s * 0.3, c.y() - s * 0.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(c.x() + s * 0.35, c.y() - s * 0.35), s * 0.3, s * 0.3);
        break;
    case Glyph::Rotate:
    case Glyph::Flip: {
        p.setBrush(Qt::NoBrush);
        // Starting at 30 degrees and sweeping 300 leaves a 60-degree gap on the right of the arc.
        if (g == Glyph::Rotate)
            p.drawArc(QRectF(c.x() - s * 0.6, c.y() - s * 0.6, s * 1.2, s * 1.2), 30 * 16, 300 * 16);
        else p.drawLine(QPointF(c.x(), c.y() - s * 0.7), QPointF(c.x(), c.y() + s * 0.7));
        // The strip's text goes over the arc or line at int(0.9 s) pixels, which is 7 in a
        // 24-pixel cell.
        p.setFont(ArtFont(int(s * 0.9), true));
        p.drawText(r, Qt::AlignCenter, QString::fromUtf8(text));
        break;
    }
    case Glyph::Repeat:
    case Glyph::RepeatOn:
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(c.x() - s * 0.6, c.y() - s * 0.4, s * 1.2, s * 0.8), 3, 3);
        if (g == Glyph::RepeatOn) {
            p.setBrush(ink);
            p.drawEllipse(c, s * 0.18, s * 0.18);
        }
        break;
    case Glyph::ViewSize:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - s * 0.65, c.y() - s * 0.45, s * 1.3, s * 0.9));
        p.drawRect(QRectF(c.x() - s * 0.3, c.y() - s * 0.2, s * 0.6, s * 0.4));
        break;
    case Glyph::Text:
        // Text uses a plain pen and a font 42% of the box height, at least 7 pixels; a 17-pixel
        // box gives int(7.14) = 7.
        p.setPen(ink);
        p.setFont(ArtFont(std::max(7, int(r.height() * 0.42)), true));
        p.drawText(r, Qt::AlignCenter, QString::fromUtf8(text));
        break;
    }
    p.restore();
}

// One strip of four pictures: normal, lit, pressed, disabled.
QPixmap DrawStrip(const StripSpec& spec) {
    // Each quarter of the image is one cell, and the dark fill shows only around the rounded
    // corners and the half-pixel margin of each cell.
    QImage img(spec.width, spec.height, QImage::Format_RGB32);
    img.fill(QColor(22, 27, 63));
    const int fw = spec.width / 4, fh = spec.height;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    struct Look {
        QColor top, bottom, ink;
        int shift;
    };
    // Row i styles cell i. The pressed row turns the gradient dark at the top and shifts its
    // symbol one pixel right and down.
    const Look looks[4] = {
        {QColor(84, 98, 128), QColor(38, 46, 68), QColor(226, 232, 240), 0},
        {QColor(120, 150, 200), QColor(54, 72, 110), QColor(255, 255, 255), 0},
        {QColor(30, 36, 54), QColor(70, 84, 112), QColor(200, 220, 255), 1},
        {QColor(70, 70, 76), QColor(52, 52, 56), QColor(120, 120, 126), 0},
    };
    for (int i = 0; i < 4; ++i) {
        // The half-pixel offsets put the one-pixel antialiased border on pixel centres. Cell i
        // starts at i * fw, so the second cell of a 180-pixel strip starts at 45.5.
        const QRectF cell(i * fw + 0.5, 0.5, fw - 1.0, fh - 1.0);
        QLinearGradient grad(cell.topLeft(), cell.bottomLeft());
        grad.setColorAt(0, looks[i].top);
        grad.setColorAt(1, looks[i].bottom);
        p.setPen(QPen(QColor(12, 14, 24), 1));
        p.setBrush(grad);
        p.drawRoundedRect(cell, 4, 4);
        // The symbol box is the cell inset 3 pixels on each side, moved only for the pressed look.
        DrawGlyph(p, cell.translated(looks[i].shift, looks[i].shift).adjusted(3, 3, -3, -3), spec.glyph, spec.text,
                  looks[i].ink);
    }
    return QPixmap::fromImage(img);
}

// An 800 x 600 background: a vertical gradient lighter in thin bands at the top and bottom, a
// rounded frame, and rules at y 34 and y 565.
QPixmap DrawSkin() {
    QImage img(800, 600, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient grad(0, 0, 0, 600);
    grad.setColorAt(0, QColor(40, 56, 86));
    grad.setColorAt(0.06, QColor(24, 32, 52));
    grad.setColorAt(0.94, QColor(16, 22, 38));
    grad.setColorAt(1, QColor(34, 46, 72));
    p.fillRect(img.rect(), grad);
    p.setPen(QPen(QColor(96, 120, 168), 2));
    p.drawRoundedRect(QRectF(1, 1, 797, 597), 10, 10);
    p.setPen(QPen(QColor(60, 78, 112), 1));
    p.drawLine(8, 34, 791, 34);
    p.drawLine(8, 565, 791, 565);
    return QPixmap::fromImage(img);
}

// A horizontal track: the played part (active) lighter than the rest.
QPixmap DrawTrack(int width, int height, bool active) {
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient grad(0, 0, 0, height);
    grad.setColorAt(0, active ? QColor(110, 170, 240) : QColor(48, 56, 74));
    grad.setColorAt(1, active ? QColor(40, 90, 170) : QColor(24, 28, 40));
    p.fillRect(img.rect(), grad);
    p.setPen(QColor(10, 12, 20));
    // The top row is drawn dark, a one-pixel edge above the gradient.
    p.drawLine(0, 0, width - 1, 0);
    return QPixmap::fromImage(img);
}

// A round thumb on the see-through red.
QPixmap DrawThumb(int width, int height, bool active) {
    QImage img(width, height, QImage::Format_RGB32);
    // Filled with the key red first, so the area outside the ellipse can be keyed out.
    img.fill(kKey);
    QPainter p(&img);
    p.setPen(QPen(QColor(20, 24, 40), 1));
    p.setBrush(active ? QColor(255, 236, 150) : QColor(220, 226, 236));
    p.drawEllipse(QRect(0, 0, width - 1, height - 1));
    return QPixmap::fromImage(img);
}

// The volume wedge on the see-through red: rising from left to right.
QPixmap DrawVolumeChannel(bool active) {
    QImage img(100, 13, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? QColor(110, 190, 250) : QColor(70, 80, 100));
    // The wedge starts at a point at (2, 11) and reaches its full 9-pixel height at x 97, so it
    // grows taller from left to right.
    p.drawPolygon(QPolygon{QPoint(2, 11), QPoint(97, 11), QPoint(97, 2)});
    return QPixmap::fromImage(img);
}

QPixmap DrawVolumeThumb(bool active) {
    QImage img(7, 13, QImage::Format_RGB32);
    // The whole 7 x 13 image is the thumb, filled and outlined, with no key red.
    img.fill(active ? QColor(255, 236, 150) : QColor(220, 226, 236));
    QPainter p(&img);
    p.setPen(QColor(20, 24, 40));
    p.drawRect(0, 0, 6, 12);
    return QPixmap::fromImage(img);
}

QPixmap DrawLogo() {
    QImage img(150, 30, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    p.setPen(QColor(230, 236, 248));
    QFont font = ArtFont(20, true);
    font.setStyleStrategy(QFont::NoAntialias);  // no pixel blends with the see-through red
    p.setFont(font);
    p.drawText(img.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("HM4 Player"));
    return QPixmap::fromImage(img);
}

}  // namespace

// A linear search of kSkinFiles; ids with no file get nullptr, which LoadFile treats as nothing to
// load.
const char* SkinPictures::SkinFile(int id) {
    for (const SkinFileSpec& f : kSkinFiles)
        if (f.id == id) return f.path;
    return nullptr;
}

// Strip ids are matched first and return at once, so they never reach the switch. Any id the
// switch does not name falls through to GpsPictures.
QPixmap SkinPictures::BuiltIn(int id) {
    for (const StripSpec& s : kStrips)
        if (s.id == id) return DrawStrip(s);
    switch (id) {
    case picture::kSkin: return DrawSkin();
    case picture::kPositionChannel640: return DrawTrack(640, 11, false);
    case picture::kPositionChannel848: return DrawTrack(848, 11, false);
    case picture::kPositionChannel1280: return DrawTrack(1280, 11, false);
    case picture::kPositionActive640: return DrawTrack(640, 11, true);
    case picture::kPositionActive848: return DrawTrack(848, 11, true);
    case picture::kPositionActive1280: return DrawTrack(1280, 11, true);
    case picture::kPositionThumb: return DrawThumb(11, 11, false);
    case picture::kPositionThumbActive: return DrawThumb(11, 11, true);
    case picture::kVolumeChannel: return DrawVolumeChannel(false);
    case picture::kVolumeActive: return DrawVolumeChannel(true);
    case picture::kVolumeThumb: return DrawVolumeThumb(false);
    case picture::kVolumeThumbActive: return DrawVolumeThumb(true);
    case picture::kLogo: return DrawLogo();
    default: return GpsPictures::BuiltIn(id);
    }
}

namespace {
// Returns a null pixmap when the path is null, the file does not exist or it fails to load.
QPixmap LoadFile(const char* path) {
    QPixmap pm;
    if (path && QFile::exists(QString::fromLatin1(path))) pm.load(QString::fromLatin1(path));
    return pm;
}
}  // namespace

// A file on disk replaces the drawn picture for its id; ids not listed in kSkinFiles are always
// drawn.
QPixmap SkinPictures::Load(int id) {
    QPixmap pm = LoadFile(SkinFile(id));
    return pm.isNull() ? BuiltIn(id) : pm;
}

// When UI/bg.bmp loads, id is not used; it only chooses the drawn fallback.
QPixmap SkinPictures::LoadSkin(int id) {
    QPixmap pm = LoadFile("UI/bg.bmp");
    return pm.isNull() ? BuiltIn(id) : pm;
}

// Draws on a transparent ARGB image with coordinates in sixteenths of size, so a 32-pixel icon
// uses s = 2. kVolume gets a speaker with a sound arc; any other id gets a rounded blue square
// with a play triangle.
QPixmap SkinPictures::BuiltInIcon(int id, int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    if (id == icon::kVolume) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 226, 236));
        const double s = size / 16.0;
        p.drawPolygon(QPolygonF{QPointF(2 * s, 6 * s), QPointF(5 * s, 6 * s), QPointF(9 * s, 2 * s),
                                QPointF(9 * s, 14 * s), QPointF(5 * s, 10 * s), QPointF(2 * s, 10 * s)});
        p.setPen(QPen(QColor(220, 226, 236), 1.2 * s));
        p.setBrush(Qt::NoBrush);
        // Starting at -60 degrees and sweeping 120 gives an arc centred on the 3 o'clock
        // direction, to the right of the speaker.
        p.drawArc(QRectF(7 * s, 4 * s, 6 * s, 8 * s), -60 * 16, 120 * 16);
    } else {
        QLinearGradient grad(r.topLeft(), r.bottomLeft());
        grad.setColorAt(0, QColor(70, 110, 180));
        grad.setColorAt(1, QColor(20, 34, 70));
        p.setPen(QPen(QColor(10, 14, 30), 1));
        p.setBrush(grad);
        p.drawRoundedRect(r, size / 6.0, size / 6.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 244, 250));
        const double s = size / 16.0;
        p.drawPolygon(QPolygonF{QPointF(6 * s, 4 * s), QPointF(6 * s, 12 * s), QPointF(12 * s, 8 * s)});
    }
    return QPixmap::fromImage(img);
}

// Draws a 16 x 16 state image chosen by index: 0 a film frame, 2 a cross, and any other index the
// padlock. Index 3 adds the left dot, 4 the right one and 5 both; 1 or any other value shows the
// padlock without dots.
QPixmap SkinPictures::RecordImage(int index) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == 0) {
        // A film frame.
        p.setPen(QPen(QColor(60, 60, 70), 1));
        p.setBrush(QColor(200, 206, 220));
        p.drawRect(QRectF(2.5, 3.5, 11, 9));
        p.setBrush(QColor(60, 60, 70));
        for (int i = 0; i < 3; ++i) p.drawRect(QRectF(4 + i * 3.5, 5, 1.5, 1.5));
    } else if (index == 2) {
        // A cracked frame.
        p.setPen(QPen(QColor(150, 30, 30), 1.6));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
        p.drawLine(QPointF(13, 3), QPointF(3, 13));
    } else {
        // A padlock; the flags mark its body with one or two dots.
        p.setPen(QPen(QColor(90, 70, 20), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4.5, 2, 7, 8), 0, 180 * 16);
        p.setBrush(QColor(220, 180, 40));
        p.drawRect(QRectF(3.5, 7.5, 9, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 40, 10));
        if (index == 3 || index == 5) p.drawEllipse(QPointF(6, 11), 1.2, 1.2);
        if (index == 4 || index == 5) p.drawEllipse(QPointF(10, 11), 1.2, 1.2);
    }
    return QPixmap::fromImage(img);
}

// Makes pixels that match the key colour fully transparent by setting them to zero. With
// kKeyFromPixel the key is read at (keyX, keyY), and pure red is used when that point is outside
// the image; otherwise FromColorRef turns keyColour into the key. Only the low 24 colour bits are
// compared, so alpha never stops a match. A null pixmap comes back unchanged.
QPixmap SkinPictures::Keyed(const QPixmap& pixmap, uint32_t keyColour, int keyX, int keyY) {
    if (pixmap.isNull()) return pixmap;
    QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb key;
    if (keyColour == kKeyFromPixel) key = img.valid(keyX, keyY) ? img.pixel(keyX, keyY) : qRgb(255, 0, 0);
    else key = FromColorRef(keyColour).rgb();
    key &= 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        // Format_ARGB32 holds one 32-bit QRgb per pixel, so each scan line can be walked as a QRgb
        // array.
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return QPixmap::fromImage(img);
}

// Adds renderings at 16, 32 and 48 pixels, so the icon has a close size for each place Qt shows
// it.
QIcon SkinPictures::ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(BuiltInIcon(icon::kProgram, size));
    return icon;
}

}  // namespace kd::app
