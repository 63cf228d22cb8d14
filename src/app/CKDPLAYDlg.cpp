#include "app/CKDPLAYDlg.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

#include "app/AppInfo.h"
#include "app/CAboutDlg.h"
#include "app/CBitmapSlider.h"
#include "app/CColorCStatic.h"
#include "app/CColorListCtrl.h"
#include "app/CGridCtrl.h"
#include "app/CKDPLAYApp.h"
#include "app/CTextProgressCtrl.h"
#include "app/CTransStatic.h"
#include "app/CVxSkinButton.h"
#include "app/ColorRef.h"
#include "app/ControlId.h"
#include "app/DialogFontLayout.h"
#include "app/PromptService.h"
#include "app/ScreenInfo.h"
#include "app/SkinPictures.h"
#include "engine/EngineMessages.h"
#include "platform/LangStrings.h"

namespace kd::app {

namespace {

using platform::LoadLangString;

QString Text(unsigned id) { return QString::fromStdString(LoadLangString(id)); }

// The main buttons in template order, with their pictures.
struct MainButton {
    int id;
    int picture;
};
constexpr MainButton kMainButtons[10] = {
    {ctl::kOpen, picture::kOpen},         {ctl::kStop, picture::kStop},
    {ctl::kPlay, picture::kPause},        {ctl::kSave, picture::kSave},
    {ctl::kSnapshot, picture::kSnapshot}, {ctl::kFast, picture::kFast},
    {ctl::kSlow, picture::kSlow},         {ctl::kToolBox, picture::kToolBox},
    {ctl::kMinimise, picture::kMinimise}, {ctl::kExit, picture::kExit},
};

// Video size of each view-size mode.
constexpr int kViewSizes[6][2] = {{1280, 720}, {848, 480}, {640, 360},
                                  {1280, 480}, {848, 320}, {640, 240}};

// The start-up window rectangle of the interface profile.
constexpr int kWindowWidth = 936, kWindowHeight = 752;

// The profile's defaults for a missing settings key: map window off, G-sensor window on.
constexpr bool kMapByDefault = false, kGSensorByDefault = true;

// The main window's callback in the engine's event registry (id 0): it answers with no key.
void* MainWindowEventCallback(int, void*, void*) { return nullptr; }

}  // namespace

const DialogTemplate& CKDPLAYDlg::Template() {
    // 9 point "Microsoft Sans Serif"; rectangles in dialog units.
    static const DialogTemplate tpl{
        102, true, 9, 400, false, "Microsoft Sans Serif", 535, 430,
        {
            {ctl::kOpen, "Button", 9, 411, 26, 14},
            {ctl::kStop, "Button", 196, 411, 26, 14},
            {ctl::kPlay, "Button", 222, 411, 26, 14},
            {ctl::kSave, "Button", 61, 411, 26, 14},
            {ctl::kSnapshot, "Button", 35, 411, 26, 14},
            {ctl::kFast, "Button", 247, 411, 26, 14},
            {ctl::kSlow, "Button", 170, 411, 26, 14},
            {ctl::kToolBox, "Button", 112, 411, 26, 14},
            {ctl::kMinimise, "Button", 492, 1, 15, 10},
            {ctl::kExit, "Button", 506, 1, 26, 10},
            {ctl::kGroupList, "SysListView32", 5, 165, 366, 91},
            {ctl::kGrid, "MFCGridCtrl", 370, 22, 160, 235},
            {ctl::kPanelCh0, "Static", 189, 22, 183, 137},
            {ctl::kPanelCh1, "Static", 6, 22, 183, 137},
            {ctl::kPositionSlider, "Static", 5, 159, 366, 6},
            {ctl::kVolumeSlider, "Static", 309, 415, 57, 7},
            {ctl::kProgress, "msctls_progress32", 5, 147, 366, 11},
        }};
    return tpl;
}

CKDPLAYDlg::CKDPLAYDlg(const MainWindowServices& s, QWidget* parent)
    : CVxSkinDialog(parent),
      m_engine(s.engine),
      m_prompts(s.prompts),
      m_screen(s.screen),
      m_folders(s.folders),
      m_settings(ProfileFile(s.settingsPath), s.prompts),
      m_notify(this, [this](const platform::Notification& n) { OnEngineMessage(n); }) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    SetScreenInfo(&m_screen);
    CreateControls();
    setWindowIcon(SkinPictures::ProgramIcon());
}

CKDPLAYDlg::~CKDPLAYDlg() { Shutdown(); }

void CKDPLAYDlg::CreateControls() {
    // Template order: the ten main buttons, the group list, the grid, the two video panels, the
    // two sliders and the progress bar.
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const int id = kMainButtons[i].id;
        m_buttons[i] = new CVxSkinButton(this, id);
        connect(m_buttons[i], &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
    m_list = new CColorListCtrl(this, ctl::kGroupList);
    m_grid = new CGridCtrl(this, ctl::kGrid);
    m_panel[0] = new CColorCStatic(this, ctl::kPanelCh0);
    m_panel[1] = new CColorCStatic(this, ctl::kPanelCh1);
    m_position = new CBitmapSlider(this, ctl::kPositionSlider);
    m_volume = new CBitmapSlider(this, ctl::kVolumeSlider);
    m_progress = new CTextProgressCtrl(this, ctl::kProgress);
    for (CBitmapSlider* slider : {m_position, m_volume})
        slider->SetNotify([this](int m, int id, int pos) { OnSliderMessage(m, id, pos); });
}

CVxSkinButton* CKDPLAYDlg::Button(int id) const {
    for (CVxSkinButton* b : m_buttons)
        if (b && ControlIdOf(b) == id) return b;
    if (id >= ctl::kFirstPanelButton && id <= ctl::kLastPanelButton)
        return m_panelButtons[size_t(id - ctl::kFirstPanelButton)];
    return nullptr;
}

bool CKDPLAYDlg::OnInitDialog() {
    if (m_initialised) return true;
    m_initialised = true;

    // System menu with the About item; window icon; the language from the settings file.
    BuildSystemMenu();
    setWindowIcon(SkinPictures::ProgramIcon());
    m_settings.LoadLanguageID();

    // Re-layout from the template at 96 dots per inch; the object's clean-up runs at the end.
    DialogFontLayout relayout;
    relayout.Apply(this, Template(), 96.0);

    // The nineteen panel buttons; the layout places and shows them.
    for (int k = 0; k < 19; ++k) {
        const int id = ctl::kFirstPanelButton + k;
        auto* b = new CVxSkinButton(this, id);
        b->setGeometry(0, 0, 10, 10);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        m_panelButtons[size_t(k)] = b;
    }

    // Engine: the first controller, its notify window and the two video windows.
    m_pCtrl[0] = m_engine.CreateCtrl();
    m_engine.SetNotifyWindow(m_pCtrl[0], &m_notify);
    m_engine.SetVideoWindows(m_pCtrl[0], &m_panel[0]->Presenter(), &m_panel[1]->Presenter());

    // Video panels: this window, the profile's panel colour (black) and their index.
    for (int i = 0; i < 2; ++i) {
        m_panel[size_t(i)]->SetMainWindow(this);
        m_panel[size_t(i)]->SetBkColor(0);
        m_panel[size_t(i)]->SetIndex(i);
    }
    m_panel[1]->show();

    // Group list and grid.
    m_grid->SetFixedCellGradient(0x806060, 0x202020);
    m_grid->SetCellLineColors(0x606060, 0);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->SetHeaderGradient(0xACA0A0, 0x646060);
    const struct { unsigned text; int width; } columns[5] = {
        {102, 180}, {171, 80}, {103, 172}, {170, 120}, {169, 120}};
    QStringList titles;
    for (const auto& c : columns) titles << Text(c.text);
    m_list->setColumnCount(5);
    m_list->setHeaderLabels(titles);
    for (int i = 0; i < 5; ++i) m_list->setColumnWidth(i, columns[i].width);
    m_list->SetHeaderOwnerDraw();
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);
    m_progress->hide();

    // User-interface state 0; the skin; no frame; the profile's window rectangle; the logo.
    SetUIState(0);
    SetRoundRect(11, 11);
    LoadSkin(picture::kSkin);
    setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_logo = new CTransStatic(this);
    const QPixmap logo = SkinPictures::BuiltIn(picture::kLogo);
    m_logo->setGeometry(6, 3, logo.width(), logo.height());
    m_logo->SetBitmap(logo);
    m_logo->show();

    setWindowTitle(QString::fromLatin1(kProgramTitle));
    for (const MainButton& b : kMainButtons) Button(b.id)->SetSkin(b.picture);
    PlaceControls();

    m_bPaused = 0;
    m_bViewToggleResume = false;
    m_bRepeat = false;
    m_settings.LoadSettings(kMapByDefault, kGSensorByDefault);

    // Players and the event callback.
    m_pPlayMgr = m_engine.CreatePlayers(m_pCtrl[0]);
    m_chMode = 0;
    m_engine.RegisterEventCallback(m_pPlayMgr, 0, &MainWindowEventCallback, this);
    m_engine.SetSourceMode(m_pPlayMgr, 'C');
    m_engine.SetDisplayOptions(m_pPlayMgr, 1, 0);
    m_nTimeZone = 0;

    InitPositionSlider();
    InitVolumeSlider();
    PlaceControls();
    m_engine.SetFlipMode(m_pCtrl[0], 0, 0);
    m_engine.SetFlipMode(m_pCtrl[0], 1, 0);

    m_list->setFocus();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    qApp->installEventFilter(this);
    return true;
}

void CKDPLAYDlg::BuildSystemMenu() {
    m_systemMenu = new QMenu(this);
    QAction* minimise = m_systemMenu->addAction(tr("Minimize"));
    connect(minimise, &QAction::triggered, this, [this] { OnSysCommand(kSysMinimise); });
    QAction* close = m_systemMenu->addAction(tr("Close"));
    connect(close, &QAction::triggered, this, [this] { OnSysCommand(kSysClose); });
    const std::string about = CAboutDlg::AboutText();
    if (about.empty()) return;
    m_systemMenu->addSeparator();
    QAction* item = m_systemMenu->addAction(QString::fromStdString(about));
    item->setData(kSysAbout);
    connect(item, &QAction::triggered, this, [this] { OnSysCommand(kSysAbout); });
}

void CKDPLAYDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) == kSysAbout) {
        CAboutDlg about(this);
        if (runModal)
            runModal(&about);
        else
            about.exec();
        return;
    }
    if (command == kSysMinimise) showMinimized();
    if (command == kSysClose) reject();
}

void CKDPLAYDlg::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on a free spot opens the system menu.
    if (m_systemMenu) m_systemMenu->popup(event->globalPos());
}

void CKDPLAYDlg::PlaceControls() {
    // The start-up places of the view-size mode, until the layout is built: the video area at
    // the profile's view origin, the position slider and the group list under it, the grid to
    // its right, the transport and tool buttons on the bottom row.
    const int W = kViewSizes[m_nViewSizeMode][0], H = kViewSizes[m_nViewSizeMode][1];
    const QRect view(8, 38, W, H);
    const int half = m_nChannelView == 0 ? W / 2 : W;
    m_panel[1]->setGeometry(view.left() + 2, view.top(), half, H);
    m_panel[0]->setGeometry(view.left() + 2 + (m_nChannelView == 0 ? W / 2 : 0), view.top(), half, H);
    m_progress->setGeometry(view.left(), view.bottom() + 1 - 20, W, 20);
    m_position->move(view.left(), view.bottom() + 1);
    m_list->setGeometry(view.left(), view.bottom() + 1 + 11, W, 160);
    m_grid->setGeometry(view.right() + 1, view.top(), 288 - view.left(), H + 11 + 160);

    const int w = width();
    Button(ctl::kExit)->move(w - 50, 1);
    Button(ctl::kMinimise)->move(w - 75, 1);
    const int row = height() - 752 + 720;
    int x = 298;
    for (int id : {ctl::kSlow, ctl::kStop, ctl::kPlay, ctl::kFast}) {
        Button(id)->move(x, row);
        x += 45;
    }
    x = 16;
    for (int id : {ctl::kOpen, ctl::kSnapshot, ctl::kSave, ctl::kFirstPanelButton, ctl::kToolBox}) {
        if (CVxSkinButton* b = Button(id)) b->move(x, row);
        x += 45;
    }
    if (m_volumeIcon) m_volumeIcon->setGeometry(520, height() - 26, 16, 16);
    m_volume->move(540, height() - 25);
}

void CKDPLAYDlg::InitPositionSlider() {
    m_position->LoadChannelBitmaps(picture::kPositionChannel640, picture::kPositionActive640, false,
                                   kKeyFromPixel, 0, 0);
    m_position->LoadThumbBitmaps(picture::kPositionThumb, picture::kPositionThumbActive, true,
                                 kKeyFromPixel, 0, 0);
    m_position->ShowFocusFrame(false, false);
    m_position->SetBounds(0, 0, false);
    m_position->SetPosition(0);
    m_position->show();
    m_bSliderDrag = 0;
    m_position->EnableInput(false);
}

void CKDPLAYDlg::InitVolumeSlider() {
    m_volumeIcon = new CTransStatic(this);
    m_volumeIcon->SetBitmap(SkinPictures::BuiltInIcon(icon::kVolume, 16));
    m_volumeIcon->setGeometry(540, 724, 16, 16);
    m_volumeIcon->show();
    m_volume->LoadChannelBitmaps(picture::kVolumeChannel, picture::kVolumeActive, true,
                                 kKeyFromPixel, 0, 0);
    m_volume->LoadThumbBitmaps(picture::kVolumeThumb, picture::kVolumeThumbActive, false,
                               kKeyFromPixel, 0, 0);
    m_volume->ShowFocusFrame(false, false);
    m_volume->SetBounds(0, 10, false);
    m_volume->SetPosition(10);
    m_volume->SetMargins(0, 0, 0);
    m_volume->SetPageStep(25);
}

void CKDPLAYDlg::OnSliderMessage(int message, int controlId, int position) {
    if (message == CBitmapSlider::kMovedMessage && controlId == ctl::kVolumeSlider)
        m_engine.SetVolume(m_pPlayMgr, position);
}

void CKDPLAYDlg::SetUIState(int state, bool flag) {
    m_nUIState = state;
    auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (CVxSkinButton* b = Button(id)) b->setEnabled(on);
    };
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (CVxSkinButton* b = Button(id)) b->setVisible(on);
    };
    const auto six = {ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast};
    const auto edit = {1112, 1113, 1124, 1125, 1126, 1127, 1128, 1129};
    const auto views = {1116, 1117, 1118};
    const QSize screen = m_screen.PrimaryScreenSize();
    const bool smallScreen = screen.width() <= 1024 || screen.height() < 768;
    switch (state) {
    case 0:
        enable({ctl::kOpen}, true);
        enable(six, false);
        enable({1121}, false);
        enable(edit, false);
        break;
    case 2:
        enable(six, false);
        enable({1121}, false);
        enable(edit, false);
        break;
    case 3:
        enable(six, true);
        enable({1121}, true);
        enable(edit, true);
        break;
    case 4:
    case 5:
        show({ctl::kOpen, ctl::kToolBox}, state == 4);
        show(six, state == 4);
        if (smallScreen) show(views, state == 4);
        break;
    case 6:
        enable(six, flag);
        enable(edit, flag);
        break;
    case 7:
        enable({ctl::kOpen}, false);
        enable(six, false);
        enable({ctl::kStop}, true);
        enable({1121}, false);
        enable(edit, false);
        enable({ctl::kToolBox}, false);
        m_list->setEnabled(false);
        m_grid->setEnabled(false);
        break;
    case 8: enable(views, false); break;
    case 9: enable(views, true); break;
    case 10:
        enable({ctl::kOpen, ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSlow, ctl::kFast}, true);
        enable({1124, 1125, 1126, 1127, 1128, 1129}, true);
        break;
    default: break;
    }
}

void CKDPLAYDlg::OnCommand(int id) {
    switch (id) {
    case ctl::kPlay: case 32860: case 32819: OnPlayPause(); break;
    case ctl::kExit: OnExit(); break;
    case ctl::kMinimise: OnMinimize(); break;
    case 32870: case 32834: case 1117: OnViewCH1(); break;
    case 32871: case 32835: case 1116: OnViewCH2(); break;
    case 32872: case 32836: case 1118: OnViewDual(); break;
    case 32822: OnRatioKeep(); break;
    case 32874: OnRatioStretch(); break;
    case 32876: OnRatioOriginal(); break;
    case 1130: OnViewSize(); break;
    default: break;
    }
}

void CKDPLAYDlg::OnEngineMessage(const platform::Notification& n) {
    switch (n.message) {
    case WM_GSENSOR_CURSOR:
        if (!m_bSliderDrag) m_position->SetPosition(int(n.value));
        break;
    case WM_SLIDER_RANGE:
        m_nPendingSliderMax = int(std::max<int64_t>(n.value - 1, 0));
        break;
    case WM_SLIDER_REDRAW:
        m_position->SetBounds(m_nPendingSliderMin, m_nPendingSliderMax, false);
        break;
    default:
        break;
    }
}

void CKDPLAYDlg::OnPlayPause() {
    if (!SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    if (m_engine.IsPlaying(m_pPlayMgr)) {
        m_engine.Pause(m_pPlayMgr);
        m_bPaused = 1;
        if (!m_bViewToggleResume && m_nSpeedIndex != 4) {
            m_nSpeedIndex = 4;
            m_engine.SetSpeed(m_pPlayMgr, 4);
            Button(ctl::kSnapshot)->setEnabled(true);
            m_engine.Redraw(m_pCtrl[0]);
        }
    } else {
        m_engine.Play(m_pPlayMgr);
        m_bPaused = 0;
    }
    UpdatePlayButton();
    Button(ctl::kPlay)->update();
}

void CKDPLAYDlg::UpdatePlayButton() {
    if (m_bSliderDrag) return;
    CVxSkinButton* play = Button(ctl::kPlay);
    play->setToolTip(Text(m_bPaused == 1 ? 108 : 107));
    play->SetSkin(m_bPaused == 1 ? picture::kPlay : picture::kPause);
}

void CKDPLAYDlg::SetAspect(int mode) {
    m_nAspectMode = mode;
    m_engine.SetAspectMode(m_pCtrl[0], mode);
    m_engine.Redraw(m_pCtrl[0]);
}

void CKDPLAYDlg::OnViewCH1() { OnViewSingle(1); }

void CKDPLAYDlg::OnViewCH2() { OnViewSingle(2); }

void CKDPLAYDlg::OnViewSingle(int view) {
    // View 1 ("CH1") shows the panel of channel 1, view 2 ("CH2") the panel of channel 0.
    CColorCStatic* shown = m_panel[view == 1 ? 1 : 0];
    CColorCStatic* other = m_panel[view == 1 ? 0 : 1];
    if (shown->IsFullScreen()) return;
    if (other->IsFullScreen()) {
        const int aspect = m_nAspectMode;
        other->ToggleFullScreen();
        if (shown->IsFullScreen()) shown->ToggleFullScreen();
        if (aspect == 2) OnRatioKeep();
        if (aspect == 3) OnRatioStretch();
        return;
    }
    Button(1116)->SetLatched(view == 2);
    Button(1117)->SetLatched(view == 1);
    Button(1118)->SetLatched(false);
    m_nChannelView = view;
    shown->show();
    other->hide();
    m_engine.SetChannelView(m_pCtrl[0], view);
    PlaceControls();
    update();
}

void CKDPLAYDlg::OnViewDual() {
    if (CColorCStatic::AnyFullScreen()) return;
    Button(1116)->SetLatched(false);
    Button(1117)->SetLatched(false);
    Button(1118)->SetLatched(true);
    m_nChannelView = 0;
    m_panel[0]->show();
    m_panel[1]->show();
    m_engine.SetChannelView(m_pCtrl[0], 0);
    PlaceControls();
    update();
}

void CKDPLAYDlg::OnViewSize() {
    if (m_engine.IsPlaying(m_pPlayMgr)) {
        m_bViewToggleResume = true;
        OnPlayPause();
    }
    if (m_nViewSizeMode == 5) {
        m_engine.SetViewSize(m_pCtrl[0], 1);
        OnViewSizeChange(4);
        Button(1130)->setToolTip(Text(32794));
    } else {
        m_engine.SetViewSize(m_pCtrl[0], 0);
        OnViewSizeChange(5);
        Button(1130)->setToolTip(Text(32796));
    }
    if (m_bViewToggleResume) {
        OnPlayPause();
        m_bViewToggleResume = false;
    }
}

void CKDPLAYDlg::OnViewSizeChange(int mode) {
    if (mode == m_nViewSizeMode || mode < 0 || mode > 5) return;
    m_nPrevViewSizeMode = m_nViewSizeMode;
    m_nViewSizeMode = mode;
    PlaceControls();
}

PanelMenuState CKDPLAYDlg::PanelMenuBase() const {
    PanelMenuState s;
    s.uiState = m_nUIState;
    s.paused = m_bPaused != 0;
    s.speedIndex = m_nSpeedIndex;
    s.channelView = m_nChannelView;
    s.aspectMode = m_nAspectMode;
    return s;
}

void CKDPLAYDlg::ShowBothPanels() {
    m_panel[0]->show();
    m_panel[1]->show();
    update();
}

void CKDPLAYDlg::OnPanelLeftFullScreen() {
    OnRatioOriginal();
    if (m_nChannelView == 2)
        OnViewCH2();
    else if (m_nChannelView == 1)
        OnViewCH1();
    else
        OnViewDual();
}

bool CKDPLAYDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && HandleKey(watched, event)) return true;
    return CVxSkinDialog::eventFilter(watched, event);
}

bool CKDPLAYDlg::HandleKey(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    const bool inPanel = w->window() == m_panel[0] || w->window() == m_panel[1];
    if (w->window() != this && !inPanel) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        if (m_panel[0]->IsFullScreen()) {
            m_panel[0]->ToggleFullScreen();
            return true;
        }
        if (m_panel[1]->IsFullScreen()) {
            m_panel[1]->ToggleFullScreen();
            return true;
        }
        return false;  // the dialog's own handling
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;  // never closes the window
    case Qt::Key_Space:
        if (key->modifiers() & Qt::AltModifier) {
            if (m_systemMenu) m_systemMenu->popup(mapToGlobal(QPoint(0, 0)));
            return true;
        }
        OnPlayPause();
        return true;
    default:
        return false;
    }
}

void CKDPLAYDlg::done(int result) {
    Shutdown();
    CVxSkinDialog::done(result);
}

void CKDPLAYDlg::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    qApp->removeEventFilter(this);
    // From here on nothing the engine sends reaches the window; a waiting sender is let go.
    m_notify.Close();
    if (m_initialised) {
        // A full-screen panel comes back into the window, so that it dies with it.
        for (CColorCStatic* panel : m_panel)
            if (panel && panel->IsFullScreen()) panel->ToggleFullScreen();
        if (SourceLoaded()) {
            m_engine.StopPlay(m_pPlayMgr);
            m_engine.CloseFile(m_pPlayMgr);
        }
        m_engine.DestroyPlayers();
        m_pPlayMgr = nullptr;
        // Stop and DestroyCtrl wait for the controller's threads themselves.
        m_engine.Stop(m_pCtrl[0]);
        for (CtrlHandle& ctrl : m_pCtrl) {
            if (!ctrl) continue;
            m_engine.DestroyCtrl(ctrl);
            ctrl = nullptr;
        }
        m_nCtrlCount = 0;
        m_chMode = 0;
    }
    m_settings.WriteBack(m_pMapDlg != nullptr, m_pGSensorDlg != nullptr,
                         platform::CurrentLangId());
}

}  // namespace kd::app
