// The map window on its built-in pages in QtWebEngine, offscreen and with no network: the page
// loads, the bridge connects, the group's filtered track is drawn, the travelled line and the
// marker follow the positions, pause and stop hold them, the window's messages, the bridge's
// rules (only the built-in page, bounded debug text), and the online tiles: none asked for
// without a source, and with one, from its origin alone; the view waits for the main window on
// the screen.
#include <cmath>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "dialogs/MapPageKit.h"
#include "dialogs/map/CGoogleMapDlg.h"
#include "dialogs/map/MapBridge.h"

namespace kd::dialogs {
namespace {

using test::Eval;
using test::State;
using test::WaitState;

constexpr double kLat = 25.05, kLon = 121.53, kStep = 0.0004;  // per 10 frames

// A table of three records; records 1 and 2 form group 7 (the current one), 60 frames each,
// with a point every 10 frames walking east. Record 2's point 3 is a jump the filter drops.
struct Table {
    std::vector<MapRecord> records = {{6, 90}, {7, 60}, {7, 60}};
    int current = 2;  // counted from 1: the group's first record
    int asked = 0;

    static GpsSample Point(int index, int frame) {
        GpsSample s;
        s.time = frame;
        s.valid = 1;
        s.latitude = kLat;
        s.longitude = kLon + index * kStep;
        return s;
    }
    MapTrackSource Source() {
        return {[this] { return records; }, [] { return int32_t(7); }, [this] { return current; },
                [this](int record, std::vector<GpsSample>* list) {
                    ++asked;
                    if (record < 1) return false;
                    for (int k = 0; k < 6; ++k) list->push_back(Point((record - 1) * 6 + k, k * 10));
                    if (record == 2) list->at(3).latitude += 0.05;
                    return true;
                }};
    }
};

// Pixels of a colour family in a grab: the red track over the light grid, the blue travelled line.
int CountPixels(const QImage& image, bool red) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The blue line is drawn over the red one, half opaque: a purple.
            if (red ? (c.red() > 200 && c.green() < 170 && c.blue() < 170)
                    : (c.blue() > 150 && c.blue() > c.red() + 40 && c.green() < 120))
                ++n;
        }
    return n;
}

// The requests of the map's profile that leave the page (anything but its resources and its
// text): listed, and blocked, so that none of them reaches the network.
class OutsideRequests : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data")) return;
        urls.append(info.requestUrl().toString());
        info.block(true);
    }
    QStringList urls;
};

class MapWindowTest : public ::testing::Test {
protected:
    // The window made and shown; its view, made once it is on the screen, asks nothing of the
    // network unseen.
    void Open(int kind, QWidget* parent = nullptr, const MapTileSource& tiles = {}) {
        dlg = std::make_unique<CGoogleMapDlg>(parent, kind, 0, table.Source(), tiles);
        QObject::connect(dlg.get(), &CGoogleMapDlg::viewMade, dlg.get(),
                         [this] { dlg->Page()->profile()->setUrlRequestInterceptor(&outside); });
        dlg->resize(480, 360);
        dlg->show();
        ASSERT_TRUE(test::WaitUntil([&] { return dlg->Page() != nullptr; }, 20000)) << "no web view";
    }
    void WaitStarted() { ASSERT_TRUE(test::WaitPageStarted(*dlg)) << "the page did not start"; }
    void Poll() { Eval(*dlg, QStringLiteral("kdmap.pollNow()")); }
    // Without online tiles the page asks for nothing outside itself.
    void TearDown() override { EXPECT_TRUE(outside.urls.isEmpty()) << outside.urls.join(u' ').toStdString(); }

    Table table;
    OutsideRequests outside;  // outlives the window's profile
    std::unique_ptr<CGoogleMapDlg> dlg;
};

TEST_F(MapWindowTest, TrackPageDrawsTheFilteredTrackAndFollowsPlayback) {
    Open(kTrackMapPage);
    // Sent before the page has loaded: kept and replayed.
    dlg->SetStatusReady();
    dlg->UpdatePosition(0, Table::Point(0, 0), 1);
    WaitStarted();
    QVariantMap s = State(*dlg);
    EXPECT_TRUE(s["bridge"].toBool());
    EXPECT_EQ(s["status"].toString(), "running");
    EXPECT_DOUBLE_EQ(s["map_x"].toString().toDouble(), kLon);

    // The first poll draws the track: 12 points less the jump, the marker at the group's start.
    Poll();
    ASSERT_TRUE(
        WaitState(*dlg, [](const QVariantMap& m) { return m["track"].toInt() == 11 && !m["marker"].isNull(); }));
    s = State(*dlg);
    EXPECT_EQ(s["markerIndex"].toInt(), 0);
    EXPECT_GE(table.asked, 2);
    // Frame number 0 puts the marker on the first point past it, not on the position given.
    ASSERT_TRUE(WaitState(*dlg, [](const QVariantMap& m) { return m["jpgNum"].toInt() == 0; }));
    const QVariantList marker = State(*dlg)["marker"].toList();
    EXPECT_NEAR(marker[0].toDouble(), kLat, 1e-9);
    EXPECT_NEAR(marker[1].toDouble(), kLon + kStep, 1e-9);
    ASSERT_TRUE(test::WaitUntil([&] { return CountPixels(test::Grab(dlg.get()), true) > 200; }, 20000))
        << "no red track line in the grab";

    // Playback in the group's second record: the travelled line reaches the position.
    table.current = 3;
    dlg->UpdatePosition(20, Table::Point(8, 20), 1);
    Poll();
    ASSERT_TRUE(WaitState(*dlg, [](const QVariantMap& m) { return m["jpgNum"].toInt() == 80; }));
    s = State(*dlg);
    EXPECT_EQ(s["travelled"].toInt(), 10);  // points up to the first one past frame 80
    EXPECT_NEAR(s["marker"].toList()[1].toDouble(), kLon + 8 * kStep, 1e-9);
    EXPECT_TRUE(test::WaitUntil([&] { return CountPixels(test::Grab(dlg.get()), false) > 50; }, 20000))
        << "no blue travelled line in the grab";

    // Pause and stop hold the marker although the fields move on.
    for (auto hold : {&CGoogleMapDlg::SetStatusPause, &CGoogleMapDlg::SetStatusStop}) {
        dlg->UpdatePosition(40, Table::Point(10, 40), 1);
        (dlg.get()->*hold)();
        const int answers = State(*dlg)["jpgAnswers"].toInt();
        Poll();
        s = State(*dlg);
        EXPECT_EQ(s["jpgAnswers"].toInt(), answers);
        EXPECT_EQ(s["jpgNum"].toInt(), 80);
        EXPECT_NEAR(s["marker"].toList()[1].toDouble(), kLon + 8 * kStep, 1e-9);
    }

    // The same frame number twice leaves the marker where it is, whatever the position.
    dlg->UpdatePosition(20, Table::Point(11, 20), 1);
    const int answers = State(*dlg)["jpgAnswers"].toInt();
    Poll();
    ASSERT_TRUE(WaitState(*dlg, [&](const QVariantMap& m) { return m["jpgAnswers"].toInt() > answers; }));
    EXPECT_NEAR(State(*dlg)["marker"].toList()[1].toDouble(), kLon + 8 * kStep, 1e-9);

    // A frame without a fix (frame 35 of the second record, 95 of the group): the marker goes to
    // the track's first point past it, where the travelled line ends, not to the last fix.
    GpsSample noFix = Table::Point(3, 35);
    noFix.valid = 0;
    dlg->UpdatePosition(35, noFix, 1);
    Poll();
    ASSERT_TRUE(WaitState(*dlg, [](const QVariantMap& m) { return m["jpgNum"].toInt() == 95; }));
    s = State(*dlg);
    EXPECT_EQ(s["travelled"].toInt(), 10);
    EXPECT_NEAR(s["marker"].toList()[1].toDouble(), kLon + 10 * kStep, 1e-9);

    // "setmark": the next position is not shown; the page sees zeros and "ready".
    dlg->SetStatusSetmark();
    dlg->UpdatePosition(30, Table::Point(9, 30), 1);
    s = State(*dlg);
    EXPECT_EQ(s["status"].toString(), "ready");
    EXPECT_EQ(s["map_x"].toString(), "0");

    // Createline redraws the track of the current group.
    const int before = table.asked;
    dlg->CallPageFunction(QStringLiteral("Createline"));
    ASSERT_TRUE(test::WaitUntil([&] { return table.asked > before; }, 20000));
    dlg->CallPageFunction(QStringLiteral("Createline();alert"));  // not a name: not called
    EXPECT_TRUE(WaitState(*dlg, [](const QVariantMap& m) { return m["track"].toInt() == 11; }));
}

TEST_F(MapWindowTest, WindowMessagesAndTheBridgeRules) {
    QWidget host;  // the main window: the map is docked in it
    host.resize(800, 600);
    host.show();
    Open(kTrackMapPage, &host);
    WaitStarted();
    // Navigation away from the built-in page is refused; no window opens. First, before any
    // input: a click lets a page open a window that it could not open by itself.
    const QUrl home = dlg->Page()->url();
    const QVariant opened = Eval(*dlg, QStringLiteral("String(window.open('https://example.invalid/'))"));
    EXPECT_EQ(opened.toString(), "null");
    Eval(*dlg, QStringLiteral("location.href = 'https://example.invalid/'; 1"));
    Eval(*dlg, QStringLiteral("1"));
    EXPECT_EQ(dlg->Page()->url(), home);
    QSignalSpy closed(dlg.get(), &CGoogleMapDlg::closed);
    QSignalSpy cancelled(dlg.get(), &CGoogleMapDlg::cancelled);
    QSignalSpy docked(dlg.get(), &CGoogleMapDlg::doubleClicked);

    dlg->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(dlg->isVisible());  // the main window destroys it

    QWidget* content = dlg->View()->focusProxy();
    ASSERT_NE(content, nullptr);
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    QTest::mouseDClick(content, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(docked.count(), 1);

    // Floating: a window of its own, not resizable.
    dlg->SetFloating(true);
    EXPECT_TRUE(dlg->IsFloating());
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    dlg->SetFloating(false);
    EXPECT_FALSE(dlg->IsFloating());

    EXPECT_EQ(dlg->Page()->url(), home);
    EXPECT_TRUE(dlg->PageLoaded());
    EXPECT_TRUE(State(*dlg)["started"].toBool());
    EXPECT_EQ(Eval(*dlg, QStringLiteral("document.getElementById('start_lat').value")).toString(), "25.051871");
    // No online tiles: no tile layer, and no remote source of images at all.
    EXPECT_EQ(State(*dlg)["tiles"].toString(), "");
    EXPECT_TRUE(Eval(*dlg, QStringLiteral("document.querySelector('meta[http-equiv=Content-Security-Policy]').content"))
                    .toString()
                    .contains(QStringLiteral("img-src 'self' qrc: data: ;")));
    dlg.reset();  // before its parent
}

TEST(MapBridge, AnswersThroughTheWindowAndBoundsTheDebugText) {
    QString seen;
    MapBridge bridge({{}, [] { return QStringLiteral("42"); }, {}, [&](const QString& t) { seen = t; }});
    EXPECT_EQ(bridge.JS2C_GetDataList(), (QVariantList{QStringLiteral("hello"), QStringLiteral("world")}));
    EXPECT_EQ(bridge.JS2C_GetData().size(), 4);
    EXPECT_EQ(bridge.JS2C_GetJpgNum(), "42");
    EXPECT_TRUE(bridge.JS2C_GetGPSData().isEmpty());
    EXPECT_TRUE(bridge.JS2C_GetrecMidindx().isEmpty());
    bridge.DebugView(QString(5000, u'x'));
    EXPECT_EQ(seen.size(), MapBridge::kDebugTextLimit);
}

// The web view, and with it the web engine, waits for the main window the map is docked in to be
// on the screen: none while the event loop runs before that; then the page loads and takes what
// was sent meanwhile.
TEST_F(MapWindowTest, TheViewWaitsForTheMainWindowOnTheScreen) {
    QWidget host;
    host.resize(800, 600);
    dlg = std::make_unique<CGoogleMapDlg>(&host, kTrackMapPage, 0, table.Source());
    QSignalSpy made(dlg.get(), &CGoogleMapDlg::viewMade);
    dlg->SetStatusReady();
    dlg->UpdatePosition(0, Table::Point(0, 0), 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->View(), nullptr);
    EXPECT_EQ(made.count(), 0);

    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(test::WaitUntil([&] { return made.count() == 1; }, 20000)) << "no view once shown";
    dlg->Page()->profile()->setUrlRequestInterceptor(&outside);  // before the page's first request
    EXPECT_EQ(dlg->View()->parentWidget(), dlg.get());
    WaitStarted();
    const QVariantMap s = State(*dlg);
    EXPECT_EQ(s["status"].toString(), "running");
    EXPECT_DOUBLE_EQ(s["map_x"].toString().toDouble(), kLon);
    EXPECT_EQ(made.count(), 1);
    dlg.reset();  // before its parent
}

TEST_F(MapWindowTest, PositionPageFollowsThePositionWithoutTrack) {
    Open(kChinaMapPage);
    WaitStarted();
    dlg->UpdatePosition(0, Table::Point(0, 0), 0);
    Poll();
    ASSERT_TRUE(WaitState(*dlg, [](const QVariantMap& m) {
        const QVariantList marker = m["marker"].toList();
        return marker.size() == 2 && std::fabs(marker[1].toDouble() - kLon) < 0.01 &&
               std::fabs(marker[1].toDouble() - kLon) > 1e-6;  // moved onto the offset grid
    }));
    EXPECT_EQ(table.asked, 0);  // this page asks nothing of the window
}

// Online tiles on both pages, from a loopback origin whose requests are blocked before they
// leave: the page takes its template and credit from the window as they are, asks for tiles
// there and nowhere else, shows the credit as text, and its policy refuses images from any
// other origin. Its address survives the load, so positions do not reload it.
TEST_F(MapWindowTest, OnlineTilesComeFromTheGivenOriginAlone) {
    std::string refused;
    const MapTileSource tiles =
        MapTileSource::FromSetting("http://127.0.0.1:9/t/{z}/{x}/{y}.png?k=a+b&l=%7E <b>Tiles</b> & co", &refused);
    ASSERT_EQ(refused, "");
    for (const int kind : {kTrackMapPage, kChinaMapPage}) {
        SCOPED_TRACE(kind);
        Open(kind, nullptr, tiles);
        WaitStarted();
        EXPECT_EQ(State(*dlg)["tiles"].toString().toStdString(), tiles.Template());
        ASSERT_TRUE(test::WaitUntil([&] { return outside.urls.size() >= 4; }, 20000)) << "no tiles asked for";
        for (const QString& url : outside.urls)
            EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:9/t/1"))) << url.toStdString();
        EXPECT_EQ(
            Eval(*dlg, QStringLiteral("document.querySelector('.leaflet-control-attribution').textContent")).toString(),
            "<b>Tiles</b> & co");
        EXPECT_TRUE(
            Eval(*dlg, QStringLiteral("document.querySelector('meta[http-equiv=Content-Security-Policy]').content"))
                .toString()
                .contains(QStringLiteral("img-src 'self' qrc: data: http://127.0.0.1:9;")));

        Eval(*dlg,
             QStringLiteral(
                 "window.refused = []; document.addEventListener('securitypolicyviolation', "
                 "function (e) { refused.push(e.blockedURI); }); new Image().src = 'http://127.0.0.2:9/x.png'; 1"));
        ASSERT_TRUE(test::WaitUntil([&] { return Eval(*dlg, QStringLiteral("refused.length")).toInt() > 0; }, 20000));
        EXPECT_EQ(Eval(*dlg, QStringLiteral("refused[0]")).toString(), "http://127.0.0.2:9/x.png");

        EXPECT_EQ(dlg->Page()->url(), CGoogleMapDlg::PageUrl(kind, tiles));
        dlg->UpdatePosition(0, Table::Point(0, 0), 0);
        Eval(*dlg, QStringLiteral("1"));
        EXPECT_TRUE(dlg->PageLoaded());
        EXPECT_EQ(State(*dlg)["status"].toString(), "running");
        for (const QString& url : outside.urls)
            EXPECT_FALSE(url.contains(QStringLiteral("127.0.0.2"))) << url.toStdString();
        outside.urls.clear();
        dlg.reset();
    }
}

}  // namespace
}  // namespace kd::dialogs
