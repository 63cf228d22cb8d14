/*
 * Registers itself as the one application object and runs the main window's start-up, modal loop
 * and destruction inside InitInstance.
 */
#include "app/main/CKDPLAYApp.h"

#include "app/main/CKDPLAYDlg.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

CKDPLAYApp* CKDPLAYApp::s_instance = nullptr;

CKDPLAYApp::CKDPLAYApp() { s_instance = this; }

CKDPLAYApp::~CKDPLAYApp() {
    // Clears the pointer only if it still refers to this object, so another registered instance is
    // not lost.
    if (s_instance == this) s_instance = nullptr;
}

uint16_t CKDPLAYApp::LangId() const { return platform::CurrentLangId(); }

void CKDPLAYApp::SetLangId(uint16_t id) { platform::SetCurrentLangId(id); }

int CKDPLAYApp::InitInstance(const MainWindowServices& services) {
    SetLangId(platform::UserDefaultLangId());
    {
        CKDPLAYDlg dialog(services);
        // m_pMainDlg points at the dialog on the stack only inside this block. It is reset before
        // the dialog is destroyed, so MainDialog() never returns a destroyed window.
        m_pMainDlg = &dialog;
        dialog.OnInitDialog();
        if (!dialog.IsShutDown()) dialog.exec();  // a termination request may come during start-up
        m_pMainDlg = nullptr;
    }
    return 0;
}

}  // namespace kd::app
