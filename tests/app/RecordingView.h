#pragma once
// A main-window view without widgets for controller tests: it keeps what the controller asked
// (enabled and shown controls, latches, tool tips, panels, list and grid, slider, GPS panel) and
// logs the steps whose order matters. Full screen toggles as the panels do: entering shows both
// panels, leaving hands back to the controller (aspect one to one, the channel view again).
// Also a map window, a G-sensor window and tool dialogs that record what reaches them.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main/MainWindowController.h"
#include "app/main/MainWindowView.h"
#include "app/main/RecordingTable.h"
#include "app/main/ToolDialogsBase.h"
#include "platform/display/Presenter.h"
#include "platform/system/NotifySink.h"

namespace kd::test {

class RecordingView : public app::MainWindowView {
public:
    app::MainWindowController* controller = nullptr;  // told when a panel leaves full screen

    std::map<int, bool> enabled, shown, latched;
    std::map<int, unsigned> toolTips;
    int playButtonPaused = -1;  // -1: never drawn; else the state it was drawn for
    int playButtonDraws = 0;
    bool repeatOn = false;
    bool panelShown[2] = {false, false};
    bool fullScreen[2] = {false, false};
    int gpsShown = 0;  // the last show code
    int gpsPositions = 0;
    app::GpsSample gpsSample{};  // the last position shown
    bool gpsCleared = false;
    int speedCaptions = 0;
    std::vector<app::ListRow> rows;
    std::vector<bool> checked;
    int selectedRow = -1;
    int gridRows = 0, gridColumns = 0, gridRow = -1, gridColumn = -1;
    int sliderPosition = 0, sliderMin = 0, sliderMax = 0;
    int thumbCentre = 0;
    int redraws = 0;  // Redraw calls (the whole window invalidated)
    int progress = -1;
    bool small = false;
    app::ScreenSize screen{1280, 1024};
    std::set<int> tooBig;  // view-size modes whose window does not fit the screen
    std::string snapshotPath;
    size_t pending = 0;
    // The steps whose order a test looks at.
    std::vector<std::string> log;

    platform::RecordingNotifySink sink;
    platform::Presenter presenters[2] = {platform::Presenter(platform::Rect{0, 0, 320, 240}, 1280, 1024),
                                         platform::Presenter(platform::Rect{320, 0, 640, 240}, 1280, 1024)};

    bool Enabled(int id) const {
        const auto it = enabled.find(id);
        return it != enabled.end() && it->second;
    }
    bool Logged(const std::string& step) const {
        for (const std::string& s : log)
            if (s == step) return true;
        return false;
    }

    void EnableControl(int id, bool on) override { enabled[id] = on; }
    void ShowControl(int id, bool on) override { shown[id] = on; }
    void SetPlayButton(bool paused) override {
        playButtonPaused = paused ? 1 : 0;
        ++playButtonDraws;
    }
    void SetRepeatButton(bool on) override { repeatOn = on; }
    void SetToolTip(int id, unsigned stringId) override { toolTips[id] = stringId; }
    void SetLatched(int id, bool on) override { latched[id] = on; }
    void SetToolTipText() override { log.push_back("ToolTips"); }
    void SetQtLanguage() override { log.push_back("QtLanguage"); }
    void ShowPanel(int index, bool on) override { panelShown[index] = on; }
    bool PanelFullScreen(int index) const override { return fullScreen[index]; }
    void TogglePanelFullScreen(int index) override {
        if (!fullScreen[index]) {
            fullScreen[index] = true;
            panelShown[0] = panelShown[1] = true;
            log.push_back("FullScreen " + std::to_string(index));
            return;
        }
        fullScreen[index] = false;
        log.push_back("Docked " + std::to_string(index));
        if (controller) controller->OnPanelLeftFullScreen();
    }
    void ClearPanels() override { log.push_back("ClearPanels"); }
    platform::Presenter& PanelPresenter(int index) override { return presenters[index]; }
    void Relayout(bool) override { log.push_back("Relayout"); }
    void Redraw() override { ++redraws; }
    void EnableWindow(bool on) override { log.push_back(on ? "WindowOn" : "WindowOff"); }
    void Minimise() override { log.push_back("Minimise"); }
    void Exit() override { log.push_back("Exit"); }
    void PostSysCommand(int command) override { log.push_back("SysCommand " + std::to_string(command)); }
    app::ScreenSize Screen() const override { return screen; }
    bool ViewSizeFits(int mode) const override { return tooBig.count(mode) == 0; }
    bool SmallScreen() const override { return small; }
    QWidget* DialogParent() override { return nullptr; }
    platform::NotifySink& Sink() override { return sink; }
    size_t PendingNotifications() const override { return pending; }
    std::string AskSnapshotPath() override { return snapshotPath; }
    void SetToolWindowItem(int which, bool active) override {
        log.push_back("Item " + std::to_string(which) + (active ? " on" : " off"));
    }
    void SetToolWindowItemFloating(int which, bool floating) override {
        log.push_back("Item " + std::to_string(which) + (floating ? " floats" : " docks"));
    }
    uint32_t GSensorColour() const override { return 0; }
    void SetListTitles() override { log.push_back("ListTitles"); }
    void FillList(const std::vector<app::ListRow>& r) override {
        rows = r;
        checked.assign(r.size(), false);
    }
    void ClearList() override {
        rows.clear();
        checked.clear();
        selectedRow = -1;
    }
    void SelectListRow(int row) override {
        if (row >= 0 && row < int(rows.size())) selectedRow = row;
    }
    void DeselectListRow(int row) override {
        if (row == selectedRow) selectedRow = -1;
    }
    void FocusList() override {}
    void SetRowText(int row, const std::string& text) override { rows[size_t(row)].id = text; }
    void SetRowImage(int row, int image) override { rows[size_t(row)].image = image; }
    bool RowChecked(int row) const override { return checked[size_t(row)]; }
    void SetRowChecked(int row, bool on) override { checked[size_t(row)] = on; }
    void FillGrid(const app::GridFill& fill) override {
        gridRows = fill.rows;
        gridColumns = fill.columns;
    }
    void ClearGrid() override {
        gridRows = gridColumns = 0;
        gridRow = gridColumn = -1;
    }
    int GridHeight() const override { return 200; }
    int GridItemWidth() const override { return 292; }
    int GridRowCount() const override { return gridRows; }
    int GridColumnCount() const override { return gridColumns; }
    int GridCurrentRow() const override { return gridRow; }
    int GridCurrentColumn() const override { return gridColumn; }
    void SetGridCurrentCell(int row, int column) override {
        gridRow = row;
        gridColumn = column;
    }
    void ScrollGridTo(int, int) override {}
    void RedrawGrid() override {}
    void FocusGrid() override {}
    void SetSliderPosition(int position) override { sliderPosition = position; }
    void SetSliderBounds(int minimum, int maximum) override {
        sliderMin = minimum;
        sliderMax = maximum;
    }
    int SliderThumbCentre() const override { return thumbCentre; }
    void SetProgressPos(int percent) override { progress = percent; }
    bool GpsInfoShown() const override { return gpsShown != 0; }
    void ShowGpsInfo(int nCmdShow) override {
        gpsShown = nCmdShow;
        gpsCleared = false;
    }
    void ShowGpsPosition(const app::GpsSample& s) override {
        ++gpsPositions;
        gpsSample = s;
        gpsCleared = false;
    }
    void ClearGpsPosition() override { gpsCleared = true; }
    void SetSpeedUnit(bool mph) override { log.push_back(mph ? "Mph" : "Kmh"); }
    void SetSpeedCaption() override { ++speedCaptions; }
};

// A map window that keeps the statuses it was given.
class RecordingMap : public app::MapWindow {
public:
    explicit RecordingMap(std::vector<std::string>& statuses) : m_statuses(statuses) {}
    QWidget* Widget() override { return nullptr; }
    void Show() override {}
    void Hide() override {}
    bool Floats() override { return floats; }
    void SetFloating(bool f) override { floats = f; }
    void SetStatusReady() override { m_statuses.push_back("ready"); }
    void SetStatusPause() override { m_statuses.push_back("pause"); }
    void SetStatusStop() override { m_statuses.push_back("stop"); }
    void SetStatusSetmark() override { m_statuses.push_back("setmark"); }
    void UpdatePosition(uint32_t f, const app::GpsSample& s, int) override {
        m_statuses.push_back("position");
        frame = f;
        sample = s;
    }
    void Createline() override { m_statuses.push_back("Createline"); }
    bool floats = false;
    uint32_t frame = 0;  // the last position's frame and sample
    app::GpsSample sample{};

private:
    std::vector<std::string>& m_statuses;
};

// A G-sensor window that keeps what reached it.
class RecordingGSensor : public app::GSensorWindow {
public:
    QWidget* Widget() override { return nullptr; }
    void Show() override {}
    void Hide() override {}
    bool Floats() override { return false; }
    void SetFloating(bool) override {}
    void SetBkColor(uint32_t) override {}
    void SetGSensorHeader(const std::vector<uint8_t>& h) override { header = h; }
    void SetGSensorData(const std::vector<uint8_t>& s) override { samples = s; }
    void SetCursor(int x, int frame) override { cursor = {x, frame}; }
    void UpdateCurve() override { ++curves; }
    void SetViewSizeMode(int) override {}
    std::vector<uint8_t> header, samples;
    std::pair<int, int> cursor{-1, -1};
    int curves = 0;
};

// Tool dialogs for a controller test: the drives listed, the source dialog's choice (a test's
// function), a map window that records; the password checks and the controller opening are the
// plain defaults over the engine.
class ControllerDialogs : public app::ToolDialogsBase {
public:
    std::vector<std::string> drives;
    std::function<bool(app::MainWindowController&)> sourceDialog;
    std::vector<std::string> mapStatuses;
    bool makeMap = true;
    std::vector<std::string> RefreshDriveList() override { return drives; }
    bool GetDriveDeviceNumber(char letter, int* device, int* partition) override {
        *device = letter - 'D';
        *partition = 0;
        return true;
    }
    bool RunSourceDialog(app::MainWindowController& main) override { return sourceDialog && sourceDialog(main); }
    app::MapWindow* CreateMapWindow(app::MainWindowController&, int, int) override {
        return makeMap ? new RecordingMap(mapStatuses) : nullptr;
    }
    // The G-sensor window made last (owned by the controller while it exists).
    RecordingGSensor* gsensor = nullptr;
    app::GSensorWindow* CreateGSensorWindow(app::MainWindowController&) override {
        return gsensor = new RecordingGSensor;
    }
};

}  // namespace kd::test
