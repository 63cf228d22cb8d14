#pragma once
// The program's tool dialogs behind the main window's ToolDialogsBase interface: the source dialog
// (the drives it offers, and the dialog itself), the ToolBox, the backup dialog, the map window
// and the G-sensor graph. The drive numbers, the controller opening, the password checks and the
// ToolBox's repair action are the interface's own. The main window's source members go into the
// source dialog's state record and come back when it ends with Open; the selection record and
// the folder-chosen flag stay here between runs.
#include "app/main/ToolDialogsBase.h"
#include "dialogs/source/CSourcegetDlg.h"

namespace kd::app {
class FilePicker;
class FolderPicker;
}  // namespace kd::app

namespace kd::dialogs {

class CBackUpDlg;
class CFormatDlg;

class QtToolDialogs : public app::ToolDialogsBase {
public:
    QtToolDialogs(app::FilePicker& files, app::FolderPicker& folders) : m_files(files), m_folders(folders) {}

    std::vector<std::string> RefreshDriveList() override;
    bool RunSourceDialog(app::MainWindowController& main) override;
    // After a format or a remove format the ToolBox has closed and the main window's Exit is
    // queued: the program ends once the main window has handled the ToolBox's result.
    bool RunToolBox(app::MainWindowController& main) override;
    void EndCardWork() override;
    // The backup dialog over the main window, as the picker of its pending group job; it ends
    // when the source closes.
    void RunBackupDialog(app::MainWindowController& main) override;
    void EndSourceDialogs() override;
    // The map window on page select (0 the track page, else the position page) and the
    // G-sensor graph, children of the main window.
    app::MapWindow* CreateMapWindow(app::MainWindowController& main, int n, int select) override;
    app::GSensorWindow* CreateGSensorWindow(app::MainWindowController& main) override;

    const SourceRecord& Source() const { return m_source; }

private:
    app::FilePicker& m_files;
    app::FolderPicker& m_folders;
    SourceRecord m_source;
    bool m_folderSelected = false;
    CFormatDlg* m_toolBox = nullptr;  // while the ToolBox runs
    CBackUpDlg* m_backup = nullptr;   // while the backup dialog runs
};

}  // namespace kd::dialogs
