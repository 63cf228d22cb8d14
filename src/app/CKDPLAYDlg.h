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
#include <memory>
#include <string>

#include "app/CVxSkinDialog.h"
#include "app/KdEngine.h"
#include "app/MainSettings.h"
#include "app/QtNotifySink.h"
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
class FolderPicker;
class PromptService;
class ScreenInfo;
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
};

class CKDPLAYDlg : public CVxSkinDialog, public VideoPanelHost {
public:
    explicit CKDPLAYDlg(const MainWindowServices& services, QWidget* parent = nullptr);
    ~CKDPLAYDlg() override;

    // The start-up, in the order the window's start-up runs it; called once before the window
    // is shown.
    bool OnInitDialog();
    // The dialog's own template (template 102).
    static const DialogTemplate& Template();

    // The one shutdown path (also run by the destructor when no exit ran it).
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }

    // System menu: the menu as built at start-up, and its commands.
    QMenu* SystemMenu() const { return m_systemMenu; }
    void OnSysCommand(int command);
    // The About box; tests replace how it is run.
    std::function<void(QWidget* about)> runModal;

    // Commands reachable now.
    void OnPlayPause();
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
    void OnCommand(int id);
    // An engine notification, on the user-interface thread in posting order.
    void OnEngineMessage(const platform::Notification& n);
    platform::NotifySink& NotifySink() { return m_notify; }

    // VideoPanelHost.
    QWidget* PanelParent() override { return this; }
    PanelMenuState PanelMenuBase() const override;
    void OnPanelCommand(int command) override { OnCommand(command); }
    void ShowBothPanels() override;
    void OnPanelLeftFullScreen() override;
    void RedrawVideo() override { m_engine.Redraw(m_pCtrl[0]); }

    // Controls.
    CVxSkinButton* Button(int id) const;
    CColorCStatic* Panel(int index) const { return m_panel[index]; }
    CColorListCtrl* GroupList() const { return m_list; }
    CGridCtrl* Grid() const { return m_grid; }
    CBitmapSlider* PositionSlider() const { return m_position; }
    CBitmapSlider* VolumeSlider() const { return m_volume; }
    CTextProgressCtrl* Progress() const { return m_progress; }
    MainSettings& Settings() { return m_settings; }

    // Engine state.
    std::array<CtrlHandle, 1024> m_pCtrl{};
    int m_nCtrlCount = 0;
    PlayHandle m_pPlayMgr = nullptr;
    char m_chMode = 0;  // source mode 'C', 'F' or 'L'; 0 while none is open
    int m_nTimeZone = 0;

    // Window state.
    int m_nUIState = 0;
    int m_bPaused = 0;
    int m_nSpeedIndex = 4;
    int m_nChannelView = 0;
    int m_nAspectMode = 1;
    int m_nViewSizeMode = 5;
    int m_nPrevViewSizeMode = 5;
    bool m_bViewToggleResume = false;
    int m_bSliderDrag = 0;
    int m_bWasPaused = 0;
    int m_nPendingSliderMin = 0;  // the position slider's range, applied on the engine's redraw
    int m_nPendingSliderMax = 0;
    bool m_bRepeat = false;
    // The map and G-sensor windows, while they exist.
    QWidget* m_pMapDlg = nullptr;
    QWidget* m_pGSensorDlg = nullptr;

    bool SourceLoaded() const { return m_chMode == 'C' || m_chMode == 'F' || m_chMode == 'L'; }

protected:
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ToggleViewSize() override { OnViewSize(); }

private:
    void CreateControls();
    void BuildSystemMenu();
    void PlaceControls();
    void InitPositionSlider();
    void InitVolumeSlider();
    void UpdatePlayButton();
    void SetAspect(int mode);
    void OnViewSingle(int view);
    void OnSliderMessage(int message, int controlId, int position);
    // Relays the main window's keys (Space, Enter, Escape, Alt+Space) while it is active.
    bool HandleKey(QObject* watched, QEvent* event);

    KdEngine& m_engine;
    PromptService& m_prompts;
    const ScreenInfo& m_screen;
    FolderPicker& m_folders;
    MainSettings m_settings;
    QtNotifySink m_notify;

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
};

}  // namespace kd::app
