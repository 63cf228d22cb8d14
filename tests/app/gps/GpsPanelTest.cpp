// The GPS panel: texts and colours of positions, the signal pictures, the compass for any
// heading, the places and font at which its texts fit, and the panel on a window (pictures
// swapped, texts painted on black, unit buttons).
#include <cmath>
#include <limits>

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/controls/CTransStatic.h"
#include "app/controls/GpsPictures.h"
#include "app/controls/SkinPictures.h"
#include "app/gps/GpsPanel.h"
#include "app/gps/GpsPanelLayout.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

GpsSample Fix(double lat, double lon, double speed, double course = 0) {
    GpsSample s;
    s.valid = 1;
    s.latitude = lat;
    s.longitude = lon;
    s.speed = speed;
    s.course = course;
    return s;
}

TEST(GpsTextModel, TextsAndColoursOfPositions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        GpsSample sample;
        bool mph;
        const char* lon;
        const char* lat;
        const char* speed;
        bool signal;
    };
    GpsSample noFix = Fix(24.5, 121.2, 50);
    noFix.valid = 0;
    GpsSample notANumber = Fix(nan, 121.2, 50);
    const Case cases[] = {
        {"north east", Fix(25.052057, 121.526130, 42.26), false, "121.5261 E      ", "25.0521 N        ",
         "42.3                   ", true},
        {"south west", Fix(-33.8688, -122.4194, 5), false, "-122.4194 W      ", "-33.8688 S        ",
         "5.0                   ", true},
        {"miles per hour", Fix(24.0, 121.0, 100), true, "121.0000 E      ", "24.0000 N        ",
         "62.1                   ", true},
        {"standing still", Fix(24.0, 121.0, 0), false, "121.0000 E      ", "24.0000 N        ",
         "0.0                   ", true},
        {"nowhere", Fix(0, 0, 0), false, "-", "-", "    -    ", false},
        {"no fix", GpsTextModel::ForDisplay(noFix), false, "-", "-", "    -    ", false},
        {"not a number", GpsTextModel::ForDisplay(notANumber), false, "-", "-", "    -    ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpsTextModel m;
        m.SetPanel(true);
        m.SetMph(c.mph);
        m.ShowPosition(c.sample);
        EXPECT_EQ(m.Text(gps::kLongitude), c.lon);
        EXPECT_EQ(m.Text(gps::kLatitude), c.lat);
        EXPECT_EQ(m.Text(gps::kSpeed), c.speed);
        EXPECT_EQ(m.Signal(), c.signal);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Colour(i), c.signal ? gps::kOrange : gps::kGrey);
    }
}

TEST(GpsTextModel, SignalChangesOnlyWhileThePanelIsShownAndAMissingAxisTurnsGrey) {
    GpsTextModel m;
    m.ShowPosition(Fix(24, 121, 10));
    EXPECT_FALSE(m.Signal());  // panel hidden: the state stays
    EXPECT_EQ(m.Colour(0), gps::kGrey);

    m.SetPanel(true);
    m.ShowPosition(Fix(24, 121, 10));
    ASSERT_TRUE(m.Signal());
    // Signal held, longitude missing: that text alone turns grey and reads "-".
    m.ShowPosition(Fix(24, 0, 10));
    EXPECT_EQ(m.Text(0), "-");
    EXPECT_EQ(m.Colour(0), gps::kGrey);
    EXPECT_EQ(m.Colour(1), gps::kOrange);
    EXPECT_EQ(m.Colour(2), gps::kOrange);
    m.ShowPosition(Fix(0, 0, 0));
    EXPECT_FALSE(m.Signal());
}

TEST(GpsTextModel, FirstMapSelectedInsideTheBoxOnly) {
    EXPECT_TRUE(GpsTextModel::SelectsFirstMap(Fix(24.0, 121.0, 0)));
    EXPECT_TRUE(GpsTextModel::SelectsFirstMap(Fix(22.0, 122.0, 0)));  // edges included
    EXPECT_TRUE(GpsTextModel::SelectsFirstMap(Fix(25.0, 120.0, 0)));
    EXPECT_FALSE(GpsTextModel::SelectsFirstMap(Fix(25.01, 121.0, 0)));
    EXPECT_FALSE(GpsTextModel::SelectsFirstMap(Fix(24.0, 119.99, 0)));
    GpsSample noFix = Fix(24.0, 121.0, 0);
    noFix.valid = 0;
    EXPECT_FALSE(GpsTextModel::SelectsFirstMap(noFix));
}

TEST(GpsTextModel, CompassIndexForAnyHeading) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double heading;
        int index;
    } cases[] = {
        {0, 0},     {22.4, 0}, {22.5, 1}, {45, 1},  {90, 2},  {180, 4},  {270, 6}, {337.4, 7}, {337.5, 0},
        {359.9, 0}, {360, 0},  {405, 1},  {-10, 0}, {-90, 6}, {-720, 0}, {nan, 0}, {inf, 0},   {-inf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        const int index = GpsTextModel::CompassIndex(c.heading);
        EXPECT_EQ(index, c.index);
    }
    // Huge headings still give a valid picture.
    for (double h : {1e300, -1e300, 1e18 + 0.5})
        EXPECT_TRUE(GpsTextModel::CompassIndex(h) >= 0 && GpsTextModel::CompassIndex(h) < 8);
}

// The direction the needle of a compass picture points to: the orange pixels' mean offset from
// the centre.
QPointF NeedleDirection(const QImage& img) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            if (c.red() == 255 && c.green() == 128 && c.blue() == 0) {
                sx += x + 0.5 - img.width() / 2.0;
                sy += y + 0.5 - img.height() / 2.0;
                ++n;
            }
        }
    return n ? QPointF(sx / n, sy / n) : QPointF();
}

TEST(GpsPictures, SizesAndCompassNeedlesNorthFirstClockwise) {
    for (int id : {picture::kGpsSignal, picture::kGpsNoSignal, picture::kCompassBase, picture::kCompassNorth,
                   picture::kCompassNorth + 7}) {
        SCOPED_TRACE(id);
        const QPixmap pm = SkinPictures::BuiltIn(id);
        EXPECT_EQ(pm.size(), QSize(36, 24));
    }
    EXPECT_TRUE(GpsPictures::BuiltIn(picture::kCompassNorth + 8).isNull());
    EXPECT_NE(SkinPictures::BuiltIn(picture::kGpsSignal).toImage(),
              SkinPictures::BuiltIn(picture::kGpsNoSignal).toImage());

    // Needle directions: N up, E right, S down, W left, NE up-right.
    const struct {
        int k;
        int dx;
        int dy;
    } dirs[] = {{0, 0, -1}, {1, 1, -1}, {2, 1, 0}, {4, 0, 1}, {6, -1, 0}, {7, -1, -1}};
    for (const auto& d : dirs) {
        SCOPED_TRACE(d.k);
        const QImage img = SkinPictures::BuiltIn(picture::kCompassNorth + d.k).toImage();
        const QPointF v = NeedleDirection(img);
        auto sign = [](double a) { return a > 1 ? 1 : a < -1 ? -1 : 0; };
        EXPECT_EQ(sign(v.x()), d.dx);
        EXPECT_EQ(sign(v.y()), d.dy);
        // The corners are see-through red; no pixel blends the red with the rose.
        EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c(img.pixel(x, y));
                const bool key = c == QColor(255, 0, 0);
                EXPECT_FALSE(!key && c.red() > 200 && c.green() < 100 && c.blue() < 100);
            }
    }
}

// The panel's row in a made-up font whose characters are half its pixel size wide.
TEST(GpsPanelLayout, LargestFontAtWhichTheTextsFitTheirPlaces) {
    const GpsPanelLayout::Measure halfWidth = [](int pixels, const std::string& text) {
        return int(text.size()) * pixels / 2;
    };
    const std::array<std::string, 3> english = {"Longtude : ", "Latitude : ", "Speed : "};
    const std::array<std::string, 3> widest = {"-180.0000 W", "-90.0000 S", "999.9"};
    const struct {
        const char* name;
        std::array<std::string, 3> captions;
        int pixels;
    } cases[] = {
        // At 9 px the latitude text (10 characters after its caption of 11) would end at
        // m + 100 + 49 + 45 = m + 194, past the speed caption at m + 190; at 8 px at m + 184.
        {"english", english, 8},
        {"short captions", {"Lon:", "Lat:", "Spd:"}, 11},
        {"captions too long at any size", {std::string(60, 'x'), "Lat:", "Spd:"}, GpsPanelLayout::kSmallestPixels},
    };
    const int m = 216;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GpsPanelRow row = GpsPanelLayout::Fit(m, c.captions, widest, halfWidth);
        EXPECT_EQ(row.pixelSize, c.pixels);
        EXPECT_EQ(row.unitButtonX, m + 300);
        const int captionX[3] = {m, m + 100, m + 190}, textX[3] = {m + 30, m + 110, m + 250};
        for (size_t i = 0; i < 3; ++i) {
            // A caption keeps its place and is as wide as its text; a text starts at its place
            // or right after its caption.
            EXPECT_EQ(row.captions[i], QRect(captionX[i], 20, halfWidth(row.pixelSize, c.captions[i]), 16)) << i;
            EXPECT_EQ(row.texts[i].x(), std::max(textX[i], row.captions[i].x() + row.captions[i].width())) << i;
            EXPECT_EQ(row.texts[i].size(), QSize(70, 16)) << i;
        }
    }
    // What the panel's model writes at its widest.
    EXPECT_EQ(GpsPanelLayout::WidestTexts(), widest);
}

class GpsPanelWidget : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 100);
        window.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(50, 60, 90));
        window.setPalette(pal);
        mph = new QPushButton(&window);
        kmh = new QPushButton(&window);
        buttonX = panel.CreateGPSPanel(QRect(170, 12, 36, 24));
        panel.CreateCompass(QRect(658, 12, 36, 24));
        panel.SetUnitButtons(mph, kmh);
        window.show();
    }

    QWidget window;
    QPushButton* mph = nullptr;
    QPushButton* kmh = nullptr;
    GpsPanel panel{&window};
    int buttonX = 0;
};

TEST_F(GpsPanelWidget, PlacesFromTheLayoutRectangles) {
    EXPECT_EQ(panel.SignalPicture()->geometry(), QRect(200, 12, 36, 24));
    EXPECT_EQ(panel.NoSignalPicture()->geometry(), QRect(200, 12, 36, 24));
    const int m = 200 + 36 - 20;
    EXPECT_EQ(panel.Caption(0)->geometry().topLeft(), QPoint(m, 20));
    EXPECT_EQ(panel.Caption(1)->geometry().topLeft(), QPoint(m + 100, 20));
    EXPECT_EQ(panel.Caption(2)->geometry().topLeft(), QPoint(m + 190, 20));
    EXPECT_EQ(panel.Item(2).Rect(), QRect(m + 250, 20, 70, 16));
    EXPECT_EQ(buttonX, m + 300);
    // In the panel's font (Liberation Sans for Arial) every caption shows whole, and no caption
    // covers a text at its widest: each text begins after its caption and ends before the next.
    const QFontMetrics metrics(panel.Caption(0)->font());
    const std::array<std::string, 3> widest = GpsPanelLayout::WidestTexts();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect caption = panel.Caption(i)->geometry();
        EXPECT_GE(caption.width(), metrics.horizontalAdvance(panel.Caption(i)->text()));
        EXPECT_GE(panel.Item(i).Rect().left(), caption.right() + 1);
        const int next = i < 2 ? panel.Caption(i + 1)->geometry().left() : buttonX;
        EXPECT_LE(panel.Item(i).Rect().left() + metrics.horizontalAdvance(QString::fromStdString(widest[size_t(i)])),
                  next);
    }
    EXPECT_GE(panel.Caption(0)->font().pixelSize(), 9);                    // readable
    EXPECT_EQ(panel.BackgroundRect(), QRect(200, 12, m + 320 - 200, 24));  // pictures to speed text
    EXPECT_EQ(panel.Compass()->geometry(), QRect(658, 11, 36, 24));
    EXPECT_FALSE(panel.Compass()->isVisible());
    EXPECT_EQ(panel.CompassShown(), 4);  // picture 252 until the first position
    EXPECT_EQ(panel.Caption(1)->text().toStdString(), "Latitude : ");
}

TEST_F(GpsPanelWidget, ShowPositionSwapsPicturesAndPaintsOrangeTextOnBlack) {
    panel.ShowGPSInfo(5);
    EXPECT_TRUE(panel.Shown());
    EXPECT_TRUE(panel.NoSignalPicture()->isVisible());
    EXPECT_FALSE(panel.SignalPicture()->isVisible());
    EXPECT_TRUE(panel.Compass()->isVisible());
    EXPECT_TRUE(mph->isVisible());
    EXPECT_FALSE(kmh->isVisible());

    panel.ShowPosition(Fix(24.1, 121.2, 80, 90));
    EXPECT_TRUE(panel.SignalPicture()->isVisible());
    EXPECT_FALSE(panel.NoSignalPicture()->isVisible());
    EXPECT_EQ(panel.CompassShown(), 2);
    EXPECT_EQ(panel.Item(0).Text().toStdString(), "121.2000 E      ");
    EXPECT_EQ(panel.Item(0).Color(), gps::kOrange);

    // The window's paint draws the visible texts on black.
    QImage img(window.size(), QImage::Format_RGB32);
    img.fill(QColor(50, 60, 90));
    {
        QPainter p(&img);
        panel.Paint(p);
    }
    const QRect r = panel.Item(0).Rect();
    int orange = 0, black = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(img.pixel(x, y));
            if (c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 60) ++orange;
            if (c == Qt::black) ++black;
        }
    EXPECT_GT(orange, 10);
    EXPECT_GT(black, 50);
    EXPECT_EQ(QColor(img.pixel(300, 14)), QColor(Qt::black));  // the background above the texts

    // A record without a fix: no-signal picture, texts "-", grey.
    GpsSample lost = Fix(24.1, 121.2, 80, 180);
    lost.valid = 0;
    panel.ShowPosition(lost);
    EXPECT_FALSE(panel.SignalPicture()->isVisible());
    EXPECT_TRUE(panel.NoSignalPicture()->isVisible());
    EXPECT_EQ(panel.Item(1).Text().toStdString(), "-");
    EXPECT_EQ(panel.Item(2).Color(), gps::kGrey);
}

TEST_F(GpsPanelWidget, NoPositionBlanksTheTextsAndTheCaptionFollowsTheLanguage) {
    panel.ShowGPSInfo(5);
    panel.ShowPosition(Fix(24.1, 121.2, 80, 90));
    // The source closed: the panel stays, with blank grey texts and the no-signal picture.
    panel.ClearPosition();
    EXPECT_TRUE(panel.Shown());
    EXPECT_TRUE(panel.Item(0).Visible());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panel.Item(i).Text().toStdString(), " ") << i;
        EXPECT_EQ(panel.Item(i).Color(), gps::kGrey) << i;
    }
    EXPECT_TRUE(panel.NoSignalPicture()->isVisible());
    EXPECT_FALSE(panel.SignalPicture()->isVisible());
    // A position after it shows as usual.
    panel.ShowPosition(Fix(24.1, 121.2, 80, 90));
    EXPECT_TRUE(panel.SignalPicture()->isVisible());

    // A longer caption after a language change ("Geschw. : ", "Скорость : ") is placed again:
    // whole, and the speed text after it.
    std::string german;
    for (uint16_t lang : {1031, 1049}) {
        platform::SetCurrentLangId(lang);
        panel.SetSpeedCaption();
        if (lang == 1031) german = panel.Caption(2)->text().toStdString();
        const QRect caption = panel.Caption(2)->geometry();
        EXPECT_GE(caption.width(), panel.Caption(2)->fontMetrics().horizontalAdvance(panel.Caption(2)->text())) << lang;
        EXPECT_GE(panel.Item(2).Rect().left(), caption.right() + 1) << lang;
        EXPECT_TRUE(panel.BackgroundRect().contains(panel.Item(2).Rect())) << lang;
    }
    platform::SetCurrentLangId(1033);
    panel.SetSpeedCaption();
    EXPECT_EQ(panel.Caption(2)->text().toStdString(), platform::LoadLangString(339));
    EXPECT_NE(german, platform::LoadLangString(339));
}

TEST_F(GpsPanelWidget, UnitButtonsAndHidingThePanel) {
    panel.ShowGPSInfo(1);
    panel.OnSpeedUnitMph();
    EXPECT_FALSE(mph->isVisible());
    EXPECT_TRUE(kmh->isVisible());
    panel.ShowPosition(Fix(24, 121, 100));
    EXPECT_EQ(panel.Item(2).Text().toStdString(), "62.1                   ");
    panel.OnSpeedUnitKmh();
    panel.ShowPosition(Fix(24, 121, 100));
    EXPECT_EQ(panel.Item(2).Text().toStdString(), "100.0                   ");
    EXPECT_TRUE(mph->isVisible());

    panel.ShowGPSInfo(0);
    EXPECT_FALSE(panel.Shown());
    EXPECT_FALSE(panel.SignalPicture()->isVisible());
    EXPECT_FALSE(panel.NoSignalPicture()->isVisible());
    EXPECT_FALSE(mph->isVisible());
    EXPECT_FALSE(kmh->isVisible());
    EXPECT_FALSE(panel.Compass()->isVisible());
    EXPECT_FALSE(panel.Item(0).Visible());

    // Shown again after a signal: the no-signal picture and grey texts.
    panel.ShowGPSInfo(1);
    panel.ShowPosition(Fix(24, 121, 100));
    panel.ShowGPSInfo(0);
    panel.ShowGPSInfo(1);
    EXPECT_TRUE(panel.NoSignalPicture()->isVisible());
    EXPECT_EQ(panel.Item(0).Color(), gps::kGrey);
}

}  // namespace
}  // namespace kd::app
