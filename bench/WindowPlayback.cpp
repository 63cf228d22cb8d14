// kdplay's main window offscreen on the real engine: the recording files given (one two-channel
// group) are dropped on the window and played at normal speed until the list ends. Prints one
// JSON line: frames shown per panel against frames due, and CPU time (user + system, the whole
// process) per second of media.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/bridge/FacadeEngine.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/video/CColorCStatic.h"
#include "platform/display/Presenter.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Answers every message box with OK, silently.
class Silent : public kd::app::PromptService {
public:
    kd::app::PromptAnswer Show(const kd::app::PromptRequest&) override { return kd::app::PromptAnswer::Ok; }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KDPLAY_SOUND", "silent");
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS_OF_MEDIA FPS FILE...\n", argv[0]);
        return 2;
    }
    const double seconds = std::stod(argv[1]);
    const int fps = std::stoi(argv[2]);
    const std::vector<std::string> files(argv + 3, argv + argc);
    kd::app::InstallFontSubstitutes();

    kd::app::FacadeEngine engine;
    Silent prompts;
    kd::app::QtScreenInfo screen;
    kd::app::QtFolderPicker folders;
    kd::app::ToolDialogsBase noDrives;
    const std::string settings =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kdplay-bench.ini";
    kd::app::CKDPLAYDlg dlg({engine, prompts, screen, folders, settings, &noDrives, nullptr});
    dlg.OnInitDialog();
    dlg.show();
    dlg.Controller().Sources().OnDropFiles(files);
    if (dlg.GroupList()->topLevelItemCount() == 0) {
        std::fprintf(stderr, "the files gave no group\n");
        return 1;
    }
    const uint64_t before[2] = {dlg.Panel(0)->Presenter().Updates(), dlg.Panel(1)->Presenter().Updates()};
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    dlg.Controller().OnPlayPause();
    // The list end (8024) pauses the window; a bound of twice the media length as a guard.
    const auto limit = t0 + std::chrono::milliseconds(int64_t(seconds * 2000 + 5000));
    // The event loop sleeps between events; a 20 ms check of the end (a loop of processEvents
    // without waiting would spin and count its own CPU time as the window's).
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (dlg.Controller().Paused() || std::chrono::steady_clock::now() >= limit) loop.quit();
    });
    check.start(20);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const uint64_t shown0 = dlg.Panel(0)->Presenter().Updates() - before[0];
    const uint64_t shown1 = dlg.Panel(1)->Presenter().Updates() - before[1];
    std::printf("{\"seconds_of_media\": %.1f, \"frames_due\": %d, \"frames_shown_ch0\": %llu, "
                "\"frames_shown_ch1\": %llu, \"wall_s\": %.2f, \"cpu_ms_per_media_s\": %.1f}\n",
                seconds, int(seconds * fps), static_cast<unsigned long long>(shown0),
                static_cast<unsigned long long>(shown1), wall, cpu * 1000 / seconds);
    dlg.Shutdown();
    return 0;
}
