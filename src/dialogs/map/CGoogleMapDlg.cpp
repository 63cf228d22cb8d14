/*
 * Hosts one built-in map page in a web view and talks to it in both directions. The constructor
 * fixes the page address and creates the bridge the page calls back through. The view itself is
 * made only after the host window has painted. Status and position setters update the protocol and
 * then push every field at once. Until the page reports a successful load, pushes and page calls
 * are only held, and OnLoadFinished replays them.
 */
#include "dialogs/map/CGoogleMapDlg.h"

#include "app/main/ToolWindowFloating.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/main/ToolDialogsBase.h"
#include "dialogs/map/MapBridge.h"
#include "dialogs/map/MapView.h"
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

QUrl CGoogleMapDlg::PageUrl(int mapKind, const MapTileSource& tiles) {
    // A mapKind equal to kTrackMapPage picks the track page; any other value picks the other page.
    QUrl url(mapKind == kTrackMapPage ? QStringLiteral("qrc:/map/track.html") : QStringLiteral("qrc:/map/china.html"));
    if (!tiles.Empty()) {
        // Every character but the unreserved ones escaped, so that the page reads back the texts
        // as they are ('+' and '&' included).
        const QByteArray query = "tiles=" + QByteArray::fromStdString(tiles.Template()).toPercentEncoding() +
                                 "&attribution=" + QByteArray::fromStdString(tiles.Attribution()).toPercentEncoding();
        // StrictMode because the query is already fully percent-encoded.
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

QByteArray CGoogleMapDlg::PageText(int mapKind, const MapTileSource& tiles) {
    QFile file(mapKind == kTrackMapPage ? QStringLiteral(":/map/track.html") : QStringLiteral(":/map/china.html"));
    // A resource that cannot be opened gives empty text. Every placeholder in the text is
    // replaced.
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

    m_bridge = new MapBridge(
        {[this] { return TrackArray(); }, [this] { return QString::fromStdString(m_protocol.JpgNumText()); },
         [this] {
             // Without a currentRecord callback the protocol gets -1, meaning no record.
             const int current = m_source.currentRecord ? m_source.currentRecord() : -1;
             return QString::fromStdString(m_protocol.RecMidIndexText(current));
         },
         [](const QString& text) { platform::DebugOutput("%s\n", text.toUtf8().constData()); }},
        this);
    MakeViewOnceShown();
}

CGoogleMapDlg::~CGoogleMapDlg() = default;

void CGoogleMapDlg::MakeViewOnceShown() {
    // When docked, the parent's top-level window is the one to wait for; otherwise the map's own
    // window is.
    QWidget* top = parentWidget() ? parentWidget()->window() : this;
    // A window already on screen only needs the next loop turn. Otherwise the first paint, seen
    // through eventFilter, schedules MakeView.
    if (const QWindow* window = top->windowHandle(); window && window->isExposed()) {
        QTimer::singleShot(0, this, &CGoogleMapDlg::MakeView);
        return;
    }
    m_shownBy = top;
    top->installEventFilter(this);
}

void CGoogleMapDlg::MakeView() {
    // Guards against a second call, so at most one view is made.
    if (m_view) return;
    MapView::Setup setup;
    setup.home = m_url;
    setup.text = PageText(m_protocol.MapPage(), m_tiles);
    setup.external = m_bridge;
    setup.homeLoadStarted = [this] { m_loaded = false; };
    setup.homeLoadFinished = [this](bool ok) { OnLoadFinished(ok); };
    // Script messages reach the debug trace when it is on.
    setup.consoleMessage = [](int line, const QString& message) {
        platform::DebugOutput("map page %d: %s", line, message.left(MapBridge::kDebugTextLimit).toUtf8().constData());
    };
    m_view = LoadMapView(this, std::move(setup));
    // LoadMapView may give nothing. The window then stays empty, m_loaded stays false, and pushes
    // and calls are only held.
    if (!m_view) return;
    QWidget* view = m_view->Widget();
    // The filter on the view turns its double-clicks and Esc into the window's signals.
    view->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    emit viewMade();
    LoadPage();
}

QWidget* CGoogleMapDlg::View() const { return m_view ? m_view->Widget() : nullptr; }

QWebEnginePage* CGoogleMapDlg::Page() const { return m_view ? m_view->Page() : nullptr; }

void CGoogleMapDlg::LoadPage() {
    m_loaded = false;
    if (m_view) m_view->LoadHome();
}

void CGoogleMapDlg::OnLoadFinished(bool ok) {
    m_loaded = ok;
    if (ok) {
        // Covers the children that exist now; ChildAdded in eventFilter covers later ones.
        for (QObject* child : m_view->Widget()->children()) WatchView(child);
        Push();
        std::vector<QString> calls;
        // Taken out before the replay, so the pending list is empty afterwards.
        calls.swap(m_pendingCalls);
        for (const QString& name : calls) CallPageFunction(name);
    }
    emit pageLoaded(ok);
}

void CGoogleMapDlg::Push() {
    // Before the load only a flag is set. Push sends every field, so the single push in
    // OnLoadFinished carries all earlier changes.
    if (!m_loaded) {
        m_pushPending = true;
        return;
    }
    m_pushPending = false;
    m_view->RunScript(
        QStringLiteral("kdmap.setFields(%1);").arg(QString::fromStdString(FieldsText(m_protocol.Fields()))), {});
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
    if (m_view && !m_view->ShowsHome()) {
        LoadPage();
        return;
    }
    // Missing callbacks give an empty table and record -1.
    const std::vector<MapRecord> records = m_source.records ? m_source.records() : std::vector<MapRecord>{};
    const int current = m_source.currentRecord ? m_source.currentRecord() : -1;
    m_protocol.UpdatePosition(frameInRecord, sample, showInfo, records, current);
    Push();
}

void CGoogleMapDlg::CallPageFunction(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A name that fails the pattern is dropped, not queued.
    if (!identifier.match(name).hasMatch()) return;
    if (!m_loaded) {
        m_pendingCalls.push_back(name);
        return;
    }
    // Both the name and the argument pass through QuotedScriptText, so neither can end the
    // literal.
    m_view->RunScript(QStringLiteral("kdmap.call(%1, %2);")
                          .arg(QuotedScriptText(name), QuotedScriptText(QString::fromLatin1(kPageFunctionArgument))),
                      {});
}

void CGoogleMapDlg::RunScript(const QString& script, std::function<void(const QVariant&)> done) {
    if (m_view) m_view->RunScript(script, std::move(done));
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
    // Three entries per point plus at most one marker index. Example: two points with a marker
    // give 7 entries.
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
    // Floating fixes the window at its current size; docking lifts both limits.
    if (floating) setFixedSize(size());
    else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    SetToolWindowFloating(
        this, floating, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void CGoogleMapDlg::WatchView(QObject* child) {
    if (child->isWidgetType()) child->installEventFilter(this);
}

bool CGoogleMapDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only the first paint of the watched window matters: the filter removes itself and schedules
    // MakeView. The event goes on unchanged.
    if (watched == m_shownBy) {
        if (event->type() == QEvent::Paint) {
            m_shownBy->removeEventFilter(this);
            m_shownBy = nullptr;
            QTimer::singleShot(0, this, &CGoogleMapDlg::MakeView);  // once the paint has reached the screen
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Children added to the view later get the same filter, so their double-clicks and Esc are
        // seen too.
        if (m_view && watched == m_view->Widget()) WatchView(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonDblClick: emit doubleClicked(); break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            emit cancelled();
            // Esc is consumed here so the view does not receive it.
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void CGoogleMapDlg::closeEvent(QCloseEvent* event) {
    emit closed();  // the main window destroys the window
    // Ignored, so the window stays until the main window destroys it.
    event->ignore();
}

void CGoogleMapDlg::keyPressEvent(QKeyEvent* event) {
    // Esc pressed on the window itself, outside the view.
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
