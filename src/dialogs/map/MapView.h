#pragma once
// The map window's web view, made by the module kd_mapview (src/dialogs/map/module/), which alone
// links the web engine: the program loads it the first time a map window opens, so that its
// start-up maps none of the web engine's libraries. The view shows one built-in page, loaded
// from its text under its own address, refuses every navigation away from it and opens no
// windows; the page reaches `external` over the web channel. It draws without OpenGL.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

class QObject;
class QWebEnginePage;
class QWidget;

namespace kd::dialogs {

class MapView {
public:
    // What the view is made with; the callbacks run on the user-interface thread.
    struct Setup {
        QUrl home;                    // the page's address (qrc:/map/...)
        QByteArray text;              // its text
        QObject* external = nullptr;  // registered on the page's web channel as "external"
        std::function<void()> homeLoadStarted;
        std::function<void(bool ok)> homeLoadFinished;
        std::function<void(int line, const QString& message)> consoleMessage;
    };

    virtual ~MapView() = default;
    // The view's widget, a child of the parent it was made with; owned by the MapView.
    virtual QWidget* Widget() = 0;
    // (Re)loads the built-in page.
    virtual void LoadHome() = 0;
    // Whether the view shows the built-in page (or nothing yet).
    virtual bool ShowsHome() const = 0;
    // Runs a script in the page; done (if any) gets its result.
    virtual void RunScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // The web page itself (for tests, which link the web engine themselves).
    virtual QWebEnginePage* Page() const = 0;
};

// The module's one entry point, looked up by the name kMapViewFactory: a new view of the parent,
// or null when the module was built for another interface version.
inline constexpr int kMapViewInterfaceVersion = 1;
inline constexpr char kMapViewFactory[] = "kd_CreateMapView";
using MapViewFactory = MapView* (*)(int interfaceVersion, QWidget* parent, MapView::Setup setup);

// The module's file name, in the executable's folder.
inline constexpr char kMapViewModuleName[] = "kd_mapview.so";

// A new view from the module, which is loaded at the first call and stays; null (after one line
// on standard error and in the debug log) when the module cannot be had.
std::unique_ptr<MapView> LoadMapView(QWidget* parent, MapView::Setup setup);

// The web engine's start as this user allows, called before the application object (while no
// other thread runs; the engine reads its environment when the first view is made). As root
// the engine refuses to start with its sandbox, and its refusal ends the whole process: it is
// told to start without it (QTWEBENGINE_DISABLE_SANDBOX), which standard error says once. For
// any other user, or when the variable is set already, nothing changes there. Unless
// KDPLAY_DEBUG is set, the engine's own processes keep their log lines from standard error
// (--disable-logging --log-level=3 after the user's QTWEBENGINE_CHROMIUM_FLAGS).
void PrepareMapWebEngine();

}  // namespace kd::dialogs
