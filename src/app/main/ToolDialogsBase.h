#pragma once
// What the main window asks of the tool dialogs (src/dialogs), which sit beside it and reach it
// through the application object: the source dialog's drive list, drive numbers and controller
// opening, and the dialog itself; the ToolBox's password checks, the ToolBox itself and its
// repair action; the backup dialog; the map and G-sensor windows. The program's backend is
// QtToolDialogs (src/dialogs/factory/QtToolDialogs.h); window tests script their own. The drive list,
// the drive numbers, the controller opening and the password checks have a plain default here
// (over the drive catalogue and the engine) that the dialogs' backend may use as it stands, and
// so has the ToolBox's repair action (the save command with the repair flag set).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/DriveCatalogue.h"

class QWidget;

namespace kd::app {

class MainWindowController;
struct GpsSample;

// The steps every tool window takes alike: shown, hidden, whether it floats (a window of its
// own), docked or floated by the layout (SetToolWindowFloating).
class ToolWindow {
public:
    virtual ~ToolWindow() = default;
    virtual QWidget* Widget() = 0;
    virtual void Show();
    virtual void Hide();
    virtual bool Floats();
    virtual void SetFloating(bool floating);
};

// The map window as the main window drives it. Its close, Esc and double click reach the main
// window as the posted messages 8041 (close; Esc too) and 8042 (value 165); the main window
// deletes it.
class MapWindow : public ToolWindow {
public:
    virtual void SetStatusReady() = 0;
    virtual void SetStatusPause() = 0;
    virtual void SetStatusStop() = 0;
    virtual void SetStatusSetmark() = 0;
    // A position of the current record (message 8031): the frame within the record, its GPS
    // sample, the main window's show-info state.
    virtual void UpdatePosition(uint32_t frameInRecord, const GpsSample& sample, int showInfo) = 0;
    // The page function "Createline": the current group's track.
    virtual void Createline() = 0;
    // The window's texts in the current interface language (after a language change).
    virtual void UpdateLanguageText() {}
};

// The G-sensor graph as the main window drives it. When it is closed it sends message 8040 (the
// main window then forgets it) and deletes itself.
class GSensorWindow : public ToolWindow {
public:
    virtual void SetBkColor(uint32_t colour) = 0;
    // The header and the samples as the engine posted them (owned copies).
    virtual void SetGSensorHeader(const std::vector<uint8_t>& header) = 0;
    virtual void SetGSensorData(const std::vector<uint8_t>& samples) = 0;
    virtual void SetCursor(int x, int frame) = 0;
    virtual void UpdateCurve() = 0;
    virtual void SetViewSizeMode(int mode) = 0;
    // The window's texts in the current interface language (after a language change).
    virtual void UpdateLanguageText() {}
};

class ToolDialogsBase {
public:
    virtual ~ToolDialogsBase() = default;

    // The drives of the machine's drive catalogue (card readers and card images), which the
    // source dialog and the ToolBox list.
    static std::vector<platform::DriveInfo> CatalogueDrives();

    // Source dialog: the roots ("E:\") of the removable drives, RAM disks and card images.
    virtual std::vector<std::string> RefreshDriveList();
    // The drive's physical number; false when the drive does not open for reading.
    virtual bool GetDriveDeviceNumber(char letter, int* device, int* partition);
    // Creates the controller of slot *slot when it is empty and opens it on the locator.
    virtual void OpenCardSource(MainWindowController& main, int* slot, const std::string& locator);
    // Runs the source dialog modally; true when it ended with Open (it has then stored the
    // source mode, the paths and the password in the main window).
    virtual bool RunSourceDialog(MainWindowController&) { return false; }  // the default has none

    // ToolBox: the card password checks (Verify shows why a refusal failed).
    virtual bool CheckCardPassword(MainWindowController& main, const std::string& root, const std::string& password);
    virtual bool VerifyCardPassword(MainWindowController& main, const std::string& root, const std::string& password);
    // Runs the ToolBox modally; true when it formatted the card or removed its format.
    virtual bool RunToolBox(MainWindowController&) { return false; }  // the default has none
    // The ToolBox's repair action, without showing the ToolBox: the save command with the
    // repair flag set.
    virtual void RunRepairAction(MainWindowController& main);
    // Runs the backup dialog modally for the main window's pending group job (none here).
    virtual void RunBackupDialog(MainWindowController&) {}
    // The source has closed (the card removed, another source opened): the dialogs that list
    // its recordings (the backup dialog, as every picker) end, cancelled.
    virtual void EndSourceDialogs() {}
    // The main window's shutdown, before the controllers go: the ToolBox's card operation that
    // is still running (on controller 0) is stopped or waited for, and the ToolBox ends.
    virtual void EndCardWork() {}

    // The map window (page 167 for select 0, else 243) and the G-sensor graph, children of the
    // main window; null where they cannot be made.
    virtual MapWindow* CreateMapWindow(MainWindowController&, int /*n*/, int /*select*/) { return nullptr; }
    virtual GSensorWindow* CreateGSensorWindow(MainWindowController&) { return nullptr; }
};

}  // namespace kd::app
