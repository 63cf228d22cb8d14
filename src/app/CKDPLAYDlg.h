#pragma once
// The main window: the skinned dialog with its controls (buttons, group list, grid, the two video
// panels, the sliders, the progress bar), its system menu with the About box, the settings file,
// the engine's controller and players, and the one shutdown path that every exit takes: playback
// stopped and the engine's objects destroyed through the engine interface before any widget
// dies, then the settings written back, once.
//
// Placement of the controls is the layout's (Relayout); until the layout is built, the window
// keeps the start-up places its template and PlaceControls give.
#include <array>
#include <map>
#include <memory>
#include <string>

#include <vector>

#include "app/CObjLayout.h"
#include "app/CVxSkinDialog.h"
#include "app/KdEngine.h"
#include "app/MainSettings.h"
#include "app/QtNotifySink.h"
#include "app/GpsPanel.h"
#include "app/GroupJobLauncher.h"
#include "app/MainJobWindow.h"
#include "app/RecordingTable.h"
#include "app/ScreenInfo.h"
#include "app/ToolDialogs.h"
#include "app/VideoPanelHost.h"

class QMenu;
class QObject;
class QEvent;

namespace kd::app {

class CBitmapSlider;
class CColorCStatic;
class CColorListCtrl;
class CGridCtrl;
class CTextProgressCtrl;
class CTransStatic;
class CVxSkinButton;
class PromptService;
struct DialogTemplate;

// Control ids of the main window.
namespace ctl {
inline constexpr int kOpen = 32786, kStop = 1001, kPlay = 1002, kSave = 1003, kSnapshot = 1004,
                     kFast = 1096, kSlow = 1095, kToolBox = 1014, kMinimise = 1015, kExit = 1011,
                     kGroupList = 1034, kGrid = 1033, kPanelCh0 = 1078, kPanelCh1 = 1079,
                     kPositionSlider = 1088, kVolumeSlider = 1090, kProgress = 1010,
                     kFirstPanelButton = 1112, kLastPanelButton = 1130;
}  // namespace ctl

// System-menu commands.
inline constexpr int kSysAbout = 0x10;
inline constexpr int kSysMinimise = 0xF020;
inline constexpr int kSysClose = 0xF060;

// What the main window is given to work with.
struct MainWindowServices {
    KdEngine& engine;
    PromptService& prompts;
    const ScreenInfo& screen;
    FolderPicker& folders;
    std::string settingsPath;  // "Default_Folder.ini"
    // The tool dialogs and the file dialogs; null: the plain defaults (no source dialog, no
    // ToolBox) and the Qt file dialogs.
    ToolDialogs* dialogs = nullptr;
    FilePicker* files = nullptr;
};

// The files a snapshot to path writes (one, or one per channel when both are shown).
std::vector<std::string> SnapshotNames(const std::string& path, bool bothChannels);

class CKDPLAYDlg : public CVxSkinDialog, public VideoPanelHost {
public:
    explicit CKDPLAYDlg(const MainWindowServices& services, QWidget* parent = nullptr);
    ~CKDPLAYDlg() override;

    // The start-up, in the order the window's start-up runs it; called once before the window
    // is shown. It ends with the card discovery (the first card drive that accepts the empty
    // password is opened).
    bool OnInitDialog();
    // The dialog's own template (template 102).
    static const DialogTemplate& Template();

    // The one shutdown path (also run by the destructor when no exit ran it). It ends every
    // dialog and prompt still open first.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }
    // A termination request (SIGTERM, the session's log-out): from now on every prompt answers
    // at once, unseen, and the window ends through its shutdown.
    void Terminate();

    // System menu: the menu as built at start-up, and its commands.
    QMenu* SystemMenu() const { return m_systemMenu; }
    void OnSysCommand(int command);
    // The About box; tests replace how it is run.
    std::function<void(QWidget* about)> runModal;

    // What the tool dialogs reach through the main window.
    KdEngine& Engine() { return m_engine; }
    PromptService& Prompts() { return m_prompts; }
    ToolDialogs& Dialogs() { return *m_dialogs; }

    // Sources.
    void OnOpen();
    void OpenSource(bool dropped);
    // The start-up card open (the card of m_strCardRoot).
    void LoadSource();
    // Opens the dropped files as one list source.
    void OnDropFiles(const std::vector<std::string>& paths);
    // Closes the source (also the handler of the card-removed message).
    void OnCardRemoved();
    // The table, the list and the grid from the source's groups; false when it holds no clip.
    bool BuildGroupList();
    void SetGridDate();
    static int TimeZoneOffset();

    // Commands.
    void OnCommand(int id);
    void OnPlayPause();
    void OnStop();
    void OnFastPlay();
    void OnSlowPlay();
    void OnSnapshot();
    void OnToolBox();
    void OnRepeat();
    void OnRotate(int flipSetting);
    void OnFlip(int flipSetting);
    void OnExit() { accept(); }
    void OnMinimize() { showMinimized(); }
    void OnViewCH1();
    void OnViewCH2();
    void OnViewDual();
    void OnRatioKeep() { SetAspect(2); }
    void OnRatioStretch() { SetAspect(3); }
    void OnRatioOriginal() { SetAspect(1); }
    void OnViewSize();
    void OnViewSizeChange(int mode);
    void SetUIState(int state, bool flag = false);
    void UpdatePlayButton();
    // Re-lays the window out (the layout's Relayout) and applies the result to the widgets.
    void Relayout(bool dock = true);

    // Places left for the GPS text, the group jobs, the map and the G-sensor window (each does
    // what the window needs without them until its piece is wired in).
    void OnSave();                                   // button 1003: backup dialog, save
    void OnJobButton(int id);                        // 1112 delete, 1113 unlock, 1124 KML
    void OnRepairVideo();                            // button 1121
    void OnJobMessage(const platform::Notification& n);  // 8025, 8026, 8032, 8033
    void OnGPSPosition(const platform::Notification& n);  // 8031
    void ShowGPSInfo(int nCmdShow);
    void OnSpeedUnit(int id);                        // 1119 mph, 1120 km/h
    void OnGoogleMap();                                      // 32815, button 1115
    void ShowGoogleMap(int nCmdShow, int n);
    void SetMapSelect(int n);
    void RefreshMapWindow();
    void OnGSensor();                                        // 32867, button 1114
    void CreateGSensorWnd(int nCmdShow);
    void OnDockToggle(int which);                            // 8042, buttons 1122 and 1123

    // After the interface language has changed (the ToolBox's language Apply): the group list's
    // titles and rows, the buttons' tool tips and pictures, the grid (its line restoreLine
    // focused again when it is 1 or more), and the map and G-sensor windows, in the new language.
    void OnLanguageChanged(int restoreLine);
    void UpdateLanguageText();
    void SetToolTipText();

    // Table, list and grid.
    void OnClickList();
    void OnDblclkList();
    void OnLButtonDownGrid();
    void OnLDButtonDownGrid();
    void OnGridSelChanging(int row);
    void OnPlayNext(int index);
    void CheckGridFileIndx(int line);
    void UpdateGridScroll(int nPos, bool bSelect);
    void UpdateFileFocus(bool bNext);
    const RecordingTable& Table() const { return m_table; }

    // An engine notification, on the user-interface thread in posting order.
    void OnEngineMessage(const platform::Notification& n);
    QtNotifySink& NotifySink() { return m_notify; }

    // VideoPanelHost.
    QWidget* PanelParent() override { return this; }
    PanelMenuState PanelMenuBase() const override;
    void OnPanelCommand(int command) override { OnCommand(command); }
    void ShowBothPanels() override;
    void OnPanelLeftFullScreen() override;
    void RedrawVideo() override {
        if (m_pCtrl[0]) m_engine.Redraw(m_pCtrl[0]);
    }

    // Controls.
    CVxSkinButton* Button(int id) const;
    CColorCStatic* Panel(int index) const { return m_panel[index]; }
    CColorListCtrl* GroupList() const { return m_list; }
    CGridCtrl* Grid() const { return m_grid; }
    CBitmapSlider* PositionSlider() const { return m_position; }
    CBitmapSlider* VolumeSlider() const { return m_volume; }
    CTextProgressCtrl* Progress() const { return m_progress; }
    MainSettings& Settings() { return m_settings; }
    CObjLayout& Layout() { return m_layout; }
    UI_SET& UiSet() { return m_uiSet; }
    const LayoutResult& LastLayout() const { return m_lastLayout; }

    // Engine state.
    std::array<CtrlHandle, 1024> m_pCtrl{};
    int m_nCtrlCount = 0;
    PlayHandle m_pPlayMgr = nullptr;
    char m_chMode = 0;  // source mode 'C', 'F' or 'L'; 0 while none is open
    int m_nTimeZone = 0;

    // Source state.
    std::vector<std::string> m_vecSourceText;  // entry 0: the root of the card drive
    std::string m_strCardRoot;
    std::string m_strDrivePath;
    std::string m_strFilePath;
    std::string m_strSourceFolder;
    std::vector<std::string> m_vecSourcePaths;
    std::string m_strPassword;  // wiped by every source reset; never logged
    int m_bPasswordOK = 0;
    uint8_t m_bAskPassword = 0;
    std::string m_strStatus;
    int m_nLoadResult = 0;

    // Window state.
    int m_nUIState = 0;
    int m_bPaused = 0;
    int m_nSpeedIndex = 4;
    int m_nChannelView = 0;
    int m_nAspectMode = 1;
    int m_nFlipCH1 = 0, m_nFlipCH2 = 0;
    int m_nViewSizeMode = 5;
    int m_nPrevViewSizeMode = 5;
    bool m_bViewToggleResume = false;
    int m_bSliderDrag = 0;
    int m_bWasPaused = 0;
    int m_nPendingSliderMin = 0;  // the position slider's range, applied on the engine's redraw
    int m_nPendingSliderMax = 0;
    bool m_bRepeat = false;
    bool m_bScreen1024x768 = false;
    int m_nMapSelect = 0;
    int m_bShowInfo = 0;
    // The last G-sensor header and samples, kept for a G-sensor window opened later.
    std::vector<uint8_t> m_gsHeader, m_gsData;

    // Table state.
    int m_nRecIndex = -1;  // the last filled entry; -1 while no source is loaded
    int m_nCurRecord = 0;  // the current clip as a 1-based grid line
    int m_nJumpDir = 0, m_nJumpDist = 0;
    int m_nCurGroup = 0;
    uint8_t m_byGridOrient = 0;
    uint8_t m_bGridDblClk = 0;
    uint8_t m_bGridHeaderSel = 0;
    int m_nColWidth = 80;
    int m_bSkipFirstNext = 0;

    // The map and G-sensor windows, while they exist.
    MapWindow* m_pMapDlg = nullptr;
    GSensorWindow* m_pGSensorDlg = nullptr;

    bool SourceLoaded() const { return m_chMode == 'C' || m_chMode == 'F' || m_chMode == 'L'; }

    // The group jobs and their window side, the GPS panel.
    GroupJobLauncher& Jobs() { return m_jobs; }
    JobWindow& JobSide() { return m_jobWindow; }
    GpsPanel& Gps() { return m_gps; }

protected:
    void done(int result) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void ToggleViewSize() override { OnViewSize(); }

private:
    friend class MainJobWindow;
    void CreateControls();
    void FillGroupList();
    void BuildSystemMenu();
    void ApplyLayout(const LayoutResult& r);
    LayoutEnv CurrentLayoutEnv() const;
    void InitPositionSlider();
    void InitVolumeSlider();
    void SetAspect(int mode);
    void OnViewSingle(int view);
    void OnSliderMessage(int message, int controlId, int position);
    void OnSkinButton(int id);
    static bool IsTransportButton(int id);
    // Relays the main window's keys (Space, Enter, Escape, Alt+Space) while it is active.
    bool HandleKey(QObject* watched, QEvent* event);
    void DiscoverCard();
    void ResetSource();
    void CloseOpenSource();
    // The result of a card open by the Open command: true when the card was opened with groups.
    bool OpenCardResult(int code);
    void CompleteLoadedSource();
    void ChooseChannels(const STRUCT_RECINFO& e);
    void RepeatOff();
    void SelectListRow(int row);
    int SelectedListRow() const;
    void FocusGridLine(int line);
    int GridFocusLine() const;
    int WrapRecord(int record) const;
    void SeekCurrentRecord();
    void Warn(unsigned textId, unsigned captionId = 147, std::vector<std::string> args = {});

    KdEngine& m_engine;
    PromptService& m_prompts;
    const ScreenInfo& m_screen;
    FolderPicker& m_folders;
    ToolDialogs m_defaultDialogs;
    QtFilePicker m_defaultFiles;
    ToolDialogs* m_dialogs;
    FilePicker* m_files;
    MainSettings m_settings;
    QtNotifySink m_notify;
    UI_SET m_uiSet;
    CObjLayout m_layout;
    LayoutResult m_lastLayout;
    RecordingTable m_table;
    MainJobWindow m_jobWindow{*this};
    GroupJobLauncher m_jobs{m_engine, m_prompts, m_jobWindow};
    GpsPanel m_gps{this};

    std::array<CVxSkinButton*, 10> m_buttons{};
    std::array<CVxSkinButton*, 19> m_panelButtons{};
    CColorListCtrl* m_list = nullptr;
    CGridCtrl* m_grid = nullptr;
    std::array<CColorCStatic*, 2> m_panel{};
    CBitmapSlider* m_position = nullptr;
    CBitmapSlider* m_volume = nullptr;
    CTextProgressCtrl* m_progress = nullptr;
    CTransStatic* m_logo = nullptr;
    CTransStatic* m_volumeIcon = nullptr;
    QMenu* m_systemMenu = nullptr;
    bool m_initialised = false;
    bool m_shutDown = false;
    size_t m_staleNotifications = 0;  // queued when the source closed: handled, or dropped
    bool m_filling = false;  // list and grid signals are ignored while they are filled
    std::map<int, int> m_buttonPictures;  // the picture each skin button shows now
    int m_sliderChannel = 0;
};

}  // namespace kd::app
