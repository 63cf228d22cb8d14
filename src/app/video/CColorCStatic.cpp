#include "app/video/CColorCStatic.h"

#include <functional>

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/controls/ColorRef.h"
#include "app/controls/ControlId.h"
#include "app/video/VideoPanelHost.h"

namespace kd::app {

bool CColorCStatic::s_anyFullScreen = false;

namespace {
QRect ScreenGeometry(const QWidget* w) {
    QScreen* screen = w->screen();  // the widget's own (the primary one until it is shown)
    return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}

platform::Rect ToRect(const QRect& r) {
    return platform::Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
}  // namespace

CColorCStatic::CColorCStatic(QWidget* parent, int controlId) : QWidget(parent), m_relay(this) {
    if (controlId) SetControlId(this, controlId);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QRect screen = ScreenGeometry(this);
    m_presenter = std::make_unique<platform::Presenter>(platform::Rect{0, 0, 1, 1}, screen.width(), screen.height());
    m_presenter->SetChangeCallback(m_relay.Poster([this] { update(); }, true));
}

CColorCStatic::~CColorCStatic() {
    m_relay.Detach();
    if (m_bFullScreen) s_anyFullScreen = false;
}

void CColorCStatic::SyncPresenter() {
    const QRect screen = ScreenGeometry(this);
    m_presenter->SetScreenSize(screen.width(), screen.height());
    m_presenter->SetClientRect(ToRect(QRect(mapToGlobal(QPoint(0, 0)), size())));
}

void CColorCStatic::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SyncPresenter();
    // A new size clears the front buffer: the last picture is drawn again.
    if (m_host && event->size() != event->oldSize()) m_host->RequestRedraw();
}

void CColorCStatic::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_host) m_host->RequestRedraw();
}

void CColorCStatic::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    SyncPresenter();
}

void CColorCStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    auto background = [&] {
        p.setPen(Qt::black);
        p.setBrush(FromColorRef(m_crBack));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    };
    // The front buffer painted in place, under the presenter's lock: an output thread's blit
    // meanwhile waits, and no copy is made. The background only shows where the buffer does not
    // reach (it is the panel's size once the first picture has come).
    const bool drawn = m_host && m_presenter->ViewFront([&](const uint8_t* pixels, int w, int h, int pitch, int bits) {
        if (w < width() || h < height() || (bits != 32 && bits != 16)) background();
        if (!pixels || (bits != 32 && bits != 16)) return;
        const QImage image(pixels, w, h, pitch, bits == 32 ? QImage::Format_RGB32 : QImage::Format_RGB16);
        p.drawImage(QPoint(0, 0), image);
    });
    if (!drawn) background();
}

void CColorCStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    // The panel's own: a click on it never reaches the window under it (no drag, no view toggle).
    event->accept();
    if (event->button() == Qt::LeftButton) ToggleFullScreen();
    // A right press soon after the one that opened the menu before (a command chosen by its keys)
    // comes as a double click: it opens the menu as every right press does.
    if (event->button() == Qt::RightButton) OpenMenu(event->position().toPoint());
}

void CColorCStatic::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CColorCStatic::ToggleFullScreen() {
    if (!m_host) return;
    QWidget* main = m_host->PanelParent();
    if (!m_bFullScreen) {
        m_host->ShowBothPanels();
        m_bFullScreen = true;
        s_anyFullScreen = true;
        m_rcNormal = geometry();
        const QRect screen = ScreenGeometry(this);
        // A window of its own that stays the main window's: input reaches it while the main
        // window runs modally, and it goes with the main window.
        setParent(main, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(screen);
        show();
        raise();
        activateWindow();
    } else {
        setParent(main, Qt::Widget);
        setGeometry(m_rcNormal);
        show();
        m_bFullScreen = false;
        s_anyFullScreen = false;
        m_host->OnPanelLeftFullScreen();
    }
    SyncPresenter();
}

std::vector<PanelMenuItem> CColorCStatic::MenuItems() const {
    PanelMenuState state = m_host ? m_host->PanelMenuBase() : PanelMenuState{};
    state.anyFullScreen = s_anyFullScreen;
    state.thisFullScreen = m_bFullScreen;
    state.panelIndex = m_nIndex;
    return VideoPanelMenu::Build(state);
}

namespace {
void AddItems(QMenu* menu, const std::vector<PanelMenuItem>& items, const std::function<void(int)>& chosen) {
    for (const PanelMenuItem& item : items) {
        if (item.command == 0) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            AddItems(sub, item.children, chosen);
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setData(item.command);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        const int command = item.command;
        QObject::connect(action, &QAction::triggered, menu, [chosen, command] { chosen(command); });
    }
}
}  // namespace

std::unique_ptr<QMenu> CColorCStatic::BuildMenu(const std::vector<PanelMenuItem>& items) {
    auto menu = std::make_unique<QMenu>(this);
    AddItems(menu.get(), items, [this](int command) { SendCommand(command); });
    return menu;
}

void CColorCStatic::SendCommand(int command) {
    // Queued: the host runs it once the click that opened the menu has been handled. A channel
    // command in full screen re-parents this panel, whose window would go from under the
    // window system's event being delivered to it.
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            if (m_host) m_host->OnPanelCommand(command);
        },
        Qt::QueuedConnection);
}

void CColorCStatic::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) OpenMenu(event->position().toPoint());
}

void CColorCStatic::OpenMenu(QPoint at) {
    std::unique_ptr<QMenu> menu = BuildMenu(MenuItems());
    menu->exec(mapToGlobal(at));
}

void CColorCStatic::contextMenuEvent(QContextMenuEvent* event) {
    // The right button's press has opened the panel's menu: the request the window system sends
    // after it is the panel's too, and never opens the main window's system menu.
    event->accept();
}

}  // namespace kd::app
