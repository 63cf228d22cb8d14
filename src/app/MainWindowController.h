#pragma once
// The main window's state and decisions, without a widget: the source open and close sequence,
// the user-interface states, the commands, the engine's notifications, the recordings table with
// the list and grid cursor, the channel views, the view size, the speeds and full screen. It
// reaches the engine only through KdEngine and its widget only through MainWindowView; the tool
// dialogs get the controller. Everything runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/GroupJobLauncher.h"
#include "app/KdEngine.h"
#include "app/MainJobWindow.h"
#include "app/MainSettings.h"
#include "app/MainWindowIds.h"
#include "app/MainWindowView.h"
#include "app/RecordingTable.h"
#include "app/VideoPanelMenu.h"
#include "platform/NotifySink.h"

namespace kd::app {

class FolderPicker;
class GSensorWindow;
class MapWindow;
class PromptService;
class ToolDialogs;

// The controls a user-interface state changes (ids; lists and grid included).
struct UiStateChange {
    std::vector<int> enable, disable, show, hide;
};
// The table of the states: what state changes, for a flag (state 6) and a screen at most 1024
// wide or less than 768 high (states 4 and 5 show or hide the view buttons there only).
UiStateChange UiStateControls(UiState state, bool flag, bool smallScreen);

// The files a snapshot to path writes (one, or one per channel when both are shown), named as
// the engine names them.
std::vector<std::string> SnapshotNames(KdEngine& engine, const std::string& path, bool bothChannels);

// The chosen source: what the source dialog stores (mode and paths, the password) and the card
// found at start-up.
struct SourceState {
    char mode = 0;                        // 'C', 'F' or 'L'; 0 while none is open
    std::vector<std::string> sourceText;  // entry 0: the root of the card drive
    std::string chosenRoot;               // the root of the drive chosen in the source dialog
    std::string cardRoot;                 // the card found at start-up
    std::string drivePath;                // the card drive's volume path
    std::string filePath;
    std::string sourceFolder;
    std::vector<std::string> sourcePaths;  // mode 'L': the folder, or every dropped file
    std::string password;                  // wiped by every source reset; never logged
    bool passwordOK = false;
    bool askPassword = false;  // a card refused the empty password in Open's drive scan
    std::string status;        // "Working" while a source is loaded
};

class MainWindowController {
public:
    struct Services {
        KdEngine& engine;
        PromptService& prompts;
        FolderPicker& folders;
        ToolDialogs& dialogs;
        std::string settingsPath;
    };
    MainWindowController(const Services& services, MainWindowView& view);
    ~MainWindowController();
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // Start-up, in the order the window runs it: the controller with its notifications and video
    // windows; the settings (and the map and G-sensor windows they ask for); the players; the
    // card discovery (the first card drive that accepts the empty password is opened).
    void CreateEngine();
    void LoadSettings();
    void CreatePlayers();
    void DiscoverCard();
    // The engine's part of the one shutdown: playback stopped, players and controllers
    // destroyed, the card closed, then the settings written back and the tool windows deleted.
    void Shutdown();

    // Sources.
    void OnOpen();
    void OpenSource(bool dropped);
    void LoadSource();
    void OnDropFiles(const std::vector<std::string>& paths);
    void OnCardRemoved();
    bool BuildGroupList();
    void SetGridDate();

    // Commands (the buttons' and the menus' ids).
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
    void OnExit() { m_view.Exit(); }
    void OnMinimize() { m_view.Minimise(); }
    void OnViewCH1();
    void OnViewCH2();
    void OnViewDual();
    void OnRatioKeep() { SetAspect(aspect::kKeep); }
    void OnRatioStretch() { SetAspect(aspect::kStretch); }
    void OnRatioOriginal() { SetAspect(aspect::kOriginal); }
    void OnViewSize();
    void OnViewSizeChange(int mode);
    void SetUIState(UiState state, bool flag = false);
    void UpdatePlayButton();
    void OnSliderMoving(int controlId, int position);
    void OnSliderMoved(int controlId, int position);
    // Escape: a full-screen panel leaves full screen (true); false: the dialog's own handling.
    bool OnEscape();

    // Group jobs, GPS, map and G-sensor windows.
    void OnSave();
    void OnJobButton(int id);
    void OnRepairVideo();
    void OnGPSPosition(const platform::Notification& n);
    void ShowGPSInfo(int nCmdShow);
    void OnSpeedUnit(int id);
    void OnGoogleMap();
    void ShowGoogleMap(int nCmdShow, int n);
    void SetMapSelect(int n);
    void RefreshMapWindow();
    void OnGSensor();
    void CreateGSensorWnd(int nCmdShow);
    void OnDockToggle(int which);

    // After a language change: the list's titles and rows, the speed caption, the tool tips,
    // the grid (its line restoreLine focused again when it is 1 or more), the tool windows.
    void OnLanguageChanged(int restoreLine);
    void UpdateLanguageText();

    // Table, list and grid.
    void OnClickList();
    void OnDblclkList();
    void OnLButtonDownGrid();
    void OnLDButtonDownGrid();
    void OnGridSelChanging(int row);
    // The grid's double click ended (its release): the click that would follow is not ignored.
    void OnGridDoubleClickEnded() { m_bGridDblClk = 0; }
    void OnPlayNext(int index);
    void CheckGridFileIndx(int line);
    void UpdateGridScroll(int nPos, bool bSelect);
    void UpdateFileFocus(bool bNext);
    int GridFocusLine() const;
    // The layout placed the grid: its orientation is set (rows) and it is refilled when asked.
    void OnGridPlaced(bool orientSet, bool refill);
    void SelectEntry(int index);
    void SetRecordingLock(int index, uint8_t lock) {
        if (m_table.Valid(index)) m_table.SetLock(index, lock);
    }
    void FollowSelectedRow();
    // After a job that changed the card: the table and the list forgotten; then the source
    // loaded again (the number of groups, 0 when it is gone and the window has no source).
    void ForgetTable();
    int ReloadSource();

    // An engine notification, on the user-interface thread in posting order.
    void OnEngineMessage(const platform::Notification& n);

    // The video panels.
    PanelMenuState PanelMenuBase() const;
    void OnPanelLeftFullScreen();
    void RedrawVideo();

    // What the dialogs and adapters reach.
    KdEngine& Engine() { return m_engine; }
    PromptService& Prompts() { return m_prompts; }
    ToolDialogs& Dialogs() { return m_dialogs; }
    FolderPicker& Folders() { return m_folders; }
    MainSettings& Settings() { return m_settings; }
    MainWindowView& View() { return m_view; }
    GroupJobLauncher& Jobs() { return m_jobs; }
    JobWindow& JobSide() { return m_jobWindow; }
    const RecordingTable& Table() const { return m_table; }
    SourceState& Source() { return m_source; }
    const SourceState& Source() const { return m_source; }
    // Controller slot 0 is the one every command uses; slots up to 1024 may be opened.
    CtrlHandle Ctrl(size_t slot = 0) const { return slot < m_pCtrl.size() ? m_pCtrl[slot] : nullptr; }
    // Slot `slot`'s controller, made when it is empty (null when the engine makes none); the
    // opened count goes up by one.
    CtrlHandle OpenCtrlSlot(size_t slot);
    // Every controller is closed but slot 0's handle, which stays (the source dialog's stop).
    void ForgetOpenedCtrls() { m_nCtrlCount = 0; }
    int CtrlCount() const { return m_nCtrlCount; }
    PlayHandle Play() const { return m_pPlayMgr; }
    MapWindow* Map() const { return m_pMapDlg; }
    GSensorWindow* GSensor() const { return m_pGSensorDlg; }

    // State.
    bool SourceLoaded() const { return m_source.mode == 'C' || m_source.mode == 'F' || m_source.mode == 'L'; }
    UiState CurrentUiState() const { return m_nUIState; }
    bool Paused() const { return m_bPaused == 1; }
    int SpeedIndex() const { return m_nSpeedIndex; }
    int ChannelView() const { return m_nChannelView; }
    int AspectMode() const { return m_nAspectMode; }
    int ViewSizeMode() const { return m_nViewSizeMode; }
    bool Repeat() const { return m_bRepeat; }
    bool SliderDrag() const { return m_bSliderDrag != 0; }
    int PendingSliderMax() const { return m_nPendingSliderMax; }
    int MapSelect() const { return m_nMapSelect; }
    int ShowInfo() const { return m_bShowInfo; }
    int TimeZone() const { return m_nTimeZone; }
    void SetTimeZone(int hours) { m_nTimeZone = hours; }
    int RecIndex() const { return m_nRecIndex; }
    int CurRecord() const { return m_nCurRecord; }
    int CurGroup() const { return m_nCurGroup; }
    int GridOrient() const { return m_byGridOrient; }
    bool GridHeaderSelected() const { return m_bGridHeaderSel != 0; }
    int LoadResult() const { return m_nLoadResult; }

private:
    void SetAspect(int mode);
    void OnViewSingle(int view);
    void OnSkinButton(int id);
    void ResetSource();
    void CloseOpenSource();
    bool OpenCardResult(int code);
    void CompleteLoadedSource();
    void ChooseChannels(const STRUCT_RECINFO& e);
    void RepeatOff();
    void FillGroupList();
    void FocusGridLine(int line);
    int WrapRecord(int record) const;
    void SeekCurrentRecord();
    void SetSnapshotEnabled(bool on) { m_view.EnableControl(ctl::kSnapshot, on); }
    void EnableListAndGrid(bool on);
    void NormalSpeed();
    void MapReady();
    void Warn(unsigned textId, unsigned captionId = 147, std::vector<std::string> args = {});
    // 305: a snapshot's file could not be written.
    void SnapshotFailed() { Warn(305); }

    KdEngine& m_engine;
    PromptService& m_prompts;
    FolderPicker& m_folders;
    ToolDialogs& m_dialogs;
    MainWindowView& m_view;
    MainSettings m_settings;
    RecordingTable m_table;
    MainJobWindow m_jobWindow{*this};
    GroupJobLauncher m_jobs;

    // Engine.
    std::array<CtrlHandle, 1024> m_pCtrl{};
    int m_nCtrlCount = 0;
    PlayHandle m_pPlayMgr = nullptr;
    int m_nTimeZone = 0;
    int m_nLoadResult = 0;
    SourceState m_source;

    // Window.
    UiState m_nUIState = UiState::StartUp;
    int m_bPaused = 0;
    int m_nSpeedIndex = kNormalSpeed;
    int m_nChannelView = view::kDual;
    int m_nAspectMode = aspect::kOriginal;
    int m_nFlipCH1 = 0, m_nFlipCH2 = 0;
    int m_nViewSizeMode = 5;
    int m_nPrevViewSizeMode = 5;
    bool m_bViewToggleResume = false;
    int m_bSliderDrag = 0;
    int m_bWasPaused = 0;
    int m_nPendingSliderMin = 0;  // the position slider's range, applied on the engine's redraw
    int m_nPendingSliderMax = 0;
    bool m_bRepeat = false;
    int m_nMapSelect = 0;
    int m_bShowInfo = 0;
    // The last G-sensor header and samples, kept for a G-sensor window opened later.
    std::vector<uint8_t> m_gsHeader, m_gsData;

    // Table.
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

    size_t m_staleNotifications = 0;  // queued when the source closed: handled, or dropped
    // Snapshot failures told when the snapshot returned: their notifications show nothing more.
    int m_snapshotErrorsTold = 0;
    bool m_shutDown = false;
};

}  // namespace kd::app
