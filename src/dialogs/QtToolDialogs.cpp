/*
 * Runs the tool dialogs for the main window. Each run copies the main window's state into the
 * dialog's state and services, runs the dialog modally and copies the results back; it also
 * creates the map and G-sensor windows.
 */
#include "dialogs/QtToolDialogs.h"

#include <QMetaObject>
#include <QPointer>

#include "app/CKDPLAYDlg.h"
#include "dialogs/CBackUpDlg.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/GSensorWindowAdapter.h"
#include "dialogs/MapWindowAdapter.h"
#include "platform/SecureZero.h"

namespace kd::dialogs {

std::vector<std::string> QtToolDialogs::RefreshDriveList() {
    // Uses the source dialog's drive filter; the tool box uses its own.
    return DriveRoots(platform::DriveCatalogue::Instance().List(), DriveListKind::kSourceDialog);
}

bool QtToolDialogs::RunSourceDialog(app::CKDPLAYDlg& main) {
    SourceDialogState state;
    state.askPassword = main.m_bAskPassword != 0;
    state.sourceText = main.m_vecSourceText;
    state.source = m_source;
    state.folderSelected = m_folderSelected;
    // The callbacks stop the engine on the first control and clear the control count, open a card
    // source, and look up a drive's device numbers.
    SourceDialogServices services{
        main.Prompts(), m_files, m_folders, main.Settings(),
        [&main] {
            main.Engine().Stop(main.m_pCtrl[0]);
            main.m_nCtrlCount = 0;
        },
        [this, &main](const std::string& locator) {
            int slot = 0;
            // The slot the call fills in is not used.
            OpenCardSource(main, &slot, locator);
        },
        [this](char letter, int* device, int* partition) { return GetDriveDeviceNumber(letter, device, partition); }};
    CSourcegetDlg dialog(services, state, &main);
    const bool opened = dialog.exec() == QDialog::Accepted;
    // These two are copied back whether the dialog was accepted or not; everything below only on
    // acceptance.
    m_folderSelected = state.folderSelected;
    // The close box also leaves the combo's text as the chosen source.
    main.m_vecSourceText = state.sourceText;
    if (!opened) return false;
    m_source = state.source;
    main.m_chMode = state.mode;
    if (state.mode == 'C') {
        // The old password is wiped in place before the new one replaces it.
        platform::SecureZero(main.m_strPassword.data(), main.m_strPassword.size());
        main.m_strPassword = state.password;
        main.m_strDrivePath = state.drivePath;
        if (state.source.flag != 1) main.m_strStatus.clear();
    } else {
        // Empty results keep the previous file path and folder; the path list is always replaced.
        if (!state.filePath.empty()) main.m_strFilePath = state.filePath;
        if (!state.sourceFolder.empty()) main.m_strSourceFolder = state.sourceFolder;
        main.m_vecSourcePaths = state.sourcePaths;
    }
    // The dialog state's copy is wiped once main holds its own.
    platform::SecureZero(state.password.data(), state.password.size());
    return true;
}

bool QtToolDialogs::RunToolBox(app::CKDPLAYDlg& main) {
    bool formatted = false;
    ToolBoxServices services{main.Engine(), main.m_pCtrl[0], main.Prompts(), m_files, main.Settings(),
                             main.m_vecSourceText, [&formatted] { formatted = true; },
                             &main, &m_folders, &m_folderSelected};
    {
        CFormatDlg dialog(services, &main);
        // Set only while the dialog runs, so EndCardWork reaches a live dialog; the dialog is
        // destroyed before the exit is queued.
        m_toolBox = &dialog;
        dialog.exec();
        m_toolBox = nullptr;
    }
    if (formatted) {
        // The program ends after every format and remove format, successful or not.
        QPointer<app::CKDPLAYDlg> window(&main);
        // Queued so OnExit runs after the current events; the guarded pointer skips it if the
        // window is already gone.
        QMetaObject::invokeMethod(
            &main, [window] { if (window) window->OnExit(); }, Qt::QueuedConnection);
    }
    return formatted;
}

void QtToolDialogs::EndCardWork() {
    // Does nothing when no tool box is open.
    if (m_toolBox) m_toolBox->EndWork();
}

void QtToolDialogs::RunBackupDialog(app::CKDPLAYDlg& main) { CBackUpDlg::RunFor(main); }

app::MapWindow* QtToolDialogs::CreateMapWindow(app::CKDPLAYDlg& main, int /*n*/, int select) {
    return new MapWindowAdapter(main, select, m_onlineMapTiles);
}

app::GSensorWindow* QtToolDialogs::CreateGSensorWindow(app::CKDPLAYDlg& main) {
    return new GSensorWindowAdapter(main);
}

}  // namespace kd::dialogs
