// The module kd_mapview: the map window's web view in QtWebEngine, with an off-the-record
// profile, its page talking to the window over QWebChannel. Links Qt only.
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "dialogs/map/MapView.h"

namespace kd::dialogs {

namespace {

// The built-in page: its text loaded under its own address (so that it reaches its resources and
// the bridge as that address), going nowhere else, opening no windows, its script messages handed
// to the window.
class BuiltInPage : public QWebEnginePage {
public:
    BuiltInPage(QWebEngineProfile* profile, QUrl home, QByteArray text,
                std::function<void(int, const QString&)> console)
        : QWebEnginePage(profile), m_home(std::move(home)), m_text(std::move(text)), m_console(std::move(console)) {}

    void LoadHome() { setHtml(QString::fromUtf8(m_text), m_home); }

    // The page's address, or the data address its text is loaded through.
    bool IsHome(const QUrl& url) const {
        if (url.adjusted(QUrl::RemoveFragment) == m_home) return true;
        if (url.scheme() != QLatin1String("data")) return false;
        const QByteArray encoded = url.toEncoded();
        const qsizetype comma = encoded.indexOf(',');
        return comma >= 0 && QByteArray::fromPercentEncoding(encoded.mid(comma + 1)) == m_text;
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return isMainFrame && url.scheme() == QLatin1String("data") && IsHome(url);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString&) override {
        if (m_console) m_console(line, message);
    }

private:
    QUrl m_home;
    QByteArray m_text;
    std::function<void(int, const QString&)> m_console;
};

class WebMapView : public MapView {
public:
    WebMapView(QWidget* parent, Setup setup) {
        m_profile = new QWebEngineProfile();  // no storage name: off the record
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings* settings = m_profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

        m_page = new BuiltInPage(m_profile, setup.home, std::move(setup.text), std::move(setup.consoleMessage));
        m_channel = new QWebChannel(m_page);
        if (setup.external) m_channel->registerObject(QStringLiteral("external"), setup.external);
        m_page->setWebChannel(m_channel);

        m_view = new QWebEngineView(parent);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        // Loads of the built-in page only: a refused navigation reports a failed load of its own
        // address, which leaves the page as it is.
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                         [this, started = std::move(setup.homeLoadStarted),
                          finished = std::move(setup.homeLoadFinished)](const QWebEngineLoadingInfo& info) {
                             if (!m_page->IsHome(info.url())) return;
                             if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                                 if (started) started();
                             } else if (finished) {
                                 finished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
                             }
                         });
    }

    ~WebMapView() override {
        // The page goes before its profile, the view before its page.
        m_view->setPage(nullptr);
        delete m_view;
        delete m_page;
        delete m_profile;
    }

    QWidget* Widget() override { return m_view; }
    void LoadHome() override { m_page->LoadHome(); }
    bool ShowsHome() const override {
        const QUrl shown = m_page->url();
        return shown.isEmpty() || m_page->IsHome(shown);
    }
    void RunScript(const QString& script, std::function<void(const QVariant&)> done) override {
        if (done) m_page->runJavaScript(script, [done = std::move(done)](const QVariant& v) { done(v); });
        else m_page->runJavaScript(script);
    }
    QWebEnginePage* Page() const override { return m_page; }

private:
    QWebEngineProfile* m_profile = nullptr;
    BuiltInPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    QWebEngineView* m_view = nullptr;
};

}  // namespace

}  // namespace kd::dialogs

extern "C" __attribute__((visibility("default"))) kd::dialogs::MapView* kd_CreateMapView(
    int interfaceVersion, QWidget* parent, kd::dialogs::MapView::Setup setup) {
    if (interfaceVersion != kd::dialogs::kMapViewInterfaceVersion) return nullptr;
    // Before the first view (and with it the web engine and the first Qt Quick window) exists:
    // the view draws through Qt Quick's software renderer, and the web engine then composes
    // without the GPU. No OpenGL is needed (a display without GLX, a remote X server, a broken
    // driver), where a view drawn through it cannot be made and takes the program down.
    static const bool software = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)software;
    return new kd::dialogs::WebMapView(parent, std::move(setup));
}

static_assert(std::is_same_v<decltype(&kd_CreateMapView), kd::dialogs::MapViewFactory>);
