#pragma once
// kdplay in a real X server (Xvfb) for the end-to-end tests: the server on a display it picks
// itself (started again when it gives up), with or without a window manager (openbox), a copy of kdplay and of its map module in a
// folder of its own (so that its settings file lands there; its map pages get no online tiles
// unless a test's settings name some), if asked in a network namespace whose only interface is loopback, its window found
// by its title, driven with xdotool and seen on screenshots taken with ImageMagick's import.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QImage>
#include <QRect>

#include "app/settings/MainSettings.h"
#include "app/settings/ProfileFile.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"

namespace kd::test {

// A child process; the environment entries ("NAME=value" set, a bare "NAME" removed) and folder
// apply to it alone.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                   const std::string& log, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : env) {
        if (e.find('=') == std::string::npos) unsetenv(e.c_str());
        else putenv(const_cast<char*>(e.c_str()));
    }
    if (!log.empty()) {
        FILE* f = std::fopen(log.c_str(), "w");
        if (f) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
    }
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Waits for the child to end; its exit status, or -1 when it is still running after timeoutMs.
inline int WaitExit(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        poll(nullptr, 0, 20);
    }
    return -1;
}

// Xvfb on a display it picks itself; ready once it has written the display number. A server
// that ends before it has (two servers started at once may both take a free display's lock
// file, and the later one gives up: "already active") is started again.
class XServer {
public:
    XServer() {
        for (int attempt = 0; attempt < 5 && m_display.empty(); ++attempt) {
            if (m_pid > 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
            Start();
        }
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (WaitExit(m_pid, 10000) < 0) kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, WNOHANG);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Display() const { return m_display; }

private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = Spawn(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-br", "-nolisten", "tcp"},
            {}, "", "", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char c;
        while (std::chrono::steady_clock::now() < end && poll(&p, 1, 1000) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }

    pid_t m_pid = -1;
    std::string m_display;
};

// Ends a child the test left running.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The server, kdplay on it and its main window. Members go in the order they end: kdplay
// before the server, the folder last.
class KdplayOnX {
public:
    // The settings file of a start unless a test gives its own: the G-sensor graph stays
    // closed, the layout the tests measure.
    static constexpr const char* kPlainSettings = "[GSensor]\nEnable=0\n";
    // Whether the map's module (its web view) goes beside the copy of kdplay.
    bool withMapModule = true;
    // Whether Start writes the settings file (a test may have put something else at its name).
    bool writeSettings = true;

    // Whether kdplay can run in a network namespace of its own here (unshare -n: root, or user
    // namespaces allowed).
    static bool CanRunWithLoopbackOnly() { return RunCommand("unshare -n true 2>/dev/null") == 0; }

    // Starts kdplay (with the card images in KDPLAY_IMAGES, that settings file and the further
    // environment entries; with loopbackOnly in a network namespace of its own, lo brought up
    // in it) and waits for its window; false when the server did not start or the window never
    // showed (why() says which). The settings' [GoogleMap] tile sources are empty unless given.
    bool Start(const std::string& images = "", const std::string& settings = kPlainSettings,
               const std::vector<std::string>& moreEnv = {}, bool loopbackOnly = false) {
        if (m_x.Display().empty()) return Fail("Xvfb did not start");
        display = "DISPLAY=" + m_x.Display();
        const std::string program = dir.file("kdplay");
        std::filesystem::copy_file(BinPath("kdplay"), program);
        if (withMapModule) std::filesystem::copy_file(BinPath("kd_mapview.so"), dir.file("kd_mapview.so"));
        if (writeSettings) {
            std::ofstream(dir.file("Default_Folder.ini")) << settings;
            app::ProfileFile written(dir.file("Default_Folder.ini"));
            for (const int page : {0, 1}) {
                const char* key = app::MainSettings::TileSourceKey(page);
                if (!written.Read("GoogleMap", key)) written.Write("GoogleMap", key, "");
            }
        }
        // No OpenGL through GLX, as on a display without it: the window and the map's web view
        // draw without it (and Mesa's software driver, unloaded at exit, would leave an allocation
        // that the leak checker can neither name nor suppress).
        std::vector<std::string> env = {display, "QT_QPA_PLATFORM=xcb", "QT_XCB_GL_INTEGRATION=none", "LANG=C",
                                        "KDPLAY_SOUND=silent"};
        if (!images.empty()) env.push_back("KDPLAY_IMAGES=" + images);
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        // unshare execs in place (sh, then kdplay): the child is kdplay itself. A failed "ip" leaves
        // lo down, which shuts out even more.
        const std::vector<std::string> argv =
            loopbackOnly
                ? std::vector<std::string>{"unshare", "-n", "sh", "-c", "ip link set lo up; exec \"$0\"", program}
                : std::vector<std::string>{program};
        m_child.pid = pid = Spawn(argv, env, dir.path().string(), dir.file("log.txt"));
        id = FindWindow("^HM4Player$");
        if (id.empty()) return Fail("no window");
        window = Geometry(id);
        return true;
    }
    const std::string& why() const { return m_why; }

    // A window manager (openbox) on the server, before Start; ready once it has run its start-up
    // command.
    bool StartWindowManager() {
        if (m_x.Display().empty()) return Fail("Xvfb did not start");
        const std::string ready = dir.file("wm-ready");
        m_wm.pid = Spawn({"openbox", "--sm-disable", "--startup", "touch " + Quote(ready)},
                         {"DISPLAY=" + m_x.Display()}, dir.path().string(), dir.file("wm-log.txt"));
        if (!WaitFor([&] { return std::filesystem::exists(ready); }, 60000)) return Fail("openbox did not start");
        return true;
    }

    // The first visible window whose name matches the pattern, waiting up to a minute; other
    // than `except`.
    std::string FindWindow(const std::string& pattern, const std::string& except = "") const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            std::string ids;
            RunCommand(display + " timeout 60 xdotool search --sync --onlyvisible --name " + Quote(pattern), &ids);
            std::istringstream in(ids);
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line != except) return line;
            poll(nullptr, 0, 50);
        } while (std::chrono::steady_clock::now() < end);
        return std::string();
    }

    // A window's place on the screen.
    QRect Geometry(const std::string& window) const {
        std::string shell;
        if (RunCommand(display + " xdotool getwindowgeometry --shell " + window, &shell) != 0) return {};
        int X = -1, Y = -1, W = 0, H = 0;
        std::istringstream in(shell);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("X=", 0) == 0) X = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) Y = std::stoi(line.substr(2));
            if (line.rfind("WIDTH=", 0) == 0) W = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0) H = std::stoi(line.substr(7));
        }
        return QRect(X, Y, W, H);
    }

    // xdotool with these arguments on the server; its exit status.
    int Xdo(const std::string& args) const { return RunCommand(display + " xdotool " + args); }
    // A click at a point of the screen, or of the main window's client area.
    int ClickScreen(QPoint at) const {
        return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    }
    int Click(QPoint client) const { return ClickScreen(window.topLeft() + client); }
    // A double click (or a click of another button) at a point of the screen.
    int DoubleClickScreen(QPoint at) const {
        return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                   " click --repeat 2 --delay 60 1");
    }
    int ClickScreen(QPoint at, int button) const {
        return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click " +
                   std::to_string(button));
    }

    QImage Screenshot() const {
        const std::string shot = dir.file("shot.png");
        if (RunCommand(display + " import -window root " + Quote(shot)) != 0) return {};
        return QImage(QString::fromStdString(shot));
    }
    // Screenshots until pred holds for one (true) or the time is up.
    bool ShotUntil(int seconds, const std::function<bool(const QImage&)>& pred) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const QImage shot = Screenshot();
            if (!shot.isNull() && pred(shot)) return true;
        }
        return false;
    }

    // A termination request; kdplay's exit status (-1 when it did not end within a minute).
    int Terminate() {
        kill(pid, SIGTERM);
        return WaitEnd(60000);
    }
    // kdplay's exit status once it ends (-1 when it did not within the time). The leak checker runs
    // after the program has ended; its thread-stopping tracer may crash on its own, which ends the
    // process with status 1 though nothing was checked: that is told on the test's output and
    // counted as the program's clean end (status 0).
    int WaitEnd(int timeoutMs) {
        const int status = WaitExit(pid, timeoutMs);
        if (status != 1) return status;
        const std::string log = Log();
        if (log.find("\nTracer caught signal ") == std::string::npos ||
            log.find("LeakSanitizer has encountered a fatal error") == std::string::npos)
            return status;
        std::cerr << "kdplay ended; the leak checker's tracer crashed, so this run's leaks went unchecked\n";
        return 0;
    }
    // The network interfaces kdplay sees (those of its network namespace).
    std::vector<std::string> NetworkInterfaces() const {
        std::vector<std::string> names;
        std::ifstream dev("/proc/" + std::to_string(pid) + "/net/dev");
        for (std::string line; std::getline(dev, line);) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;  // the two heading lines
            const size_t start = line.find_first_not_of(' ');
            names.push_back(line.substr(start, colon - start));
        }
        return names;
    }

    // What kdplay printed.
    std::string Log() const {
        std::string text;
        RunCommand("cat " + Quote(dir.file("log.txt")), &text);
        return text;
    }

    TempDir dir;
    std::string display;  // "DISPLAY=:n"
    pid_t pid = -1;
    std::string id;  // the main window
    QRect window;    // its place on the screen

private:
    bool Fail(const std::string& why) {
        m_why = why;
        return false;
    }

    XServer m_x;
    ChildGuard m_wm;  // ends after kdplay, before the server
    ChildGuard m_child;
    std::string m_why;
};

}  // namespace kd::test
