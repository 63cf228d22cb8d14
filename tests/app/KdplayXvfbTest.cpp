// kdplay in a real X server (Xvfb): it shows its skinned main window with the program's title,
// rounded see-through corners and the skin inside, and a click on its Exit button ends it
// cleanly, with the settings file written beside the executable. Driven with xdotool and checked
// on screenshots taken with ImageMagick's import.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <gtest/gtest.h>

#include "app/ProfileFile.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/TempDir.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process; the environment entries and folder apply to it alone.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir, const std::string& log, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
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
int WaitExit(pid_t pid, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        poll(nullptr, 0, 20);
    }
    return -1;
}

// Xvfb on a display it picks itself; ready once it has written the display number.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                       "-br", "-nolisten", "tcp"},
                      {}, "", "", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = Clock::now() + std::chrono::seconds(30);
        char c;
        while (Clock::now() < end && poll(&p, 1, 1000) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (WaitExit(m_pid, 10000) < 0) kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, WNOHANG);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Ends a child the test left running.
struct ChildGuard {
    pid_t pid;
    ~ChildGuard() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A copy of kdplay in a folder of its own (so that its settings file lands there), started on
// the server; its window id once the window shows, empty when it never did.
std::string StartKdplay(const std::string& display, const TempDir& dir, pid_t* pid,
                        const std::string& images = "") {
    const std::string program = dir.file("kdplay");
    fs::copy_file(BinPath("kdplay"), program);
    std::vector<std::string> env = {display, "QT_QPA_PLATFORM=xcb", "LANG=C", "KDPLAY_SOUND=silent"};
    if (!images.empty()) env.push_back("KDPLAY_IMAGES=" + images);
    *pid = Spawn({program}, env, dir.path().string(), dir.file("log.txt"));
    std::string id;
    RunCommand(display + " timeout 60 xdotool search --sync --onlyvisible --name '^HM4Player$' | head -n 1", &id);
    return id.substr(0, id.find('\n'));
}

// The window's place on the screen.
QRect WindowGeometry(const std::string& display, const std::string& id) {
    std::string shell;
    if (RunCommand(display + " xdotool getwindowgeometry --shell " + id, &shell) != 0) return {};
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

QImage Screenshot(const std::string& display, const TempDir& dir) {
    const std::string shot = dir.file("shot.png");
    if (RunCommand(display + " import -window root " + Quote(shot)) != 0) return {};
    return QImage(QString::fromStdString(shot));
}

bool AnyBright(const QImage& image) {
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            if (qGray(image.pixel(x, y)) > 40) return true;
    return false;
}

// Screenshots until pred holds for one (true) or the time is up.
bool ShotUntil(const std::string& display, const TempDir& dir, int seconds,
               const std::function<bool(const QImage&)>& pred) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const QImage shot = Screenshot(display, dir);
        if (!shot.isNull() && pred(shot)) return true;
    }
    return false;
}

TEST(KdplayXvfb, PlaysAGroupOfACardImageAndSpacePausesIt) {
    TempDir dir;
    const std::string card = dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [
      {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 500, "fps": 25, "width": 640, "height": 360},
      {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 500, "fps": 25, "width": 640, "height": 360}]})")
                  .status,
              0);
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const std::string display = "DISPLAY=" + x.Display();
    pid_t kdplay = -1;
    const std::string id = StartKdplay(display, dir, &kdplay, card);
    ChildGuard guard{kdplay};
    ASSERT_FALSE(id.empty()) << "no window";
    const QRect w = WindowGeometry(display, id);
    ASSERT_EQ(w.size(), QSize(936, 505));
    // Client places of the start-up layout: the two panels side by side, the position slider
    // under them, the group list under it (its first row below the header).
    const QRect panels = QRect(10, 38, 640, 240).translated(w.topLeft());
    const QRect slider = QRect(8, 278, 640, 11).translated(w.topLeft());
    const QPoint firstRow = w.topLeft() + QPoint(120, 289 + 32);
    QImage before;
    ASSERT_TRUE(ShotUntil(display, dir, 30, [&](const QImage& s) {
        before = s.copy(slider);
        return true;
    }));
    const std::string at = std::to_string(firstRow.x()) + " " + std::to_string(firstRow.y());
    // A double click on the first group: its first click selects and seeks it, the second plays.
    ASSERT_EQ(RunCommand(display + " xdotool mousemove " + at + " click --repeat 2 --delay 60 1"), 0);
    // The recording's pictures in the panels, and the slider's thumb moving.
    EXPECT_TRUE(ShotUntil(display, dir, 30, [&](const QImage& s) { return AnyBright(s.copy(panels)); }))
        << "no pictures";
    EXPECT_TRUE(ShotUntil(display, dir, 30, [&](const QImage& s) { return s.copy(slider) != before; }))
        << "the position slider never moved";
    // Space pauses: two screenshots in a row show the same pictures.
    ASSERT_EQ(RunCommand(display + " xdotool key space"), 0);
    QImage last;
    EXPECT_TRUE(ShotUntil(display, dir, 30, [&](const QImage& s) {
        const QImage now = s.copy(panels);
        const bool same = !last.isNull() && now == last;
        last = now;
        return same;
    })) << "playback did not pause";
    kill(kdplay, SIGTERM);
    EXPECT_EQ(WaitExit(kdplay, 60000), 0);
}

TEST(KdplayXvfb, ShowsTheSkinnedWindowAndClosesWritingTheSettings) {
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const std::string display = "DISPLAY=" + x.Display();
    TempDir dir;
    pid_t kdplay = -1;
    const std::string id = StartKdplay(display, dir, &kdplay);
    ChildGuard guard{kdplay};
    ASSERT_FALSE(id.empty()) << "no window";
    std::string shell;
    ASSERT_EQ(RunCommand(display + " xdotool getwindowgeometry --shell " + id, &shell), 0);
    int X = -1, Y = -1, W = 0, H = 0;
    std::istringstream in(shell);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("X=", 0) == 0) X = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) Y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) W = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) H = std::stoi(line.substr(7));
    }
    EXPECT_EQ(W, 936);
    EXPECT_EQ(H, 505);  // the layout of the start-up view size

    // Screenshots until the window has painted its skin (the root window is black).
    const std::string shot = dir.file("shot.png");
    QImage screen;
    const auto end = Clock::now() + std::chrono::seconds(30);
    auto inside = [&] { return QColor(screen.pixel(X + W / 2, Y + 20)); };
    do {
        ASSERT_EQ(RunCommand(display + " import -window root " + Quote(shot)), 0);
        screen.load(QString::fromStdString(shot));
    } while (!screen.isNull() && inside() == QColor(Qt::black) && Clock::now() < end);
    ASSERT_FALSE(screen.isNull());
    EXPECT_NE(inside(), QColor(Qt::black)) << "the skin never showed";
    // The rounded corners let the root window show; just inside them the skin is opaque.
    EXPECT_EQ(QColor(screen.pixel(X, Y)), QColor(Qt::black));
    EXPECT_EQ(QColor(screen.pixel(X + W - 1, Y + H - 1)), QColor(Qt::black));
    EXPECT_NE(QColor(screen.pixel(X + 8, Y + 8)), QColor(Qt::black));

    // The Exit button sits 50 pixels from the right edge, one below the top.
    ASSERT_EQ(RunCommand(display + " xdotool mousemove " + std::to_string(X + W - 50 + 20) + " " +
                         std::to_string(Y + 1 + 8) + " click 1"),
              0);
    const int status = WaitExit(kdplay, 60000);
    std::ifstream logFile(dir.file("log.txt"));
    const std::string log((std::istreambuf_iterator<char>(logFile)), {});
    EXPECT_EQ(status, 0) << log;

    app::ProfileFile settings(dir.file("Default_Folder.ini"));
    EXPECT_TRUE(settings.Read("System", "LanguageID").has_value());
    EXPECT_EQ(settings.Read("GoogleMap", "Enable"), "0");
    EXPECT_EQ(settings.Read("GSensor", "Enable"), "0");  // no G-sensor window was open at exit
}

TEST(KdplayXvfb, TerminationRequestTakesTheSameShutdown) {
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const std::string display = "DISPLAY=" + x.Display();
    TempDir dir;
    pid_t kdplay = -1;
    const std::string id = StartKdplay(display, dir, &kdplay);
    ChildGuard guard{kdplay};
    ASSERT_FALSE(id.empty()) << "no window";
    kill(kdplay, SIGTERM);
    EXPECT_EQ(WaitExit(kdplay, 60000), 0);
    EXPECT_TRUE(app::ProfileFile(dir.file("Default_Folder.ini")).Read("System", "LanguageID").has_value());
}

}  // namespace
}  // namespace kd::test
