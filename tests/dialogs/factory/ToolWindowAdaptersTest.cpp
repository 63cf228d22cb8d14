// The map window and the G-sensor graph as the main window makes and drives them through the
// program's tool dialogs: the engine's messages reach the graph, the map's track comes from the
// main window's table and the engine's GPS lists, the windows' close, Esc and double click
// reach the main window, and the shutdown takes the windows down before the main window.
#include <cstring>
#include <functional>
#include <string>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/ColorRef.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/main/RecordingTable.h"
#include "dialogs/MapPageKit.h"
#include "dialogs/factory/QtToolDialogs.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/gsensor/GSensorWindowAdapter.h"
#include "dialogs/map/MapWindowAdapter.h"
#include "engine/messages/EngineMessages.h"
#include "engine/output/FrameDesc.h"
#include "engine/playback/GSensorValEntry.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {
namespace {

using namespace kd::test;

constexpr double kLat = 25.05, kLon = 121.53, kStep = 0.0004;  // per 10 frames

// Every record has six points 10 frames apart, walking east from record to record.
class GpsEngine : public RecordingEngine {
public:
    bool GetGPSData(app::PlayHandle p, std::vector<app::GpsSample>* list, int g, int n) override {
        RecordingEngine::GetGPSData(p, list, g, n);
        for (int k = 0; k < 6; ++k) {
            app::GpsSample s;
            s.time = k * 10;
            s.valid = 1;
            s.latitude = kLat;
            s.longitude = kLon + (g * 6 + k) * kStep;
            list->push_back(s);
        }
        return true;
    }
};

// The program's tool dialogs over a card drive E that the start-up opens.
class CardToolDialogs : public QtToolDialogs {
public:
    using QtToolDialogs::QtToolDialogs;
    std::vector<std::string> RefreshDriveList() override { return {"E:\\"}; }
    bool GetDriveDeviceNumber(char, int* device, int* partition) override {
        *device = 1;
        *partition = 0;
        return true;
    }
};

class ToolWindows : public ::testing::Test, public MainWindowKit {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        tools = &qtTools;
        gps.clips = {CardClip(0, 0), CardClip(0, 1), CardClip(1, 5)};
        gps.loadResult = 2;
        gps.opened = true;
        gps.passwordResults = {{"E:\\", 0}};
        gps.openCardResult = 0;
        // No online tiles on the map pages: the grid alone, nothing asked of the network.
        main = OpenWindow(gps, "[System]\nLanguageID=1033\n[GSensor]\nEnable=0\n[GoogleMap]\nSelect=0\nTileSource=\n"
                               "ChinaTileSource=\n");
        ASSERT_EQ(main->Controller().Source().mode, app::SourceMode::Card);
        ASSERT_EQ(main->Controller().Table().Count(), 3);
    }
    void TearDown() override { main.reset(); }
    // Handles what the window's queue holds, then the deferred deletes.
    static void Settle() {
        Flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    dialogs::CGoogleMapDlg* Map() {
        auto* adapter = dynamic_cast<MapWindowAdapter*>(main->Controller().Map());
        return adapter ? adapter->Window() : nullptr;
    }
    // The map command once more while the GPS information shown hides it first.
    dialogs::CGoogleMapDlg* OpenMap() {
        main->Controller().OnGoogleMap();
        if (!main->Controller().Map()) main->Controller().OnGoogleMap();
        return Map();
    }
    dialogs::CGSensor* Graph() {
        auto* adapter = dynamic_cast<GSensorWindowAdapter*>(main->Controller().GSensor());
        return adapter ? adapter->Window() : nullptr;
    }

    GpsEngine gps;
    CardToolDialogs qtTools{files, folders};
    std::unique_ptr<app::CKDPLAYDlg> main;
};

TEST_F(ToolWindows, GSensorGraphFollowsTheEngineAndClosesItself) {
    ASSERT_EQ(main->Controller().GSensor(), nullptr);
    main->Controller().OnGSensor();
    dialogs::CGSensor* graph = Graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->parentWidget(), main.get());
    EXPECT_EQ(app::ToColorRef(graph->BackgroundColour()), main->UiSet().GSensorColour());

    // A clip's header and its three samples, as the engine posts them, then the slider's redraw.
    const GSensorHeader header{3 * 8, 1, 1, 1};
    std::vector<uint8_t> headerBytes(sizeof header);
    std::memcpy(headerBytes.data(), &header, sizeof header);
    const GSENSOR_VALENTRY samples[3] = {{0, 56, 0, 0}, {1, 0, 112, 0}, {2, 0, 0, -56}};
    std::vector<uint8_t> sampleBytes(sizeof samples);
    std::memcpy(sampleBytes.data(), samples, sizeof samples);
    main->NotifySink().Post(Message(WM_GSENSOR_HEADER, 0, headerBytes));
    main->NotifySink().Post(Message(WM_GSENSOR_DATA, 0, sampleBytes));
    main->NotifySink().Post(Message(WM_SLIDER_REDRAW));
    main->NotifySink().Post(Message(WM_GSENSOR_CURSOR, 1));
    ASSERT_TRUE(WaitUntil([&] { return graph->Graph().DrawnCount() == 3; }));
    EXPECT_DOUBLE_EQ(graph->Graph().Drawn(1).y, 2.0);
    Settle();
    EXPECT_EQ(graph->Graph().CursorX(), main->PositionSlider()->Model().ThumbCentre() + 10);
    EXPECT_EQ(graph->Graph().CursorIndex(), 1);

    // Closed by the user: the main window forgets it at once, the window goes afterwards.
    QPointer<dialogs::CGSensor> closed(graph);
    graph->close();
    EXPECT_EQ(main->Controller().GSensor(), nullptr);
    main->NotifySink().Post(Message(WM_GSENSOR_CURSOR, 2));  // reaches no window
    Settle();
    EXPECT_TRUE(closed.isNull());

    // Opened again, it shows the clip kept by the main window; the shutdown takes it down.
    main->Controller().OnGSensor();
    ASSERT_NE(Graph(), nullptr);
    EXPECT_EQ(Graph()->Graph().DrawnCount(), 3);
    QPointer<dialogs::CGSensor> open(Graph());
    main->Shutdown();
    EXPECT_EQ(main->Controller().GSensor(), nullptr);
    EXPECT_TRUE(open.isNull());
}

TEST_F(ToolWindows, MapWindowShowsTheCurrentGroupsTrackAndPostsItsMessages) {
    // The track source over the main window: group rows and frames, the engine's lists.
    const dialogs::MapTrackSource source = MainWindowTrackSource(main->Controller());
    const std::vector<dialogs::MapRecord> records = source.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].group, 0);
    EXPECT_EQ(records[2].group, 1);
    EXPECT_EQ(records[2].frames, 1800u);
    EXPECT_EQ(source.currentGroup(), 0);
    std::vector<app::GpsSample> list;
    EXPECT_FALSE(source.gpsOf(3, &list));  // past the table: the engine is not asked
    EXPECT_EQ(gps.CallsNamed("GetGPSData").size(), 0u);
    EXPECT_TRUE(source.gpsOf(1, &list));
    EXPECT_EQ(gps.CallsNamed("GetGPSData"), std::vector<std::string>{"GetGPSData(play1, 1, 1)"});

    main->Controller().OnGoogleMap();
    dialogs::CGoogleMapDlg* map = Map();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->parentWidget(), main.get());
    EXPECT_EQ(map->Protocol().MapPage(), dialogs::kTrackMapPage);
    EXPECT_TRUE(map->Tiles().Empty());  // as the settings say
    ASSERT_TRUE(WaitPageStarted(*map));

    // A position from the engine (8031) reaches the page; the poll then draws group 0's track
    // (its two records) with the marker at its start.
    const _GpsValEntry position{0, 1, list[0].latitude, list[0].longitude, 36, 90};
    main->NotifySink().Post(platform::Notification::WithRecord(WM_GPS_POSITION, nullptr, position));
    ASSERT_TRUE(WaitState(*map, [](const QVariantMap& m) { return m["status"].toString() == "running"; }));
    EXPECT_DOUBLE_EQ(State(*map)["map_x"].toString().toDouble(), list[0].longitude);
    Eval(*map, QStringLiteral("kdmap.pollNow()"));
    ASSERT_TRUE(WaitState(*map, [](const QVariantMap& m) { return m["track"].toInt() == 12; }));
    EXPECT_EQ(State(*map)["markerIndex"].toInt(), 0);

    // Double click: undocked through the main window's layout, a window of a fixed size where it
    // was docked on the screen, a tool window of the main window's (which the window system
    // keeps above its owner).
    ASSERT_FALSE(map->isWindow());
    const QRect docked(map->mapToGlobal(QPoint(0, 0)), map->size());
    QWidget* content = map->View()->focusProxy();
    ASSERT_NE(content, nullptr);
    QTest::mouseDClick(content, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(WaitUntil([&] { return Map() && Map()->isWindow(); }));
    EXPECT_EQ(Map()->windowType(), Qt::Tool);
    ASSERT_NE(Map()->windowHandle(), nullptr);
    EXPECT_EQ(Map()->windowHandle()->transientParent(), main->windowHandle());
    EXPECT_EQ(Map()->geometry(), docked);
    EXPECT_EQ(Map()->minimumSize(), docked.size());
    EXPECT_EQ(Map()->maximumSize(), docked.size());
    main->Relayout();  // a later layout leaves the floating window as it is
    EXPECT_EQ(Map()->geometry(), docked);
    // Docked again, the layout sizes it.
    main->Controller().OnDockToggle(app::lay::kMapWindow);
    ASSERT_FALSE(Map()->isWindow());
    EXPECT_EQ(Map()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(QRect(Map()->mapToGlobal(QPoint(0, 0)), Map()->size()), docked);

    // Esc closes the map through the main window.
    QPointer<dialogs::CGoogleMapDlg> gone(Map());
    QTest::keyClick(Map()->View()->focusProxy(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return main->Controller().Map() == nullptr; }));
    Settle();
    EXPECT_TRUE(gone.isNull());

    // The close box does the same.
    gone = OpenMap();
    ASSERT_FALSE(gone.isNull());
    Map()->close();
    EXPECT_NE(main->Controller().Map(), nullptr);  // posted: the window is still there
    ASSERT_TRUE(WaitUntil([&] { return main->Controller().Map() == nullptr; }));
    Settle();
    EXPECT_TRUE(gone.isNull());

    // An open map goes with the shutdown.
    gone = OpenMap();
    ASSERT_FALSE(gone.isNull());
    main->Shutdown();
    EXPECT_TRUE(gone.isNull());
}

// The page's track, its marker and the travelled part once the track that click asks for has
// been drawn; empty when none was.
std::string TrackAfterCreateline(dialogs::CGoogleMapDlg& map, const std::function<void()>& click) {
    const int answers = State(map)["trackAnswers"].toInt();
    click();
    if (!WaitState(map, [&](const QVariantMap& m) { return m["trackAnswers"].toInt() > answers; })) return {};
    const QVariantMap s = State(map);
    const QVariantList marker = s["marker"].toList();
    return QStringLiteral("%1 points, marker %2 at %3 %4, %5 travelled")
        .arg(s["track"].toInt())
        .arg(s["markerIndex"].toInt())
        .arg(marker.value(0).toDouble(), 0, 'f', 6)
        .arg(marker.value(1).toDouble(), 0, 'f', 6)
        .arg(s["travelled"].toInt())
        .toStdString();
}

// A click on a group in the list draws the track of that group, as a click on its first clip in
// the grid does: group 0 has two records (12 points), group 1 one (6 points).
TEST_F(ToolWindows, ListAndGridClicksOnAGroupDrawTheSameTrack) {
    dialogs::CGoogleMapDlg* map = OpenMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(WaitPageStarted(*map));
    app::CColorListCtrl* list = main->GroupList();
    app::CGridCtrl* grid = main->Grid();
    const int firstLine[] = {1, 3}, points[] = {12, 6};
    for (const int group : {1, 0, 1}) {
        SCOPED_TRACE(group);
        const std::string byList = TrackAfterCreateline(*map, [&] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(group)).center());
        });
        ASSERT_FALSE(byList.empty()) << "no track drawn";
        EXPECT_EQ(byList.substr(0, byList.find(' ')), std::to_string(points[group])) << byList;
        EXPECT_EQ(main->Controller().CurGroup(), group);
        const std::string byGrid = TrackAfterCreateline(*map, [&] {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualItemRect(grid->item(firstLine[group], 1)).center());
        });
        EXPECT_EQ(byList, byGrid);
    }
}

// The card removed while the map shows its group and a position of its playback is still queued:
// the page is left with no track, no marker and no position.
TEST_F(ToolWindows, ACardRemovalLeavesNothingOfItOnTheMap) {
    dialogs::CGoogleMapDlg* map = OpenMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(WaitPageStarted(*map));
    std::vector<app::GpsSample> list;
    ASSERT_TRUE(gps.GetGPSData(nullptr, &list, 0, 1));
    const _GpsValEntry position{0, 1, list[0].latitude, list[0].longitude, 36, 90};
    main->NotifySink().Post(platform::Notification::WithRecord(WM_GPS_POSITION, nullptr, position));
    Settle();
    Eval(*map, QStringLiteral("kdmap.pollNow()"));
    ASSERT_TRUE(
        WaitState(*map, [](const QVariantMap& m) { return m["track"].toInt() == 12 && !m["marker"].isNull(); }));

    const int answers = State(*map)["trackAnswers"].toInt();
    main->NotifySink().Post(Message(WM_CARD_REMOVED));
    main->NotifySink().Post(platform::Notification::WithRecord(WM_GPS_POSITION, nullptr, position));
    Settle();
    Eval(*map, QStringLiteral("kdmap.pollNow()"));
    ASSERT_TRUE(WaitState(*map, [&](const QVariantMap& m) { return m["trackAnswers"].toInt() > answers; }));
    const QVariantMap s = State(*map);
    EXPECT_EQ(s["track"].toInt(), 0);
    EXPECT_TRUE(s["marker"].isNull());
    EXPECT_EQ(s["travelled"].toInt(), 0);
    EXPECT_EQ(s["status"].toString(), "ready");
    EXPECT_EQ(s["map_x"].toString(), "0");
}

}  // namespace
}  // namespace kd::dialogs
