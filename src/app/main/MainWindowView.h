#pragma once
// What the main window's controller asks of its widget: show, enable and label controls by id,
// the two video panels, the group list and the grid, the sliders, the progress bar, the GPS
// panel, the layout and the dialogs' parent. The widget (CKDPLAYDlg) is the program's view;
// controller tests use a recording one (tests/app/RecordingView.h). Every call is made on the
// user-interface thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace kd::platform {
class NotifySink;
class Presenter;
}  // namespace kd::platform

namespace kd::app {

struct GpsSample;
struct GridFill;
struct ListRow;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // Controls by id (buttons, the group list, the grid, the sliders' input, the progress bar).
    virtual void EnableControl(int id, bool enabled) = 0;
    virtual void ShowControl(int id, bool shown) = 0;
    // The play button for the play state (picture and tool tip "Play" or "Pause"), redrawn.
    virtual void SetPlayButton(bool paused) = 0;
    // The repeat button's picture and tool tip ("Off repeat" while on, "On repeat" while off).
    virtual void SetRepeatButton(bool on) = 0;
    virtual void SetToolTip(int id, unsigned stringId) = 0;
    // A state button's latched state.
    virtual void SetLatched(int id, bool latched) = 0;
    // Every button's tool tip in the current language.
    virtual void SetToolTipText() = 0;
    // Qt's own words (its message boxes' buttons, its file dialogs) in the current language.
    virtual void SetQtLanguage() = 0;

    // The video panels: 0 channel 0's (1078), 1 channel 1's (1079).
    virtual void ShowPanel(int index, bool shown) = 0;
    virtual bool PanelFullScreen(int index) const = 0;
    // The panel's double-click toggle: into full screen from the window, back from full screen.
    virtual void TogglePanelFullScreen(int index) = 0;
    // Both panels black (no picture kept).
    virtual void ClearPanels() = 0;
    virtual platform::Presenter& PanelPresenter(int index) = 0;

    // The window.
    virtual void Relayout(bool dock) = 0;
    virtual void Redraw() = 0;
    virtual void EnableWindow(bool enabled) = 0;
    virtual void Minimise() = 0;
    virtual void Exit() = 0;
    // A system-menu command (the About box), run once the event loop is back.
    virtual void PostSysCommand(int command) = 0;
    virtual ScreenSize Screen() const = 0;
    // Whether the window at view-size mode `mode` fits the screen's area for windows.
    virtual bool ViewSizeFits(int mode) const = 0;
    // The screen is exactly 1024 x 768 (the layout's class of it).
    virtual bool SmallScreen() const = 0;
    // The owner of the dialogs and prompts the controller opens.
    virtual QWidget* DialogParent() = 0;
    // Where the engine's notifications go, and how many of them wait now.
    virtual platform::NotifySink& Sink() = 0;
    virtual size_t PendingNotifications() const = 0;
    // The path the user chose in the snapshot's save dialog, or an empty text.
    virtual std::string AskSnapshotPath() = 0;

    // The layout's items of the map window (165) and the G-sensor window (183).
    virtual void SetToolWindowItem(int which, bool active) = 0;
    virtual void SetToolWindowItemFloating(int which, bool floating) = 0;
    // The profile's background colour of the G-sensor window (0x00BBGGRR).
    virtual uint32_t GSensorColour() const = 0;

    // The group list: its rows as the recordings table gives them (the controller keeps which
    // one it selected), and the user's check boxes.
    virtual void SetListTitles() = 0;
    virtual void FillList(const std::vector<ListRow>& rows) = 0;
    virtual void ClearList() = 0;
    virtual void SelectListRow(int row) = 0;
    virtual void DeselectListRow(int row) = 0;
    virtual void FocusList() = 0;
    virtual void SetRowText(int row, const std::string& text) = 0;
    virtual void SetRowImage(int row, int image) = 0;
    virtual bool RowChecked(int row) const = 0;
    virtual void SetRowChecked(int row, bool checked) = 0;

    // The grid.
    virtual void FillGrid(const GridFill& fill) = 0;
    virtual void ClearGrid() = 0;
    virtual int GridHeight() const = 0;
    virtual int GridItemWidth() const = 0;  // the layout's grid item
    virtual int GridRowCount() const = 0;
    virtual int GridColumnCount() const = 0;
    virtual int GridCurrentRow() const = 0;
    virtual int GridCurrentColumn() const = 0;
    virtual void SetGridCurrentCell(int row, int column) = 0;
    virtual void ScrollGridTo(int row, int column) = 0;
    virtual void RedrawGrid() = 0;
    virtual void FocusGrid() = 0;

    // The position slider.
    virtual void SetSliderPosition(int position) = 0;
    virtual void SetSliderBounds(int minimum, int maximum) = 0;
    virtual int SliderThumbCentre() const = 0;

    virtual void SetProgressPos(int percent) = 0;

    // The GPS panel: shown or hidden (show codes), a position, no position (three blank texts
    // and the no-signal picture), the speed unit, the speed caption in the current language.
    virtual bool GpsInfoShown() const = 0;
    virtual void ShowGpsInfo(int nCmdShow) = 0;
    virtual void ShowGpsPosition(const GpsSample& record) = 0;
    virtual void ClearGpsPosition() = 0;
    virtual void SetSpeedUnit(bool mph) = 0;
    virtual void SetSpeedCaption() = 0;
};

}  // namespace kd::app
