#include "dialogs/map/CGoogleMapDlg.h"

#include "app/main/ToolWindowFloating.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app/main/ToolDialogsBase.h"
#include "dialogs/map/MapBridge.h"
#include "platform/files/DebugLog.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {

using app::SetToolWindowFloating;

namespace {

constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 360;
// The one text argument of a page function called by the window.
constexpr char kPageFunctionArgument[] = "5+Math.sin(9)";

// Where the window writes the tiles' origin into a page's content security policy.
constexpr char kTileOriginPlaceholder[] = "%TILE_ORIGIN%";

QString QuotedScriptText(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x20 || c == QChar(0x2028) || c == QChar(0x2029)) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + u'"';
}

}  // namespace

// The built-in page: its text loaded under its own address (so that it reaches its resources and
// the bridge as that address), going nowhere else, opening no windows and keeping its script
// messages out of sight (they reach the debug trace when it is on).
class BuiltInPage : public QWebEnginePage {
public:
    BuiltInPage(QWebEngineProfile* profile, QUrl home, QByteArray text)
        : QWebEnginePage(profile), m_home(std::move(home)), m_text(std::move(text)) {}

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
        platform::DebugOutput("map page %d: %s", line,
                              message.left(MapBridge::kDebugTextLimit).toUtf8().constData());
    }

private:
    QUrl m_home;
    QByteArray m_text;
};

QUrl CGoogleMapDlg::PageUrl(int mapKind, const MapTileSource& tiles) {
    QUrl url(mapKind == kTrackMapPage ? QStringLiteral("qrc:/map/track.html") : QStringLiteral("qrc:/map/china.html"));
    if (!tiles.Empty()) {
        // Every character but the unreserved ones escaped, so that the page reads back the texts
        // as they are ('+' and '&' included).
        const QByteArray query = "tiles=" + QByteArray::fromStdString(tiles.Template()).toPercentEncoding() +
                                 "&attribution=" + QByteArray::fromStdString(tiles.Attribution()).toPercentEncoding();
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

QByteArray CGoogleMapDlg::PageText(int mapKind, const MapTileSource& tiles) {
    QFile file(mapKind == kTrackMapPage ? QStringLiteral(":/map/track.html") : QStringLiteral(":/map/china.html"));
    QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The origin holds letters, digits and ".-:[]/" only: nothing that could end the policy.
    return text.replace(kTileOriginPlaceholder, QByteArray::fromStdString(tiles.Origin()));
}

CGoogleMapDlg::CGoogleMapDlg(QWidget* parent, int mapKind, int showInfo, MapTrackSource source, MapTileSource tiles)
    : QWidget(parent),
      m_protocol(mapKind, showInfo, platform::UserDefaultLangId()),
      m_source(std::move(source)),
      m_tiles(std::move(tiles)),
      m_url(PageUrl(m_protocol.MapPage(), m_tiles)) {
    setWindowTitle(QStringLiteral("Google Map"));
    resize(kWindowWidth, kWindowHeight);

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

    m_page = new BuiltInPage(m_profile, m_url, PageText(m_protocol.MapPage(), m_tiles));
    m_bridge = new MapBridge(
        {[this] { return TrackArray(); },
         [this] { return QString::fromStdString(m_protocol.JpgNumText()); },
         [this] {
             const int current = m_source.currentRecord ? m_source.currentRecord() : -1;
             return QString::fromStdString(m_protocol.RecMidIndexText(current));
         },
         [](const QString& text) { platform::DebugOutput("%s\n", text.toUtf8().constData()); }},
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("external"), m_bridge);
    m_page->setWebChannel(m_channel);

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Loads of the built-in page only: a refused navigation reports a failed load of its own
    // address, which leaves the page as it is.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (!m_page->IsHome(info.url())) return;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            m_loaded = false;
        else
            OnLoadFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    LoadPage();
}

CGoogleMapDlg::~CGoogleMapDlg() {
    // The page goes before its profile.
    m_view->setPage(nullptr);
    delete m_page;
    delete m_profile;
}

QWebEnginePage* CGoogleMapDlg::Page() const { return m_page; }

void CGoogleMapDlg::LoadPage() {
    m_loaded = false;
    m_page->LoadHome();
}

void CGoogleMapDlg::OnLoadFinished(bool ok) {
    m_loaded = ok;
    if (ok) {
        for (QObject* child : m_view->children()) WatchView(child);
        Push();
        std::vector<QString> calls;
        calls.swap(m_pendingCalls);
        for (const QString& name : calls) CallPageFunction(name);
    }
    emit pageLoaded(ok);
}

void CGoogleMapDlg::Push() {
    if (!m_loaded) {
        m_pushPending = true;
        return;
    }
    m_pushPending = false;
    m_page->runJavaScript(QStringLiteral("kdmap.setFields(%1);").arg(QString::fromStdString(FieldsText(m_protocol.Fields()))));
}

void CGoogleMapDlg::SetStatusReady() {
    m_protocol.SetStatusReady();
    Push();
}

void CGoogleMapDlg::SetStatusPause() {
    m_protocol.SetStatusPause();
    Push();
}

void CGoogleMapDlg::SetStatusStop() {
    m_protocol.SetStatusStop();
    Push();
}

void CGoogleMapDlg::SetStatusSetmark() {
    m_protocol.SetStatusSetmark();
    Push();
}

void CGoogleMapDlg::UpdatePosition(uint32_t frameInRecord, const GpsSample& sample, int showInfo) {
    // A page that is not the built-in one any more (it cannot navigate, but a renderer may
    // have been replaced) is loaded again; the fields follow once it has loaded.
    const QUrl shown = m_page->url();
    if (!shown.isEmpty() && !m_page->IsHome(shown)) {
        LoadPage();
        return;
    }
    const std::vector<MapRecord> records = m_source.records ? m_source.records() : std::vector<MapRecord>{};
    const int current = m_source.currentRecord ? m_source.currentRecord() : -1;
    m_protocol.UpdatePosition(frameInRecord, sample, showInfo, records, current);
    Push();
}

void CGoogleMapDlg::CallPageFunction(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch()) return;
    if (!m_loaded) {
        m_pendingCalls.push_back(name);
        return;
    }
    m_page->runJavaScript(QStringLiteral("kdmap.call(%1, %2);")
                              .arg(QuotedScriptText(name), QuotedScriptText(QString::fromLatin1(kPageFunctionArgument))));
}

void CGoogleMapDlg::RunScript(const QString& script, std::function<void(const QVariant&)> done) {
    m_page->runJavaScript(script, [done = std::move(done)](const QVariant& v) {
        if (done) done(v);
    });
}

QVariantList CGoogleMapDlg::TrackArray() {
    const std::vector<MapRecord> records = m_source.records ? m_source.records() : std::vector<MapRecord>{};
    const int32_t group = m_source.currentGroup ? m_source.currentGroup() : -1;
    const int current = m_source.currentRecord ? m_source.currentRecord() : -1;
    auto gpsOf = [this](int record, std::vector<GpsSample>* list) {
        return m_source.gpsOf && m_source.gpsOf(record, list);
    };
    std::vector<std::string> trace;
    const MapTrackArray array = m_protocol.GetGPSData(records, group, current, gpsOf, &trace);
    for (const std::string& line : trace) platform::DebugOutput("%s\n", line.c_str());
    QVariantList out;
    out.reserve(qsizetype(array.points.size() * 3 + 1));
    for (const MapTrackPoint& p : array.points) {
        out.append(p.latitude);
        out.append(p.longitude);
        out.append(p.frame);
    }
    if (array.markerIndex) out.append(*array.markerIndex);
    return out;
}

void CGoogleMapDlg::SetFloating(bool floating) {
    if (floating == IsFloating()) return;
    if (floating)
        setFixedSize(size());
    else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    SetToolWindowFloating(this, floating,
                          Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void CGoogleMapDlg::WatchView(QObject* child) {
    if (child->isWidgetType()) child->installEventFilter(this);
}

bool CGoogleMapDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == m_view) WatchView(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonDblClick:
        emit doubleClicked();
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            emit cancelled();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CGoogleMapDlg::closeEvent(QCloseEvent* event) {
    emit closed();  // the main window destroys the window
    event->ignore();
}

void CGoogleMapDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CGoogleMapDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace kd::dialogs
