#pragma once
// The map window (dialog 165, "Google Map"): one of the two built-in map pages in a web view
// (MapView, from the module loaded at the first map window) with an off-the-record profile; a
// window whose module cannot be had stays empty. The view, and with it the web engine, is made
// once the window the map is in (the main window, or the map's own) is on the screen and the event
// loop runs, so that no start-up waits for the engine. The window writes the hidden fields of the page (all of them
// at once, after every change; kept until the page has loaded and then replayed), calls page
// functions by name, and answers the page's calls back through a bridge object of its own.
// The page is the only one the view shows: every navigation away from it is refused. Its online
// tiles are the window's to give: their template and credit in the page's address, their
// origin the only remote source of images in the page's content security policy; with none
// the page draws its grid alone and asks nothing of the network.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app/settings/MapTileSource.h"
#include "dialogs/map/MapPageProtocol.h"

class QWebEnginePage;

namespace kd::dialogs {

using app::MapTileSource;

class MapBridge;
class MapView;

// What the map window asks of the main window: its recordings table (group and frame count of
// each record), the current group, the current record's number (counted from 1, -1 for none)
// and the GPS list of one record.
struct MapTrackSource {
    std::function<std::vector<MapRecord>()> records;
    std::function<int32_t()> currentGroup;
    std::function<int()> currentRecord;
    std::function<bool(int record, std::vector<GpsSample>*)> gpsOf;
};

class CGoogleMapDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 165;

    // mapKind 0: the track page, else the position page. showInfo: [GoogleMap] ShowInfo.
    // tiles: the online tiles over the grid (none: the grid alone).
    CGoogleMapDlg(QWidget* parent, int mapKind, int showInfo, MapTrackSource source, MapTileSource tiles = {});
    ~CGoogleMapDlg() override;

    void SetStatusReady();
    void SetStatusPause();
    void SetStatusStop();
    void SetStatusSetmark();
    // A position of the current record (frame within the record, its GPS sample).
    void UpdatePosition(uint32_t frameInRecord, const GpsSample& sample, int showInfo);
    // Calls the page function `name` (letters, digits and '_' only) with its one text argument.
    void CallPageFunction(const QString& name);

    // Floating: a tool window of its own above its parent that cannot be resized; docked: a child
    // of its parent.
    void SetFloating(bool floating);
    bool IsFloating() const { return isWindow(); }

    // The built-in page of a map kind with these tiles: its address and its text.
    static QUrl PageUrl(int mapKind, const MapTileSource& tiles);
    static QByteArray PageText(int mapKind, const MapTileSource& tiles);
    const MapTileSource& Tiles() const { return m_tiles; }
    const MapPageProtocol& Protocol() const { return m_protocol; }
    // The web view and its page; null before the view is made, or when the module could not be had.
    QWidget* View() const;
    QWebEnginePage* Page() const;
    bool PageLoaded() const { return m_loaded; }
    // Runs a script in the page and hands its result to done (tests read the page's state so).
    void RunScript(const QString& script, std::function<void(const QVariant&)> done);

signals:
    void doubleClicked();  // dock or undock (the main window's message 8042, wParam 165)
    void closed();         // the window's close (message 8041)
    void cancelled();      // Esc: the main window closes the map
    void viewMade();       // the web view exists; its page loads next
    void pageLoaded(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Makes the view at the event loop's next turn once the window the map is in has painted.
    void MakeViewOnceShown();
    void MakeView();
    void LoadPage();
    void Push();
    void OnLoadFinished(bool ok);
    QVariantList TrackArray();
    void WatchView(QObject* child);

    MapPageProtocol m_protocol;
    MapTrackSource m_source;
    MapTileSource m_tiles;
    QUrl m_url;
    MapBridge* m_bridge = nullptr;
    std::unique_ptr<MapView> m_view;  // goes before the window's children (the bridge among them)
    QPointer<QWidget> m_shownBy;      // whose first paint makes the view
    bool m_loaded = false;
    bool m_pushPending = false;
    std::vector<QString> m_pendingCalls;
};

}  // namespace kd::dialogs
