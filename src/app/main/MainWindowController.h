#pragma once
// The main window's state and decisions, without a widget: the start-up and shutdown, the
// user-interface states, the commands, playback, the engine's notifications, the channel views,
// the view size, the speeds, full screen and the map and G-sensor windows. Its parts are
// controllers of their own that it holds: the source (SourceController), the recordings table
// with the list and grid (RecordingListController) and the group jobs (GroupJobLauncher). It
// reaches the engine only through KdEngine and its widget only through MainWindowView; the tool
// dialogs get the controller. Everything runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "app/main/GroupJobLauncher.h"
#include "app/main/MainWindowIds.h"
#include "app/main/MainWindowJobAdapter.h"
#include "app/main/MainWindowView.h"
#include "app/main/RecordingListController.h"
#include "app/main/RecordingTable.h"
#include "app/main/SourceController.h"
#include "app/settings/MainSettings.h"
#include "app/video/VideoPanelMenu.h"
#include "platform/system/NotifySink.h"

namespace kd::app {

class FolderPicker;
class GSensorWindow;
class MapWindow;
class PromptService;
class ToolDialogsBase;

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

class MainWindowController {
public:
    struct Services {
        KdEngine& engine;
        PromptService& prompts;
        FolderPicker& folders;
        ToolDialogsBase& dialogs;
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
    void DiscoverCard() { m_sources.DiscoverCard(); }
    // The engine's part of the one shutdown: playback stopped, players and controllers
    // destroyed, the card closed, then the settings written back and the tool windows deleted.
    void Shutdown();

    // Commands (the buttons' and the menus' ids); while a job runs, those its state disables are
    // refused (RefusedWhileJobRuns).
    void OnCommand(int id);
    bool RefusedWhileJobRuns(int command) const;
    void OnOpen() { m_sources.OnOpen(); }
    void OnPlayPause();
    void OnStop();
    void OnFastPlay();
    void OnSlowPlay();
    void OnSnapshot();
    void OnToolBox();
    void OnRepeat();
    // flipSetting 0: the "CH1" buttons (channel 1's picture), 1: the "CH2" buttons (channel 0's).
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
    // The GPS state of a frame shown: the GPS panel and the map follow it.
    void ShowGpsState(const GpsSample& record);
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

    // After a job that changed the card: the table and the list forgotten (then the source
    // reloads them).
    void ForgetTable();

    // An engine notification, on the user-interface thread in posting order.
    void OnEngineMessage(const platform::Notification& n);

    // Asked by the source and the list.
    // Paused, and the play button shows it.
    void ShowStopped();
    // Playback started from the list or the grid, from the paused state.
    void PlayFromPaused();
    // Table entry sought (the engine's clip pair of the same index) at normal speed and paused (a
    // file source plays it from its start).
    void SeekRecord(int pairIndex);
    // A source closing: both channels unrotated, repeat off.
    void ResetPlaybackOptions();
    // The window without a source: the G-sensor data dropped, the controller stopped, black
    // panels, the list and grid emptied, the no-source state.
    void ShowNoSource();
    // A source removed: the position slider at 0 and off, the GPS panel with no position, the
    // map with neither a position nor a track.
    void ShowSourceRemoved();
    // A source whose table was built: its first group ready, paused at normal speed.
    void ShowLoadedSource();
    // The channel views that entry e has.
    void ChooseChannels(const STRUCT_RECINFO& e);
    void RepeatOff();
    void MapReady();

    // The video panels.
    PanelMenuState PanelMenuBase() const;
    void OnPanelLeftFullScreen();
    void RedrawVideo();

    // What the dialogs and adapters reach.
    KdEngine& Engine() { return m_engine; }
    PromptService& Prompts() { return m_prompts; }
    ToolDialogsBase& Dialogs() { return m_dialogs; }
    FolderPicker& Folders() { return m_folders; }
    MainSettings& Settings() { return m_settings; }
    MainWindowView& View() { return m_view; }
    GroupJobLauncher& Jobs() { return m_jobs; }
    JobWindow& JobSide() { return m_jobWindow; }
    SourceController& Sources() { return m_sources; }
    RecordingListController& List() { return m_list; }
    const RecordingListController& List() const { return m_list; }
    const RecordingTable& Table() const { return m_list.Table(); }
    SourceState& Source() { return m_sources.State(); }
    const SourceState& Source() const { return m_sources.State(); }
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
    bool SourceLoaded() const { return m_sources.Loaded(); }
    // A group job runs: from its start until its end or its failure gives the window back.
    bool JobRunning() const { return m_jobs.m_bBackupActive; }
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
    int TimeZone() const { return m_sources.TimeZone(); }
    void SetTimeZone(int hours) { m_sources.SetTimeZone(hours); }
    int LoadResult() const { return m_sources.LoadResult(); }
    int RecIndex() const { return m_list.RecIndex(); }
    int CurRecord() const { return m_list.CurRecord(); }
    int CurGroup() const { return m_list.CurGroup(); }
    int GridOrient() const { return m_list.GridOrient(); }
    bool GridHeaderSelected() const { return m_list.GridHeaderSelected(); }

private:
    void SetAspect(int mode);
    void SetFlip(int flipSetting, int mode);
    void OnViewSingle(int view);
    void OnSkinButton(int id);
    void SetSnapshotEnabled(bool on) { m_view.EnableControl(ctl::kSnapshot, on); }
    void NormalSpeed();
    // 305: a snapshot's file could not be written.
    void SnapshotFailed();

    KdEngine& m_engine;
    PromptService& m_prompts;
    FolderPicker& m_folders;
    ToolDialogsBase& m_dialogs;
    MainWindowView& m_view;
    MainSettings m_settings;
    SourceController m_sources;
    RecordingListController m_list;
    MainWindowJobAdapter m_jobWindow{*this};
    GroupJobLauncher m_jobs;

    // Engine.
    std::array<CtrlHandle, 1024> m_pCtrl{};
    int m_nCtrlCount = 0;
    PlayHandle m_pPlayMgr = nullptr;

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
    // The GPS state of the frame shown (the last one reported for the source), kept for a map
    // opened later.
    std::optional<GpsSample> m_shownGps;

    // The map and G-sensor windows, while they exist.
    MapWindow* m_pMapDlg = nullptr;
    GSensorWindow* m_pGSensorDlg = nullptr;

    // Snapshot failures told when the snapshot returned: their notifications show nothing more.
    int m_snapshotErrorsTold = 0;
    bool m_shutDown = false;
};

}  // namespace kd::app
