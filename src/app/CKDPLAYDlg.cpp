/*
 * The main player window: it creates skinned buttons, a group list, a grid, two video panels, two
 * sliders and a progress bar, sends clicks through OnCommand by control id, and drives an engine
 * facade for the controller, players, card and files. The constructor only makes widgets;
 * OnInitDialog wires the engine, loads settings, lays out and looks for a card, and Shutdown
 * undoes that and writes settings back, each running once. Opening a source resets state, builds a
 * recording table and fills list and grid from it, and each failure ends in OnCardRemoved.
 * m_filling keeps the code's own list and grid changes away from the click handlers.
 */
#include "app/CKDPLAYDlg.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QTableWidgetItem>
#include <QTreeWidgetItem>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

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
#include "engine/FrameDesc.h"
#include "engine/KDCtrl.h"
#include "platform/LangStrings.h"
#include "platform/SecureZero.h"
#include "storage/CDiskSystem.h"

namespace kd::app {

namespace {

using platform::LoadLangString;

// Looks up a language string by id and converts it as UTF-8.
QString Text(unsigned id) { return QString::fromStdString(LoadLangString(id)); }

// The main buttons in template order, with their pictures.
struct MainButton {
    // Control id that the button reports to OnCommand when clicked.
    int id;
    // Skin picture the button starts with; Play starts with the pause picture, and
    // UpdatePlayButton changes it with the play state.
    int picture;
};
// CreateControls reads this table by the index of each entry of m_buttons, so both keep the same
// order.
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

// The group list's text colour (dark red).
constexpr uint32_t kListTextColour = 0x80;

// The size of one picture of a button's strip of four.
QSize ButtonPictureSize(int pictureId) {
    // Each strip is loaded once per picture id; later calls read the cached size.
    static std::map<int, QSize> sizes;
    auto it = sizes.find(pictureId);
    if (it == sizes.end()) {
        const QPixmap strip = SkinPictures::Load(pictureId);
        // The strip holds four state pictures side by side, so one is a quarter of its width: a
        // 104 x 28 strip gives 26 x 28.
        it = sizes.emplace(pictureId, QSize(strip.width() / 4, strip.height())).first;
    }
    return it->second;
}

// The group list's column titles and start-up widths.
constexpr struct {
    // Language string id of the column title.
    unsigned text;
    // Start-up width in pixels; ApplyLayout may replace it with a positive width from the layout.
    int width;
} kListColumns[5] = {{102, 180}, {171, 80}, {103, 172}, {170, 120}, {169, 120}};

// Titles in column order, in the current language, so UpdateLanguageText calls this again after a
// change.
QStringList ListColumnTitles() {
    QStringList titles;
    // Each title is loaded from its string id.
    for (const auto& c : kListColumns) titles << Text(c.text);
    return titles;
}

// The main window's callback in the engine's event registry (id 0): it answers with no key.
void* MainWindowEventCallback(int, void*, void*) { return nullptr; }

}  // namespace

// Built on the first call as a function-local static, so every call returns the same object;
// OnInitDialog gives it to DialogFontLayout, which places each control by its id.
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
    // The static outlives every call, so the returned reference stays valid.
    return tpl;
}

// Null dialogs and files services fall back to owned defaults, so m_dialogs and m_files are never
// null afterwards; m_notify hands each engine notification to OnEngineMessage, and m_layout
// measures buttons through ButtonPictureSize.
CKDPLAYDlg::CKDPLAYDlg(const MainWindowServices& s, QWidget* parent)
    : CVxSkinDialog(parent),
      m_engine(s.engine),
      m_prompts(s.prompts),
      m_screen(s.screen),
      m_folders(s.folders),
      m_dialogs(s.dialogs ? s.dialogs : &m_defaultDialogs),
      m_files(s.files ? s.files : &m_defaultFiles),
      m_settings(ProfileFile(s.settingsPath), s.prompts),
      m_notify(this, [this](const platform::Notification& n) { OnEngineMessage(n); }),
      m_layout(m_uiSet, &ButtonPictureSize) {
    // Frameless, so the skin draws the whole window, but still minimisable.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    // Needed for dragEnterEvent and dropEvent to be called at all.
    setAcceptDrops(true);
    SetScreenInfo(&m_screen);
    // Only the widgets; the engine is wired later in OnInitDialog.
    CreateControls();
    setWindowIcon(SkinPictures::ProgramIcon());
}

// Shutdown guards itself, so running it here after done() already ran it does nothing more.
CKDPLAYDlg::~CKDPLAYDlg() { Shutdown(); }

void CKDPLAYDlg::CreateControls() {
    // Template order: the ten main buttons, the group list, the grid, the two video panels, the
    // two sliders and the progress bar.
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const int id = kMainButtons[i].id;
        m_buttons[i] = new CVxSkinButton(this, id);
        // The id is captured by value, so each button reports its own control id.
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
    QPalette listColours = m_list->palette();
    listColours.setColor(QPalette::Text, FromColorRef(kListTextColour));
    m_list->setPalette(listColours);
    // Every list and grid signal is ignored while m_filling is set, so only user actions reach the
    // handlers.
    connect(m_list, &QTreeWidget::itemClicked, this, [this] { if (!m_filling) OnClickList(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { if (!m_filling) OnDblclkList(); });
    // currentCellChanged passes the new row first; OnGridSelChanging uses it to mark a header-row
    // selection.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { if (!m_filling) OnGridSelChanging(row); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this] { if (!m_filling) OnLButtonDownGrid(); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { if (!m_filling) OnLDButtonDownGrid(); });
}

// Main buttons match on their control id; ids in the panel range are found by offset from
// kFirstPanelButton; any other id gives null, so callers that dereference the result must pass a
// known id.
CVxSkinButton* CKDPLAYDlg::Button(int id) const {
    for (CVxSkinButton* b : m_buttons)
        if (b && ControlIdOf(b) == id) return b;
    // Before OnInitDialog creates the panel buttons, these slots hold whatever the member's
    // initial value is, which SetUIState's null checks allow for.
    if (id >= ctl::kFirstPanelButton && id <= ctl::kLastPanelButton)
        return m_panelButtons[size_t(id - ctl::kFirstPanelButton)];
    return nullptr;
}

bool CKDPLAYDlg::OnInitDialog() {
    // A second call returns true at once and rebuilds nothing.
    if (m_initialised) return true;
    m_initialised = true;

    // System menu with the About item; window icon; the language from the settings file.
    BuildSystemMenu();
    setWindowIcon(SkinPictures::ProgramIcon());
    m_settings.LoadLanguageID();

    // Re-layout from the template at 96 dots per inch; the object's clean-up runs at the end.
    DialogFontLayout relayout;
    // Control rectangles come from the template; the layout below replaces most of them.
    relayout.Apply(this, Template(), 96.0);

    // The nineteen panel buttons; the layout places and shows them.
    for (int k = 0; k < 19; ++k) {
        const int id = ctl::kFirstPanelButton + k;
        auto* b = new CVxSkinButton(this, id);
        b->setGeometry(0, 0, 10, 10);
        b->hide();
        // Panel buttons go through OnCommand too, which passes their range on to OnSkinButton.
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
        // The index lets each panel know which channel it shows.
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
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);
    m_progress->hide();
    // The progress bar stays hidden until a job shows it.
    m_progress->SetColors(m_uiSet.ProgressColours());

    // User-interface state 0; the skin; no frame; the profile's window rectangle; the logo.
    SetUIState(0);
    SetRoundRect(11, 11);
    LoadSkin(picture::kSkin);
    // The start-up rectangle; ApplyLayout may set another one from the layout result.
    setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_logo = new CTransStatic(this);
    const QPixmap logo = SkinPictures::BuiltIn(picture::kLogo);
    m_logo->setGeometry(6, 3, logo.width(), logo.height());
    m_logo->SetBitmap(logo);
    m_logo->show();

    setWindowTitle(QString::fromLatin1(kProgramTitle));
    for (const MainButton& b : kMainButtons) Button(b.id)->SetSkin(b.picture);
    // Every panel button starts with the delete picture; the layout's pictures replace it through
    // ApplyLayout.
    for (int id = ctl::kFirstPanelButton; id <= ctl::kLastPanelButton; ++id) Button(id)->SetSkin(picture::kDelete);
    for (CVxSkinButton* b : m_buttons) b->setToolTip(QString::fromStdString(ButtonToolTip(ControlIdOf(b))));
    for (CVxSkinButton* b : m_panelButtons) b->setToolTip(QString::fromStdString(ButtonToolTip(ControlIdOf(b))));

    // The layout: its items and the screen class, then a full placement.
    LayoutEnv env = CurrentLayoutEnv();
    m_lastLayout = m_layout.BuildUI(env);
    // Read back from env after BuildUI, so the screen class is whatever BuildUI left there.
    m_bScreen1024x768 = env.smallScreen;
    ApplyLayout(m_lastLayout);
    if (m_uiSet.bGpsPanel) {
        const auto& g = m_uiSet.gpsPanel;
        const auto& c = m_uiSet.compass;
        // The GPS panel returns the x at which the two speed-unit buttons are placed.
        m_layout.SetUnitButtonsX(m_gps.CreateGPSPanel(QRect(g[0], g[1], g[2], g[3])));
        for (int id : {1119, 1120}) Button(id)->setGeometry(m_layout.UnitButtonRect(id));
        m_gps.CreateCompass(QRect(c[0], c[1], c[2], c[3]));
        m_gps.SetUnitButtons(Button(1119), Button(1120));
    }

    // Play, job and repeat state start cleared before the settings are read.
    m_bPaused = 0;
    m_bViewToggleResume = false;
    m_jobs.m_bDelete = m_jobs.m_bUnLock = m_jobs.m_bJobRunning = m_jobs.m_bKML = false;
    m_bRepeat = false;
    m_nMapSelect = 0;
    m_settings.LoadSettings(kMapByDefault, kGSensorByDefault);
    // Loading settings can ask for a folder; a termination meanwhile has already run Shutdown, so
    // nothing more is set up.
    if (m_shutDown) return false;  // ended while its folder was asked for
    m_nMapSelect = m_settings.mapSelect;
    m_bShowInfo = m_settings.showInfo;
    if (m_settings.mapEnable) {
        ShowGoogleMap(5, m_bShowInfo);
        ShowGPSInfo(m_bShowInfo ? 5 : 0);
    }
    m_gsHeader.clear();
    m_gsData.clear();
    // The G-sensor window opens only when both the interface profile and the settings enable it.
    if (m_uiSet.bGsensorDef == 1 && m_settings.gsensorEnable) CreateGSensorWnd(5);

    // Players and the event callback.
    m_pPlayMgr = m_engine.CreatePlayers(m_pCtrl[0]);
    m_chMode = 0;
    // Registry id 0 is the main window; its callback returns null for every event.
    m_engine.RegisterEventCallback(m_pPlayMgr, 0, &MainWindowEventCallback, this);
    // Card mode by default; dropped files and the source dialog change it later.
    m_engine.SetSourceMode(m_pPlayMgr, 'C');
    m_engine.SetDisplayOptions(m_pPlayMgr, 1, 0);
    m_nTimeZone = 0;

    InitPositionSlider();
    InitVolumeSlider();
    Relayout(true);
    // Both channels start neither rotated nor flipped, matching m_nFlipCH1 and m_nFlipCH2 at 0.
    m_engine.SetFlipMode(m_pCtrl[0], 0, 0);
    m_engine.SetFlipMode(m_pCtrl[0], 1, 0);
    Button(ctl::kOpen)->setFocus();

    // Card discovery can open password prompts; a termination during them leaves m_shutDown set.
    DiscoverCard();
    if (m_shutDown) return false;

    m_list->setFocus();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the window in the primary screen's usable area.
        move(area.center() - rect().center());
    }
    // Application-wide, so keys pressed in a full-screen panel, which is its own top-level window,
    // still reach HandleKey.
    qApp->installEventFilter(this);
    return true;
}

// Minimize and Close always; the About item and its separator only when the about text is not
// empty.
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
    // The low four bits are ignored when matching About; minimise and close are compared exactly.
    if ((command & 0xFFF0) == kSysAbout) {
        CAboutDlg about(this);
        // A runModal hook replaces the dialog's own modal loop when set.
        if (runModal)
            runModal(&about);
        else
            about.exec();
        return;
    }
    if (command == kSysMinimise) showMinimized();
    // reject leads to done, which runs Shutdown.
    if (command == kSysClose) reject();
}

void CKDPLAYDlg::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on a free spot opens the system menu.
    if (m_systemMenu) m_systemMenu->popup(event->globalPos());
}

// Bounds 0 to 0 and input off until a source loads; BuildGroupList turns input on.
void CKDPLAYDlg::InitPositionSlider() {
    m_position->LoadChannelBitmaps(picture::kPositionChannel640, picture::kPositionActive640, false,
                                   kKeyFromPixel, 0, 0);
    m_position->LoadThumbBitmaps(picture::kPositionThumb, picture::kPositionThumbActive, true,
                                 kKeyFromPixel, 0, 0);
    m_position->ShowFocusFrame(false, false);
    m_position->SetBounds(0, 0, false);
    m_position->SetPosition(0);
    m_position->show();
    // No drag is in progress, so UpdatePlayButton may change the play button.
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
    // Volume runs 0 to 10 and starts at the top; the volume slider's moved message hands the
    // position to the engine.
    m_volume->SetBounds(0, 10, false);
    m_volume->SetPosition(10);
    m_volume->SetMargins(0, 0, 0);
    m_volume->SetPageStep(25);
}

// States: 0 at start, 2 while the engine is busy or no source is loaded, 3 when the engine allows
// input, 4 and 5 show or hide the transport buttons, 6 enables by flag, 7 leaves only Stop, 8 and
// 9 lock and free the view buttons, 10 after files load.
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
    // Width at most 1024 or height under 768 counts as small: 1024 x 768 and 1280 x 720 both do,
    // 1280 x 1024 does not.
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
        // On a small screen the three view buttons are hidden along with the transport buttons.
        if (smallScreen) show(views, state == 4);
        break;
    case 6:
        enable(six, flag);
        enable(edit, flag);
        break;
    case 7:
        enable({ctl::kOpen}, false);
        enable(six, false);
        // Stop is enabled again after the six were disabled, so it alone stays usable.
        enable({ctl::kStop}, true);
        enable({1121}, false);
        enable(edit, false);
        enable({ctl::kToolBox}, false);
        // The list and grid go too, so no other record can be chosen.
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

// The engine's own playing state decides the direction, not m_bPaused.
void CKDPLAYDlg::OnPlayPause() {
    if (!SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    if (m_engine.IsPlaying(m_pPlayMgr)) {
        m_engine.Pause(m_pPlayMgr);
        m_bPaused = 1;
        // Pausing returns the speed to normal (index 4), except during a view-size change, which
        // resumes right after.
        if (!m_bViewToggleResume && m_nSpeedIndex != 4) {
            m_nSpeedIndex = 4;
            m_engine.SetSpeed(m_pPlayMgr, 4);
            // Snapshots are allowed only at normal speed.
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

// During a slider drag the button keeps its picture; the moved message updates it at the end.
void CKDPLAYDlg::UpdatePlayButton() {
    if (m_bSliderDrag) return;
    CVxSkinButton* play = Button(ctl::kPlay);
    // The tip and the picture name the next action: when paused they show play.
    play->setToolTip(Text(m_bPaused == 1 ? 108 : 107));
    play->SetSkin(m_bPaused == 1 ? picture::kPlay : picture::kPause);
}

// Mode 2 keeps the ratio and 3 stretches, as OnViewSingle reapplies them.
void CKDPLAYDlg::SetAspect(int mode) {
    m_nAspectMode = mode;
    m_engine.SetAspectMode(m_pCtrl[0], mode);
    m_engine.Redraw(m_pCtrl[0]);
}

void CKDPLAYDlg::OnViewCH1() { OnViewSingle(1); }

void CKDPLAYDlg::OnViewCH2() { OnViewSingle(2); }

// View 1 uses panel 1 and view 2 panel 0; a view whose panel is already full screen is left alone.
void CKDPLAYDlg::OnViewSingle(int view) {
    // View 1 ("CH1") shows the panel of channel 1, view 2 ("CH2") the panel of channel 0.
    CColorCStatic* shown = m_panel[view == 1 ? 1 : 0];
    CColorCStatic* other = m_panel[view == 1 ? 0 : 1];
    if (shown->IsFullScreen()) return;
    // With the other panel full screen this only ends full screen and reapplies the aspect mode
    // saved before the toggle.
    if (other->IsFullScreen()) {
        const int aspect = m_nAspectMode;
        other->ToggleFullScreen();
        if (shown->IsFullScreen()) shown->ToggleFullScreen();
        if (aspect == 2) OnRatioKeep();
        if (aspect == 3) OnRatioStretch();
        return;
    }
    // 1116 is the CH2 button and 1117 the CH1 button, as OnSkinButton routes them.
    Button(1116)->SetLatched(view == 2);
    Button(1117)->SetLatched(view == 1);
    Button(1118)->SetLatched(false);
    m_nChannelView = view;
    shown->show();
    other->hide();
    // The engine then decodes only the chosen channel.
    m_engine.SetChannelView(m_pCtrl[0], view);
    Relayout();
    update();
}

void CKDPLAYDlg::OnViewDual() {
    // No change of view while any panel is full screen.
    if (CColorCStatic::AnyFullScreen()) return;
    Button(1116)->SetLatched(false);
    Button(1117)->SetLatched(false);
    Button(1118)->SetLatched(true);
    m_nChannelView = 0;
    m_panel[0]->show();
    m_panel[1]->show();
    m_engine.SetChannelView(m_pCtrl[0], 0);
    Relayout();
    update();
}

// Playback pauses during the size change and resumes afterwards; m_bViewToggleResume also stops
// OnPlayPause from resetting the speed.
void CKDPLAYDlg::OnViewSize() {
    if (m_engine.IsPlaying(m_pPlayMgr)) {
        m_bViewToggleResume = true;
        OnPlayPause();
    }
    // Mode 5 goes to 4 with engine size 1, any other mode goes to 5 with size 0; the tip names the
    // next size.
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
    // The same mode or one outside 0 to 5 changes nothing.
    if (mode == m_nViewSizeMode || mode < 0 || mode > 5) return;
    m_nPrevViewSizeMode = m_nViewSizeMode;
    m_nViewSizeMode = mode;
    Relayout();
    UpdateFileFocus(false);
    if (m_pGSensorDlg) {
        m_pGSensorDlg->SetViewSizeMode(mode);
        m_pGSensorDlg->UpdateCurve();
    }
}

// A snapshot of the window's play and view state for building a panel's menu.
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

// After a panel leaves full screen: the original aspect first, then the current channel view
// again.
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
    // A key HandleKey takes is consumed; all other events go on to the base filter.
    if (event->type() == QEvent::KeyPress && HandleKey(watched, event)) return true;
    // The release that ends a grid double click: no click follows it, so the flag that would
    // swallow that click goes now and the user's next click counts.
    if (event->type() == QEvent::MouseButtonRelease && m_grid && watched == m_grid->viewport())
        m_bGridDblClk = 0;
    return CVxSkinDialog::eventFilter(watched, event);
}

// Only keys in this window or in one of the two panel windows are handled.
bool CKDPLAYDlg::HandleKey(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // A full-screen panel is its own window, so window() identifies it.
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
        // Alt+Space opens the system menu at the window's top-left corner instead of toggling
        // play.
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

// Engine and settings are torn down before the base class ends the dialog.
void CKDPLAYDlg::done(int result) {
    Shutdown();
    CVxSkinDialog::done(result);
}

// Open prompts end first, so their modal loops return before the window closes.
void CKDPLAYDlg::Terminate() {
    m_prompts.EndAll();
    reject();
}

void CKDPLAYDlg::Shutdown() {
    // Runs once; done(), the destructor and Terminate may each call it.
    if (m_shutDown) return;
    m_shutDown = true;
    qApp->removeEventFilter(this);
    // Card work still running is ended before the engine it uses goes.
    m_dialogs->EndCardWork();
    // The dialogs and prompts still open end before the window (their modal loops return once
    // this handler has; the window's own loop ends after them).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        // Visible dialogs other than this one are rejected.
        if (dialog && dialog != this && dialog->isVisible()) dialog->reject();
    }
    // From here on nothing the engine sends reaches the window; a waiting sender is let go.
    m_notify.Close();
    // The engine objects exist only once OnInitDialog has run.
    if (m_initialised) {
        // A full-screen panel comes back into the window, so that it dies with it.
        for (CColorCStatic* panel : m_panel)
            if (panel && panel->IsFullScreen()) panel->ToggleFullScreen();
        // The source is stopped and closed only when one is loaded.
        if (SourceLoaded()) {
            m_engine.StopPlay(m_pPlayMgr);
            m_engine.CloseFile(m_pPlayMgr);
        }
        // The players go before the controllers they were created on.
        m_engine.DestroyPlayers();
        m_pPlayMgr = nullptr;
        // Stop and DestroyCtrl wait for the controller's threads themselves.
        m_engine.Stop(m_pCtrl[0]);
        for (CtrlHandle& ctrl : m_pCtrl) {
            if (!ctrl) continue;
            // Each controller is destroyed once and its slot cleared.
            m_engine.DestroyCtrl(ctrl);
            ctrl = nullptr;
        }
        m_nCtrlCount = 0;
        // The card goes with the window: its drive and presence poll are released, so that no
        // card-gone report of this card reaches a window opened later in the process.
        m_engine.CloseCard();
        m_chMode = 0;
    }
    // The password bytes are zeroed before the string is emptied.
    platform::SecureZero(m_strPassword.data(), m_strPassword.size());
    m_strPassword.clear();
    // Settings write back whether the map and G-sensor windows are open at shutdown.
    m_settings.mapSelect = m_nMapSelect;  // the map page chosen in this run
    m_settings.WriteBack(m_pMapDlg != nullptr, m_pGSensorDlg != nullptr,
                         platform::CurrentLangId());
    // The map and G-sensor windows go before the widgets they live in.
    delete m_pMapDlg;
    m_pMapDlg = nullptr;
    delete m_pGSensorDlg;
    m_pGSensorDlg = nullptr;
}

// --- layout

LayoutEnv CKDPLAYDlg::CurrentLayoutEnv() const {
    // Collects everything the layout decides by: view size, channel view, screen, window position,
    // source state, language and the two side windows.
    LayoutEnv env;
    env.viewSizeMode = m_nViewSizeMode;
    env.channelView = m_nChannelView;
    env.screen = m_screen.PrimaryScreenSize();
    env.smallScreen = m_bScreen1024x768;
    env.windowPos = pos();
    // A source counts as open when the table has a last record index.
    env.sourceOpen = m_nRecIndex != -1;
    // Language id 1049 is Russian, which changes the speed-unit pictures.
    env.russian = platform::CurrentLangId() == 1049;
    if (m_pMapDlg) {
        QWidget* w = m_pMapDlg->Widget();
        env.mapExists = true;
        env.mapFloats = w->isWindow();
        // Global coordinates: a floating window's geometry already is; a docked one's position is
        // mapped from this window.
        env.mapRect = w->isWindow() ? w->geometry() : QRect(mapToGlobal(w->pos()), w->size());
    }
    if (m_pGSensorDlg) {
        QWidget* w = m_pGSensorDlg->Widget();
        env.gsExists = true;
        env.gsFloats = w->isWindow();
        env.gsRect = w->isWindow() ? w->geometry() : QRect(mapToGlobal(w->pos()), w->size());
    }
    return env;
}

void CKDPLAYDlg::Relayout(bool dock) {
    // Before OnInitDialog there is nothing to lay out.
    if (!m_initialised) return;
    m_lastLayout = m_layout.Relayout(CurrentLayoutEnv(), dock);
    ApplyLayout(m_lastLayout);
}

// Applies a layout result: docking, window rectangle, control rectangles, visibility, pictures,
// column widths, slider pictures, state buttons and grid orientation, in that order.
void CKDPLAYDlg::ApplyLayout(const LayoutResult& r) {
    // Maps a layout key to its widget; keys that are not named controls are taken as button ids.
    auto widget = [this](int key) -> QWidget* {
        switch (key) {
        case ctl::kGroupList: return m_list;
        case ctl::kGrid: return m_grid;
        case ctl::kPanelCh0: return m_panel[0];
        case ctl::kPanelCh1: return m_panel[1];
        case ctl::kPositionSlider: return m_position;
        case ctl::kVolumeSlider: return m_volume;
        case ctl::kProgress: return m_progress;
        case lay::kVolumeIcon: return m_volumeIcon;
        case lay::kMapWindow: return m_pMapDlg ? m_pMapDlg->Widget() : nullptr;
        case lay::kGSensorWindow: return m_pGSensorDlg ? m_pGSensorDlg->Widget() : nullptr;
        default: return Button(key);
        }
    };
    // Docking: a docked window is a child of this window, a floating one a framed window.
    if (m_pMapDlg && r.mapAction != DockAction::None) m_pMapDlg->SetFloating(r.mapAction == DockAction::Float);
    if (m_pGSensorDlg && r.gsAction != DockAction::None) m_pGSensorDlg->SetFloating(r.gsAction == DockAction::Float);

    // Only a valid rectangle is applied, and never while the window is full screen.
    if (r.window.isValid() && !isFullScreen()) setGeometry(r.window);
    for (const auto& [key, rect] : r.rects) {
        // The body key has no widget of its own.
        if (key == lay::kBody) continue;
        QWidget* w = widget(key);
        if (!w) continue;
        // A floating side window takes its rectangle as a screen rectangle; a full-screen panel
        // keeps its geometry.
        if ((key == lay::kMapWindow || key == lay::kGSensorWindow) && w->isWindow())
            w->setGeometry(rect);
        else if (!(key == ctl::kPanelCh0 && m_panel[0]->IsFullScreen()) &&
                 !(key == ctl::kPanelCh1 && m_panel[1]->IsFullScreen()))
            w->setGeometry(rect);
    }
    for (const auto& [id, shown] : r.shown)
        if (QWidget* w = widget(id)) w->setVisible(shown && (m_nUIState != 5 || !IsTransportButton(id)));
    for (const auto& [id, pictureId] : r.pictures) {
        // The play picture follows the play state, so the layout never sets it.
        if (id == ctl::kPlay) continue;  // its picture follows the play state
        CVxSkinButton* b = Button(id);
        if (!b) continue;
        // The cache stops the same skin from being loaded again on every relayout.
        auto& shown = m_buttonPictures[id];
        if (shown != pictureId) {
            b->SetSkin(pictureId);
            shown = pictureId;
        }
    }
    for (int i = 0; i < 5; ++i)
        if (r.columnWidths[size_t(i)] > 0) m_list->setColumnWidth(i, r.columnWidths[size_t(i)]);
    // 0 means no change; the channel pictures reload only when they differ from those loaded.
    if (r.sliderChannel != 0 && r.sliderChannel != m_sliderChannel) {
        m_sliderChannel = r.sliderChannel;
        m_position->LoadChannelBitmaps(r.sliderChannel, r.sliderActive, false, kKeyFromPixel, 0, 0);
    }
    for (int id : r.stateButtons)
        if (CVxSkinButton* b = Button(id)) {
            b->SetStateButton(true);
            b->update();
        }
    // Set to 1, lines run along rows; nothing here sets it back to 0.
    if (r.gridOrientSet) m_byGridOrient = 1;
    if (r.refillGrid) SetGridDate();
}

// The eight main buttons other than minimise and exit.
bool CKDPLAYDlg::IsTransportButton(int id) {
    switch (id) {
    case ctl::kOpen: case ctl::kToolBox: case ctl::kPlay: case ctl::kStop: case ctl::kSnapshot:
    case ctl::kSave: case ctl::kSlow: case ctl::kFast:
        return true;
    default:
        return false;
    }
}

// --- commands

void CKDPLAYDlg::OnCommand(int id) {
    // Button ids and menu command ids share the same handlers.
    switch (id) {
    case ctl::kOpen: case 32862: OnOpen(); break;
    case ctl::kPlay: case 32860: case 32819: OnPlayPause(); break;
    case ctl::kStop: case 32861: OnStop(); break;
    case ctl::kFast: case 32864: case 32838: OnFastPlay(); break;
    case ctl::kSlow: case 32865: case 32839: OnSlowPlay(); break;
    case ctl::kSnapshot: case 32863: OnSnapshot(); break;
    case ctl::kSave: OnSave(); break;
    case ctl::kToolBox: case 32866: OnToolBox(); break;
    case ctl::kExit: OnExit(); break;
    case ctl::kMinimise: OnMinimize(); break;
    case 32815: OnGoogleMap(); break;
    case 32867: OnGSensor(); break;
    case 32870: case 32834: OnViewCH1(); break;
    case 32871: case 32835: OnViewCH2(); break;
    case 32872: case 32836: OnViewDual(); break;
    case 32822: OnRatioKeep(); break;
    case 32874: OnRatioStretch(); break;
    case 32876: OnRatioOriginal(); break;
    default:
        // Other ids from the first panel button to 1131 go to the panel-button handler.
        if (id >= ctl::kFirstPanelButton && id <= 1131) OnSkinButton(id);
        break;
    }
}

// Note 1116 opens the CH2 view and 1117 the CH1 view.
void CKDPLAYDlg::OnSkinButton(int id) {
    switch (id) {
    case 1112: case 1113: case 1124: OnJobButton(id); break;
    case 1114: OnGSensor(); break;
    case 1115: OnGoogleMap(); break;
    case 1116: OnViewCH2(); break;
    case 1117: OnViewCH1(); break;
    case 1118: OnViewDual(); break;
    case 1119: case 1120: OnSpeedUnit(id); break;
    case 1121: OnRepairVideo(); break;
    case 1122: OnDockToggle(lay::kMapWindow); break;
    case 1123: OnDockToggle(lay::kGSensorWindow); break;
    case 1125: OnRotate(0); break;
    case 1126: OnRotate(1); break;
    case 1127: OnFlip(0); break;
    case 1128: OnFlip(1); break;
    case 1129: OnRepeat(); break;
    case 1130: OnViewSize(); break;
    default: break;
    }
}

void CKDPLAYDlg::OnStop() {
    // A stop ends repeat first.
    if (m_bRepeat) RepeatOff();
    if (SourceLoaded()) {
        if (m_jobs.m_bBackupActive) {
            // The job's own end notification gives the window back (and reloads the card).
            m_jobs.OnStop();
            update();
        } else {
            // Speed returns to normal and snapshots are allowed again.
            m_nSpeedIndex = 4;
            m_engine.SetSpeed(m_pPlayMgr, 4);
            Button(ctl::kSnapshot)->setEnabled(true);
            if (m_engine.IsOpened(m_pPlayMgr)) {
                m_engine.StopPlay(m_pPlayMgr);
                // Stopped playback counts as paused, so Play starts it again.
                m_bPaused = 1;
                UpdatePlayButton();
                Button(ctl::kPlay)->update();
            }
        }
    }
    if (m_pMapDlg) {
        // The map window goes to ready and then stop.
        m_pMapDlg->SetStatusReady();
        m_pMapDlg->SetStatusStop();
    }
}

// Only while playing a loaded, opened source; the index rises by one up to 8: 7 gives 8, 8 stays
// 8.
void CKDPLAYDlg::OnFastPlay() {
    if (m_bPaused == 1 || !SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    m_nSpeedIndex = std::min(m_nSpeedIndex + 1, 8);
    // Snapshots only at normal speed, index 4.
    Button(ctl::kSnapshot)->setEnabled(m_nSpeedIndex == 4);
    m_engine.SetSpeed(m_pPlayMgr, m_nSpeedIndex);
}

void CKDPLAYDlg::OnSlowPlay() {
    if (m_bPaused == 1 || !SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    // Falls by one down to 0.
    m_nSpeedIndex = std::max(m_nSpeedIndex - 1, 0);
    Button(ctl::kSnapshot)->setEnabled(m_nSpeedIndex == 4);
    m_engine.SetSpeed(m_pPlayMgr, m_nSpeedIndex);
}

std::vector<std::string> SnapshotNames(const std::string& path, bool bothChannels) {
    // As the controller forms them: request 3 is channel 1's ("-ch1"), 2 channel 0's ("-ch2").
    if (!bothChannels) return {KDCtrl::SnapshotPath(path, 1)};
    return {KDCtrl::SnapshotPath(path, 3), KDCtrl::SnapshotPath(path, 2)};
}

// Pauses for the save dialog with the window disabled, asks once if a target file exists, then
// resumes only what was playing before.
void CKDPLAYDlg::OnSnapshot() {
    m_bWasPaused = m_bPaused;
    if (m_engine.IsPlaying(m_pPlayMgr)) OnPlayPause();
    setEnabled(false);
    const std::string path = m_files->SaveFile(this, "Files(*.jpg)|*.jpg||");
    if (!path.empty()) {
        bool write = true;
        // Both channels' files only in dual view (channel view 0).
        for (const std::string& name : SnapshotNames(path, m_nChannelView == 0)) {
            if (!QFileInfo::exists(QString::fromStdString(name))) continue;
            PromptRequest ask;
            ask.textId = 356;
            ask.buttons = PromptButtons::OkCancel;
            write = m_prompts.Show(ask) == PromptAnswer::Ok;
            // A single prompt decides, even when both names exist.
            break;
        }
        if (write) m_engine.SnapShot(m_pCtrl[0], 0, 0, 255, path);
    }
    // Resumes only if it was not paused before and is paused now.
    if (m_bWasPaused != 1 && m_bPaused == 1) OnPlayPause();
    setEnabled(true);
    m_engine.Redraw(m_pCtrl[0]);
}

void CKDPLAYDlg::OnToolBox() {
    // The tool box always runs with playback paused.
    if (m_bPaused != 1) OnPlayPause();
    // The window may have ended meanwhile (a termination request while the ToolBox ran).
    if (!m_dialogs->RunToolBox(*this) || m_shutDown) return;
    if (m_pMapDlg) m_pMapDlg->SetStatusReady();
    // After the tool box returns true the controller is stopped and only Open stays enabled.
    m_engine.Stop(m_pCtrl[0]);
    update();
    Button(ctl::kOpen)->setEnabled(true);
    for (int id : {ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast})
        Button(id)->setEnabled(false);
}

void CKDPLAYDlg::RepeatOff() {
    // The repeat picture goes into m_lastLayout and the cache too, so a later ApplyLayout keeps
    // it.
    m_lastLayout.pictures[1129] = m_layout.SetRepeatState(0);
    Button(1129)->SetSkin(CObjLayout::RepeatPicture(0));
    m_buttonPictures[1129] = CObjLayout::RepeatPicture(0);
    m_bRepeat = false;
    Button(1129)->setToolTip(Text(150));
    // -1 for both ends clears the engine's repeat range.
    m_engine.SetRepeatRange(m_pPlayMgr, -1, -1);
}

void CKDPLAYDlg::OnRepeat() {
    // m_nCurRecord counts from 1, the engine's range from 0: record 3 repeats entry 2.
    const int cur = m_nCurRecord - 1;
    const bool on = !m_bRepeat;
    const int pictureId = m_layout.SetRepeatState(on ? 1 : 0);
    Button(1129)->SetSkin(pictureId);
    m_buttonPictures[1129] = pictureId;
    m_bRepeat = on;
    Button(1129)->setToolTip(Text(on ? 151 : 150));
    // Toggling twice puts the play state back; the range is set while the state is flipped.
    OnPlayPause();
    m_engine.SetRepeatRange(m_pPlayMgr, on ? cur : -1, on ? cur : -1);
    OnPlayPause();
}

void CKDPLAYDlg::OnRotate(int flipSetting) {
    // Setting 0 is channel 1's mode, any other setting channel 2's.
    int& mode = flipSetting == 0 ? m_nFlipCH1 : m_nFlipCH2;
    // Rotate: 0 and 2 go to 1, 1 goes to 0, so rotation replaces a flip.
    mode = (mode == 0 || mode == 2) ? 1 : 0;
    m_engine.SetFlipMode(m_pCtrl[0], flipSetting, mode);
    update();
}

void CKDPLAYDlg::OnFlip(int flipSetting) {
    int& mode = flipSetting == 0 ? m_nFlipCH1 : m_nFlipCH2;
    // Flip: 0 and 1 go to 2, 2 goes to 0.
    mode = (mode == 0 || mode == 1) ? 2 : 0;
    m_engine.SetFlipMode(m_pCtrl[0], flipSetting, mode);
    update();
}

void CKDPLAYDlg::OnSliderMessage(int message, int controlId, int position) {
    // Seeking needs a source loaded and either a record index or single-file mode 'F'.
    const bool guard = (m_nRecIndex != -1 || m_chMode == 'F') && SourceLoaded();
    if (message == CBitmapSlider::kMovingMessage) {
        if (controlId != ctl::kPositionSlider || !guard) return;
        // The first move of a drag remembers whether playback was paused.
        if (m_bSliderDrag == 0) m_bWasPaused = m_bPaused;
        if (m_engine.IsPlaying(m_pPlayMgr)) m_engine.Pause(m_pPlayMgr);
        // Each move seeks, so the picture follows the thumb.
        if (m_engine.IsOpened(m_pPlayMgr)) m_engine.SeekFrame(m_pPlayMgr, position);
        m_bSliderDrag = 1;
    } else if (message == CBitmapSlider::kMovedMessage) {
        if (controlId == ctl::kVolumeSlider) {
            // Volume moves are applied without the source check.
            m_engine.SetVolume(m_pPlayMgr, position);
            return;
        }
        if (controlId != ctl::kPositionSlider || !guard) return;
        m_bSliderDrag = 0;
        // A final seek to where the thumb was let go.
        if (m_engine.IsOpened(m_pPlayMgr)) m_engine.SeekFrame(m_pPlayMgr, position);
        // Playback resumes only if it was running when the drag began.
        if (m_bWasPaused == 0) {
            m_engine.Play(m_pPlayMgr);
            m_bPaused = 0;
        }
        UpdatePlayButton();
        Button(ctl::kPlay)->update();
    }
}

// --- the places of the group jobs, the GPS text, the map and the G-sensor window

void CKDPLAYDlg::OnSave() { m_jobs.OnSave(); }

// 1112 deletes, 1113 unlocks and 1124 exports, through the job object.
void CKDPLAYDlg::OnJobButton(int id) {
    if (id == 1112) m_jobs.OnDelete();
    if (id == 1113) m_jobs.OnUnLock();
    if (id == 1124) m_jobs.OnKML();
}

void CKDPLAYDlg::OnRepairVideo() {
    if (m_engine.IsPlaying(m_pPlayMgr)) OnPlayPause();
    m_dialogs->RunRepairAction(*this);
}

// The job object handles the end, progress, errors and repair of its own work.
void CKDPLAYDlg::OnJobMessage(const platform::Notification& n) {
    switch (n.message) {
    case WM_JOB_FINISHED: m_jobs.OnJobFinished(); break;
    case WM_JOB_PROGRESS: m_jobs.OnJobProgress(); break;
    case WM_JOB_ERROR: m_jobs.OnJobError(int(n.value)); break;
    case WM_REPAIR_DONE: m_jobs.OnRepairDone(); break;
    default: break;
    }
}

void CKDPLAYDlg::OnGPSPosition(const platform::Notification& n) {
    // The record is the notification's own copy.
    _GpsValEntry e{};
    // A payload shorter than the record is ignored.
    if (n.payload.size() < sizeof e) return;
    // Copied into a local record, so the payload's alignment does not matter.
    std::memcpy(&e, n.payload.data(), sizeof e);
    const GpsSample record{e.time, e.valid, e.latitude, e.longitude, e.speed, e.course};
    if (m_bShowInfo) {
        // Some positions switch the map to page 0 before the text shows them.
        if (GpsTextModel::SelectsFirstMap(record)) SetMapSelect(0);
        m_gps.ShowPosition(record);
    }
    // The map follows every position (its pages draw without a network, so none is checked).
    if (m_pMapDlg) m_pMapDlg->UpdatePosition(uint32_t(record.time), record, m_bShowInfo);
}

void CKDPLAYDlg::ShowGPSInfo(int nCmdShow) {
    // Any nonzero nCmdShow shows; m_bShowInfo changes only when that differs from the text's
    // current visibility.
    if ((nCmdShow != 0) != m_gps.Shown()) m_bShowInfo = nCmdShow != 0 ? 1 : 0;
    m_gps.ShowGPSInfo(nCmdShow);
}

void CKDPLAYDlg::OnSpeedUnit(int id) {
    if (id == 1119) m_gps.OnSpeedUnitMph();
    if (id == 1120) m_gps.OnSpeedUnitKmh();
}

void CKDPLAYDlg::paintEvent(QPaintEvent* event) {
    CVxSkinDialog::paintEvent(event);
    // The GPS text is painted over the skin only while shown and not minimised.
    if (m_bShowInfo && !isMinimized()) {
        QPainter painter(this);
        m_gps.Paint(painter);
    }
}

void CKDPLAYDlg::OnGoogleMap() {
    // Toggles: an existing map window closes, otherwise one opens.
    if (m_pMapDlg)
        ShowGoogleMap(0, 0);
    else
        ShowGoogleMap(5, 1);
    UpdateFileFocus(false);
}

void CKDPLAYDlg::ShowGoogleMap(int nCmdShow, int n) {
    // nCmdShow 5 flips m_bShowInfo: off only hides the GPS text; on shows it and creates the map
    // window if none exists.
    if (nCmdShow == 5) {
        m_bShowInfo = m_bShowInfo == 0 ? 1 : 0;
        if (m_bShowInfo == 0) {
            ShowGPSInfo(0);
            return;
        }
        ShowGPSInfo(5);
        if (!m_pMapDlg) m_pMapDlg = m_dialogs->CreateMapWindow(*this, n, m_nMapSelect);
        if (!m_pMapDlg) return;
        m_layout.map.SetActive(1);
        Relayout();
        m_pMapDlg->Widget()->show();
        return;
    }
    // Any other value destroys the map window and hides the GPS text.
    if (!m_pMapDlg) return;
    m_bShowInfo = 0;
    m_pMapDlg->Widget()->hide();
    ShowGPSInfo(0);
    delete m_pMapDlg;
    m_pMapDlg = nullptr;
    m_layout.map.SetActive(0);
    Relayout();
}

void CKDPLAYDlg::SetMapSelect(int n) {
    // The same page changes nothing; without a map window only the page number is stored.
    if (n == m_nMapSelect) return;
    m_nMapSelect = n;
    if (!m_pMapDlg) return;
    // Closing deletes the window, so the reopen below passes 5; m_bShowInfo is 0 after the close,
    // so that 5 flips it back on and a window on the new page opens.
    ShowGoogleMap(0, 0);
    UpdateFileFocus(false);
    ShowGoogleMap(m_pMapDlg ? 0 : 5, 1);
    UpdateFileFocus(false);
}

void CKDPLAYDlg::RefreshMapWindow() {
    if (!m_pMapDlg) return;
    // Hiding and showing makes the map window draw again.
    m_pMapDlg->Widget()->hide();
    m_pMapDlg->Widget()->show();
}

void CKDPLAYDlg::OnGSensor() {
    if (m_pGSensorDlg) {
        CreateGSensorWnd(0);
        Relayout();
    } else {
        const QSize s = m_screen.PrimaryScreenSize();
        // Screens under 1024 x 720 get a notice, but the window opens anyway.
        if (s.width() < 1024 || s.height() < 720) {
            PromptRequest r;
            r.textId = 333;
            r.icon = PromptIcon::Information;
            m_prompts.Show(r);
        }
        CreateGSensorWnd(5);
        Relayout();
        // The new window takes the current view size.
        if (m_pGSensorDlg) m_pGSensorDlg->SetViewSizeMode(m_nViewSizeMode);
    }
    UpdateFileFocus(false);
}

void CKDPLAYDlg::CreateGSensorWnd(int nCmdShow) {
    // 5 creates the window docked and replays the last header and data; any other value destroys
    // it.
    if (nCmdShow == 5) {
        if (m_pGSensorDlg) return;
        m_pGSensorDlg = m_dialogs->CreateGSensorWindow(*this);
        if (!m_pGSensorDlg) return;
        m_pGSensorDlg->SetBkColor(m_uiSet.GSensorColour());
        m_layout.gsensor.SetFloating(0);
        m_layout.gsensor.SetActive(1);
        Relayout();
        m_pGSensorDlg->Widget()->show();
        // Header and data received while no window was open are shown at once.
        if (!m_gsData.empty()) {
            m_pGSensorDlg->SetGSensorHeader(m_gsHeader);
            m_pGSensorDlg->SetGSensorData(m_gsData);
            m_pGSensorDlg->UpdateCurve();
        }
        return;
    }
    if (!m_pGSensorDlg) return;
    m_pGSensorDlg->Widget()->hide();
    delete m_pGSensorDlg;
    m_pGSensorDlg = nullptr;
    m_layout.gsensor.SetActive(0);
    Relayout();
}

void CKDPLAYDlg::OnDockToggle(int which) {
    // In view size mode 0 docking does not change.
    if (m_nViewSizeMode == 0) return;
    CObjLayoutBase* item = nullptr;
    QWidget* w = nullptr;
    if (which == lay::kMapWindow && m_pMapDlg) {
        item = &m_layout.map;
        w = m_pMapDlg->Widget();
    } else if (which == lay::kGSensorWindow && m_pGSensorDlg) {
        item = &m_layout.gsensor;
        w = m_pGSensorDlg->Widget();
    }
    if (!item) return;
    // A floating window docks and a docked one floats; the layout then places it.
    item->SetFloating(w->isWindow() ? 0 : 1);
    Relayout(true);
}

// --- engine messages

void CKDPLAYDlg::OnEngineMessage(const platform::Notification& n) {
    // Each message decrements the count while it is positive; of those only next-group and
    // card-removed are dropped. With 3 pending at removal, the next 3 count down.
    const bool stale = m_staleNotifications > 0;
    if (stale) --m_staleNotifications;
    if (stale && (n.message == WM_PLAY_NEXT || n.message == WM_CARD_REMOVED)) return;
    switch (n.message) {
    case WM_PLAY_LIST_END:
        // Ignored once no source is loaded.
        if (!SourceLoaded()) break;
        // At the list end playback counts as paused at normal speed.
        m_bPaused = 1;
        UpdatePlayButton();
        Button(ctl::kPlay)->update();
        m_nSpeedIndex = 4;
        m_engine.SetSpeed(m_pPlayMgr, 4);
        m_engine.Redraw(m_pCtrl[0]);
        Button(ctl::kSnapshot)->setEnabled(true);
        break;
    case WM_JOB_FINISHED:
    case WM_JOB_PROGRESS:
    case WM_JOB_ERROR:
    case WM_REPAIR_DONE:
        OnJobMessage(n);
        break;
    case WM_PLAY_NEXT:
        OnPlayNext(int(n.value));
        break;
    case WM_PLAY_PAUSE:
        // Value 1 asks for pause; any other value resumes only if playback ran before
        // (m_bWasPaused 0) and is paused now.
        if (n.value == 1) {
            if (m_bPaused != 1) OnPlayPause();
        } else if (m_bWasPaused == 0 && m_bPaused == 1) {
            OnPlayPause();
        }
        m_list->setEnabled(true);
        m_grid->setEnabled(true);
        update();
        break;
    case WM_UI_ENABLE:
        // The engine frees the window: transport and edit buttons on, list and grid usable.
        SetUIState(3);
        m_grid->setEnabled(true);
        m_list->setEnabled(true);
        break;
    case WM_UI_DISABLE:
        // The engine is busy: the same buttons off, list and grid locked.
        SetUIState(2);
        m_list->setEnabled(false);
        m_grid->setEnabled(false);
        break;
    case WM_GPS_POSITION:
        OnGPSPosition(n);
        break;
    case WM_MAP_UPDATE:
        if (m_pMapDlg) m_pMapDlg->SetStatusReady();
        break;
    case WM_GSENSOR_DATA: {
        // As many bytes as the last header counts (never more than arrived).
        uint32_t count = 0;
        // The header's first 4 bytes, in host order, give the byte count: with 600 counted and 480
        // arrived, 480 bytes are kept.
        if (m_gsHeader.size() >= 4) std::memcpy(&count, m_gsHeader.data(), 4);
        m_gsData.assign(n.payload.begin(), n.payload.begin() + std::min<size_t>(count, n.payload.size()));
        if (m_pGSensorDlg) m_pGSensorDlg->SetGSensorData(m_gsData);
        break;
    }
    case WM_GSENSOR_HEADER:
        m_gsHeader = n.payload;
        if (m_pGSensorDlg) m_pGSensorDlg->SetGSensorHeader(m_gsHeader);
        break;
    case WM_GSENSOR_CURSOR:
        // During a drag the thumb follows the user, not playback.
        if (!m_bSliderDrag) m_position->SetPosition(int(n.value));
        if (m_pGSensorDlg) {
            const int x = m_position->Model().ThumbCentre();
            int shown = x + 10;
            // Small screens scale the thumb centre: x 100 gives 59 in mode 5 and 49 in other
            // modes; otherwise 110.
            if (m_bScreen1024x768) shown = m_nViewSizeMode == 5 ? int(x * 0.42 + 17) : int(x * 0.31 + 18);
            m_pGSensorDlg->SetCursor(shown, int(n.value));
        }
        update();
        break;
    case WM_SLIDER_RANGE:
        // The last position is one less than the value, clamped to 0 and INT32_MAX: 300 gives 299,
        // 0 gives 0.
        m_nPendingSliderMax = int(std::clamp<int64_t>(n.value - 1, 0, INT32_MAX));
        break;
    case WM_SLIDER_REDRAW:
        // The stored bounds take effect only here.
        m_position->SetBounds(m_nPendingSliderMin, m_nPendingSliderMax, false);
        if (m_pGSensorDlg) m_pGSensorDlg->UpdateCurve();
        break;
    case WM_GSENSOR_CLOSED:
        if (m_pGSensorDlg) {
            // The window has closed itself, so only the pointer goes.
            m_pGSensorDlg = nullptr;  // the window has closed itself
            m_layout.gsensor.SetActive(0);
        }
        break;
    case WM_MAP_CLOSED:
        if (m_pMapDlg) {
            // Unlike G-sensor, the map window is destroyed through ShowGoogleMap.
            ShowGoogleMap(0, m_bShowInfo);
            Relayout();
        }
        break;
    case WM_DOCK_TOGGLE:
        OnDockToggle(int(n.value));
        break;
    case WM_CARD_REMOVED:
        OnCardRemoved();
        break;
    case WM_SHOW_MAP:
        RefreshMapWindow();
        break;
    case WM_PLAY_TICK:
    default:
        break;
    }
}

// --- sources

int CKDPLAYDlg::TimeZoneOffset() { return kd::CDiskSystem::GetTimeZoneBias(); }

// Every warning shares the warning icon; captionId and args go with it.
void CKDPLAYDlg::Warn(unsigned textId, unsigned captionId, std::vector<std::string> args) {
    PromptRequest r;
    r.textId = textId;
    r.captionId = captionId;
    r.args = std::move(args);
    r.icon = PromptIcon::Warning;
    m_prompts.Show(r);
}

// The first drive whose password passes becomes the source; the loop then stops whether or not its
// device number was found.
void CKDPLAYDlg::DiscoverCard() {
    m_strPassword.clear();
    for (const std::string& root : m_dialogs->RefreshDriveList()) {
        m_bPasswordOK = m_dialogs->CheckCardPassword(*this, root, m_strPassword) ? 1 : 0;
        if (!m_bPasswordOK) continue;
        m_strCardRoot = root;
        m_chMode = 'C';
        m_engine.SetSourceMode(m_pPlayMgr, 'C');
        int device = -1, partition = -1;
        if (m_dialogs->GetDriveDeviceNumber(root[0], &device, &partition)) {
            int slot = 0;
            // The card source is named from the device number.
            m_dialogs->OpenCardSource(*this, &slot, "car2://" + std::to_string(device));
            m_vecSourceText.push_back(root);
            // A device path built from the drive's letter, root[0].
            m_strDrivePath = std::string("\\\\.\\") + root[0] + ":";
            LoadSource();
        }
        break;
    }
}

// Stops and closes any file and the card, then shows play.
void CKDPLAYDlg::CloseOpenSource() {
    m_engine.StopPlay(m_pPlayMgr);
    m_engine.CloseFile(m_pPlayMgr);
    m_engine.CloseCard();
    m_bPaused = 1;
    UpdatePlayButton();
    Button(ctl::kPlay)->update();
}

// Clears every per-source field; m_nRecIndex -1 marks no source for the layout and grid handlers.
void CKDPLAYDlg::ResetSource() {
    m_gsData.clear();
    m_engine.Stop(m_pCtrl[0]);
    // The password bytes are zeroed before the string is emptied.
    platform::SecureZero(m_strPassword.data(), m_strPassword.size());
    m_strPassword.clear();
    m_strStatus.clear();
    m_bSkipFirstNext = 0;
    m_panel[0]->update();
    m_panel[1]->update();
    m_nJumpDir = m_nJumpDist = m_nCurRecord = 0;
    m_bGridDblClk = m_bGridHeaderSel = 0;
    m_nRecIndex = -1;
    m_table.Clear();
    // The clears run with m_filling set, so their signals reach no handler.
    m_filling = true;
    m_list->clear();
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(0);
    m_filling = false;
    m_list->setFocus();
    m_progress->hide();
    Button(ctl::kOpen)->setEnabled(true);
    // State 2 until the engine or a load enables the buttons.
    SetUIState(2);
}

void CKDPLAYDlg::LoadSource() {
    // An open source is closed before the reset.
    if (SourceLoaded()) CloseOpenSource();
    ResetSource();
    m_nTimeZone = TimeZoneOffset();
    if (m_pMapDlg) m_pMapDlg->SetStatusReady();
    Button(ctl::kToolBox)->setEnabled(true);
    m_engine.SetSourceType(m_pPlayMgr, 2);
    if (m_chMode == 'C') {
        // Card mode with no card text is handled as a removed card.
        if (m_vecSourceText.empty()) {
            OnCardRemoved();
            return;
        }
        const int code = m_engine.OpenCard(m_strCardRoot, m_strPassword);
        if (code == 0) {
            m_engine.CloseFile(m_pPlayMgr);
            // Loading no file leaves the source closed as if the card were removed.
            m_nLoadResult = m_engine.LoadFileList(m_pPlayMgr, nullptr);
            if (m_nLoadResult == 0) {
                m_engine.SetTimeZone(m_pCtrl[0], m_strCardRoot, int8_t(m_nTimeZone));
                OnCardRemoved();
                return;
            }
        } else {
            // Code -8 alone warns; other failures close silently.
            if (code == -8) Warn(357);
            m_strStatus.clear();
            OnCardRemoved();
            return;
        }
        m_engine.SetTimeZone(m_pCtrl[0], m_strCardRoot, int8_t(m_nTimeZone));
    }
    // Reached with a card that loaded files or with any other mode.
    CompleteLoadedSource();
}

void CKDPLAYDlg::OnOpen() {
    OpenSource(false);
    // The map window draws its track again for the new source.
    if (m_pMapDlg) m_pMapDlg->Createline();
}

void CKDPLAYDlg::OnDropFiles(const std::vector<std::string>& paths) {
    m_vecSourcePaths = paths;
    // 'L' is set before OpenSource(true), which keeps it across the reset.
    m_chMode = 'L';
    m_engine.SetSourceMode(m_pPlayMgr, 'L');
    OpenSource(true);
}

void CKDPLAYDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CKDPLAYDlg::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    if (!paths.empty()) OnDropFiles(paths);
}

void CKDPLAYDlg::OpenSource(bool dropped) {
    m_nTimeZone = TimeZoneOffset();
    // An open source first loses its flips, rotation and repeat.
    if (SourceLoaded()) {
        m_engine.SetFlipMode(m_pCtrl[0], 0, 0);
        m_engine.SetFlipMode(m_pCtrl[0], 1, 0);
        m_nFlipCH1 = m_nFlipCH2 = 0;
        if (m_bRepeat) RepeatOff();
        m_engine.SetRepeatRange(m_pPlayMgr, -1, -1);
        CloseOpenSource();
    }
    // Saved so that a drop keeps its mode after the reset.
    const char droppedMode = m_chMode;
    ResetSource();
    if (!dropped) {
        m_bAskPassword = 0;
        // Stops at the first drive whose password passes; m_bAskPassword stays 1 only when the
        // last drive tried failed and none passed.
        for (const std::string& root : m_dialogs->RefreshDriveList()) {
            m_bPasswordOK = m_dialogs->CheckCardPassword(*this, root, m_strPassword) ? 1 : 0;
            if (m_bPasswordOK) {
                m_bAskPassword = 0;
                break;
            }
            m_bAskPassword = 1;
        }
    }
    if (m_pMapDlg) m_pMapDlg->SetStatusReady();
    if (dropped) {
        m_chMode = droppedMode;
    } else if (!m_dialogs->RunSourceDialog(*this)) {
        return;
    }
    if (m_chMode == 'L' || m_chMode == 'F') {
        SetUIState(10);
        m_position->EnableInput(true);
        m_volume->EnableInput(true);
        m_engine.SetSourceType(m_pPlayMgr, 1);
    } else if (m_chMode == 'C') {
        Button(ctl::kToolBox)->setEnabled(true);
        m_engine.SetSourceType(m_pPlayMgr, 2);
        // An empty list gives an empty root for the password check.
        const std::string root = m_vecSourceText.empty() ? std::string() : m_vecSourceText[0];
        m_bPasswordOK = m_dialogs->VerifyCardPassword(*this, root, m_strPassword) ? 1 : 0;
        if (!m_bPasswordOK) {
            OnCardRemoved();
            return;
        }
    }
    switch (m_chMode) {
    case 'F':
    case 'L': {
        // 'F' loads one path; 'L' loads the dropped list and keeps the count, which map-line logic
        // later needs above 1.
        const int loaded = m_chMode == 'F' ? m_engine.LoadFile(m_pPlayMgr, m_strFilePath)
                                           : (m_nLoadResult = m_engine.LoadFiles(m_pPlayMgr, m_vecSourcePaths));
        // Nothing loaded: a notice, then the source closes.
        if (loaded == 0) {
            PromptRequest r;
            r.textId = 355;
            r.icon = PromptIcon::Information;
            m_prompts.Show(r);
            OnCardRemoved();
            return;
        }
        break;
    }
    case 'C':
        if (m_vecSourceText.empty()) {
            Warn(302);
            OnCardRemoved();
            return;
        }
        // A failed open has already warned and closed the source.
        if (!OpenCardResult(m_engine.OpenCard(m_vecSourceText[0], m_strPassword))) return;
        m_engine.SetTimeZone(m_pCtrl[0], m_vecSourceText[0], int8_t(m_nTimeZone));
        break;
    default:
        return;
    }
    CompleteLoadedSource();
}

// 0 with files returns true; 0 with none warns 302; -3 to -1 or positive codes warn 314 with the
// drive letter; -8 warns 357; other codes warn 301; each failure closes the source and returns
// false.
bool CKDPLAYDlg::OpenCardResult(int code) {
    const std::string root = m_vecSourceText[0];
    if (code == 0) {
        m_engine.CloseFile(m_pPlayMgr);
        m_nLoadResult = m_engine.LoadFileList(m_pPlayMgr, nullptr);
        if (m_nLoadResult != 0) return true;
        m_engine.SetTimeZone(m_pCtrl[0], root, int8_t(m_nTimeZone));
        Warn(302);
    } else if ((code >= -3 && code <= -1) || code > 0) {
        m_strStatus.clear();
        // The argument is the drive letter, the root's first character.
        Warn(314, 0, {root.substr(0, 1)});
    } else if (code == -8) {
        m_strStatus.clear();
        Warn(357);
    } else if (code == -99) {
        // A refused password: the user is told so, never that the card is not formatted.
        m_strStatus.clear();
        Warn(321);
    } else {
        m_strStatus.clear();
        Warn(301);
    }
    OnCardRemoved();
    return false;
}

void CKDPLAYDlg::CompleteLoadedSource() {
    m_engine.SetCardDrive(m_pCtrl[0], m_strDrivePath);
    // A table that builds empty has already warned and nothing more is loaded.
    if (!BuildGroupList()) return;
    m_bSkipFirstNext = 1;
    m_strStatus = "Working";
    m_nSpeedIndex = 4;
    m_engine.SetSpeed(m_pPlayMgr, 4);
    ClipEntry first;
    m_engine.GetFirstClip(m_pPlayMgr, &first, nullptr);
    // Card and list modes seek to the list start; single-file mode stays where it loaded.
    if (m_chMode == 'C' || m_chMode == 'L') m_engine.SeekList(m_pPlayMgr, 0);
    // A new source starts paused at normal speed.
    m_bPaused = 1;
    m_bSkipFirstNext = 0;
    UpdatePlayButton();
    if (m_chMode == 'C') SetUIState(3);
    // Channels follow the first entry; BuildGroupList only succeeds with a nonempty table.
    ChooseChannels(m_table[0]);
    m_list->setEnabled(true);
    m_grid->setEnabled(true);
    SetGridDate();
}

// Both channels give dual view; resolution 3 or 4 gives view 2 with 1126 and 1128; any other gives
// view 1 with 1125 and 1127.
void CKDPLAYDlg::ChooseChannels(const STRUCT_RECINFO& e) {
    auto enable = [this](std::initializer_list<int> ids, bool on) {
        // No null check here, so this needs the panel buttons OnInitDialog creates.
        for (int id : ids) Button(id)->setEnabled(on);
    };
    if (e.BothChannels()) {
        OnViewDual();
        SetUIState(9);
        enable({1125, 1126, 1127, 1128}, true);
    } else if (e.byResolution == 3 || e.byResolution == 4) {
        SetUIState(8);
        enable({1125, 1127}, false);
        enable({1126, 1128}, true);
        OnViewCH2();
    } else {
        SetUIState(8);
        enable({1125, 1127}, true);
        enable({1126, 1128}, false);
        OnViewCH1();
    }
}

void CKDPLAYDlg::OnCardRemoved() {
    // What is queued now belongs to the closed source: its next-group and card-removed messages
    // are dropped when they come (a handler never drains the queue it runs from); the rest are
    // handled in their order.
    m_staleNotifications = m_notify.Pending();
    CloseOpenSource();
    ResetSource();
    m_chMode = 0;
    // The thumb goes back to the start and takes no input.
    m_position->SetPosition(0);
    m_position->EnableInput(false);
    // Hides the GPS text along with the source.
    ShowGPSInfo(0);
    update();
}

// --- the table, the list and the grid

bool CKDPLAYDlg::BuildGroupList() {
    // A new table means no backup job runs.
    m_jobs.m_bBackupActive = false;
    m_engine.SetSourceMode(m_pPlayMgr, m_chMode);
    if (!SourceLoaded()) return false;
    RecordingTable table;
    // A table that builds no record warns and leaves the old table in place.
    if (table.Build(m_engine, m_pPlayMgr) == 0) {
        m_strStatus.clear();
        Warn(302);
        return false;
    }
    m_table = std::move(table);
    FillGroupList();
    m_position->EnableInput(true);
    m_volume->EnableInput(true);
    RefreshMapWindow();
    // The last 0-based index: 12 records give 11.
    m_nRecIndex = m_table.Count() - 1;
    m_nJumpDir = m_nJumpDist = 0;
    // Current record counts from 1, so the first record is 1.
    m_nCurRecord = 1;
    return true;
}

void CKDPLAYDlg::FillGroupList() {
    // Refilling runs with m_filling set, so no click handler fires.
    m_filling = true;
    m_list->clear();
    for (const ListRow& row : m_table.Rows()) {
        auto* item = new QTreeWidgetItem(m_list);
        // Each row can be checked, starting unchecked.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(0, QIcon(SkinPictures::RecordImage(row.image)));
        // The row's image id is kept with the item under Qt::UserRole.
        item->setData(0, Qt::UserRole, row.image);
        for (int c = 0; c < 5; ++c) {
            // Columns: id, resolution, start, length, size.
            const std::string& text = c == 0 ? row.id : c == 1 ? row.resolution : c == 2 ? row.start : c == 3 ? row.length : row.size;
            item->setText(c, QString::fromStdString(text));
        }
    }
    m_filling = false;
}

void CKDPLAYDlg::OnLanguageChanged(int restoreLine) {
    // Before OnInitDialog there are no texts to change.
    if (!m_initialised) return;
    UpdateLanguageText();
    SetToolTipText();
    SetGridDate();
    // A line from 1 up is focused again after the grid refills.
    if (restoreLine >= 1) {
        UpdateGridScroll(restoreLine, true);
        CheckGridFileIndx(restoreLine);
        FocusGridLine(restoreLine);
    }
    if (m_pMapDlg) m_pMapDlg->UpdateLanguageText();
    if (m_pGSensorDlg) m_pGSensorDlg->UpdateLanguageText();
}

void CKDPLAYDlg::UpdateLanguageText() {
    m_list->setHeaderLabels(ListColumnTitles());
    // The rows again, so that their texts are in the new language too (a card only when its
    // password passed).
    if (!m_engine.IsOpened(m_pPlayMgr) || (m_chMode == 'C' && !m_bPasswordOK)) return;
    RecordingTable table;
    // An empty rebuild keeps the old rows.
    if (table.Build(m_engine, m_pPlayMgr) == 0) return;
    m_table = std::move(table);
    FillGroupList();
    m_list->setFocus();
}

void CKDPLAYDlg::SetToolTipText() {
    // The tips that follow a state keep to it: play or pause, repeat on or off, the view size.
    for (CVxSkinButton* b : m_buttons) b->setToolTip(QString::fromStdString(ButtonToolTip(ControlIdOf(b))));
    for (CVxSkinButton* b : m_panelButtons) {
        const int id = ControlIdOf(b);
        if (id != 1124 && id != 1127 && id != 1128) b->setToolTip(QString::fromStdString(ButtonToolTip(id)));
    }
    Button(ctl::kPlay)->setToolTip(Text(m_bPaused == 1 ? 108 : 107));
    Button(1129)->setToolTip(Text(m_bRepeat ? 151 : 150));
    // The view-size tip names the next size, as in OnViewSize.
    Button(1130)->setToolTip(Text(m_nViewSizeMode == 5 ? 32796 : 32794));
    // The pictures of the speed-unit buttons follow the language (Russian ones for Russian).
    Relayout();
}

void CKDPLAYDlg::SetGridDate() {
    m_filling = true;
    // The grid takes the layout's line width.
    const int gridItemWidth = m_layout.grid.Width();
    const GridFill g = m_table.Grid(m_byGridOrient, m_grid->height(), gridItemWidth);
    m_grid->clear();
    // Disabled while filled; enabled again only when a source is open.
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
            // A negative image id means no icon.
            if (cell.image >= 0) item->setIcon(QIcon(SkinPictures::RecordImage(cell.image)));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_grid->setItem(r, c, item);
        }
    }
    m_nColWidth = g.colWidth;
    m_filling = false;
    // With a source loaded, the first record cell and list row 0 are selected; setCurrentCell runs
    // with m_filling set, so it triggers nothing.
    if (m_nRecIndex != -1) {
        m_filling = true;
        m_grid->setCurrentCell(1, 1);
        m_filling = false;
        SelectListRow(0);
        m_list->setFocus();
        m_nCurGroup = SelectedListRow();
        m_grid->setEnabled(true);
    }
}

void CKDPLAYDlg::SelectListRow(int row) {
    // A row outside the list changes nothing.
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item) return;
    // Set while selecting, so the selection signals do not call OnClickList.
    m_filling = true;
    m_list->clearSelection();
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->scrollToItem(item);
    m_filling = false;
}

int CKDPLAYDlg::SelectedListRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // -1 when nothing is selected.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

void CKDPLAYDlg::FocusGridLine(int line) {
    m_filling = true;
    if (m_byGridOrient == 1)
        m_grid->setCurrentCell(line, 1);
    else
        m_grid->setCurrentCell(1, line);
    m_filling = false;
}

int CKDPLAYDlg::GridFocusLine() const {
    return m_byGridOrient == 1 ? m_grid->currentRow() : m_grid->currentColumn();
}

int CKDPLAYDlg::WrapRecord(int record) const {
    const int lines = m_byGridOrient == 1 ? m_grid->rowCount() : m_grid->columnCount();
    // The count includes the header, so a record beyond it wraps modulo lines - 1: with 11 lines,
    // 11 gives 1 and 10 stays 10.
    if (lines > 1 && record >= lines) record %= lines - 1;
    return record;
}

void CKDPLAYDlg::CheckGridFileIndx(int line) {
    // No current record, or a negative line, changes nothing.
    if (m_nCurRecord == 0 || line < 0) return;
    if (m_table.Valid(m_nCurRecord - 1))
        if (QTreeWidgetItem* old = m_list->topLevelItem(m_table[m_nCurRecord - 1].nRow)) old->setSelected(false);
    // Same line: direction 1, distance 0; forward: 3; back: 2. From 4 to 7 gives direction 3,
    // distance 3.
    if (line == m_nCurRecord) {
        m_nJumpDir = 1;
        m_nJumpDist = 0;
    } else if (line > m_nCurRecord) {
        m_nJumpDir = 3;
        m_nJumpDist = line - m_nCurRecord;
    } else {
        m_nJumpDir = 2;
        m_nJumpDist = m_nCurRecord - line;
    }
    m_nCurRecord = line;
    // Grid lines count from 1, table entries from 0.
    if (m_table.Valid(line - 1)) SelectListRow(m_table[line - 1].nRow);
    m_list->setFocus();
}

void CKDPLAYDlg::UpdateGridScroll(int nPos, bool bSelect) {
    // nPos is a 0-based record; its grid line is nPos + 1.
    if (bSelect) FocusGridLine(nPos + 1);
    const int row = m_byGridOrient == 1 ? nPos + 1 : 1;
    const int column = m_byGridOrient == 1 ? 1 : nPos + 1;
    if (QTableWidgetItem* item = m_grid->item(row, column)) m_grid->scrollToItem(item);
    m_grid->viewport()->update();
}

// Selects the current record's row (or the next one's with bNext), then moves the grid focus,
// wrapping past the end.
void CKDPLAYDlg::UpdateFileFocus(bool bNext) {
    if (m_nCurRecord < 1) return;
    const int entry = bNext ? m_nCurRecord : m_nCurRecord - 1;
    if (m_table.Valid(entry)) {
        SelectListRow(m_table[entry].nRow);
        m_list->setFocus();
        m_nCurGroup = SelectedListRow();
    }
    // The map marks a change whenever the current and previous records lie in different list rows.
    if (m_pMapDlg && m_table.Valid(m_nCurRecord) && m_table.Valid(m_nCurRecord - 1) &&
        m_table[m_nCurRecord].nRow != m_table[m_nCurRecord - 1].nRow)
        m_pMapDlg->SetStatusSetmark();
    if (bNext) ++m_nCurRecord;
    UpdateGridScroll(m_nCurRecord, false);
    m_nCurRecord = WrapRecord(m_nCurRecord);
    FocusGridLine(m_nCurRecord);
    m_grid->viewport()->update();
}

void CKDPLAYDlg::OnPlayNext(int n) {
    // n is a 0-based table index; any index the table lacks is ignored.
    if (!m_table.Valid(n)) return;  // an index the table does not hold
    if (m_nCurRecord >= 1) {
        // The first next-group message after a load, while on record 1, only clears the flag.
        if (m_bSkipFirstNext == 1 && m_nCurRecord == 1) {
            m_bSkipFirstNext = 0;
            return;
        }
        const int current = m_nCurRecord - 1;
        if (m_table.Valid(current))
            if (QTreeWidgetItem* old = m_list->topLevelItem(m_table[current].nRow)) old->setSelected(false);
        SelectListRow(m_table[n].nRow);
        m_nCurGroup = SelectedListRow();
        if (m_pMapDlg && m_nLoadResult > 1 && m_table.Valid(current) && m_table[n].nRow != m_table[current].nRow)
            m_pMapDlg->SetStatusSetmark();
        // Channels are chosen again only when presence and resolution both differ from the
        // previous entry, and no panel is full screen.
        if (n > 0 && m_table[n].group.presence != m_table[n - 1].group.presence &&
            m_table[n].byResolution != m_table[n - 1].byResolution && !CColorCStatic::AnyFullScreen())
            ChooseChannels(m_table[n]);
        UpdateGridScroll(n, false);
        // The record after n, counted from 1 and wrapped.
        m_nCurRecord = WrapRecord(n + 1);
        FocusGridLine(m_nCurRecord);
        m_grid->viewport()->update();
    }
    // The map draws a new line when files were loaded and the current and previous records lie in
    // different rows.
    if (m_pMapDlg && m_nLoadResult > 1 && m_nCurRecord > 1 && m_table.Valid(m_nCurRecord - 1) &&
        m_table.Valid(m_nCurRecord - 2) && m_table[m_nCurRecord - 1].nRow != m_table[m_nCurRecord - 2].nRow)
        m_pMapDlg->Createline();
}

void CKDPLAYDlg::SeekCurrentRecord() {
    m_nSpeedIndex = 4;
    m_engine.SetSpeed(m_pPlayMgr, 4);
    Button(ctl::kSnapshot)->setEnabled(true);
    // Single-file mode restarts with stop and play; other modes seek to the 0-based current record
    // and stay paused.
    if (m_chMode == 'F') {
        OnStop();
        OnPlayPause();
    } else {
        m_engine.StopPlay(m_pPlayMgr);
        m_engine.SeekList(m_pPlayMgr, m_nCurRecord - 1);
        m_bPaused = 1;
        UpdatePlayButton();
        Button(ctl::kPlay)->update();
    }
}

void CKDPLAYDlg::OnLButtonDownGrid() {
    if (m_bRepeat) RepeatOff();
    const int line = GridFocusLine();
    if (m_nRecIndex == -1 || m_bGridHeaderSel || (m_byGridOrient == 1 ? m_grid->currentRow() : m_grid->currentColumn()) < 1 ||
        line >= m_nRecIndex + 2)
        return;
    CheckGridFileIndx(line);
    // A click while the double-click flag is set only moves the record; the engine does not seek.
    if (m_bGridDblClk) {
        m_bGridDblClk = 0;
        return;
    }
    m_bGridHeaderSel = 0;
    // Only a change of record seeks, with list and grid locked meanwhile.
    if (m_nJumpDir != 0) {
        m_grid->setEnabled(false);
        m_list->setEnabled(false);
        SeekCurrentRecord();
        m_grid->setEnabled(true);
        m_list->setEnabled(true);
    }
    m_nCurGroup = SelectedListRow();
    // The clicked record decides the channels.
    if (m_table.Valid(line - 1)) ChooseChannels(m_table[line - 1]);
    if (m_pMapDlg) m_pMapDlg->SetStatusReady();
    update();
    m_grid->setFocus();
    if (m_pMapDlg) m_pMapDlg->Createline();
}

void CKDPLAYDlg::OnLDButtonDownGrid() {
    const int line = GridFocusLine();
    // Same bounds as a single click.
    if (m_nRecIndex == -1 || m_bGridHeaderSel || line < 1 || line >= m_nRecIndex + 2) return;
    // Tells the click handling that a double click is in progress.
    m_bGridDblClk = 1;
    m_bPaused = 1;
    OnPlayPause();
    m_nCurGroup = SelectedListRow();
    if (m_pMapDlg) m_pMapDlg->SetStatusReady();
}

// Row 0 is the grid header; its selection blocks record clicks.
void CKDPLAYDlg::OnGridSelChanging(int row) { m_bGridHeaderSel = row == 0 ? 1 : 0; }

void CKDPLAYDlg::OnClickList() {
    if (m_bRepeat) RepeatOff();
    const int row = SelectedListRow();
    // The clicked row's first table entry; -1 stops here.
    const int first = m_table.FirstOfRow(row);
    if (first < 0) return;
    ChooseChannels(m_table[first]);
    UpdateGridScroll(first, true);
    // Grid lines count from 1, so entry first is line first + 1.
    CheckGridFileIndx(first + 1);
    if (m_nJumpDir != 0) {
        m_list->setEnabled(false);
        m_grid->setEnabled(false);
        SeekCurrentRecord();
        m_grid->setEnabled(true);
        m_list->setEnabled(true);
        // A seek in list or card mode also redraws the map window.
        if (m_chMode != 'F') RefreshMapWindow();
    }
    m_list->setEnabled(true);
    SelectListRow(row);
    if (m_pMapDlg) {
        m_pMapDlg->SetStatusReady();
        m_pMapDlg->Createline();
    }
    update();
    m_grid->setFocus();
    m_list->setFocus();
}

void CKDPLAYDlg::OnDblclkList() {
    m_list->setEnabled(false);
    const int row = SelectedListRow();
    // The row's first entry; a row without one only unlocks the list.
    const int first = m_table.FirstOfRow(row);
    if (first >= 0) {
        UpdateGridScroll(first, true);
        m_bPaused = 1;
        OnPlayPause();
        SelectListRow(row);
        m_list->setFocus();
        if (m_pMapDlg) m_pMapDlg->SetStatusReady();
    }
    m_list->setEnabled(true);
}

}  // namespace kd::app
