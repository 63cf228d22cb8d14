/*
 * Sits between the main window's view and the engine, the source handling, the group list and the
 * group-job launcher. UiStateControls turns each window state into lists of controls to enable,
 * disable, show or hide, and SetUIState applies them. Commands from buttons, panel menus and keys
 * go through OnCommand, which first refuses anything a running job has disabled. Playback state is
 * kept in m_bPaused, m_bWasPaused, m_bSliderDrag and m_nSpeedIndex, which the pause, slider,
 * snapshot and message handlers all read and restore. Engine notifications arrive in
 * OnEngineMessage and go to the job launcher, the list, the sources or the map and G-sensor
 * windows. CreateEngine must run before CreatePlayers, because the players are built on controller
 * slot 0.
 */
#include "app/main/MainWindowController.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/controls/PromptService.h"
#include "app/gps/GpsTextModel.h"
#include "app/main/ToolDialogsBase.h"
#include "engine/messages/EngineMessages.h"
#include "engine/output/FrameDesc.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {

// The profile's defaults for a missing settings key: map window off, G-sensor window on.
constexpr bool kMapByDefault = false, kGSensorByDefault = true;

// The main window's callback in the engine's event registry (id 0): it answers with no key.
void* MainWindowEventCallback(int, void*, void*) { return nullptr; }

}  // namespace

// A pure mapping from state to control ids; flag is read only by EnableByFlag and smallScreen only
// by the two transport states. No state puts an id in both enable and disable, so the order in
// which SetUIState applies the lists never decides an outcome.
UiStateChange UiStateControls(UiState state, bool flag, bool smallScreen) {
    // The six transport buttons that most states switch together.
    const std::vector<int> six = {ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast};
    const std::vector<int> edit = {ctl::kDelete,    ctl::kUnlock,  ctl::kKml,     ctl::kRotateCh1,
                                   ctl::kRotateCh2, ctl::kFlipCh1, ctl::kFlipCh2, ctl::kRepeat};
    const std::vector<int> views = {ctl::kViewCh2, ctl::kViewCh1, ctl::kViewDual};
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    UiStateChange c;
    switch (state) {
    case UiState::StartUp:
        c.enable = {ctl::kOpen};
        c.disable = join(join(six, {ctl::kRepair}), edit);
        break;
    case UiState::NoSource: c.disable = join(join(six, {ctl::kRepair}), edit); break;
    case UiState::SourceLoaded: c.enable = join(join(six, {ctl::kRepair}), edit); break;
    case UiState::TransportShown:
    case UiState::TransportHidden: {
        // Open, the six, and ToolBox; on a small screen the three view buttons too, since they
        // share that area.
        std::vector<int> ids = join(join({ctl::kOpen}, six), {ctl::kToolBox});
        if (smallScreen) ids = join(ids, views);
        (state == UiState::TransportShown ? c.show : c.hide) = ids;
        break;
    }
    // Repair is left out here: it keeps whatever state it had.
    case UiState::EnableByFlag: (flag ? c.enable : c.disable) = join(six, edit); break;
    case UiState::JobRunning:
        // Stop stays out of the disabled list: the five transport buttons are written out instead
        // of using six. RefusedWhileJobRuns reads this same list, so Stop is still accepted from
        // every path.
        c.enable = {ctl::kStop};
        c.disable = join(join(join({ctl::kOpen}, {ctl::kPlay, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast}),
                              join({ctl::kRepair}, edit)),
                         {ctl::kToolBox, ctl::kGroupList, ctl::kGrid});
        break;
    case UiState::ViewsOff: c.disable = views; break;
    case UiState::ViewsOn: c.enable = views; break;
    // Only enables: Save, Delete, Unlock and Repair keep the state they had, and nothing is
    // disabled.
    case UiState::FileOpened:
        c.enable = {ctl::kOpen, ctl::kPlay,      ctl::kStop,      ctl::kSnapshot, ctl::kSlow,    ctl::kFast,
                    ctl::kKml,  ctl::kRotateCh1, ctl::kRotateCh2, ctl::kFlipCh1,  ctl::kFlipCh2, ctl::kRepeat};
        break;
    }
    return c;
}

// Gives the names a snapshot to path would write: one for a single view, two for the dual view.
// OnSnapshot checks them before it asks whether to replace existing files.
std::vector<std::string> SnapshotNames(KdEngine& engine, const std::string& path, bool bothChannels) {
    // As the engine forms them: request 3 is channel 1's ("-ch1"), 2 channel 0's ("-ch2").
    if (!bothChannels) return {engine.SnapshotPath(path, 1)};
    return {engine.SnapshotPath(path, 3), engine.SnapshotPath(path, 2)};
}

// m_jobs is handed the controller's m_jobWindow as its window, and m_sources and m_list get the
// controller itself to call back into.
MainWindowController::MainWindowController(const Services& s, MainWindowView& view)
    : m_engine(s.engine),
      m_prompts(s.prompts),
      m_folders(s.folders),
      m_dialogs(s.dialogs),
      m_view(view),
      m_settings(ProfileFile(s.settingsPath), s.prompts),
      m_sources(*this, {s.engine, s.prompts, s.dialogs, view}),
      m_list(*this, view),
      m_jobs(m_engine, m_prompts, m_jobWindow) {}

// Shutdown's guard turns a second call into a no-op, so an explicit Shutdown before destruction is
// harmless.
MainWindowController::~MainWindowController() { Shutdown(); }

// --- start-up and shutdown

void MainWindowController::CreateEngine() {
    // Slot 0 is the main controller. Its notifications go to the view's sink and its pictures to
    // panels 0 and 1.
    m_pCtrl[0] = m_engine.CreateCtrl();
    m_engine.SetNotifyWindow(m_pCtrl[0], &m_view.Sink());
    m_engine.SetVideoWindows(m_pCtrl[0], &m_view.PanelPresenter(0), &m_view.PanelPresenter(1));
}

void MainWindowController::LoadSettings() {
    // Playback and job flags are reset before the profile is read. m_settings.LoadSettings may ask
    // the user for the folder, and that can end the window, which the check below catches.
    m_bPaused = 0;
    m_bViewToggleResume = false;
    m_jobs.m_bDelete = m_jobs.m_bUnLock = m_jobs.m_bJobRunning = m_jobs.m_bKML = false;
    m_bRepeat = false;
    m_nMapSelect = 0;
    m_settings.LoadSettings(kMapByDefault, kGSensorByDefault);
    if (m_shutDown) return;  // ended while its folder was asked for
    m_nMapSelect = m_settings.mapSelect;
    m_bShowInfo = m_settings.showInfo;
    m_jobs.m_strFolderPath = m_settings.folderPath;
    if (m_settings.mapEnable) {
        ShowGoogleMap(show::kShow, m_bShowInfo);
        ShowGPSInfo(m_bShowInfo ? show::kShow : show::kHide);
    }
    // The G-sensor buffers start empty, so a window opened before any header arrives draws no old
    // data.
    m_gsHeader.clear();
    m_gsData.clear();
}

void MainWindowController::CreatePlayers() {
    // Needs m_pCtrl[0] from CreateEngine. The engine's source mode starts as Card while the
    // window's own source state stays None until a source loads.
    m_pPlayMgr = m_engine.CreatePlayers(m_pCtrl[0]);
    m_sources.State().mode = SourceMode::None;
    m_engine.RegisterEventCallback(m_pPlayMgr, 0, &MainWindowEventCallback, this);
    m_engine.SetSourceMode(m_pPlayMgr, SourceMode::Card);
    m_engine.SetDisplayOptions(m_pPlayMgr, 1, 0);
    m_sources.SetTimeZone(0);
    m_bSliderDrag = 0;
}

void MainWindowController::Shutdown() {
    // Teardown runs only once. Playback is stopped and the file closed only when a source is
    // loaded. Players are destroyed before the controllers they were built on.
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_pPlayMgr || m_pCtrl[0]) {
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
        // The card goes with the window: its drive and presence poll are released, so that no
        // card-gone report of this card reaches a window opened later in the process.
        m_engine.CloseCard();
        m_sources.State().mode = SourceMode::None;
    }
    m_sources.WipePassword();
    m_settings.mapSelect = m_nMapSelect;  // the map page chosen in this run
    // Whether the map and G-sensor windows are open is saved as it stands now, so this must come
    // before the deletes below that null the pointers.
    m_settings.WriteBack(m_pMapDlg != nullptr, m_pGSensorDlg != nullptr, platform::CurrentLangId());
    // The map and G-sensor windows go before the widgets they live in.
    delete m_pMapDlg;
    m_pMapDlg = nullptr;
    delete m_pGSensorDlg;
    m_pGSensorDlg = nullptr;
}

// A slot outside the array gives nullptr, and an empty slot gets a new controller. m_nCtrlCount
// rises on every successful call, including a call for a slot that already held one.
CtrlHandle MainWindowController::OpenCtrlSlot(size_t slot) {
    if (slot >= m_pCtrl.size()) return nullptr;
    CtrlHandle& ctrl = m_pCtrl[slot];
    if (!ctrl) ctrl = m_engine.CreateCtrl();
    if (ctrl) ++m_nCtrlCount;
    return ctrl;
}

// --- user-interface states

void MainWindowController::SetUIState(UiState state, bool flag) {
    // The state is kept for PanelMenuBase. The small-screen test uses width ≤ 1024 or height <
    // 768: 1024×768 counts as small, and so does 1280×720, but 1280×800 does not.
    m_nUIState = state;
    const ScreenSize screen = m_view.Screen();
    const UiStateChange c = UiStateControls(state, flag, screen.width <= 1024 || screen.height < 768);
    for (int id : c.disable) m_view.EnableControl(id, false);
    for (int id : c.enable) m_view.EnableControl(id, true);
    for (int id : c.hide) m_view.ShowControl(id, false);
    for (int id : c.show) m_view.ShowControl(id, true);
}

void MainWindowController::UpdatePlayButton() {
    // During a drag the button waits; OnSliderMoved clears the drag and then calls this.
    if (m_bSliderDrag) return;
    m_view.SetPlayButton(m_bPaused == 1);
}

// --- commands

namespace {

// The main-window button a command of the panels' menus stands for; any other id as it is.
int ButtonOf(int command) {
    // Full-screen menu variants map to the same button as the normal ones, so refusal and dispatch
    // treat them alike.
    switch (command) {
    case panelcmd::kOpen: return ctl::kOpen;
    case panelcmd::kPlayPause:
    case panelcmd::kFullPlayPause: return ctl::kPlay;
    case panelcmd::kStop: return ctl::kStop;
    case panelcmd::kFast:
    case panelcmd::kFullFast: return ctl::kFast;
    case panelcmd::kSlow:
    case panelcmd::kFullSlow: return ctl::kSlow;
    case panelcmd::kSnapshot: return ctl::kSnapshot;
    case panelcmd::kToolBox: return ctl::kToolBox;
    case panelcmd::kMap: return ctl::kMap;
    case panelcmd::kGSensor: return ctl::kGSensor;
    case panelcmd::kViewCH1:
    case panelcmd::kFullCH1: return ctl::kViewCh1;
    case panelcmd::kViewCH2:
    case panelcmd::kFullCH2: return ctl::kViewCh2;
    case panelcmd::kViewDual:
    case panelcmd::kFullDual: return ctl::kViewDual;
    default: return command;
    }
}

}  // namespace

// Uses the JobRunning disable list, so what a job greys out is also what it refuses. For example,
// kFullPlayPause maps to kPlay and is refused, while Stop, the views, the map and the ratio
// commands pass.
bool MainWindowController::RefusedWhileJobRuns(int command) const {
    if (!JobRunning()) return false;
    const std::vector<int> off = UiStateControls(UiState::JobRunning, false, false).disable;
    return std::find(off.begin(), off.end(), ButtonOf(command)) != off.end();
}

void MainWindowController::OnCommand(int id) {
    // While a job runs, what its state disables stays refused from every path (the panels' menus,
    // the keys): only Stop acts on the job, and the source stays until the job ends.
    if (RefusedWhileJobRuns(id)) return;
    // The ratio cases compare against panel command ids, which ButtonOf returns unchanged. Other
    // ids reach OnSkinButton only inside the skin-button range; anything outside it is dropped.
    switch (const int button = ButtonOf(id)) {
    case ctl::kOpen: m_sources.OnOpen(); break;
    case ctl::kPlay: OnPlayPause(); break;
    case ctl::kStop: OnStop(); break;
    case ctl::kFast: OnFastPlay(); break;
    case ctl::kSlow: OnSlowPlay(); break;
    case ctl::kSnapshot: OnSnapshot(); break;
    case ctl::kSave: OnSave(); break;
    case ctl::kToolBox: OnToolBox(); break;
    case ctl::kExit: OnExit(); break;
    case ctl::kMinimise: OnMinimize(); break;
    case panelcmd::kRatioKeep: OnRatioKeep(); break;
    case panelcmd::kRatioStretch: OnRatioStretch(); break;
    case panelcmd::kRatioOriginal: OnRatioOriginal(); break;
    default:
        if (button >= ctl::kFirstPanelButton && button <= ctl::kLastSkinCommand) OnSkinButton(button);
        break;
    }
}

void MainWindowController::OnSkinButton(int id) {
    switch (id) {
    case ctl::kDelete:
    case ctl::kUnlock:
    case ctl::kKml: OnJobButton(id); break;
    case ctl::kGSensor: OnGSensor(); break;
    case ctl::kMap: OnGoogleMap(); break;
    case ctl::kViewCh2: OnViewCH2(); break;
    case ctl::kViewCh1: OnViewCH1(); break;
    case ctl::kViewDual: OnViewDual(); break;
    case ctl::kMph:
    case ctl::kKmh: OnSpeedUnit(id); break;
    case ctl::kRepair: OnRepairVideo(); break;
    case ctl::kMapDock: OnDockToggle(lay::kMapWindow); break;
    case ctl::kGSensorDock: OnDockToggle(lay::kGSensorWindow); break;
    case ctl::kRotateCh1: OnRotate(0); break;
    case ctl::kRotateCh2: OnRotate(1); break;
    case ctl::kFlipCh1: OnFlip(0); break;
    case ctl::kFlipCh2: OnFlip(1); break;
    case ctl::kRepeat: OnRepeat(); break;
    case ctl::kViewSize: OnViewSize(); break;
    default: break;
    }
}

void MainWindowController::MapReady() {
    if (m_pMapDlg) m_pMapDlg->SetStatusReady();
}

// Brings the speed back to normal and turns Snapshot on again; OnFastPlay and OnSlowPlay switch it
// off at any other speed.
void MainWindowController::NormalSpeed() {
    m_nSpeedIndex = kNormalSpeed;
    m_engine.SetSpeed(m_pPlayMgr, kNormalSpeed);
    SetSnapshotEnabled(true);
}

// Whether to pause or play comes from the engine's IsPlaying, not from m_bPaused, which just
// records the result (1 paused, 0 playing). A pause at fast or slow speed resets to normal speed,
// except during a view-size toggle, which keeps the speed for its resume.
void MainWindowController::OnPlayPause() {
    if (!SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    if (m_engine.IsPlaying(m_pPlayMgr)) {
        m_engine.Pause(m_pPlayMgr);
        if (m_pMapDlg) m_pMapDlg->SetStatusPause();
        m_bPaused = 1;
        if (!m_bViewToggleResume && m_nSpeedIndex != kNormalSpeed) {
            // The picture shown was stamped at the fast or slow speed: drawn again at normal speed.
            NormalSpeed();
            m_engine.Redraw(m_pCtrl[0]);
        }
    } else {
        m_engine.Play(m_pPlayMgr);
        m_bPaused = 0;
        MapReady();
    }
    UpdatePlayButton();
}

void MainWindowController::OnStop() {
    // Repeat is cleared first. While a backup job runs, Stop goes to the launcher and playback is
    // left alone.
    if (m_bRepeat) RepeatOff();
    if (SourceLoaded()) {
        if (m_jobs.m_bBackupActive) {
            // The job's own end notification gives the window back (and reloads the card).
            m_jobs.OnStop();
            m_view.Redraw();
        } else {
            NormalSpeed();
            if (m_engine.IsOpened(m_pPlayMgr)) {
                m_engine.StopPlay(m_pPlayMgr);
                ShowStopped();
            }
        }
    }
    if (m_pMapDlg) {
        m_pMapDlg->SetStatusReady();
        m_pMapDlg->SetStatusStop();
    }
}

void MainWindowController::OnFastPlay() {
    // Ignored while paused. The index stops at kFastestSpeed: one step up from normal switches
    // Snapshot off, and one OnSlowPlay step back switches it on again.
    if (m_bPaused == 1 || !SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    m_nSpeedIndex = std::min(m_nSpeedIndex + 1, kFastestSpeed);
    SetSnapshotEnabled(m_nSpeedIndex == kNormalSpeed);
    m_engine.SetSpeed(m_pPlayMgr, m_nSpeedIndex);
}

void MainWindowController::OnSlowPlay() {
    if (m_bPaused == 1 || !SourceLoaded() || !m_engine.IsOpened(m_pPlayMgr)) return;
    m_nSpeedIndex = std::max(m_nSpeedIndex - 1, kSlowestSpeed);
    SetSnapshotEnabled(m_nSpeedIndex == kNormalSpeed);
    m_engine.SetSpeed(m_pPlayMgr, m_nSpeedIndex);
}

void MainWindowController::OnSnapshot() {
    // The pause state is saved so that only playback this method paused is resumed. The window
    // stays disabled while the path is asked for, and an empty path means no snapshot.
    m_bWasPaused = m_bPaused;
    if (m_engine.IsPlaying(m_pPlayMgr)) OnPlayPause();
    m_view.EnableWindow(false);
    const std::string path = m_view.AskSnapshotPath();
    if (!path.empty()) {
        bool write = true;
        // If any target name already exists, prompt 356 asks first; Cancel skips the write, but
        // the resume and re-enable below still run.
        if (job::AnyNameTaken(SnapshotNames(m_engine, path, m_nChannelView == view::kDual))) {
            PromptRequest ask;
            ask.textId = 356;
            ask.buttons = PromptButtons::OkCancel;
            write = m_prompts.Show(ask) == PromptAnswer::Ok;
        }
        if (write && m_engine.SnapShot(m_pCtrl[0], 0, 0, 255, path) == KdEngine::kSnapshotFailed) {
            // Said now, once: the notification of this failure follows and says nothing more.
            ++m_snapshotErrorsTold;
            SnapshotFailed();
        }
    }
    if (m_bWasPaused != 1 && m_bPaused == 1) OnPlayPause();
    m_view.EnableWindow(true);
    m_engine.Redraw(m_pCtrl[0]);
}

void MainWindowController::OnToolBox() {
    // Playback is paused before the ToolBox opens. Only when RunToolBox returns true is the engine
    // stopped and the transport left disabled with Open on.
    if (m_bPaused != 1) OnPlayPause();
    // The window may have ended meanwhile (a termination request while the ToolBox ran).
    if (!m_dialogs.RunToolBox(*this) || m_shutDown) return;
    MapReady();
    m_engine.Stop(m_pCtrl[0]);
    m_view.Redraw();
    m_view.EnableControl(ctl::kOpen, true);
    for (int id : {ctl::kPlay, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast})
        m_view.EnableControl(id, false);
}

void MainWindowController::RepeatOff() {
    m_bRepeat = false;
    m_view.SetRepeatButton(false);
    m_engine.SetRepeatRange(m_pPlayMgr, -1, -1);
}

void MainWindowController::OnRepeat() {
    // CurRecord is one-based, so cur is the zero-based entry. The range is set between two
    // OnPlayPause calls, so playing or paused ends as it began, though a pause at a non-normal
    // speed also drops back to normal speed.
    const int cur = m_list.CurRecord() - 1;
    const bool on = !m_bRepeat;
    m_bRepeat = on;
    m_view.SetRepeatButton(on);
    OnPlayPause();
    m_engine.SetRepeatRange(m_pPlayMgr, on ? cur : -1, on ? cur : -1);
    OnPlayPause();
}

void MainWindowController::OnRotate(int flipSetting) {
    // Modes 0 and 2 become 1, and 1 (or any other value) becomes 0. Each button writes the same
    // per-channel mode, so after mode 1 a Flip gives 2, not a mix of both.
    const int mode = flipSetting == 0 ? m_nFlipCH1 : m_nFlipCH2;
    SetFlip(flipSetting, (mode == 0 || mode == 2) ? 1 : 0);
}

void MainWindowController::OnFlip(int flipSetting) {
    const int mode = flipSetting == 0 ? m_nFlipCH1 : m_nFlipCH2;
    // Modes 0 and 1 become 2, and 2 (or any other value) becomes 0.
    SetFlip(flipSetting, (mode == 0 || mode == 1) ? 2 : 0);
}

// flipSetting picks the channel: 0 stores into m_nFlipCH1, any other value into m_nFlipCH2.
void MainWindowController::SetFlip(int flipSetting, int mode) {
    (flipSetting == 0 ? m_nFlipCH1 : m_nFlipCH2) = mode;
    m_engine.SetFlipMode(m_pCtrl[0], flipSetting, mode);
    // The held picture drawn again at once (a paint of the panel shows what the engine drew).
    m_engine.Redraw(m_pCtrl[0]);
}

// The mode is kept so that OnViewSingle can reapply it when full screen moves to the other panel.
void MainWindowController::SetAspect(int mode) {
    m_nAspectMode = mode;
    m_engine.SetAspectMode(m_pCtrl[0], mode);
    m_engine.Redraw(m_pCtrl[0]);
}

// --- channel views, full screen and the view size

void MainWindowController::OnViewCH1() { OnViewSingle(view::kCh1); }

void MainWindowController::OnViewCH2() { OnViewSingle(view::kCh2); }

// If the chosen panel is already full screen, nothing happens. The aspect mode is read before the
// full-screen toggles and reapplied after them; only Keep and Stretch are reapplied.
void MainWindowController::OnViewSingle(int channelView) {
    // View 1 ("CH1") shows the panel of channel 1, view 2 ("CH2") the panel of channel 0.
    const int shown = channelView == view::kCh1 ? 1 : 0;
    const int other = 1 - shown;
    if (m_view.PanelFullScreen(shown)) return;
    if (m_view.PanelFullScreen(other)) {
        // Full screen moves to the chosen channel, in the aspect mode it had.
        const int mode = m_nAspectMode;
        m_view.TogglePanelFullScreen(other);
        if (!m_view.PanelFullScreen(shown)) m_view.TogglePanelFullScreen(shown);
        if (mode == aspect::kKeep) OnRatioKeep();
        if (mode == aspect::kStretch) OnRatioStretch();
        return;
    }
    m_view.SetLatched(ctl::kViewCh2, channelView == view::kCh2);
    m_view.SetLatched(ctl::kViewCh1, channelView == view::kCh1);
    m_view.SetLatched(ctl::kViewDual, false);
    m_nChannelView = channelView;
    m_view.ShowPanel(shown, true);
    m_view.ShowPanel(other, false);
    m_engine.SetChannelView(m_pCtrl[0], channelView);
    m_view.Relayout(true);
    m_view.Redraw();
}

// Ignored while either panel is full screen; the panels must leave it first.
void MainWindowController::OnViewDual() {
    if (m_view.PanelFullScreen(0) || m_view.PanelFullScreen(1)) return;
    m_view.SetLatched(ctl::kViewCh2, false);
    m_view.SetLatched(ctl::kViewCh1, false);
    m_view.SetLatched(ctl::kViewDual, true);
    m_nChannelView = view::kDual;
    m_view.ShowPanel(0, true);
    m_view.ShowPanel(1, true);
    m_engine.SetChannelView(m_pCtrl[0], view::kDual);
    m_view.Relayout(true);
    m_view.Redraw();
}

// Leaves full screen on the first panel found in it and returns true, or returns false so the key
// can go elsewhere.
bool MainWindowController::OnEscape() {
    for (int index : {0, 1})
        if (m_view.PanelFullScreen(index)) {
            m_view.TogglePanelFullScreen(index);
            return true;
        }
    return false;
}

// After full screen ends, the original ratio is restored and the current view is applied again to
// lay the panels out.
void MainWindowController::OnPanelLeftFullScreen() {
    OnRatioOriginal();
    if (m_nChannelView == view::kCh2) OnViewCH2();
    else if (m_nChannelView == view::kCh1) OnViewCH1();
    else OnViewDual();
}

void MainWindowController::RedrawVideo() {
    if (m_pCtrl[0]) m_engine.Redraw(m_pCtrl[0]);
}

// A copy of the state the panel menus need, so they can mark their checked items.
PanelMenuState MainWindowController::PanelMenuBase() const {
    PanelMenuState s;
    s.uiState = int(m_nUIState);
    s.paused = m_bPaused != 0;
    s.speedIndex = m_nSpeedIndex;
    s.channelView = m_nChannelView;
    s.aspectMode = m_nAspectMode;
    return s;
}

// Toggles between view-size modes 5 and 4: mode 4 sends engine size 1 and mode 5 sends engine size
// 0. Playback is paused around the change with m_bViewToggleResume set, so the pause keeps the
// speed and the resume below restarts it.
void MainWindowController::OnViewSize() {
    // A view size whose window does not fit the screen is skipped: of the two the button
    // offers, the one shown stays.
    if (!m_view.ViewSizeFits(m_nViewSizeMode == 5 ? 4 : 5)) return;
    if (m_engine.IsPlaying(m_pPlayMgr)) {
        m_bViewToggleResume = true;
        OnPlayPause();
    }
    if (m_nViewSizeMode == 5) {
        m_engine.SetViewSize(m_pCtrl[0], 1);
        OnViewSizeChange(4);
        m_view.SetToolTip(ctl::kViewSize, 32794);
    } else {
        m_engine.SetViewSize(m_pCtrl[0], 0);
        OnViewSizeChange(5);
        m_view.SetToolTip(ctl::kViewSize, 32796);
    }
    if (m_bViewToggleResume) {
        OnPlayPause();
        m_bViewToggleResume = false;
    }
}

// The same mode or one outside 0–5 is ignored. The mode being replaced is kept in
// m_nPrevViewSizeMode.
void MainWindowController::OnViewSizeChange(int mode) {
    if (mode == m_nViewSizeMode || mode < 0 || mode > 5) return;
    m_nPrevViewSizeMode = m_nViewSizeMode;
    m_nViewSizeMode = mode;
    m_view.Relayout(true);
    m_list.UpdateFileFocus(false);
    if (m_pGSensorDlg) {
        m_pGSensorDlg->SetViewSizeMode(mode);
        m_pGSensorDlg->UpdateCurve();
    }
}

// --- sliders

void MainWindowController::OnSliderMoving(int controlId, int position) {
    // Works only with a recording selected or a file source, and a source loaded. The first move
    // of a drag records whether playback was paused, and every move pauses and seeks.
    const bool guard = (m_list.RecIndex() != -1 || Source().mode == SourceMode::File) && SourceLoaded();
    if (controlId != ctl::kPositionSlider || !guard) return;
    if (m_bSliderDrag == 0) m_bWasPaused = m_bPaused;
    if (m_engine.IsPlaying(m_pPlayMgr)) m_engine.Pause(m_pPlayMgr);
    if (m_engine.IsOpened(m_pPlayMgr)) m_engine.SeekFrame(m_pPlayMgr, position);
    m_bSliderDrag = 1;
}

// Volume is set without the source check. At the end of a drag the final seek is made, and
// playback resumes only if it was playing when the drag began.
void MainWindowController::OnSliderMoved(int controlId, int position) {
    if (controlId == ctl::kVolumeSlider) {
        m_engine.SetVolume(m_pPlayMgr, position);
        return;
    }
    const bool guard = (m_list.RecIndex() != -1 || Source().mode == SourceMode::File) && SourceLoaded();
    if (controlId != ctl::kPositionSlider || !guard) return;
    m_bSliderDrag = 0;
    if (m_engine.IsOpened(m_pPlayMgr)) m_engine.SeekFrame(m_pPlayMgr, position);
    if (m_bWasPaused == 0) {
        m_engine.Play(m_pPlayMgr);
        m_bPaused = 0;
    }
    UpdatePlayButton();
}

// --- group jobs, GPS, map and G-sensor windows

void MainWindowController::OnSave() { m_jobs.OnSave(); }

void MainWindowController::OnJobButton(int id) {
    if (id == ctl::kDelete) m_jobs.OnDelete();
    if (id == ctl::kUnlock) m_jobs.OnUnLock();
    if (id == ctl::kKml) m_jobs.OnKML();
}

void MainWindowController::OnRepairVideo() {
    if (m_engine.IsPlaying(m_pPlayMgr)) OnPlayPause();
    m_dialogs.RunRepairAction(*this);
}

// Payloads shorter than the record are dropped. The copy is kept in m_shownGps so a map opened
// later can show the current position at once.
void MainWindowController::OnGPSPosition(const platform::Notification& n) {
    // The record is the notification's own copy.
    _GpsValEntry e{};
    if (n.payload.size() < sizeof e) return;
    std::memcpy(&e, n.payload.data(), sizeof e);
    const GpsSample record{e.time, e.valid, e.latitude, e.longitude, e.speed, e.course};
    m_shownGps = record;
    ShowGpsState(record);
}

// The first map page is chosen and the GPS panel filled only while GPS info is shown.
void MainWindowController::ShowGpsState(const GpsSample& record) {
    if (m_bShowInfo) {
        if (GpsTextModel::SelectsFirstMap(record)) SetMapSelect(0);
        m_view.ShowGpsPosition(record);
    }
    // The map follows every position (its pages draw without a network, so none is checked).
    if (m_pMapDlg) m_pMapDlg->UpdatePosition(uint32_t(record.time), record, m_bShowInfo);
}

// m_bShowInfo changes only when the requested visibility differs from the panel's current one:
// hiding a shown panel sets it to 0, and hiding an already hidden panel leaves it unchanged.
void MainWindowController::ShowGPSInfo(int nCmdShow) {
    if ((nCmdShow != show::kHide) != m_view.GpsInfoShown()) m_bShowInfo = nCmdShow != show::kHide ? 1 : 0;
    m_view.ShowGpsInfo(nCmdShow);
}

void MainWindowController::OnSpeedUnit(int id) {
    if (id == ctl::kMph) m_view.SetSpeedUnit(true);
    if (id == ctl::kKmh) m_view.SetSpeedUnit(false);
}

void MainWindowController::OnGoogleMap() {
    if (m_pMapDlg) ShowGoogleMap(show::kHide, 0);
    else ShowGoogleMap(show::kShow, 1);
    m_list.UpdateFileFocus(false);
}

// The show path first flips m_bShowInfo. If that leaves it at 0, only the GPS panel is hidden and
// no map is created. The hide path deletes the window and takes its layout slot away.
void MainWindowController::ShowGoogleMap(int nCmdShow, int n) {
    if (nCmdShow == show::kShow) {
        m_bShowInfo = m_bShowInfo == 0 ? 1 : 0;
        if (m_bShowInfo == 0) {
            ShowGPSInfo(show::kHide);
            return;
        }
        ShowGPSInfo(show::kShow);
        if (!m_pMapDlg) m_pMapDlg = m_dialogs.CreateMapWindow(*this, n, m_nMapSelect);
        if (!m_pMapDlg) return;
        m_view.SetToolWindowItem(lay::kMapWindow, true);
        m_view.Relayout(true);
        m_pMapDlg->Show();
        // A map opened while a frame is shown (paused, or before playback) shows its track and
        // place at once, and the GPS panel its position.
        if (m_shownGps) ShowGpsState(*m_shownGps);
        return;
    }
    if (!m_pMapDlg) return;
    m_bShowInfo = 0;
    m_pMapDlg->Hide();
    ShowGPSInfo(show::kHide);
    delete m_pMapDlg;
    m_pMapDlg = nullptr;
    m_view.SetToolWindowItem(lay::kMapWindow, false);
    m_view.Relayout(true);
}

// With a map open, the window is closed and recreated so the new page takes effect. After the
// hide, m_pMapDlg is null, so the second call shows.
void MainWindowController::SetMapSelect(int n) {
    if (n == m_nMapSelect) return;
    m_nMapSelect = n;
    if (!m_pMapDlg) return;
    ShowGoogleMap(show::kHide, 0);
    m_list.UpdateFileFocus(false);
    ShowGoogleMap(m_pMapDlg ? show::kHide : show::kShow, 1);
    m_list.UpdateFileFocus(false);
}

void MainWindowController::RefreshMapWindow() {
    if (!m_pMapDlg) return;
    m_pMapDlg->Hide();
    m_pMapDlg->Show();
}

// Screens below 1024×720 get information prompt 333, but the window still opens. The new window
// takes the current view-size mode.
void MainWindowController::OnGSensor() {
    if (m_pGSensorDlg) {
        CreateGSensorWnd(show::kHide);
        m_view.Relayout(true);
    } else {
        const ScreenSize s = m_view.Screen();
        if (s.width < 1024 || s.height < 720) {
            PromptRequest r;
            r.textId = 333;
            r.icon = PromptIcon::Information;
            m_prompts.Show(r);
        }
        CreateGSensorWnd(show::kShow);
        m_view.Relayout(true);
        if (m_pGSensorDlg) m_pGSensorDlg->SetViewSizeMode(m_nViewSizeMode);
    }
    m_list.UpdateFileFocus(false);
}

// A new window starts docked and, when data is already buffered, is given the last header and data
// so it draws a curve at once.
void MainWindowController::CreateGSensorWnd(int nCmdShow) {
    if (nCmdShow == show::kShow) {
        if (m_pGSensorDlg) return;
        m_pGSensorDlg = m_dialogs.CreateGSensorWindow(*this);
        if (!m_pGSensorDlg) return;
        m_pGSensorDlg->SetBkColor(m_view.GSensorColour());
        m_view.SetToolWindowItemFloating(lay::kGSensorWindow, false);
        m_view.SetToolWindowItem(lay::kGSensorWindow, true);
        m_view.Relayout(true);
        m_pGSensorDlg->Show();
        if (!m_gsData.empty()) {
            m_pGSensorDlg->SetGSensorHeader(m_gsHeader);
            m_pGSensorDlg->SetGSensorData(m_gsData);
            m_pGSensorDlg->UpdateCurve();
        }
        return;
    }
    if (!m_pGSensorDlg) return;
    m_pGSensorDlg->Hide();
    delete m_pGSensorDlg;
    m_pGSensorDlg = nullptr;
    m_view.SetToolWindowItem(lay::kGSensorWindow, false);
    m_view.Relayout(true);
}

// Ignored in view-size mode 0 or when the named window is not open; otherwise docked and floating
// swap.
void MainWindowController::OnDockToggle(int which) {
    if (m_nViewSizeMode == 0) return;
    bool floats = false;
    if (which == lay::kMapWindow && m_pMapDlg) floats = m_pMapDlg->Floats();
    else if (which == lay::kGSensorWindow && m_pGSensorDlg) floats = m_pGSensorDlg->Floats();
    else return;
    m_view.SetToolWindowItemFloating(which, !floats);
    m_view.Relayout(true);
}

// --- the language

void MainWindowController::OnLanguageChanged(int restoreLine) {
    // A restoreLine of 1 or more brings the grid back to that line after the texts change.
    m_view.SetQtLanguage();
    UpdateLanguageText();
    m_view.SetToolTipText();
    // The tips that follow a state keep to it: play or pause, repeat on or off, the view size.
    m_view.SetPlayButton(m_bPaused == 1);
    m_view.SetRepeatButton(m_bRepeat);
    m_view.SetToolTip(ctl::kViewSize, m_nViewSizeMode == 5 ? 32796 : 32794);
    // The pictures of the speed-unit buttons follow the language (Russian ones for Russian).
    m_view.Relayout(true);
    m_list.SetGridDate();
    if (restoreLine >= 1) {
        m_list.UpdateGridScroll(restoreLine, true);
        m_list.CheckGridFileIndx(restoreLine);
        m_list.FocusGridLine(restoreLine);
    }
    if (m_pMapDlg) m_pMapDlg->UpdateLanguageText();
    if (m_pGSensorDlg) m_pGSensorDlg->UpdateLanguageText();
}

// Rows are rebuilt only with a file open and, for a card, only after its password passed. A build
// that returns 0 keeps the old table.
void MainWindowController::UpdateLanguageText() {
    m_view.SetListTitles();
    m_view.SetSpeedCaption();
    // The rows again, so that their texts are in the new language too (a card only when its
    // password passed).
    if (!m_engine.IsOpened(m_pPlayMgr) || (Source().mode == SourceMode::Card && !Source().passwordOK)) return;
    RecordingTable table;
    if (table.Build(m_engine, m_pPlayMgr) == 0) return;
    m_list.SetTable(std::move(table));
    m_view.FocusList();
}

// --- engine messages

void MainWindowController::OnEngineMessage(const platform::Notification& n) {
    // DropStale screens every message first, so a dropped message reaches none of the cases below.
    if (m_sources.DropStale(n.message)) return;
    switch (n.message) {
    case WM_PLAY_LIST_END:
        if (!SourceLoaded()) break;
        m_bPaused = 1;
        UpdatePlayButton();
        NormalSpeed();
        m_engine.Redraw(m_pCtrl[0]);
        break;
    case WM_JOB_FINISHED: m_jobs.OnJobFinished(); break;
    case WM_JOB_PROGRESS: m_jobs.OnJobProgress(); break;
    case WM_JOB_ERROR: m_jobs.OnJobError(int(n.value)); break;
    case WM_REPAIR_DONE: m_jobs.OnRepairDone(); break;
    case WM_PLAY_NEXT: m_list.OnPlayNext(int(n.value)); break;
    case WM_PLAY_PAUSE:
        // A value of 1 asks for a pause. Any other value resumes, but only when the pause was not
        // already in place before (m_bWasPaused 0) and playback is paused now.
        if (n.value == 1) {
            if (m_bPaused != 1) OnPlayPause();
        } else if (m_bWasPaused == 0 && m_bPaused == 1) {
            OnPlayPause();
        }
        m_list.EnableControls(true);
        m_view.Redraw();
        break;
    case WM_UI_ENABLE:
        SetUIState(UiState::SourceLoaded);
        m_list.EnableControls(true);
        break;
    case WM_UI_DISABLE:
        SetUIState(UiState::NoSource);
        m_list.EnableControls(false);
        break;
    case WM_GPS_POSITION: OnGPSPosition(n); break;
    case WM_MAP_UPDATE: MapReady(); break;
    case WM_GSENSOR_DATA: {
        // As many bytes as the last header counts (never more than arrived).
        uint32_t count = 0;
        // The count is the header's first four bytes in host order; a header shorter than four
        // bytes gives 0, so no data is kept. Example: count 100 with 80 bytes arriving keeps 80.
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
        if (!m_bSliderDrag) m_view.SetSliderPosition(int(n.value));
        if (m_pGSensorDlg) {
            // The thumb centre is turned into the curve's cursor x. Normally it is x + 10. On a
            // small screen it is x·0.42 + 17 in mode 5 and x·0.31 + 18 otherwise, so x = 200 gives
            // 101 and 80.
            const int x = m_view.SliderThumbCentre();
            int shown = x + 10;
            if (m_view.SmallScreen()) shown = m_nViewSizeMode == 5 ? int(x * 0.42 + 17) : int(x * 0.31 + 18);
            m_pGSensorDlg->SetCursor(shown, int(n.value));
        }
        // "Update the window" paints what changed, and Qt paints waiting updates at once by
        // itself: invalidating the whole window here would repaint every control for every
        // frame shown.
        break;
    // The maximum is the value minus one, kept between 0 and INT32_MAX: 500 gives 499, and 0 gives
    // 0. It waits until WM_SLIDER_REDRAW applies the bounds.
    case WM_SLIDER_RANGE: m_nPendingSliderMax = int(std::clamp<int64_t>(n.value - 1, 0, INT32_MAX)); break;
    case WM_SLIDER_REDRAW:
        m_view.SetSliderBounds(m_nPendingSliderMin, m_nPendingSliderMax);
        if (m_pGSensorDlg) m_pGSensorDlg->UpdateCurve();
        break;
    case WM_GSENSOR_CLOSED:
        if (m_pGSensorDlg) {
            m_pGSensorDlg = nullptr;  // the window has closed itself
            m_view.SetToolWindowItem(lay::kGSensorWindow, false);
        }
        break;
    // Goes through ShowGoogleMap's hide path, which deletes the window and clears its layout slot.
    case WM_MAP_CLOSED:
        if (m_pMapDlg) {
            ShowGoogleMap(show::kHide, m_bShowInfo);
            m_view.Relayout(true);
        }
        break;
    case WM_DOCK_TOGGLE: OnDockToggle(int(n.value)); break;
    case WM_CARD_REMOVED: m_sources.OnCardRemoved(); break;
    case WM_SHOW_MAP: RefreshMapWindow(); break;
    case WM_SNAPSHOT_ERROR:
        // Each failure OnSnapshot has already reported is counted, and its later notification only
        // uses up one count. Failures not reported there show the warning here.
        if (m_snapshotErrorsTold > 0) --m_snapshotErrorsTold;
        else SnapshotFailed();
        break;
    case WM_PLAY_TICK:
    default: break;
    }
}

void MainWindowController::SnapshotFailed() { ShowWarning(m_prompts, 305); }

// --- what the source and the list ask

void MainWindowController::ShowStopped() {
    m_bPaused = 1;
    UpdatePlayButton();
}

// m_bPaused is set to 1 before the toggle; OnPlayPause then decides from the engine whether to
// pause or play.
void MainWindowController::PlayFromPaused() {
    m_bPaused = 1;
    OnPlayPause();
}

// A file source restarts through Stop and Play. Card and list sources stop, seek to pairIndex, and
// show as stopped.
void MainWindowController::SeekRecord(int pairIndex) {
    NormalSpeed();
    if (Source().mode == SourceMode::File) {
        OnStop();
        OnPlayPause();
    } else {
        m_engine.StopPlay(m_pPlayMgr);
        m_engine.SeekList(m_pPlayMgr, pairIndex);
        ShowStopped();
    }
}

// Both channels' flip modes go back to 0. The repeat range is cleared even when repeat was already
// off.
void MainWindowController::ResetPlaybackOptions() {
    m_engine.SetFlipMode(m_pCtrl[0], 0, 0);
    m_engine.SetFlipMode(m_pCtrl[0], 1, 0);
    m_nFlipCH1 = m_nFlipCH2 = 0;
    if (m_bRepeat) RepeatOff();
    m_engine.SetRepeatRange(m_pPlayMgr, -1, -1);
}

// Drops the G-sensor data and the shown position, stops the engine, empties panels and list, and
// hides the progress bar. The state set last leaves Open enabled.
void MainWindowController::ShowNoSource() {
    m_gsData.clear();
    m_shownGps.reset();
    m_engine.Stop(m_pCtrl[0]);
    m_view.ClearPanels();
    m_list.Reset();
    m_view.ShowControl(ctl::kProgress, false);
    m_view.EnableControl(ctl::kOpen, true);
    SetUIState(UiState::NoSource);
}

// The slider is reset and disabled, and any drag it cut short ends. The map is set ready and its
// track is redrawn with no source.
void MainWindowController::ShowSourceRemoved() {
    m_view.SetSliderPosition(0);
    m_view.EnableControl(ctl::kPositionSlider, false);
    // A drag that the disabled slider cut short has ended: the play button and the slider
    // follow playback again.
    m_bSliderDrag = 0;
    // The GPS panel stays, with no position; the map shows no position and no source's track.
    m_shownGps.reset();
    m_view.ClearGpsPosition();
    if (m_pMapDlg) {
        m_pMapDlg->SetStatusReady();
        m_pMapDlg->Createline();
    }
    m_view.Redraw();
}

// Skip-first-next is held true only around fetching the first clip and seeking card or list
// sources to entry 0. Only a card sets the SourceLoaded state here. Table()[0] must exist.
void MainWindowController::ShowLoadedSource() {
    const SourceMode mode = Source().mode;
    m_list.SetSkipFirstNext(true);
    m_nSpeedIndex = kNormalSpeed;
    m_engine.SetSpeed(m_pPlayMgr, kNormalSpeed);
    ClipEntry first;
    m_engine.GetFirstClip(m_pPlayMgr, &first, nullptr);
    if (mode == SourceMode::Card || mode == SourceMode::List) m_engine.SeekList(m_pPlayMgr, 0);
    m_list.SetSkipFirstNext(false);
    ShowStopped();
    if (mode == SourceMode::Card) SetUIState(UiState::SourceLoaded);
    ChooseChannels(m_list.Table()[0]);
    m_list.EnableControls(true);
    m_list.SetGridDate();
}

// Example: presence 0 with byResolution 3 makes channel0 true, so the "CH2" panel is shown with
// only its own turn and flip buttons. Presence 2 makes channel0 false and shows "CH1".
void MainWindowController::ChooseChannels(const STRUCT_RECINFO& e) {
    auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) m_view.EnableControl(id, on);
    };
    if (e.BothChannels()) {
        OnViewDual();
        SetUIState(UiState::ViewsOn);
        enable({ctl::kRotateCh1, ctl::kRotateCh2, ctl::kFlipCh1, ctl::kFlipCh2}, true);
        return;
    }
    // One channel: the panel that has it. A recording of channel 0 alone is shown in the "CH2"
    // panel whatever its size, one of channel 1 alone in the "CH1" panel; without a channel
    // named, the second camera's sizes (NTSC, PAL) go to "CH2". The turn and flip buttons
    // enabled are those of the panel shown: they act on its picture.
    const uint8_t channels = e.group.presence & 3;
    const bool secondCamera = e.byResolution == 3 || e.byResolution == 4;
    const bool channel0 = channels == 1 || (channels == 0 && secondCamera);
    SetUIState(UiState::ViewsOff);
    enable({ctl::kRotateCh1, ctl::kFlipCh1}, !channel0);
    enable({ctl::kRotateCh2, ctl::kFlipCh2}, channel0);
    if (channel0) OnViewCH2();
    else OnViewCH1();
}

// Clears the source's status and the list together, before a reload rebuilds them.
void MainWindowController::ForgetTable() {
    Source().status.clear();
    m_list.Forget();
}

}  // namespace kd::app
