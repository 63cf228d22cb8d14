// kdplay: the player and memory-card manager.
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "app/CKDPLAYApp.h"
#include "app/CKDPLAYDlg.h"
#include "app/DialogFontLayout.h"
#include "app/MainSettings.h"
#include "app/FacadeEngine.h"
#include "app/PromptService.h"
#include "app/ScreenInfo.h"
#include "dialogs/QtToolDialogs.h"

namespace {

// The handler writes to end [1] and the notifier reads end [0]. Both stay -1 if socketpair fails.
int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char c = 1;
    // The handler only writes one byte, which write may do inside a signal handler. The real work
    // runs later in the event loop.
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The attribute only takes effect when it is set before the QApplication object is
    // constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the map window's web view needs it first
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kdplay"));
    kd::app::InstallFontSubstitutes();

    // A termination request ends the main window through its one shutdown path.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls that the signal interrupts restart instead of failing.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }
    QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, [] {
        char c;
        // Reads the byte so that the notifier does not fire again. Outside the main window's modal
        // loop MainDialog() is null and the request is dropped.
        [[maybe_unused]] ssize_t n = read(g_signalPipe[0], &c, 1);
        if (kd::app::CKDPLAYDlg* main = kd::app::CKDPLAYApp::MainDialog()) main->Terminate();
    });

    kd::app::FacadeEngine engine;
    kd::app::QtPromptService prompts;
    kd::app::QtScreenInfo screen;
    kd::app::QtFolderPicker folders;
    kd::app::QtFilePicker files;
    kd::dialogs::QtToolDialogs tools(files, folders);
    kd::app::CKDPLAYApp app;
    // The services are passed by reference. Every local here is declared before app, so each one
    // outlives InitInstance.
    return app.InitInstance({engine, prompts, screen, folders, kd::app::MainSettings::DefaultPath(), &tools, &files});
}
