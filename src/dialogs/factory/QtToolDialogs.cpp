/*
 * Implements the main window's tool dialogs. For the source dialog, it copies the main window's
 * source state into a state record, runs CSourcegetDlg with services that reach back into the
 * controller, and writes the result back. The ToolBox and the backup dialog run modally. While
 * each one runs, a member pointer names it, so that EndCardWork and EndSourceDialogs can reach it.
 * The map and G-sensor windows are created as adapters over the controller.
 */
#include "dialogs/factory/QtToolDialogs.h"

#include <QMetaObject>
#include <QPointer>

#include "app/main/MainWindowController.h"
#include "dialogs/backup/CBackUpDlg.h"
#include "dialogs/gsensor/GSensorWindowAdapter.h"
#include "dialogs/map/MapWindowAdapter.h"
#include "dialogs/toolbox/CFormatDlg.h"
#include "platform/system/SecureZero.h"

namespace kd::dialogs {

std::vector<std::string> QtToolDialogs::RefreshDriveList() {
    return DriveRoots(CatalogueDrives(), DriveListKind::kSourceDialog);
}

bool QtToolDialogs::RunSourceDialog(app::MainWindowController& main) {
    app::SourceState& source = main.Source();
    SourceDialogState state;
    state.askPassword = source.askPassword;
    state.sourceText = source.sourceText;
    state.source = m_source;
    state.folderSelected = m_folderSelected;
    SourceDialogServices services{
        main.Prompts(),
        m_files,
        m_folders,
        main.Settings(),
        [&main] {
            main.Engine().Stop(main.Ctrl());
            main.ForgetOpenedCtrls();
        },
        [this, &main](const std::string& locator) {
            // The slot filled by OpenCardSource is not used after the call.
            int slot = 0;
            OpenCardSource(main, &slot, locator);
        },
        [this](char letter, int* device, int* partition) { return GetDriveDeviceNumber(letter, device, partition); }};
    CSourcegetDlg dialog(services, state, main.View().DialogParent());
    const bool opened = dialog.exec() == QDialog::Accepted;
    // These two values are written back on every close, not only on Open.
    m_folderSelected = state.folderSelected;
    // The close box also leaves the combo's text as the chosen source.
    source.sourceText = state.sourceText;
    if (!opened) return false;
    m_source = state.source;
    source.mode = state.mode;
    if (state.mode == SourceMode::Card) {
        // The old password bytes are overwritten before the string takes the new value. The
        // state's copy is overwritten at the end, once it has been copied.
        platform::SecureZero(source.password.data(), source.password.size());
        source.password = state.password;
        source.drivePath = state.drivePath;
        source.chosenRoot = state.source.path;
        // Any flag other than 1 empties the status.
        if (state.source.flag != 1) source.status.clear();
    } else {
        if (!state.filePath.empty()) source.filePath = state.filePath;
        if (!state.sourceFolder.empty()) source.sourceFolder = state.sourceFolder;
        source.sourcePaths = state.sourcePaths;
    }
    platform::SecureZero(state.password.data(), state.password.size());
    return true;
}

bool QtToolDialogs::RunToolBox(app::MainWindowController& main) {
    bool formatted = false;
    // Only the format callback sets formatted, so it records whether a format or remove format ran
    // during this exec.
    ToolBoxServices services{main.Engine(),
                             main.Ctrl(),
                             main.Prompts(),
                             m_files,
                             main.Settings(),
                             main.Source().sourceText,
                             [&formatted] { formatted = true; },
                             &main,
                             &m_folders,
                             &m_folderSelected};
    {
        // The block ends the dialog's lifetime right after m_toolBox is reset, so EndCardWork
        // never sees a dead pointer.
        CFormatDlg dialog(services, main.View().DialogParent());
        m_toolBox = &dialog;
        dialog.exec();
        m_toolBox = nullptr;
    }
    if (formatted) {
        // The program ends after every format and remove format, successful or not.
        QPointer<QWidget> window(main.View().DialogParent());
        app::MainWindowController* controller = &main;
        QMetaObject::invokeMethod(
            window,
            [window, controller] {
                if (window) controller->OnExit();
            },
            Qt::QueuedConnection);
    }
    return formatted;
}

void QtToolDialogs::EndCardWork() {
    if (m_toolBox) m_toolBox->EndWork();
}

void QtToolDialogs::RunBackupDialog(app::MainWindowController& main) { CBackUpDlg::RunFor(main, &m_backup); }

void QtToolDialogs::EndSourceDialogs() {
    // Its exec() returns once the handler that closed the source has returned.
    if (m_backup) m_backup->reject();
}

// n is not used; only select reaches the adapter.
app::MapWindow* QtToolDialogs::CreateMapWindow(app::MainWindowController& main, int /*n*/, int select) {
    return new MapWindowAdapter(main, select);
}

app::GSensorWindow* QtToolDialogs::CreateGSensorWindow(app::MainWindowController& main) {
    return new GSensorWindowAdapter(main);
}

}  // namespace kd::dialogs
