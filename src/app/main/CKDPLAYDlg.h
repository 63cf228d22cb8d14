#pragma once
// The main window's widget: the skinned dialog with its controls (buttons, group list, grid, the
// two video panels, the sliders, the progress bar), its system menu with the About box, the
// layout that places them, and the GPS panel. It forwards input to its controller
// (MainWindowController, which holds the window's state and decisions) and shows what the
// controller asks through MainWindowView. The one shutdown path that every exit takes ends the
// dialogs and prompts still open, then has the controller stop playback and destroy the engine's
// objects before any widget dies, and write the settings back, once.
//
// Placement of the controls is the layout's (Relayout); until the layout is built, the window
// keeps the start-up places its template gives.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "app/bridge/QtNotifySink.h"
#include "app/controls/CVxSkinDialog.h"
#include "app/controls/ScreenInfo.h"
#include "app/gps/GpsPanel.h"
#include "app/main/CObjLayout.h"
#include "app/main/MainWindowController.h"
#include "app/main/MainWindowView.h"
#include "app/main/ToolDialogsBase.h"
#include "app/video/VideoPanelHost.h"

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

// What the main window is given to work with.
struct MainWindowServices {
    KdEngine& engine;
    PromptService& prompts;
    const ScreenInfo& screen;
    FolderPicker& folders;
    std::string settingsPath;  // "Default_Folder.ini"
    // The tool dialogs and the file dialogs; null: the plain defaults (no source dialog, no
    // ToolBox) and the Qt file dialogs.
    ToolDialogsBase* dialogs = nullptr;
    FilePicker* files = nullptr;
};

class CKDPLAYDlg : public CVxSkinDialog, public VideoPanelHost, public MainWindowView {
public:
    explicit CKDPLAYDlg(const MainWindowServices& services, QWidget* parent = nullptr);
    ~CKDPLAYDlg() override;

    // The start-up, in the order the window's start-up runs it; called once before the window
    // is shown. It ends with the card discovery (the first card drive that accepts the empty
    // password is opened).
    bool OnInitDialog();
    // The dialog's own template (template 102).
    static const DialogTemplate& Template();

    // The window's state and decisions.
    MainWindowController& Controller() { return m_controller; }
    const MainWindowController& Controller() const { return m_controller; }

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
    // How the About box is run (tests replace exec()).
    void SetModalRunner(std::function<void(QWidget* about)> run) { m_runModal = std::move(run); }

    QtNotifySink& NotifySink() { return m_notify; }

    // Controls.
    CVxSkinButton* Button(int id) const;
    CColorCStatic* Panel(int index) const { return m_panel[size_t(index)]; }
    CColorListCtrl* GroupList() const { return m_list; }
    CGridCtrl* Grid() const { return m_grid; }
    CBitmapSlider* PositionSlider() const { return m_position; }
    CBitmapSlider* VolumeSlider() const { return m_volume; }
    CTextProgressCtrl* Progress() const { return m_progress; }
    CObjLayout& Layout() { return m_layout; }
    UI_SET& UiSet() { return m_uiSet; }
    GpsPanel& Gps() { return m_gps; }

    // VideoPanelHost.
    QWidget* PanelParent() override { return this; }
    PanelMenuState PanelMenuBase() const override { return m_controller.PanelMenuBase(); }
    void OnPanelCommand(int command) override { m_controller.OnCommand(command); }
    void ShowBothPanels() override;
    void OnPanelLeftFullScreen() override { m_controller.OnPanelLeftFullScreen(); }
    void RedrawVideo() override { m_controller.RedrawVideo(); }

    // MainWindowView.
    void EnableControl(int id, bool enabled) override;
    void ShowControl(int id, bool shown) override;
    void SetPlayButton(bool paused) override;
    void SetRepeatButton(bool on) override;
    void SetToolTip(int id, unsigned stringId) override;
    void SetLatched(int id, bool latched) override;
    void SetToolTipText() override;
    void SetQtLanguage() override;
    void ShowPanel(int index, bool shown) override;
    bool PanelFullScreen(int index) const override;
    void TogglePanelFullScreen(int index) override;
    void ClearPanels() override;
    platform::Presenter& PanelPresenter(int index) override;
    void Relayout(bool dock = true) override;
    void Redraw() override { update(); }
    void EnableWindow(bool enabled) override { setEnabled(enabled); }
    void Minimise() override { showMinimized(); }
    void Exit() override { accept(); }
    void PostSysCommand(int command) override;
    ScreenSize Screen() const override;
    bool ViewSizeFits(int mode) const override;
    bool SmallScreen() const override { return m_smallScreen; }
    QWidget* DialogParent() override { return this; }
    platform::NotifySink& Sink() override { return m_notify; }
    size_t PendingNotifications() const override { return m_notify.Pending(); }
    std::string AskSnapshotPath() override;
    void SetToolWindowItem(int which, bool active) override;
    void SetToolWindowItemFloating(int which, bool floating) override;
    uint32_t GSensorColour() const override { return m_uiSet.GSensorColour(); }
    void SetListTitles() override;
    void FillList(const std::vector<ListRow>& rows) override;
    void ClearList() override;
    void SelectListRow(int row) override;
    void DeselectListRow(int row) override;
    void FocusList() override;
    void SetRowText(int row, const std::string& text) override;
    void SetRowImage(int row, int image) override;
    bool RowChecked(int row) const override;
    void SetRowChecked(int row, bool checked) override;
    void FillGrid(const GridFill& fill) override;
    void ClearGrid() override;
    int GridHeight() const override;
    int GridItemWidth() const override { return m_layout.grid.Width(); }
    int GridRowCount() const override;
    int GridColumnCount() const override;
    int GridCurrentRow() const override;
    int GridCurrentColumn() const override;
    void SetGridCurrentCell(int row, int column) override;
    void ScrollGridTo(int row, int column) override;
    void RedrawGrid() override;
    void FocusGrid() override;
    void SetSliderPosition(int position) override;
    void SetSliderBounds(int minimum, int maximum) override;
    int SliderThumbCentre() const override;
    void SetProgressPos(int percent) override;
    bool GpsInfoShown() const override { return m_gps.Shown(); }
    void ShowGpsInfo(int nCmdShow) override { m_gps.ShowGPSInfo(nCmdShow); }
    void ShowGpsPosition(const GpsSample& record) override { m_gps.ShowPosition(record); }
    void ClearGpsPosition() override;
    void SetSpeedUnit(bool mph) override;
    void SetSpeedCaption() override { m_gps.SetSpeedCaption(); }

protected:
    void done(int result) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void BuildSystemMenu();
    void ApplyLayout(const LayoutResult& r);
    LayoutEnv CurrentLayoutEnv() const;
    void InitPositionSlider();
    void InitVolumeSlider();
    void ShowButtonPicture(int id, int pictureId);
    static bool IsTransportButton(int id);
    // Relays the main window's keys (Space, Enter, Escape, Alt+Space) while it is active.
    bool HandleKey(QObject* watched, QEvent* event);
    QWidget* Control(int id) const;
    // The list's selected row (-1 for none), which a click on the list hands to the controller.
    int SelectedListRow() const;

    const ScreenInfo& m_screen;
    ToolDialogsBase m_defaultDialogs;
    QtFilePicker m_defaultFiles;
    ToolDialogsBase* m_dialogs;
    FilePicker* m_files;
    QtNotifySink m_notify;
    UI_SET m_uiSet;
    CObjLayout m_layout;
    LayoutResult m_lastLayout;
    GpsPanel m_gps{this};
    MainWindowController m_controller;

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
    std::function<void(QWidget* about)> m_runModal;
    bool m_initialised = false;
    bool m_shutDown = false;
    bool m_smallScreen = false;
    bool m_filling = false;               // list and grid signals are ignored while they are filled
    std::map<int, int> m_buttonPictures;  // the picture each skin button shows now
    int m_sliderChannel = 0;
};

}  // namespace kd::app
