/*
 * The main window. It creates the skinned controls, forwards user input (buttons, sliders, list
 * and grid clicks, keys, dropped files) to the MainWindowController, and offers view methods that
 * the controller calls back to change those controls. Start-up happens in two stages: the
 * constructor creates the controls, and OnInitDialog then sets up the language, engine, layout,
 * settings, players and card discovery in a fixed order, stopping early if a shutdown comes during
 * start-up. m_layout computes every placement and ApplyLayout carries it out. m_filling silences
 * the controller callbacks while this window changes the list or grid itself. Shutdown runs once,
 * from done or the destructor.
 */
#include "app/main/CKDPLAYDlg.h"

#include <algorithm>
#include <map>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTableWidgetItem>
#include <QTreeWidgetItem>
#include <QUrl>

#include "app/controls/AppInfo.h"
#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CTransStatic.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/ColorRef.h"
#include "app/controls/ControlId.h"
#include "app/controls/ControlTextFit.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "app/controls/SkinPictures.h"
#include "app/main/CAboutDlg.h"
#include "app/main/CKDPLAYApp.h"
#include "app/main/QtTranslation.h"
#include "app/video/CColorCStatic.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {

using platform::LoadLangString;

// Returns the interface-language string with the given id as a QString.
QString Text(unsigned id) { return QString::fromStdString(LoadLangString(id)); }

// The main buttons in template order, with their pictures.
struct MainButton {
    int id;
    int picture;
};
// CreateControls pairs index i here with m_buttons[i], so this order is also the order of
// m_buttons. The play button starts with the pause picture, and SetPlayButton swaps it to follow
// the play state.
constexpr MainButton kMainButtons[10] = {
    {ctl::kOpen, picture::kOpen}, {ctl::kStop, picture::kStop},         {ctl::kPlay, picture::kPause},
    {ctl::kSave, picture::kSave}, {ctl::kSnapshot, picture::kSnapshot}, {ctl::kFast, picture::kFast},
    {ctl::kSlow, picture::kSlow}, {ctl::kToolBox, picture::kToolBox},   {ctl::kMinimise, picture::kMinimise},
    {ctl::kExit, picture::kExit},
};

// The start-up window rectangle of the interface profile.
constexpr int kWindowWidth = 936, kWindowHeight = 752;

// The group list's text colour (dark red).
constexpr uint32_t kListTextColour = 0x80;

// The size of one picture of a button's strip of four.
QSize ButtonPictureSize(int pictureId) {
    // Each picture's strip is loaded only once and its size is cached for the life of the process.
    // Example: a strip 104 pixels wide gives a picture 26 pixels wide.
    static std::map<int, QSize> sizes;
    auto it = sizes.find(pictureId);
    if (it == sizes.end()) {
        const QPixmap strip = SkinPictures::Load(pictureId);
        it = sizes.emplace(pictureId, QSize(strip.width() / 4, strip.height())).first;
    }
    return it->second;
}

// The group list's column titles and start-up widths.
constexpr struct {
    unsigned text;
    int width;
} kListColumns[5] = {{102, 180}, {171, 80}, {103, 172}, {170, 120}, {169, 120}};

QStringList ListColumnTitles() {
    QStringList titles;
    for (const auto& c : kListColumns) titles << Text(c.text);
    return titles;
}

}  // namespace

const DialogTemplate& CKDPLAYDlg::Template() {
    // 9 point "Microsoft Sans Serif"; rectangles in dialog units.
    static const DialogTemplate tpl{102,
                                    true,
                                    9,
                                    400,
                                    false,
                                    "Microsoft Sans Serif",
                                    535,
                                    430,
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
    // Built once; OnInitDialog lays the window out from it at 96 dpi.
    return tpl;
}

// m_dialogs and m_files fall back to the member defaults when the services leave them null.
// m_controller is handed *m_dialogs, and members are initialised in declaration order, so
// m_dialogs must be declared before m_controller.
CKDPLAYDlg::CKDPLAYDlg(const MainWindowServices& s, QWidget* parent)
    : CVxSkinDialog(parent),
      m_screen(s.screen),
      m_dialogs(s.dialogs ? s.dialogs : &m_defaultDialogs),
      m_files(s.files ? s.files : &m_defaultFiles),
      m_notify(this, [this](const platform::Notification& n) { m_controller.OnEngineMessage(n); }),
      m_layout(m_uiSet, &ButtonPictureSize),
      m_controller(MainWindowController::Services{s.engine, s.prompts, s.folders, *m_dialogs, s.settingsPath}, *this) {
    // Frameless: the skin draws the window, with its rounded corners set in OnInitDialog.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAcceptDrops(true);
    SetScreenInfo(&m_screen);
    SetViewSizeToggle([this] { m_controller.OnViewSize(); });
    // Only creates the controls. Their look, layout and engine come in OnInitDialog, which
    // InitInstance calls next.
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
        // The id is captured by value, so each button reports its own control id to OnCommand.
        connect(m_buttons[i], &QAbstractButton::clicked, this, [this, id] { m_controller.OnCommand(id); });
    }
    m_list = new CColorListCtrl(this, ctl::kGroupList);
    m_grid = new CGridCtrl(this, ctl::kGrid);
    m_panel[0] = new CColorCStatic(this, ctl::kPanelCh0);
    m_panel[1] = new CColorCStatic(this, ctl::kPanelCh1);
    m_position = new CBitmapSlider(this, ctl::kPositionSlider);
    m_volume = new CBitmapSlider(this, ctl::kVolumeSlider);
    m_progress = new CTextProgressCtrl(this, ctl::kProgress);
    for (CBitmapSlider* slider : {m_position, m_volume})
        slider->SetNotify([this](int message, int id, int position) {
            // Both sliders share this callback, and the id tells them apart. Messages other than
            // moving and moved are ignored.
            if (message == CBitmapSlider::kMovingMessage) m_controller.OnSliderMoving(id, position);
            if (message == CBitmapSlider::kMovedMessage) m_controller.OnSliderMoved(id, position);
        });
    QPalette listColours = m_list->palette();
    listColours.setColor(QPalette::Text, FromColorRef(kListTextColour));
    m_list->setPalette(listColours);
    connect(m_list, &QTreeWidget::itemClicked, this, [this] {
        // m_filling is true while this window fills or selects rows itself, so the controller only
        // sees the user's clicks.
        if (!m_filling) m_controller.List().OnClickList(SelectedListRow());
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!m_filling) m_controller.List().OnDblclkList(SelectedListRow());
    });
    // currentCellChanged also passes the column and the previous cell. The lambda takes only the
    // new row, which Qt allows.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_filling) m_controller.List().OnGridSelChanging(row);
    });
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (!m_filling) m_controller.List().OnLButtonDownGrid(row, column);
    });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (!m_filling) m_controller.List().OnLDButtonDownGrid(row, column);
    });
}

CVxSkinButton* CKDPLAYDlg::Button(int id) const {
    // Main buttons are looked up by the control id they were created with. Panel buttons are found
    // by their offset from kFirstPanelButton, so these entries only exist once OnInitDialog has
    // created them.
    for (CVxSkinButton* b : m_buttons)
        if (b && ControlIdOf(b) == id) return b;
    if (id >= ctl::kFirstPanelButton && id <= ctl::kLastPanelButton)
        return m_panelButtons[size_t(id - ctl::kFirstPanelButton)];
    return nullptr;
}

QWidget* CKDPLAYDlg::Control(int id) const {
    switch (id) {
    case ctl::kGroupList: return m_list;
    case ctl::kGrid: return m_grid;
    case ctl::kPanelCh0: return m_panel[0];
    case ctl::kPanelCh1: return m_panel[1];
    case ctl::kPositionSlider: return m_position;
    case ctl::kVolumeSlider: return m_volume;
    case ctl::kProgress: return m_progress;
    case lay::kVolumeIcon: return m_volumeIcon;
    // The map and G-sensor widgets are returned only while the controller holds those windows, and
    // null otherwise.
    case lay::kMapWindow: return m_controller.Map() ? m_controller.Map()->Widget() : nullptr;
    case lay::kGSensorWindow: return m_controller.GSensor() ? m_controller.GSensor()->Widget() : nullptr;
    default: return Button(id);
    }
}

bool CKDPLAYDlg::OnInitDialog() {
    // A second call does nothing and reports success. False means the window was shut down during
    // start-up, and InitInstance then skips its loop.
    if (m_initialised) return true;
    m_initialised = true;

    // System menu with the About item; window icon; the language from the settings file.
    BuildSystemMenu();
    setWindowIcon(SkinPictures::ProgramIcon());
    // The language comes from the settings before any language string below is loaded, so the
    // titles and tooltips use it.
    m_controller.Settings().LoadLanguageID();
    SetQtLanguage();

    // Re-layout from the template at 96 dots per inch; the object's clean-up runs at the end.
    DialogFontLayout relayout;
    relayout.Apply(this, Template(), 96.0);

    // The nineteen panel buttons; the layout places and shows them.
    for (int k = 0; k < 19; ++k) {
        const int id = ctl::kFirstPanelButton + k;
        auto* b = new CVxSkinButton(this, id);
        b->setGeometry(0, 0, 10, 10);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, id] { m_controller.OnCommand(id); });
        m_panelButtons[size_t(k)] = b;
    }

    // Engine: the first controller, its notify window and the two video windows.
    m_controller.CreateEngine();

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
    m_list->setColumnCount(5);
    m_list->setHeaderLabels(ListColumnTitles());
    for (int i = 0; i < 5; ++i) m_list->setColumnWidth(i, kListColumns[i].width);
    m_list->SetHeaderOwnerDraw();
    // The range 0..100 matches SetProgressPos, which takes a percentage. The bar stays hidden
    // until it is shown.
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);
    m_progress->hide();
    m_progress->SetColors(m_uiSet.ProgressColours());

    // User-interface state 0; the skin; no frame; the profile's window rectangle; the logo.
    m_controller.SetUIState(UiState::StartUp);
    SetRoundRect(11, 11);
    LoadSkin(picture::kSkin);
    setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_logo = new CTransStatic(this);
    const QPixmap logo = SkinPictures::BuiltIn(picture::kLogo);
    m_logo->setGeometry(6, 3, logo.width(), logo.height());
    m_logo->SetBitmap(logo);
    m_logo->show();

    setWindowTitle(QString::fromLatin1(kProgramTitle));
    // Every main button exists since CreateControls, so Button never returns null here. All panel
    // buttons start with the delete picture until the layout's pictures replace it.
    for (const MainButton& b : kMainButtons) Button(b.id)->SetSkin(b.picture);
    for (int id = ctl::kFirstPanelButton; id <= ctl::kLastPanelButton; ++id) Button(id)->SetSkin(picture::kDelete);
    for (CVxSkinButton* b : m_buttons) b->setToolTip(QString::fromStdString(ButtonToolTip(ControlIdOf(b))));
    for (CVxSkinButton* b : m_panelButtons) b->setToolTip(QString::fromStdString(ButtonToolTip(ControlIdOf(b))));

    // The layout: its items and the screen class, then a full placement.
    LayoutEnv env = CurrentLayoutEnv();
    // The screen class is kept in m_smallScreen, and every later CurrentLayoutEnv carries it into
    // Relayout. This first placement runs before the volume icon exists, so ApplyLayout skips that
    // icon.
    m_lastLayout = m_layout.BuildUI(env);
    m_smallScreen = env.smallScreen;
    ApplyLayout(m_lastLayout);
    if (m_uiSet.bGpsPanel) {
        const auto& g = m_uiSet.gpsPanel;
        const auto& c = m_uiSet.compass;
        // CreateGPSPanel returns the unit buttons' x, which the layout needs before UnitButtonRect
        // can place the mph and km/h buttons. The rectangle comes from the UI set as x, y, width
        // and height.
        m_layout.SetUnitButtonsX(m_gps.CreateGPSPanel(QRect(g[0], g[1], g[2], g[3])));
        for (int id : {ctl::kMph, ctl::kKmh}) Button(id)->setGeometry(m_layout.UnitButtonRect(id));
        m_gps.CreateCompass(QRect(c[0], c[1], c[2], c[3]));
        m_gps.SetUnitButtons(Button(ctl::kMph), Button(ctl::kKmh));
    }

    m_controller.LoadSettings();
    // A termination request answered during the folder prompt has already run Shutdown.
    if (m_shutDown) return false;  // ended while its folder was asked for
    // The G-sensor window opens at start-up only when the profile makes it the default and the
    // settings enable it.
    if (m_uiSet.bGsensorDef == 1 && m_controller.Settings().gsensorEnable) m_controller.CreateGSensorWnd(show::kShow);

    // Players and the event callback.
    m_controller.CreatePlayers();

    InitPositionSlider();
    InitVolumeSlider();
    // Runs a second placement with docking, now that the sliders and the volume icon exist.
    Relayout(true);
    m_controller.Engine().SetFlipMode(m_controller.Ctrl(), 0, 0);
    m_controller.Engine().SetFlipMode(m_controller.Ctrl(), 1, 0);
    Button(ctl::kOpen)->setFocus();

    // Card discovery can also end the window, so the shutdown flag is checked again afterwards.
    m_controller.DiscoverCard();
    if (m_shutDown) return false;

    m_list->setFocus();
    // Centred on the screen.
    const ScreenSize screen = Screen();
    // Example: on a 1920x1080 screen, a 936x752 window moves to (492, 164). A window larger than
    // the screen gets a negative position.
    move((screen.width - width()) / 2, (screen.height - height()) / 2);
    // Installed last and removed in Shutdown. From here on, every key in the application passes
    // through HandleKey.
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
    // With an empty string 411 the menu keeps only Minimize and Close.
    if (about.empty()) return;
    m_systemMenu->addSeparator();
    QAction* item = m_systemMenu->addAction(QString::fromStdString(about));
    item->setData(kSysAbout);
    connect(item, &QAction::triggered, this, [this] { OnSysCommand(kSysAbout); });
}

void CKDPLAYDlg::OnSysCommand(int command) {
    // The command is compared with its low four bits cleared. When m_runModal is set, it runs the
    // About box instead of exec.
    if ((command & 0xFFF0) == kSysAbout) {
        CAboutDlg about(this);
        if (m_runModal) m_runModal(&about);
        else about.exec();
        return;
    }
    if (command == kSysMinimise) showMinimized();
    // reject goes through done, so closing from the menu also runs Shutdown.
    if (command == kSysClose) reject();
}

void CKDPLAYDlg::PostSysCommand(int command) {
    QPointer<CKDPLAYDlg> window(this);
    QMetaObject::invokeMethod(
        this,
        [window, command] {
            // The QPointer check drops the command if the window is gone by the time the queued
            // call runs.
            if (window) window->OnSysCommand(command);
        },
        Qt::QueuedConnection);
}

void CKDPLAYDlg::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on a free spot opens the system menu.
    if (m_systemMenu) m_systemMenu->popup(event->globalPos());
}

void CKDPLAYDlg::InitPositionSlider() {
    m_position->LoadChannelBitmaps(picture::kPositionChannel640, picture::kPositionActive640, false, kKeyFromPixel, 0,
                                   0);
    // Recording the channel picture stops ApplyLayout from reloading the same one. It reloads only
    // when a layout asks for a different channel.
    m_sliderChannel = picture::kPositionChannel640;  // the next layout loads its own track picture
    m_position->LoadThumbBitmaps(picture::kPositionThumb, picture::kPositionThumbActive, true, kKeyFromPixel, 0, 0);
    m_position->ShowFocusFrame(false, false);
    // Bounds of 0..0 with input off until a source gives the slider a range through
    // SetSliderBounds.
    m_position->SetBounds(0, 0, false);
    m_position->SetPosition(0);
    m_position->show();
    m_position->EnableInput(false);
}

void CKDPLAYDlg::InitVolumeSlider() {
    m_volumeIcon = new CTransStatic(this);
    m_volumeIcon->SetBitmap(SkinPictures::BuiltInIcon(icon::kVolume, 16));
    // The layout can move the icon through lay::kVolumeIcon. Control returns null for it until
    // this method has run.
    m_volumeIcon->setGeometry(540, 724, 16, 16);
    m_volumeIcon->show();
    m_volume->LoadChannelBitmaps(picture::kVolumeChannel, picture::kVolumeActive, true, kKeyFromPixel, 0, 0);
    m_volume->LoadThumbBitmaps(picture::kVolumeThumb, picture::kVolumeThumbActive, false, kKeyFromPixel, 0, 0);
    m_volume->ShowFocusFrame(false, false);
    // The volume runs from 0 to 10 and starts at 10.
    m_volume->SetBounds(0, 10, false);
    m_volume->SetPosition(10);
    m_volume->SetMargins(0, 0, 0);
    m_volume->SetPageStep(25);
}

// --- the view: controls

void CKDPLAYDlg::EnableControl(int id, bool enabled) {
    if (id == ctl::kPositionSlider || id == ctl::kVolumeSlider) {
        (id == ctl::kPositionSlider ? m_position : m_volume)->EnableInput(enabled);
        return;
    }
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

void CKDPLAYDlg::ShowControl(int id, bool shown) {
    if (QWidget* w = Control(id)) w->setVisible(shown);
}

void CKDPLAYDlg::SetPlayButton(bool paused) {
    // Paused shows the play picture with tooltip 108; playing shows the pause picture with tooltip
    // 107. ApplyLayout leaves this picture alone.
    CVxSkinButton* play = Button(ctl::kPlay);
    play->setToolTip(Text(paused ? 108 : 107));
    play->SetSkin(paused ? picture::kPlay : picture::kPause);
    play->update();
}

void CKDPLAYDlg::ShowButtonPicture(int id, int pictureId) {
    CVxSkinButton* b = Button(id);
    if (!b) return;
    // Remembers the picture last set per button so that an unchanged picture is not set again.
    // operator[] creates the entry on first use.
    auto& shown = m_buttonPictures[id];
    if (shown == pictureId) return;
    b->SetSkin(pictureId);
    shown = pictureId;
}

void CKDPLAYDlg::SetRepeatButton(bool on) {
    const int pictureId = m_layout.SetRepeatState(on ? 1 : 0);
    // The picture is also stored in m_lastLayout, so the kept layout matches what the button
    // shows.
    m_lastLayout.pictures[ctl::kRepeat] = pictureId;
    ShowButtonPicture(ctl::kRepeat, pictureId);
    Button(ctl::kRepeat)->setToolTip(Text(on ? 151 : 150));
}

void CKDPLAYDlg::SetToolTip(int id, unsigned stringId) {
    if (QWidget* w = Control(id)) w->setToolTip(Text(stringId));
}

void CKDPLAYDlg::SetLatched(int id, bool latched) {
    if (CVxSkinButton* b = Button(id)) b->SetLatched(latched);
}

void CKDPLAYDlg::SetQtLanguage() {
    const uint16_t langId = platform::CurrentLangId();
    // Id 0 means no language is set, and the user's default is used instead.
    QtTranslation::Use(langId != 0 ? langId : platform::UserDefaultLangId());
}

void CKDPLAYDlg::SetToolTipText() {
    for (CVxSkinButton* b : m_buttons) b->setToolTip(QString::fromStdString(ButtonToolTip(ControlIdOf(b))));
    for (CVxSkinButton* b : m_panelButtons) {
        const int id = ControlIdOf(b);
        // The KML and flip buttons keep the tooltips set elsewhere.
        if (id != ctl::kKml && id != ctl::kFlipCh1 && id != ctl::kFlipCh2)
            b->setToolTip(QString::fromStdString(ButtonToolTip(id)));
    }
}

// --- the view: panels and the window

void CKDPLAYDlg::ShowPanel(int index, bool shown) { m_panel[size_t(index)]->setVisible(shown); }

// index is 0 or 1 and is not checked.
bool CKDPLAYDlg::PanelFullScreen(int index) const { return m_panel[size_t(index)]->IsFullScreen(); }

void CKDPLAYDlg::TogglePanelFullScreen(int index) { m_panel[size_t(index)]->ToggleFullScreen(); }

void CKDPLAYDlg::ClearPanels() {
    for (CColorCStatic* panel : m_panel) panel->Presenter().Fill(0);
}

platform::Presenter& CKDPLAYDlg::PanelPresenter(int index) { return m_panel[size_t(index)]->Presenter(); }

void CKDPLAYDlg::ShowBothPanels() {
    m_panel[0]->show();
    m_panel[1]->show();
    update();
}

ScreenSize CKDPLAYDlg::Screen() const {
    const QSize s = m_screen.PrimaryScreenSize();
    return ScreenSize{s.width(), s.height()};
}

bool CKDPLAYDlg::ViewSizeFits(int mode) const {
    // Builds the window rectangle for the given mode without applying it. The mode fits only if
    // both width and height fit in the available screen area.
    LayoutEnv env = CurrentLayoutEnv();
    env.viewSizeMode = mode;
    const QSize window = m_layout.WindowIn(env).size();
    const QSize room = m_screen.AvailableScreenSize();
    return window.width() <= room.width() && window.height() <= room.height();
}

std::string CKDPLAYDlg::AskSnapshotPath() { return m_files->SaveFile(this, "Files(*.jpg)|*.jpg||"); }

void CKDPLAYDlg::SetToolWindowItem(int which, bool active) {
    // Only the map and G-sensor ids change the layout; any other id is ignored.
    if (which == lay::kMapWindow) m_layout.map.SetActive(active ? 1 : 0);
    if (which == lay::kGSensorWindow) m_layout.gsensor.SetActive(active ? 1 : 0);
}

void CKDPLAYDlg::SetToolWindowItemFloating(int which, bool floating) {
    if (which == lay::kMapWindow) m_layout.map.SetFloating(floating ? 1 : 0);
    if (which == lay::kGSensorWindow) m_layout.gsensor.SetFloating(floating ? 1 : 0);
}

// --- the view: list and grid

void CKDPLAYDlg::SetListTitles() {
    // Used after a language change: the titles are reloaded, then the columns are fitted to them.
    m_list->setHeaderLabels(ListColumnTitles());
    ControlTextFit::FitView(m_list);
}

void CKDPLAYDlg::FillList(const std::vector<ListRow>& rows) {
    m_filling = true;
    m_list->clear();
    for (const ListRow& row : rows) {
        auto* item = new QTreeWidgetItem(m_list);
        // Every row is checkable and starts unchecked. The image id is kept in Qt::UserRole next
        // to its icon.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(0, QIcon(SkinPictures::RecordImage(row.image)));
        item->setData(0, Qt::UserRole, row.image);
        const std::string* texts[5] = {&row.id, &row.resolution, &row.start, &row.length, &row.size};
        for (int c = 0; c < 5; ++c) item->setText(c, QString::fromStdString(*texts[c]));
    }
    ControlTextFit::FitView(m_list);
    m_filling = false;
}

void CKDPLAYDlg::ClearList() {
    m_filling = true;
    m_list->clear();
    m_filling = false;
}

void CKDPLAYDlg::SelectListRow(int row) {
    // A row outside the list gives a null item and changes nothing.
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item) return;
    m_filling = true;
    m_list->clearSelection();
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->scrollToItem(item);
    m_filling = false;
}

void CKDPLAYDlg::DeselectListRow(int row) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row)) item->setSelected(false);
}

int CKDPLAYDlg::SelectedListRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Returns -1 when nothing is selected; with single selection, the first selected item is the
    // only one.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

void CKDPLAYDlg::FocusList() { m_list->setFocus(); }

void CKDPLAYDlg::SetRowText(int row, const std::string& text) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row)) item->setText(0, QString::fromStdString(text));
    // Fits the columns even when the row does not exist.
    ControlTextFit::FitView(m_list);
}

bool CKDPLAYDlg::RowChecked(int row) const {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item && item->checkState(0) == Qt::Checked;
}

void CKDPLAYDlg::SetRowChecked(int row, bool checked) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void CKDPLAYDlg::SetRowImage(int row, int image) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row)) {
        item->setData(0, Qt::UserRole, image);
        item->setIcon(0, QIcon(SkinPictures::RecordImage(image)));
    }
}

// g.columnWidths, g.rowHeights and g.cells are indexed without checks, so they must hold at least
// columns, rows, and rows x columns entries. Items are given no editable flag, and a negative
// image means no icon.
void CKDPLAYDlg::FillGrid(const GridFill& g) {
    m_filling = true;
    m_grid->clear();
    m_grid->setEnabled(false);
    m_grid->setRowCount(g.rows);
    m_grid->setColumnCount(g.columns);
    m_grid->SetFixedRowCount(g.fixedRows);
    m_grid->SetFixedColumnCount(g.fixedColumns);
    for (int c = 0; c < g.columns; ++c) m_grid->setColumnWidth(c, g.columnWidths[size_t(c)]);
    for (int r = 0; r < g.rows; ++r) m_grid->setRowHeight(r, g.rowHeights[size_t(r)]);
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.columns; ++c) {
            const GridCell& cell = g.cells[size_t(r)][size_t(c)];
            auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
            item->setBackground(FromColorRef(cell.back));
            item->setForeground(FromColorRef(cell.fore));
            if (cell.image >= 0) item->setIcon(QIcon(SkinPictures::RecordImage(cell.image)));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_grid->setItem(r, c, item);
        }
    }
    ControlTextFit::FitView(m_grid);
    m_filling = false;
}

void CKDPLAYDlg::ClearGrid() {
    m_filling = true;
    m_grid->clear();
    // Zero rows and columns leave no current cell, and m_filling keeps that change away from the
    // controller.
    m_grid->setRowCount(0);
    m_grid->setColumnCount(0);
    m_filling = false;
}

int CKDPLAYDlg::GridHeight() const { return m_grid->height(); }
int CKDPLAYDlg::GridRowCount() const { return m_grid->rowCount(); }
int CKDPLAYDlg::GridColumnCount() const { return m_grid->columnCount(); }
int CKDPLAYDlg::GridCurrentRow() const { return m_grid->currentRow(); }
int CKDPLAYDlg::GridCurrentColumn() const { return m_grid->currentColumn(); }

void CKDPLAYDlg::SetGridCurrentCell(int row, int column) {
    m_filling = true;
    // Guarded, so moving the cell from code does not reach OnGridSelChanging.
    m_grid->setCurrentCell(row, column);
    m_filling = false;
}

void CKDPLAYDlg::ScrollGridTo(int row, int column) {
    // Through the grid's own scroll, which keeps the line clear of the fixed header row.
    if (m_grid->item(row, column)) m_grid->scrollTo(m_grid->model()->index(row, column));
}

void CKDPLAYDlg::RedrawGrid() { m_grid->viewport()->update(); }
void CKDPLAYDlg::FocusGrid() { m_grid->setFocus(); }

// --- the view: sliders, progress, GPS

void CKDPLAYDlg::SetSliderPosition(int position) { m_position->SetPosition(position); }
void CKDPLAYDlg::SetSliderBounds(int minimum, int maximum) { m_position->SetBounds(minimum, maximum, false); }
// The thumb centre is read from the slider's model rather than from the widget.
int CKDPLAYDlg::SliderThumbCentre() const { return m_position->Model().ThumbCentre(); }
void CKDPLAYDlg::SetProgressPos(int percent) { m_progress->SetPos(percent); }

void CKDPLAYDlg::ClearGpsPosition() {
    m_gps.ClearPosition();
    update();
}

void CKDPLAYDlg::SetSpeedUnit(bool mph) {
    if (mph) m_gps.OnSpeedUnitMph();
    else m_gps.OnSpeedUnitKmh();
}

void CKDPLAYDlg::paintEvent(QPaintEvent* event) {
    CVxSkinDialog::paintEvent(event);
    // The GPS texts are drawn over the skin only while the controller shows information and the
    // window is not minimised.
    if (m_controller.ShowInfo() && !isMinimized()) {
        QPainter painter(this);
        m_gps.Paint(painter);
    }
}

// --- keys, drops and the shutdown

bool CKDPLAYDlg::eventFilter(QObject* watched, QEvent* event) {
    // A key that HandleKey takes is consumed and goes no further.
    if (event->type() == QEvent::KeyPress && HandleKey(watched, event)) return true;
    // The release that ends a grid double click: no click follows it, so the flag that would
    // swallow that click goes now and the user's next click counts.
    if (event->type() == QEvent::MouseButtonRelease && m_grid && watched == m_grid->viewport())
        m_controller.List().OnGridDoubleClickEnded();
    return CVxSkinDialog::eventFilter(watched, event);
}

bool CKDPLAYDlg::HandleKey(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // A full-screen panel is its own top-level window, so its keys are accepted too. Keys in any
    // other top-level window, such as tool dialogs, pass through untouched.
    const bool inPanel = w->window() == m_panel[0] || w->window() == m_panel[1];
    if (w->window() != this && !inPanel) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape: return m_controller.OnEscape();  // false: the dialog's own handling
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;  // never closes the window
    case Qt::Key_Space:
        if (key->modifiers() & Qt::AltModifier) {
            // Alt+Space opens the system menu at the window's top-left corner.
            if (m_systemMenu) m_systemMenu->popup(mapToGlobal(QPoint(0, 0)));
            return true;
        }
        m_controller.OnCommand(ctl::kPlay);  // the play button's key
        return true;
    default: return false;
    }
}

// Entering and moving use the same rule, so the cursor is right from the start.
void CKDPLAYDlg::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void CKDPLAYDlg::dragMoveEvent(QDragMoveEvent* event) {
    // Refused (the cursor says so) while the source may not change.
    if (event->mimeData()->hasUrls() && m_controller.Sources().CanChange()) event->acceptProposedAction();
    else event->ignore();
}

void CKDPLAYDlg::dropEvent(QDropEvent* event) {
    if (!m_controller.Sources().CanChange()) {
        event->ignore();
        return;
    }
    std::vector<std::string> paths;
    // Only local files are kept, and other URLs are dropped without notice. The drop is accepted
    // even when no local path is left.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    if (paths.empty()) return;
    // Opened once the drop has ended: the drag source is told at once, and a prompt the opening
    // shows runs outside the drop's handling (which must not outlive the window it was for).
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            // Checked again when the call runs, because the window may have shut down or the
            // source become locked since the drop.
            if (!m_shutDown && m_controller.Sources().CanChange()) m_controller.Sources().OnDropFiles(paths);
        },
        Qt::QueuedConnection);
}

void CKDPLAYDlg::done(int result) {
    // Every way the dialog ends (accept, reject, Terminate) passes through done, so Shutdown runs
    // before the modal loop returns.
    Shutdown();
    CVxSkinDialog::done(result);
}

void CKDPLAYDlg::Terminate() {
    // Open prompts are ended first, so that their loops return and the window's own loop can end.
    m_controller.Prompts().EndAll();
    reject();
}

void CKDPLAYDlg::Shutdown() {
    // Runs once: done and the destructor both call it, and the second call returns at once.
    if (m_shutDown) return;
    m_shutDown = true;
    qApp->removeEventFilter(this);
    // Card work is ended before the open dialogs are rejected.
    m_dialogs->EndCardWork();
    // The dialogs and prompts still open end before the window (their modal loops return once
    // this handler has; the window's own loop ends after them).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog != this && dialog->isVisible()) dialog->reject();
    }
    // From here on nothing the engine sends reaches the window; a waiting sender is let go.
    m_notify.Close();
    // A full-screen panel comes back into the window, so that it dies with it.
    if (m_initialised)
        for (CColorCStatic* panel : m_panel)
            if (panel && panel->IsFullScreen()) panel->ToggleFullScreen();
    // The controller is shut down last, after the notifications have been closed and the panels
    // brought back.
    m_controller.Shutdown();
}

// --- layout

LayoutEnv CKDPLAYDlg::CurrentLayoutEnv() const {
    LayoutEnv env;
    env.viewSizeMode = m_controller.ViewSizeMode();
    env.channelView = m_controller.ChannelView();
    env.screen = m_screen.PrimaryScreenSize();
    env.smallScreen = m_smallScreen;
    env.windowPos = pos();
    // A source counts as open whenever the record index is not -1.
    env.sourceOpen = m_controller.RecIndex() != -1;
    env.russian = platform::CurrentLangId() == 1049;
    if (MapWindow* map = m_controller.Map()) {
        QWidget* w = map->Widget();
        env.mapExists = true;
        env.mapFloats = w->isWindow();
        // The map rectangle is always in global coordinates: a floating window's geometry is
        // global already, and a docked child's position is mapped to global.
        env.mapRect = w->isWindow() ? w->geometry() : QRect(mapToGlobal(w->pos()), w->size());
    }
    if (GSensorWindow* gs = m_controller.GSensor()) {
        QWidget* w = gs->Widget();
        env.gsExists = true;
        env.gsFloats = w->isWindow();
        env.gsRect = w->isWindow() ? w->geometry() : QRect(mapToGlobal(w->pos()), w->size());
    }
    return env;
}

void CKDPLAYDlg::Relayout(bool dock) {
    // Does nothing before OnInitDialog, when the controls are not yet set up.
    if (!m_initialised) return;
    m_lastLayout = m_layout.Relayout(CurrentLayoutEnv(), dock);
    ApplyLayout(m_lastLayout);
}

void CKDPLAYDlg::ApplyLayout(const LayoutResult& r) {
    // Docking: a docked window is a child of this window, a floating one a framed window.
    if (MapWindow* map = m_controller.Map(); map && r.mapAction != DockAction::None)
        map->SetFloating(r.mapAction == DockAction::Float);
    if (GSensorWindow* gs = m_controller.GSensor(); gs && r.gsAction != DockAction::None)
        gs->SetFloating(r.gsAction == DockAction::Float);

    // An invalid rectangle leaves the window where it is, and a full-screen window is never
    // resized.
    if (r.window.isValid() && !isFullScreen()) setGeometry(r.window);
    for (const auto& [key, rect] : r.rects) {
        // lay::kBody names no control; ids with no widget yet are skipped as well.
        if (key == lay::kBody) continue;
        QWidget* w = Control(key);
        if (!w) continue;
        if ((key == lay::kMapWindow || key == lay::kGSensorWindow) && w->isWindow()) w->setGeometry(rect);
        else if (!(key == ctl::kPanelCh0 && m_panel[0]->IsFullScreen()) &&
                 !(key == ctl::kPanelCh1 && m_panel[1]->IsFullScreen()))
            w->setGeometry(rect);
    }
    const bool transportHidden = m_controller.CurrentUiState() == UiState::TransportHidden;
    for (const auto& [id, shown] : r.shown)
        if (QWidget* w = Control(id)) w->setVisible(shown && (!transportHidden || !IsTransportButton(id)));
    for (const auto& [id, pictureId] : r.pictures)
        if (id != ctl::kPlay) ShowButtonPicture(id, pictureId);  // the play button's follows the play state
    for (int i = 0; i < 5; ++i)
        if (r.columnWidths[size_t(i)] > 0) m_list->setColumnWidth(i, r.columnWidths[size_t(i)]);
    ControlTextFit::FitView(m_list);
    // A channel of 0 means the layout asks for no change; the same channel is not loaded again.
    if (r.sliderChannel != 0 && r.sliderChannel != m_sliderChannel) {
        m_sliderChannel = r.sliderChannel;
        m_position->LoadChannelBitmaps(r.sliderChannel, r.sliderActive, false, kKeyFromPixel, 0, 0);
    }
    for (int id : r.stateButtons)
        if (CVxSkinButton* b = Button(id)) {
            b->SetStateButton(true);
            b->update();
        }
    // Tells the list controller last, once the grid has its new geometry.
    m_controller.List().OnGridPlaced(r.gridOrientSet, r.refillGrid);
}

bool CKDPLAYDlg::IsTransportButton(int id) {
    // The eight buttons along the bottom, which TransportHidden hides; Minimise and Exit are not
    // among them.
    switch (id) {
    case ctl::kOpen:
    case ctl::kToolBox:
    case ctl::kPlay:
    case ctl::kStop:
    case ctl::kSnapshot:
    case ctl::kSave:
    case ctl::kSlow:
    case ctl::kFast: return true;
    default: return false;
    }
}

}  // namespace kd::app
