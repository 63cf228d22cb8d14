// kdplay: the player and memory-card manager.
#include <QApplication>
#include <QSocketNotifier>

#include "app/bridge/FacadeEngine.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "app/main/CKDPLAYApp.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/main/QtMessages.h"
#include "app/settings/MainSettings.h"
#include "dialogs/factory/QtToolDialogs.h"
#include "dialogs/map/MapView.h"
#include "platform/system/TerminationRequests.h"

int main(int argc, char** argv) {
    kd::app::RouteQtMessages();
    // Called before the QApplication object is made.
    kd::dialogs::PrepareMapWebEngine();  // as root: without its sandbox
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kdplay"));
    kd::app::InstallFontSubstitutes();

    // A termination request ends the main window through its one shutdown path.
    QSocketNotifier terminate(kd::platform::TerminationRequestFd(), QSocketNotifier::Read);
    // Each readable turn of the notifier takes one request. With no main dialog yet, the request
    // is taken and nothing else happens.
    QObject::connect(&terminate, &QSocketNotifier::activated, [] {
        kd::platform::TakeTerminationRequest();
        if (kd::app::CKDPLAYDlg* main = kd::app::CKDPLAYApp::MainDialog()) main->Terminate();
    });

    // These services live on main's stack, so they outlive InitInstance, which receives them by
    // reference. Its result becomes the exit code.
    kd::app::FacadeEngine engine;
    kd::app::QtPromptService prompts;
    kd::app::QtScreenInfo screen;
    kd::app::QtFolderPicker folders;
    kd::app::QtFilePicker files;
    kd::dialogs::QtToolDialogs tools(files, folders);
    kd::app::CKDPLAYApp app;
    return app.InitInstance({engine, prompts, screen, folders, kd::app::MainSettings::DefaultPath(), &tools, &files});
}
