#pragma once
// The application object: it takes the user's language as the interface language, runs the
// main window modally and destroys it when the window ends. Tool dialogs reach the main window
// through it. The interface language itself is the one process-wide value of the string loader
// (platform::CurrentLangId), which the application object reads and sets.
#include <cstdint>

namespace kd::app {

class CKDPLAYDlg;
struct MainWindowServices;

class CKDPLAYApp {
public:
    CKDPLAYApp();
    ~CKDPLAYApp();
    CKDPLAYApp(const CKDPLAYApp&) = delete;
    CKDPLAYApp& operator=(const CKDPLAYApp&) = delete;

    // The one application object, while it exists.
    static CKDPLAYApp* Instance() { return s_instance; }
    // The main window while its modal loop runs, or null.
    static CKDPLAYDlg* MainDialog() { return s_instance ? s_instance->m_pMainDlg : nullptr; }

    // Start-up to exit: the user's default language, the main window built, initialised, run
    // and destroyed (its shutdown has run by then). Returns 0.
    int InitInstance(const MainWindowServices& services);

    uint16_t LangId() const;
    void SetLangId(uint16_t id);

    CKDPLAYDlg* m_pMainDlg = nullptr;

private:
    static CKDPLAYApp* s_instance;
};

}  // namespace kd::app
