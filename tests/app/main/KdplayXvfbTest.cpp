// kdplay in a real X server (Xvfb): it shows its skinned main window with the program's title,
// rounded see-through corners and the skin inside, and a click on its Exit button ends it
// cleanly, with the settings file written beside the executable; on a card image it plays a
// group (with the map's marker and the G-sensor curves following a group with GPS and G-sensor
// data, the map drawing its track on its grid with no network but loopback), deletes the groups
// checked in its list and saves a locked group through the backup dialog; its grid shows the
// lock and damage pictures, a paused picture stays through a change of channel view and of view
// size, the docked G-sensor graph keeps its double click, and a double click on a panel enters
// full screen, where its menu opens, and leaves it (also under openbox), and its channel commands
// move full screen between the channels again and again; a front-camera recording alone plays in
// the panel of its channel; the first run of the main command as root and without OpenGL draws
// the map's track, and so does the Map button, printing nothing but kdplay's own line; a map
// opened on a paused group shows its track and place at once, and at the card's end the map and
// the panels show the frame shown; full screen shows each aspect mode (its menu opening again
// after each command), dual view fills both panels at view sizes 5 and 4 in the pictures' shape,
// and a rotation while paused turns the picture at once; a move by the window's background ends
// at the release (also under openbox), where a floating map stays above the main window;
// a repair ends with its prompt and the window goes on, a termination request with that prompt
// open ends kdplay within seconds, a save onto a full disk says so once, and so does one that
// cannot read all of the card; links, FIFOs and huge files planted at its log's and settings
// file's names are left as they are; with the map closed it starts without OpenGL. Driven with
// xdotool and checked on screenshots and kdplay's debug output (tests/app/KdplayOnX.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

#include <QImage>
#include <gtest/gtest.h>

#include "app/KdplayOnX.h"
#include "app/settings/ProfileFile.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SmallFileSystem.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"

namespace kd::test {
namespace {

bool AnyBright(const QImage& image) {
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            if (qGray(image.pixel(x, y)) > 40) return true;
    return false;
}

// kdplay's sanitizer options: the test's own with more added.
std::string AsanOptions(const std::string& more) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + more;
}

TEST(KdplayXvfb, PlaysAGroupOfACardImageAndSpacePausesIt) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [
      {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 500, "fps": 25, "width": 640, "height": 360},
      {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 500, "fps": 25, "width": 640, "height": 360}]})")
                  .status,
              0);
    ASSERT_TRUE(k.Start(card)) << k.why();
    const QRect w = k.window;
    ASSERT_EQ(w.size(), QSize(936, 505));
    // Client places of the start-up layout: the two panels' pictures side by side (below the
    // view buttons, which overlap the video area's top), the position slider under them, the
    // group list under it (its first row below the header).
    const QRect panels = QRect(20, 60, 600, 200).translated(w.topLeft());
    const QRect slider = QRect(8, 278, 640, 11).translated(w.topLeft());
    const QPoint firstRow = w.topLeft() + QPoint(120, 289 + 32);
    QImage before;
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        before = s.copy(slider);
        return true;
    }));
    const std::string at = std::to_string(firstRow.x()) + " " + std::to_string(firstRow.y());
    // A double click on the first group: its first click selects and seeks it, the second plays.
    ASSERT_EQ(k.Xdo("mousemove " + at + " click --repeat 2 --delay 60 1"), 0);
    // The recording's pictures in the panels, and the slider's thumb moving.
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return AnyBright(s.copy(panels)); })) << "no pictures";
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return s.copy(slider) != before; }))
        << "the position slider never moved";
    // Space pauses: two screenshots in a row show the same pictures.
    ASSERT_EQ(k.Xdo("key space"), 0);
    QImage last;
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        const QImage now = s.copy(panels);
        const bool same = !last.isNull() && now == last;
        last = now;
        return same;
    })) << "playback did not pause";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// A front-camera recording alone (channel 0 only, 1280 x 720, neither NTSC nor PAL) is shown in
// the panel of its channel: its pictures play there.
TEST(KdplayXvfb, AFrontRecordingAloneShowsItsPictures) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [
      {"date": "2026-12-01 08:00:00", "channel": 0, "frames": 500, "fps": 25, "width": 1280, "height": 720}]})")
                  .status,
              0);
    ASSERT_TRUE(k.Start(card)) << k.why();
    const QRect w = k.window;
    const QRect view = QRect(20, 60, 600, 200).translated(w.topLeft());
    const QPoint firstRow = w.topLeft() + QPoint(120, 289 + 32);
    ASSERT_EQ(k.Xdo("mousemove " + std::to_string(firstRow.x()) + " " + std::to_string(firstRow.y()) +
                    " click --repeat 2 --delay 60 1"),
              0);
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return AnyBright(s.copy(view)); })) << "no pictures";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// The frame numbers at which the map page placed its marker, from kdplay's debug output.
std::vector<int> MarkerFrames(const std::string& log) {
    std::vector<int> frames;
    const std::string key = " jpgnum=";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + key.size()))
        frames.push_back(std::atoi(log.c_str() + at + key.size()));
    return frames;
}

// Pixels of the G-sensor curves' colours (red, green, light blue) in a part of a screenshot.
int CurvePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if ((c.red() > 200 && c.green() < 80 && c.blue() < 80) ||
                (c.green() > 200 && c.red() < 80 && c.blue() < 80) ||
                (c.blue() > 200 && c.red() > 100 && c.red() < 160 && c.green() > 100 && c.green() < 160))
                ++n;
        }
    return n;
}

// Whether most of a part of the screen is the map's grid (its ground and lines).
bool MapGround(const QImage& m) {
    int grid = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) {
            const QColor c(m.pixel(x, y));
            if (c == QColor(0xf4, 0xf4, 0xf0) || c == QColor(0xd0, 0xd0, 0xcc)) ++grid;
        }
    return grid > m.width() * m.height() / 2;
}

// The map's track on its grid: red (half opaque on the light grid) ahead of the marker, the blue
// travelled line over it behind (purple), most of the rest the grid's ground and lines.
bool TrackOnTheGrid(const QImage& m) {
    bool track = false;
    for (int y = 0; y < m.height() && !track; ++y)
        for (int x = 0; x < m.width(); ++x) {
            const QColor c(m.pixel(x, y));
            const bool red = c.red() > 200 && c.green() < 170 && c.blue() < 170;
            const bool travelled = c.red() > 90 && c.red() < 170 && c.green() < 100 && c.blue() > 150;
            track = track || red || travelled;
        }
    return track && MapGround(m);
}

TEST(KdplayXvfb, PlayingAGroupWithGpsAndGSensorDataMovesTheMarkerAndScrollsTheCurves) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, R"({"size_mib": 4096, "recordings": [
      {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 750, "fps": 25, "width": 640, "height": 360,
       "gps": true, "gsensor": true},
      {"date": "2026-12-01 08:00:30", "split": 50331648, "frames": 750, "fps": 25, "width": 640, "height": 360,
       "gps": true, "gsensor": true}]})")
                  .status,
              0);
    // Both windows open at start-up; the map page on its grid, with no online tiles, and kdplay in
    // a network namespace whose only interface is loopback where one can be made. The web engine
    // runs without its sandbox (a plain user's run here may have no user namespaces for it) and
    // frees with mismatched sizes in its own code. Under X its libraries also leave two blocks at
    // exit whose allocation stacks cannot be unwound (no frame pointers), so leaks are not checked
    // in this run: the map window's own tests check ours in process.
    const bool loopbackOnly = KdplayOnX::CanRunWithLoopbackOnly();
    ASSERT_TRUE(k.Start(
        card, "[GoogleMap]\nEnable=1\nSelect=0\nShowInfo=0\n[GSensor]\nEnable=1\n",
        {"KDPLAY_DEBUG=1", "QTWEBENGINE_DISABLE_SANDBOX=1", AsanOptions(":new_delete_type_mismatch=0:detect_leaks=0")},
        loopbackOnly))
        << k.why();
    if (loopbackOnly) {
        EXPECT_EQ(k.NetworkInterfaces(), std::vector<std::string>{"lo"});
    }
    const QRect w = k.window;
    ASSERT_EQ(w.size(), QSize(936, 505));
    // Client places of the start-up layout with both windows docked: the G-sensor graph under
    // the panels (its curves right of the scale strip, below the value line), the map right of
    // the panels, the group list's first row under the position slider.
    const QRect curves = QRect(30, 293, 600, 36).translated(w.topLeft());
    const QRect map = QRect(660, 40, 260, 230).translated(w.topLeft());
    const QPoint firstRow = w.topLeft() + QPoint(120, 378);
    ASSERT_TRUE(k.ShotUntil(90, [&](const QImage& s) { return CurvePixels(s.copy(curves)) > 100; }))
        << "no curves of the first clip\n"
        << k.Log();
    // The page up before playback starts: on a loaded machine the web engine's start may take
    // longer than the group plays.
    ASSERT_TRUE(k.ShotUntil(90, [&](const QImage& s) { return MapGround(s.copy(map)); })) << "no map page\n" << k.Log();
    const std::string at = std::to_string(firstRow.x()) + " " + std::to_string(firstRow.y());
    ASSERT_EQ(k.Xdo("mousemove " + at + " click --repeat 2 --delay 60 1"), 0);

    // Playing: the curves scroll from one screenshot to the next, and the page moves its marker
    // on along the drawn track at rising frame numbers.
    QImage last;
    int changes = 0;
    EXPECT_TRUE(k.ShotUntil(60, [&](const QImage& s) {
        const QImage now = s.copy(curves);
        if (!last.isNull() && now != last && CurvePixels(now) > 100) ++changes;
        last = now;
        return changes >= 3;
    })) << "the curves did not scroll";
    std::vector<int> frames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        frames = MarkerFrames(k.Log());
        if (frames.size() >= 2 && frames.back() > frames.front()) break;
        poll(nullptr, 0, 200);
    } while (std::chrono::steady_clock::now() < end);
    ASSERT_GE(frames.size(), 2u) << "the marker did not move\n" << k.Log();
    EXPECT_GT(frames.back(), frames.front());
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    // The track on the grid (on a loaded machine playback may be near the group's end).
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return TrackOnTheGrid(s.copy(map)); }))
        << "no track on the grid\n"
        << k.Log();

    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    app::ProfileFile settings(k.dir.file("Default_Folder.ini"));
    EXPECT_EQ(settings.Read("GoogleMap", "Enable"), "1");
    EXPECT_EQ(settings.Read("GSensor", "Enable"), "1");  // both windows were open at exit
    if (!loopbackOnly)
        GTEST_SKIP() << "unshare -n is refused here: the map ran checked but beside the machine's network";
}

TEST(KdplayXvfb, ShowsTheSkinnedWindowAndClosesWritingTheSettings) {
    KdplayOnX k;
    ASSERT_TRUE(k.Start()) << k.why();
    const QRect w = k.window;
    EXPECT_EQ(w.size(), QSize(936, 505));  // the layout of the start-up view size

    // Screenshots until the window has painted its skin (the root window is black).
    QImage screen;
    auto inside = [&](const QImage& s) { return QColor(s.pixel(w.x() + w.width() / 2, w.y() + 20)); };
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        screen = s;
        return inside(s) != QColor(Qt::black);
    })) << "the skin never showed";
    ASSERT_FALSE(screen.isNull());
    // The rounded corners let the root window show; just inside them the skin is opaque.
    EXPECT_EQ(QColor(screen.pixel(w.topLeft())), QColor(Qt::black));
    EXPECT_EQ(QColor(screen.pixel(w.bottomRight())), QColor(Qt::black));
    EXPECT_NE(QColor(screen.pixel(w.topLeft() + QPoint(8, 8))), QColor(Qt::black));

    // The Exit button sits 50 pixels from the right edge, one below the top.
    ASSERT_EQ(k.Click(QPoint(w.width() - 50 + 20, 1 + 8)), 0);
    EXPECT_EQ(k.WaitEnd(60000), 0) << k.Log();

    app::ProfileFile settings(k.dir.file("Default_Folder.ini"));
    EXPECT_TRUE(settings.Read("System", "LanguageID").has_value());
    EXPECT_EQ(settings.Read("GoogleMap", "Enable"), "0");
    EXPECT_EQ(settings.Read("GSensor", "Enable"), "0");  // no G-sensor window was open at exit
}

// The map's web view is a module loaded when the map opens: without it the program starts,
// says why the map stays empty, and ends as usual.
TEST(KdplayXvfb, WithoutItsMapModuleTheProgramRunsAndSaysWhy) {
    KdplayOnX k;
    k.withMapModule = false;
    ASSERT_TRUE(k.Start("", "[GoogleMap]\nEnable=1\n[GSensor]\nEnable=0\n")) << k.why();
    ASSERT_TRUE(WaitFor([&] { return k.Log().find("map window: cannot load") != std::string::npos; })) << k.Log();
    EXPECT_NE(k.Log().find("kd_mapview.so"), std::string::npos) << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    EXPECT_EQ(app::ProfileFile(k.dir.file("Default_Folder.ini")).Read("GoogleMap", "Enable"), "1");  // the map was open
}

TEST(KdplayXvfb, TerminationRequestTakesTheSameShutdown) {
    KdplayOnX k;
    ASSERT_TRUE(k.Start()) << k.why();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    EXPECT_TRUE(app::ProfileFile(k.dir.file("Default_Folder.ini")).Read("System", "LanguageID").has_value());
}

// What is found at the debug log's name (a hard link to a card image, a FIFO) and at the
// settings file's name (a FIFO, a link to a device, a huge file) is left as it is: kdplay says
// once why it keeps no log or takes no settings, shows its window and ends on a termination
// request.
TEST(KdplayXvfb, StartsOverWhatIsPlantedAtItsLogAndSettingsNamesAndChangesNone) {
    enum class Log { kHardLink, kFifo, kFile };
    enum class Settings { kFifo, kDevice, kHuge };
    const struct {
        Log log;
        Settings settings;
    } cases[] = {{Log::kHardLink, Settings::kFifo}, {Log::kFifo, Settings::kDevice}, {Log::kFile, Settings::kHuge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.log) * 10 + int(c.settings));
        KdplayOnX k;
        k.writeSettings = false;
        const std::string state = k.dir.file("state"), log = k.dir.file("state/kdplay/debug.txt");
        const std::string settings = k.dir.file("Default_Folder.ini"), image = k.dir.file("card.img");
        std::filesystem::create_directories(k.dir.file("state/kdplay"));
        ASSERT_EQ(RunCommand("head -c 1048576 /dev/urandom > " + Quote(image)), 0);
        const std::vector<uint8_t> imageBytes = ReadFileBytes(image);
        if (c.log == Log::kHardLink) std::filesystem::create_hard_link(image, log);
        if (c.log == Log::kFifo) {
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        }
        if (c.settings == Settings::kFifo) {
            ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
        }
        if (c.settings == Settings::kDevice) std::filesystem::create_symlink("/dev/zero", settings);
        if (c.settings == Settings::kHuge) {
            std::ofstream(settings) << KdplayOnX::kPlainSettings;
            std::filesystem::resize_file(settings, uint64_t{4} << 30);
        }
        ASSERT_TRUE(k.Start("", "", {"XDG_STATE_HOME=" + state})) << k.why() << k.Log();
        EXPECT_EQ(k.Terminate(), 0) << k.Log();

        const std::string said = k.Log();
        EXPECT_EQ(said.find("no debug log is kept") != std::string::npos, c.log != Log::kFile) << said;
        EXPECT_NE(said.find("taken as no settings"), std::string::npos) << said;
        EXPECT_EQ(ReadFileBytes(image), imageBytes) << "the card image";
        if (c.log == Log::kFifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(log));
        }
        if (c.log == Log::kFile) {
            EXPECT_TRUE(std::filesystem::is_regular_file(log)) << "the log goes to the state folder";
        }
        if (c.settings == Settings::kFifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(settings));
        }
        if (c.settings == Settings::kDevice) {
            EXPECT_EQ(std::filesystem::read_symlink(settings), "/dev/zero");
        }
        if (c.settings == Settings::kHuge) {
            EXPECT_EQ(std::filesystem::file_size(settings), uint64_t{4} << 30);
            EXPECT_EQ(ReadFileRange(settings, 0, 9),
                      std::vector<uint8_t>({'[', 'G', 'S', 'e', 'n', 's', 'o', 'r', ']'}));
        }
    }
}

// The groups of a card image kdplay lists: three two-channel recordings five minutes apart, the
// first locked.
constexpr const char* kThreeGroups = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "lock": 2},
  {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48},
  {"date": "2026-12-01 08:10:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48}]})";

// Whether a part of the screen holds text (dark pixels on the list's white).
bool HasText(const QImage& part) {
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (qGray(part.pixel(x, y)) < 128) return true;
    return false;
}

// Whether a part of the screen is the list's bare white (no row there, not even a disabled one's
// grey text).
bool Blank(const QImage& part) {
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (qGray(part.pixel(x, y)) < 235) return false;
    return true;
}

TEST(KdplayXvfb, DeletesTheTwoCheckedGroupsOfACardImage) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    const KdtoolRun made = MakeCard(card, kThreeGroups);
    ASSERT_EQ(made.status, 0);
    const uint64_t d = made.LastLine().value("data_offset", uint64_t{0});
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(k.Start(card)) << k.why();
    // Client places of the start-up layout: the group list's rows (18 high below its header,
    // the check box at their left end) and the Delete button.
    auto row = [&](int r) { return QRect(9, 315 + 18 * r, 635, 18).translated(k.window.topLeft()); };
    auto checkBox = [](int r) { return QPoint(9 + 9, 315 + 18 * r + 9); };
    const QPoint deleteButton(151 + 12, 473 + 12);
    ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) { return HasText(s.copy(row(2))); })) << "no third group";
    // What start-up wrote (the time zone) is in the copy: the rest is the job's.
    const std::string before = k.dir.file("before.img");
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(card) + " " + Quote(before)), 0);

    ASSERT_EQ(k.Click(checkBox(0)), 0);
    ASSERT_EQ(k.Click(checkBox(1)), 0);
    ASSERT_EQ(k.Click(deleteButton), 0);
    // The confirmation, answered with its default button.
    const std::string box = k.FindWindow("^HM4Player$", k.id);
    ASSERT_FALSE(box.empty()) << "no confirmation";
    ASSERT_EQ(k.Xdo("windowfocus --sync " + box + " key Return"), 0);
    // The list reloaded: the third group alone.
    EXPECT_TRUE(k.ShotUntil(120, [&](const QImage& s) {
        return HasText(s.copy(row(0))) && Blank(s.copy(row(1))) && Blank(s.copy(row(2)));
    })) << "the deleted groups stayed in the list";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();

    // The image differs only in the first sectors of both channels' files of the deleted
    // recordings (slots of 4096 clusters of 32 KiB) and in their lock bytes.
    auto slot = [&](int n) { return d + (3 + 4096 * uint64_t(n) - 2) * 32768; };
    auto lockByte = [&](int n) { return d + 0x2000 + 2 * uint64_t(n) + 1; };
    std::vector<uint64_t> heads;
    for (int n : {0, 1})
        for (uint64_t at : {slot(n), slot(n) + 50331648}) heads.push_back(at);
    std::vector<bool> headChanged(heads.size());
    const std::vector<uint64_t> changed = ChangedOffsets(DiffImages(before, card));
    for (uint64_t at : changed) {
        bool owned = at == lockByte(0) || at == lockByte(1);
        for (size_t h = 0; h < heads.size(); ++h)
            if (at >= heads[h] && at < heads[h] + 512) owned = headChanged[h] = true;
        EXPECT_TRUE(owned) << "offset " << at;
    }
    EXPECT_EQ(headChanged, std::vector<bool>(heads.size(), true));
    EXPECT_NE(std::find(changed.begin(), changed.end(), lockByte(0)), changed.end());
    const KdtoolRun listed = Kdtool("facade-open " + Quote(card), "TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent");
    ASSERT_EQ(listed.LastLine()["groups"].size(), 1u) << listed.text;
}

// On the three groups' card, the first group (locked, the current one) saved into folder: Save
// asks for the folder, the backup dialog lists the group's recording, "SaveAll", "SaveFile".
// Empty once the save has started, else the step that failed.
std::string SaveFirstGroupInto(KdplayOnX& k, const std::string& folder) {
    const QRect firstRow = QRect(9, 315, 635, 18).translated(k.window.topLeft());
    if (!k.ShotUntil(60, [&](const QImage& s) { return HasText(s.copy(firstRow)); })) return "no groups";
    if (k.Click(QPoint(106 + 22, 473 + 12)) != 0) return "Save not clicked";
    const std::string picker = k.FindWindow("^Select the backup folder$");
    if (picker.empty()) return "no folder picker";
    if (k.Xdo("windowfocus --sync " + picker + " type --delay 20 " + Quote(folder + "/")) != 0 ||
        k.Xdo("key Return") != 0)
        return "folder not typed";
    const std::string dialog = k.FindWindow("^BackUp$");
    if (dialog.empty()) return "no backup dialog";
    // Its controls where its template puts them (300 x 214 dialog units): "SaveAll" at 7,163,
    // "SaveFile" at 233,161 (60 x 14).
    const QRect d = k.Geometry(dialog);
    auto at = [&](double x, double y) {
        return d.topLeft() + QPoint(int(x * d.width() / 300), int(y * d.height() / 214));
    };
    if (k.ClickScreen(at(7 + 3, 163 + 5)) != 0 || k.ClickScreen(at(233 + 30, 161 + 7)) != 0)
        return "backup dialog not clicked";
    return std::string();
}

TEST(KdplayXvfb, SavesALockedGroupThroughTheBackupDialog) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kThreeGroups).status, 0);
    const std::string out = k.dir.file("out");
    std::filesystem::create_directory(out);
    ASSERT_TRUE(k.Start(card)) << k.why();
    ASSERT_EQ(SaveFirstGroupInto(k, out), "");
    // Both channels' files, complete once ffprobe counts every frame.
    std::vector<std::string> saved;
    EXPECT_TRUE(WaitFor(
        [&] {
            saved.clear();
            for (const auto& e : std::filesystem::directory_iterator(out))
                if (e.path().extension() == ".avi") saved.push_back(e.path().string());
            return saved.size() == 2 && FfprobeVideoFrames(saved[0]) == 50 && FfprobeVideoFrames(saved[1]) == 50;
        },
        120000))
        << saved.size() << " files";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    std::sort(saved.begin(), saved.end());
    ASSERT_EQ(saved, (std::vector<std::string>{out + "/F2026-12-01-08-00-00-0-CH1.avi",
                                               out + "/F2026-12-01-08-00-00-0-CH2.avi"}));
    for (const std::string& path : saved) {
        std::string errors;
        RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &errors);
        EXPECT_EQ(errors, "") << path;
    }
}

// Three recordings with pictures to see: the first locked, the second damaged (left unclosed),
// the third plain.
constexpr const char* kMarkedGroups = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360, "lock": 2},
  {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360,
   "damage": {"unclosed": true}},
  {"date": "2026-12-01 08:10:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360}]})";

// Client places of the start-up layout (the G-sensor graph closed unless a test opens it): the
// pictures of both panels below the view buttons (which overlap the video area's top), the
// group list's first row.
const QRect kPictures(20, 60, 600, 200);
const QPoint kFirstRow(120, 289 + 32);
const QRect kCh1Button(590, 22, 24, 24);
// The left end of the grid's date cell of line r (1 the first clip), where its picture goes.
QRect GridPicture(int r) { return QRect(696, 59 + 24 * (r - 1), 22, 24); }

int CountPixels(const QImage& part, const std::function<bool(const QColor&)>& is) {
    int n = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (is(QColor(part.pixel(x, y)))) ++n;
    return n;
}
// The padlock's gold and the damage cross's red.
bool Gold(const QColor& c) { return c.red() > 190 && c.green() > 140 && c.green() < 210 && c.blue() < 100; }
bool CrossRed(const QColor& c) { return c.red() > 110 && c.red() < 200 && c.green() < 110 && c.blue() < 110; }

TEST(KdplayXvfb, LockedAndDamagedGridLinesShowTheirPictures) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kMarkedGroups).status, 0);
    ASSERT_TRUE(k.Start(card)) << k.why();
    auto cell = [&](const QImage& s, int r) { return s.copy(GridPicture(r).translated(k.window.topLeft())); };
    QImage shot;
    EXPECT_TRUE(k.ShotUntil(60,
                            [&](const QImage& s) {
                                shot = s;
                                return CountPixels(cell(s, 1), Gold) > 10 && CountPixels(cell(s, 2), CrossRed) > 5;
                            }))
        << "no lock or damage picture in the grid\n"
        << k.Log();
    EXPECT_EQ(CountPixels(cell(shot, 3), Gold) + CountPixels(cell(shot, 3), CrossRed), 0);  // a plain clip
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// Plays the first group and pauses it; the panels' pictures stay.
void PlayAndPause(KdplayOnX& k) {
    const QRect panels = kPictures.translated(k.window.topLeft());
    ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) {
        return HasText(s.copy(QRect(9, 315, 635, 18).translated(k.window.topLeft())));
    })) << "no groups";
    ASSERT_EQ(k.DoubleClickScreen(k.window.topLeft() + kFirstRow), 0);
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return AnyBright(s.copy(panels)); })) << "no pictures";
    ASSERT_EQ(k.Xdo("key space"), 0);
    QImage last;
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        const QImage now = s.copy(panels);
        const bool same = !last.isNull() && now == last;
        last = now;
        return same && AnyBright(now);
    })) << "playback did not pause";
}

TEST(KdplayXvfb, PausedPictureStaysThroughTheChannelViewAndTheViewSize) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kMarkedGroups).status, 0);
    ASSERT_TRUE(k.Start(card)) << k.why();
    PlayAndPause(k);
    if (HasFatalFailure()) return;

    // CH1: channel 1's panel takes the whole video area (640 x 240) and shows the picture in its
    // middle, 427 pixels wide: black at its left end where the other panel's picture was.
    auto single = [&](const QImage& s, QRect margin, QRect middle) {
        return !AnyBright(s.copy(margin.translated(k.window.topLeft()))) &&
               AnyBright(s.copy(middle.translated(k.window.topLeft())));
    };
    ASSERT_EQ(k.ClickScreen(kCh1Button.translated(k.window.topLeft()).center()), 0);
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        return single(s, QRect(20, 60, 80, 200), QRect(200, 80, 240, 150));
    })) << "the picture went after CH1";

    // The view-size button: a larger window (848 x 320 video, the picture 569 wide in it); once
    // its Exit button is painted at its new place, the window shows the new layout.
    const QSize before = k.window.size();
    const QRect exitButton(k.window.width() - 50, 1, 40, 16);
    const QImage exitLook = k.Screenshot().copy(exitButton.translated(k.window.topLeft()));
    ASSERT_EQ(k.Click(QPoint(896 + 12, 473 + 12)), 0);
    ASSERT_TRUE(WaitFor([&] { return k.Geometry(k.id).size() != before; }, 30000)) << "the view size did not change";
    k.window = k.Geometry(k.id);
    const QRect newExit = QRect(k.window.width() - 50, 1, 40, 16).translated(k.window.topLeft());
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        return s.copy(newExit) == exitLook && single(s, QRect(20, 60, 110, 280), QRect(300, 100, 300, 200));
    })) << "the picture went after the view-size change";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayXvfb, DoubleClickOnTheDockedGSensorGraphLeavesTheWindowAlone) {
    KdplayOnX k;
    ASSERT_TRUE(k.Start("", "[GSensor]\nEnable=1\n")) << k.why();
    const QRect before = k.window;
    const QRect ch1 = kCh1Button.translated(before.topLeft());
    const QPoint skin = before.topLeft() + QPoint(before.width() / 2, 20);
    QImage unlatched;
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        unlatched = s.copy(ch1);
        return QColor(s.pixel(skin)) != QColor(Qt::black);
    })) << "the skin never showed";
    ASSERT_EQ(k.DoubleClickScreen(before.topLeft() + QPoint(300, 315)), 0);
    // A click on CH1 after it: once its latch shows, the double click has been handled too.
    ASSERT_EQ(k.ClickScreen(ch1.center()), 0);
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return s.copy(ch1) != unlatched; })) << "CH1 never latched";
    EXPECT_EQ(k.Geometry(k.id), before);
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// A click on a view button, and the screenshots until it shows latched (its look changed): the
// click reached the window, and so did every event before it.
bool ClickLatches(KdplayOnX& k, QRect button) {
    const QRect on = button.translated(k.window.topLeft());
    const QImage before = k.Screenshot().copy(on);
    if (k.ClickScreen(on.center()) != 0) return false;
    return k.ShotUntil(30, [&](const QImage& s) { return s.copy(on) != before; });
}

// The main window's place once it has stopped changing: the same in ten reads in a row.
QRect SettledGeometry(KdplayOnX& k) {
    QRect last = k.Geometry(k.id);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int same = 0; same < 10 && std::chrono::steady_clock::now() < end;) {
        poll(nullptr, 0, 50);
        const QRect now = k.Geometry(k.id);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

// The skinned window moved by its background (with or without a window manager): a click on the
// title strip moves nothing, a drag moves the window and ends at the button's release (the
// pointer moving on leaves the window where it is), and the click after each lands.
void MoveByTheBackground(bool windowManager) {
    KdplayOnX k;
    if (windowManager) {
        ASSERT_TRUE(k.StartWindowManager()) << k.why();
    }
    ASSERT_TRUE(k.Start()) << k.why();
    const QRect ch2(615, 22, 24, 24);
    const QPoint strip = k.window.topLeft() + QPoint(400, 10);
    auto at = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return QColor(s.pixel(strip)) != QColor(Qt::black); }))
        << "the skin never showed";

    const QRect before = k.Geometry(k.id);
    ASSERT_EQ(k.Xdo("mousemove " + at(strip) + " click 1 mousemove " + at(strip + QPoint(-150, 120))), 0);
    EXPECT_TRUE(ClickLatches(k, kCh1Button)) << "the click after a click on the title strip was lost";
    EXPECT_EQ(k.Geometry(k.id), before) << "a click moved the window";

    ASSERT_EQ(k.Xdo("mousemove " + at(strip) + " mousedown 1 mousemove " + at(strip + QPoint(20, 15)) + " mousemove " +
                    at(strip + QPoint(40, 30)) + " mousemove " + at(strip + QPoint(60, 45)) + " mouseup 1"),
              0);
    // The window manager's move may take over after the first steps, or be cancelled when the
    // release came first: the window ends within the drag's reach. Without one the window's own
    // move follows the pointer whole, once kdplay has taken the steps (a loaded machine takes
    // them late). Its place is read once it has stopped changing, and only then does the pointer
    // move on: a window manager given that step together with the drag's last ones may fold it
    // into the move (openbox takes the last motion queued for it, even one past the release).
    if (!windowManager) {
        EXPECT_TRUE(WaitFor([&] { return k.Geometry(k.id).topLeft() == before.topLeft() + QPoint(60, 45); }, 30000))
            << "the window did not follow the drag";
    }
    k.window = SettledGeometry(k);
    const QPoint moved = k.window.topLeft() - before.topLeft();
    EXPECT_TRUE(moved.x() >= 0 && moved.x() <= 60 && moved.y() >= 0 && moved.y() <= 45)
        << "moved by " << moved.x() << "," << moved.y();
    ASSERT_EQ(k.Xdo("mousemove " + at(strip + QPoint(-200, 200))), 0);
    EXPECT_EQ(SettledGeometry(k), k.window) << "the window followed the pointer after the release";
    EXPECT_TRUE(ClickLatches(k, ch2)) << "the click after a drag was lost";
    EXPECT_EQ(k.Geometry(k.id), k.window) << "the window went on following the pointer";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayXvfb, AMoveByTheBackgroundEndsAtTheRelease) { MoveByTheBackground(false); }

TEST(KdplayXvfb, AMoveByTheBackgroundEndsAtTheReleaseUnderAWindowManager) { MoveByTheBackground(true); }

// kdplay (under openbox with windowManager) on a card made from spec, its first group played
// and paused.
void StartPaused(KdplayOnX& k, const char* spec, bool windowManager) {
    if (windowManager) {
        ASSERT_TRUE(k.StartWindowManager()) << k.why();
    }
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, spec).status, 0);
    ASSERT_TRUE(k.Start(card)) << k.why();
    PlayAndPause(k);
}

// A double click on a video panel enters full screen, where the panel's menu opens on the right
// button, and a double click leaves it; with or without a window manager.
void FullScreenRoundTrip(bool windowManager) {
    KdplayOnX k;
    StartPaused(k, kMarkedGroups, windowManager);
    if (::testing::Test::HasFatalFailure()) return;
    const QRect w = k.window;
    const QPoint skin = w.topLeft() + QPoint(w.width() / 2, 20);
    const QRect panels = kPictures.translated(w.topLeft());

    ASSERT_EQ(k.DoubleClickScreen(panels.center()), 0);
    // Full screen: the panel covers the window (its skin) and shows the picture in the middle of
    // the screen, black around it.
    const QRect middle(320 + 40, 332 + 40, 560, 280);
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        return QColor(s.pixel(skin)) == QColor(Qt::black) && QColor(s.pixel(5, 5)) == QColor(Qt::black) &&
               AnyBright(s.copy(middle));
    })) << "no full screen";
    // Its menu, on the full-screen panel.
    const QPoint at(100, 100);
    auto menuShown = [&](const QImage& s) {
        return CountPixels(s.copy(QRect(at + QPoint(10, 10), QSize(150, 100))),
                           [](const QColor& c) { return qGray(c.rgb()) > 200; }) > 5000;
    };
    ASSERT_EQ(k.ClickScreen(at, 3), 0);
    EXPECT_TRUE(k.ShotUntil(30, menuShown)) << "no menu in full screen";
    ASSERT_EQ(k.Xdo("key Escape"), 0);
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return !menuShown(s); })) << "the menu stayed";
    // A double click leaves full screen: the window shows again.
    ASSERT_EQ(k.DoubleClickScreen(at), 0);
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        return QColor(s.pixel(skin)) != QColor(Qt::black) && AnyBright(s.copy(panels));
    })) << "full screen did not end";
    EXPECT_EQ(k.Geometry(k.id), w);
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayXvfb, FullScreenByDoubleClickWithItsMenu) { FullScreenRoundTrip(false); }

TEST(KdplayXvfb, FullScreenByDoubleClickWithItsMenuUnderAWindowManager) { FullScreenRoundTrip(true); }

// Two-channel recordings whose channels are told apart by their pictures' shape: channel 0's
// 16:9, channel 1's 4:3 (the clock picture, nowhere black but its caption).
constexpr const char* kTwoShapes = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "split_width": 640, "split_height": 480, "frames": 250,
   "fps": 25, "width": 640, "height": 360, "picture": "clock"},
  {"date": "2026-12-01 08:05:00", "split": 50331648, "split_width": 640, "split_height": 480, "frames": 250,
   "fps": 25, "width": 640, "height": 360, "picture": "clock"}]})";

// A part of the group list below its rows, bare white while the main window shows (client place).
const QRect kListBelowTheRows(20, 400, 300, 30);

// The channel whose picture covers the screen in full screen, by the shape of what is bright on
// it; -1 while the main window (at window) shows or no picture does.
int FullScreenChannel(const QImage& s, QPoint window) {
    if (Blank(s.copy(kListBelowTheRows.translated(window)))) return -1;
    int left = s.width(), right = -1, top = s.height(), bottom = -1;
    for (int y = 0; y < s.height(); y += 4)
        for (int x = 0; x < s.width(); x += 4)
            if (qGray(s.pixel(x, y)) > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left + 100) return -1;
    return double(bottom - top) / double(right - left) > 0.66 ? 1 : 0;
}

bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// Full screen of either channel, its menu's commands again and again: the channel switch moves
// full screen to the other channel's panel each time (the program alive), an aspect command
// keeps it there, a double click leaves it. The menu is driven by its keys, from where it opens:
// Up takes its last item (the channel sub-menu), Right opens it on its first item ("Channel 1",
// channel 1), Down takes "Channel 2" (channel 0).
void FullScreenChannelSwitches(bool windowManager) {
    KdplayOnX k;
    StartPaused(k, kTwoShapes, windowManager);
    if (::testing::Test::HasFatalFailure()) return;
    const QRect w = k.window;
    const QPoint origin = w.topLeft();
    // Both channels side by side: channel 1's panel on the left, channel 0's on the right.
    ASSERT_EQ(k.DoubleClickScreen(origin + QPoint(170, 160)), 0);
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return FullScreenChannel(s, origin) == 1; }))
        << "no full screen of channel 1\n"
        << k.Log();
    const QPoint at(100, 100);
    auto menuShown = [&](const QImage& s) {
        return CountPixels(s.copy(QRect(at + QPoint(10, 10), QSize(150, 100))),
                           [](const QColor& c) { return qGray(c.rgb()) > 200; }) > 5000;
    };
    // The command of the menu opened at `at` by these keys, once the menu shows.
    auto choose = [&](const std::string& keys) {
        if (k.ClickScreen(at, 3) != 0 || !k.ShotUntil(30, menuShown)) return false;
        return k.Xdo("key --delay 100 " + keys) == 0;
    };
    int channel = 1;
    for (int n = 0; n < 6; ++n) {
        const int other = 1 - channel;
        ASSERT_TRUE(choose(other == 1 ? "Up Right Return" : "Up Right Down Return")) << "switch " << n;
        EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return FullScreenChannel(s, origin) == other; }))
            << "switch " << n << ": full screen did not move to channel " << other;
        ASSERT_TRUE(Alive(k.pid)) << "switch " << n << "\n" << k.Log();
        channel = other;
    }
    // An aspect command (the fourth item: keep the ratio) and one more switch.
    ASSERT_TRUE(choose("Down Down Down Down Return"));
    ASSERT_TRUE(choose(channel == 0 ? "Up Right Return" : "Up Right Down Return"));
    channel = 1 - channel;
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return FullScreenChannel(s, origin) == channel; }))
        << "full screen did not move after the aspect command";
    ASSERT_TRUE(Alive(k.pid)) << k.Log();
    // A double click leaves full screen: the window as it was.
    ASSERT_EQ(k.DoubleClickScreen(at), 0);
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return Blank(s.copy(kListBelowTheRows.translated(origin))); }))
        << "full screen did not end";
    EXPECT_EQ(k.Geometry(k.id), w);
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

TEST(KdplayXvfb, FullScreenMenuSwitchesTheChannelAgainAndAgain) { FullScreenChannelSwitches(false); }

TEST(KdplayXvfb, FullScreenMenuSwitchesTheChannelAgainAndAgainUnderAWindowManager) { FullScreenChannelSwitches(true); }
// The runs that time kdplay's end leave out the leak check at its exit, which alone takes
// seconds under the sanitizer (the window tests check the same shutdown for leaks in process).
const std::vector<std::string> kTimedEnd = {"KDPLAY_DEBUG=1", AsanOptions(":detect_leaks=0")};

// How often the log holds a line of kdplay's debug output.
size_t Count(const std::string& log, const std::string& line) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
    return n;
}

// The prompt kdplay shows next (a window with the program's title other than the main window)
// once its debug output names the message; empty when it never came.
std::string PromptOf(KdplayOnX& k, unsigned message) {
    const std::string line = "PromptService - message " + std::to_string(message) + "\n";
    if (!WaitFor([&] { return k.Log().find(line) != std::string::npos; }, 120000)) return std::string();
    return k.FindWindow("^HM4Player$", k.id);
}

// The Repair button of the start-up layout (client place), among the panel buttons bottom right.
const QPoint kRepairButton(859, 485);

// A card whose first group was left unclosed by a power cut (listed as damaged).
constexpr const char* kDamagedFirst = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48, "audio": true,
   "damage": {"unclosed": true}},
  {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 50, "fps": 25, "width": 64, "height": 48}]})";

// kdplay on that card with its first group checked and Repair pressed: the repair's prompt
// ("Repair complete!!") once it is open; empty (with the reason in *why) when it never opened.
std::string RepairToItsPrompt(KdplayOnX& k, std::string* why) {
    const std::string card = k.dir.file("card.img");
    const QRect firstRow = QRect(9, 315, 635, 18);
    if (MakeCard(card, kDamagedFirst).status != 0) {
        *why = "no card";
    } else if (!k.Start(card, KdplayOnX::kPlainSettings, kTimedEnd)) {
        *why = k.why();
    } else if (!k.ShotUntil(
                   60, [&](const QImage& s) { return HasText(s.copy(firstRow.translated(k.window.topLeft()))); })) {
        *why = "no groups";
    } else if (k.Click(QPoint(9 + 9, 315 + 9)) != 0 || k.Click(kRepairButton) != 0) {  // its check box, Repair
        *why = "no click";
    } else {
        const std::string box = PromptOf(k, 336);
        if (!box.empty()) return box;
        *why = "no prompt\n" + k.Log();
    }
    return std::string();
}

// The repair's prompt, answered, gives the window back: the card's list is reloaded and a
// termination request then ends kdplay at once.
TEST(KdplayXvfb, RepairFromTheWindowEndsWithItsPromptAndTheWindowGoesOn) {
    KdplayOnX k;
    std::string why;
    const std::string box = RepairToItsPrompt(k, &why);
    ASSERT_FALSE(box.empty()) << why;
    ASSERT_EQ(k.Xdo("windowfocus --sync " + box + " key Return"), 0);
    kill(k.pid, SIGTERM);
    EXPECT_EQ(WaitExit(k.pid, 5000), 0) << k.Log();
    const KdtoolRun clip = Kdtool("card-clip " + Quote(k.dir.file("card.img")) + " PICT0001");
    EXPECT_EQ(clip.Json()["video"]["frames"], 50) << clip.text;
}

// A termination request while the repair's prompt is open ends the prompt and the program
// within five seconds, with the settings written.
TEST(KdplayXvfb, TerminationWithThePromptOpenEndsTheProgram) {
    KdplayOnX k;
    std::string why;
    ASSERT_FALSE(RepairToItsPrompt(k, &why).empty()) << why;
    kill(k.pid, SIGTERM);
    EXPECT_EQ(WaitExit(k.pid, 5000), 0) << k.Log();
    EXPECT_TRUE(app::ProfileFile(k.dir.file("Default_Folder.ini")).Read("System", "LanguageID").has_value());
}

// A save into a folder on a disk too small for it: the prompt says the disk is full (353), once
// and nothing else, and once it is answered the window goes on (a termination request ends it
// at once).
TEST(KdplayXvfb, SaveOntoAFullDiskSaysSoOnceAndTheWindowGoesOn) {
    KdplayOnX k;
    SmallFileSystem small(k.dir, 2 * SmallFileSystem::PageSize());
    if (!small.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kThreeGroups).status, 0);
    ASSERT_TRUE(k.Start(card, KdplayOnX::kPlainSettings, kTimedEnd)) << k.why();
    ASSERT_EQ(SaveFirstGroupInto(k, small.path()), "");
    const std::string box = PromptOf(k, 353);
    ASSERT_FALSE(box.empty()) << k.Log();
    ASSERT_EQ(k.Xdo("windowfocus --sync " + box + " key Return"), 0);
    kill(k.pid, SIGTERM);
    EXPECT_EQ(WaitExit(k.pid, 5000), 0) << k.Log();
    const std::string log = k.Log();
    EXPECT_EQ(Count(log, "PromptService - message 353\n"), 1u) << log;
    EXPECT_EQ(Count(log, "PromptService - message "), 1u) << log;
}

// The box of the picture's pixels within a part of the screen (the pattern's darkest, the frame
// number's box, is a grey of 16; the panel around the picture is black); empty when there are
// none.
QRect PictureBox(const QImage& shot, const QRect& part) {
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    QRect box;
    const QRect r = part.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int left = -1, right = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(line[x]) > 4) {
                if (left < 0) left = x;
                right = x;
            }
        if (left >= 0) box |= QRect(left, y, right - left + 1, 1);
    }
    return box;
}

// Whether every pixel of a part of the screen is the picture's (none black).
bool Covered(const QImage& shot, const QRect& part) {
    const QImage image = shot.copy(part).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qGray(line[x]) <= 4) return false;
    }
    return true;
}

// One recording, channel 0 at 1280 x 720 (the "CH2" panel, right) and channel 1 at 640 x 360
// (the "CH1" panel, left).
constexpr const char* kTwoSizes = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 250, "fps": 25, "width": 1280, "height": 720,
   "split_width": 640, "split_height": 360}]})";

// In full screen (the panel frameless, the screen's 1280 x 1024) each aspect mode of the panel's
// menu shows the picture as it says: "1:1" at its own size in the middle (a 1280 x 720 picture
// 2 pixels larger each way), keep ratio the screen's width at the picture's shape, stretch the
// whole screen. The menu's last entries, from its end: the channel menu, "1 : 1", stretch, keep.
TEST(KdplayXvfb, FullScreenShowsThePictureInEachAspectMode) {
    KdplayOnX k;
    StartPaused(k, kTwoSizes, false);
    if (HasFatalFailure()) return;
    const QRect w = k.window;
    const QPoint skin = w.topLeft() + QPoint(w.width() / 2, 20);
    const QRect screen(0, 0, 1280, 1024);
    const struct {
        const char* what;
        QPoint panel;  // client place of the panel's picture
        QRect oneToOne, keep;
    } channels[] = {
        {"640 x 360", QPoint(170, 160), QRect(320, 332, 640, 360), QRect(0, 152, 1280, 720)},
        {"1280 x 720", QPoint(490, 160), QRect(0, 150, 1280, 724), QRect(0, 152, 1280, 720)},
    };
    for (const auto& c : channels) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(k.DoubleClickScreen(w.topLeft() + c.panel), 0);
        ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
            return QColor(s.pixel(skin)) == QColor(Qt::black) || PictureBox(s, screen).width() == 1280;
        })) << "no full screen";
        QRect box;
        const auto shows = [&](const QRect& want) {
            return k.ShotUntil(30, [&](const QImage& s) { return (box = PictureBox(s, screen)) == want; });
        };
        EXPECT_TRUE(shows(c.oneToOne)) << "1:1 shows " << box.x() << "," << box.y() << " " << box.width() << "x"
                                       << box.height();
        const struct {
            int ups;
            QRect want;
        } modes[] = {{4, c.keep}, {3, screen}, {2, c.oneToOne}};
        for (const auto& m : modes) {
            SCOPED_TRACE("mode " + std::to_string(m.ups));
            ASSERT_EQ(k.ClickScreen(QPoint(40, 500), 3), 0);
            int light = 0;
            ASSERT_TRUE(k.ShotUntil(30,
                                    [&](const QImage& s) {
                                        box = PictureBox(s, screen);
                                        light = CountPixels(s.copy(QRect(50, 510, 100, 60)),
                                                            [](const QColor& x) { return qGray(x.rgb()) > 200; });
                                        return light > 4000;
                                    }))
                << "no menu: " << light << " light pixels where it opens; the picture at " << box.x() << "," << box.y()
                << " " << box.width() << "x" << box.height();
            for (int i = 0; i < m.ups; ++i) ASSERT_EQ(k.Xdo("key Up"), 0);
            ASSERT_EQ(k.Xdo("key Return"), 0);
            EXPECT_TRUE(shows(m.want)) << "mode " << m.ups << " shows " << box.x() << "," << box.y() << " "
                                       << box.width() << "x" << box.height();
        }
        ASSERT_EQ(k.DoubleClickScreen(QPoint(640, 1010)), 0);
        ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return QColor(s.pixel(skin)) != QColor(Qt::black); }))
            << "full screen did not end";
    }
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// The mean blue-difference chroma (full range) of a screen part.
double MeanCb(const QImage& shot, const QRect& part) {
    double total = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            total += 128 - 0.168736 * c.red() - 0.331264 * c.green() + 0.5 * c.blue();
        }
    return total / (part.width() * part.height());
}

// In dual view a 640 x 360 picture fills its panel from edge to edge at view size 5 (panels of
// 320 x 240) and 4 (424 x 320), in its shape: at the panel's height, centred, its sides cut
// equally. Measured below the view buttons, which overlap the panels' top; the shape by the
// pattern's chroma, which runs evenly from 96 at its left edge to 160 at its right, so that a
// panel's edges show 128 -+ 32 x the panel's width / the picture's.
TEST(KdplayXvfb, DualViewPicturesFillTheirPanelsAtViewSizesFiveAndFour) {
    KdplayOnX k;
    StartPaused(k, kMarkedGroups, false);
    if (HasFatalFailure()) return;
    const auto filled = [&](int panelWidth, int panelHeight) {
        QRect boxes[2];
        double sides[2][2] = {};
        const double half = 32.0 * panelWidth / (panelHeight / 9 * 16);
        const bool ok = k.ShotUntil(30, [&](const QImage& s) {
            bool all = true;
            for (int p = 0; p < 2; ++p) {
                // The panel's rows from below the buttons to its bottom edge: the picture reaches
                // its sides and bottom, and its edges are the picture's all along (the skin
                // around the panels is not black either). The left edge is looked at in the
                // panel's lower half, below the frame number's box (dark, and the scaler's
                // ringing at its lower edge darker still).
                const QRect want(10 + p * panelWidth, 60, panelWidth, 38 + panelHeight - 60);
                const int lower = 38 + panelHeight / 2;
                const QRect edges[] = {QRect(want.x(), lower, 4, want.bottom() + 1 - lower),
                                       QRect(want.right() - 3, 60, 4, want.height()),
                                       QRect(want.x(), want.bottom() - 3, want.width(), 4)};
                boxes[p] = PictureBox(s, want.translated(k.window.topLeft())).translated(-k.window.topLeft());
                all = all && boxes[p] == want;
                for (const QRect& e : edges) all = all && Covered(s, e.translated(k.window.topLeft()));
                sides[p][0] = MeanCb(s, edges[0].translated(k.window.topLeft()));
                sides[p][1] =
                    MeanCb(s, QRect(edges[1].x(), lower, 4, edges[0].height()).translated(k.window.topLeft()));
                all = all && std::abs(sides[p][0] - (128 - half)) < 3 && std::abs(sides[p][1] - (128 + half)) < 3;
            }
            return all;
        });
        if (!ok)
            for (int p = 0; p < 2; ++p)
                ADD_FAILURE() << "panel " << p << " shows " << boxes[p].x() << "," << boxes[p].y() << " "
                              << boxes[p].width() << "x" << boxes[p].height() << ", chroma " << sides[p][0] << " to "
                              << sides[p][1] << " at its sides (wanted " << 128 - half << " to " << 128 + half << ")";
        return ok;
    };
    EXPECT_TRUE(filled(320, 240)) << "view size 5";
    const QSize before = k.window.size();
    ASSERT_EQ(k.Click(QPoint(896 + 12, 473 + 12)), 0);
    ASSERT_TRUE(WaitFor([&] { return k.Geometry(k.id).size() != before; }, 30000)) << "the view size did not change";
    k.window = k.Geometry(k.id);
    EXPECT_TRUE(filled(424, 320)) << "view size 4";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// The mean difference of two screen parts of one size, over their red, green and blue.
double MeanDifference(const QImage& a, const QImage& b) {
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p(a.pixel(x, y)), q(b.pixel(x, y));
            total += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return total / (3.0 * a.width() * a.height());
}

// While paused, the "CH1" rotate button turns the picture of its panel (channel 1's, left) by
// 180 degrees at once, and the other panel's stays; the terminal shows no library message.
TEST(KdplayXvfb, RotateWhilePausedTurnsThePictureAtOnce) {
    KdplayOnX k;
    StartPaused(k, kMarkedGroups, false);
    if (HasFatalFailure()) return;
    // Parts of the panels (320 x 240 from (10, 38) and (330, 38)) below the view buttons; the
    // left one's turn about the panel's centre.
    const QRect left = QRect(20, 60, 300, 190).translated(k.window.topLeft());
    const QRect turned = QRect(20, 66, 300, 190).translated(k.window.topLeft());
    const QRect right = QRect(340, 60, 300, 190).translated(k.window.topLeft());
    const QImage before = k.Screenshot();
    ASSERT_FALSE(before.isNull());
    ASSERT_EQ(k.Click(QPoint(680 + 12, 473 + 12)), 0);  // 1125, "CH1" rotation
    double difference = 0;
    EXPECT_TRUE(k.ShotUntil(30,
                            [&](const QImage& s) {
                                difference = MeanDifference(s.copy(turned).mirrored(true, true), before.copy(left));
                                return difference < 4;
                            }))
        << "not turned: " << difference;
    const QImage after = k.Screenshot();
    EXPECT_LT(MeanDifference(after.copy(right), before.copy(right)), 1) << "the other panel's picture turned too";
    EXPECT_GT(MeanDifference(after.copy(left), before.copy(left)), 4) << "the picture is its own turn";
    const std::string log = k.Log();
    EXPECT_EQ(log.find("[swscaler"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALSA lib"), std::string::npos) << log;
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// Two groups with GPS and G-sensor data, and the first-run settings the main command writes:
// the map (track page) and the G-sensor graph open at start.
constexpr const char* kDriveWithGps = R"({"size_mib": 4096, "recordings": [
  {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360,
   "gps": true, "gsensor": true},
  {"date": "2026-12-01 08:05:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360,
   "gps": true, "gsensor": true}]})";
constexpr const char* kFirstRunSettings = "[GoogleMap]\nEnable=1\nSelect=0\n[GSensor]\nEnable=1\n";
// The web engine's environment: nothing about its sandbox from outside unless withoutSandbox
// (which a plain user's run needs where the kernel gives it no user namespaces), and its
// sanitizer excuses (it frees with mismatched sizes in its own code; its libraries leave blocks
// at exit whose stacks cannot be unwound).
std::vector<std::string> WebEngineEnvironment(bool withoutSandbox) {
    return {withoutSandbox ? "QTWEBENGINE_DISABLE_SANDBOX=1" : "QTWEBENGINE_DISABLE_SANDBOX",
            "QTWEBENGINE_CHROMIUM_FLAGS", AsanOptions(":new_delete_type_mismatch=0:detect_leaks=0")};
}
// Client places of the start-up layout: the map docked right of the panels (both windows open),
// the Map button among the panel buttons bottom right.
const QRect kDockedMap(660, 40, 260, 230);
const QPoint kMapButton(811, 485);
// The group list's first row below the docked G-sensor graph.
const QRect kFirstRowWithTheGraph(9, 370, 635, 18);

// The first group played (a double click on its row): the map draws its track as its positions
// come.
void PlayTheFirstGroupOnTheMap(KdplayOnX& k) {
    const QPoint origin = k.window.topLeft();
    ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) {
        return HasText(s.copy(kFirstRowWithTheGraph.translated(origin)));
    })) << "no groups";
    ASSERT_EQ(k.DoubleClickScreen(origin + kFirstRowWithTheGraph.center()), 0);
    EXPECT_TRUE(k.ShotUntil(90, [&](const QImage& s) { return TrackOnTheGrid(s.copy(kDockedMap.translated(origin))); }))
        << "no track on the map\n"
        << k.Log();
}

// The main command's first run as root, as on a fresh machine (a container, a live system): no
// variable about the web engine's sandbox and no OpenGL (no run here has GLX). The window shows,
// the map draws the drive's track, standard error says once that the web engine runs without
// its sandbox, and the program keeps running until it is asked to end.
TEST(KdplayXvfb, AsRootTheFirstRunDrawsTheMapsTrackWithoutAnyVariable) {
    if (geteuid() != 0) GTEST_SKIP() << "the web engine refuses its sandbox only as root";
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kDriveWithGps).status, 0);
    ASSERT_TRUE(k.Start(card, kFirstRunSettings, WebEngineEnvironment(false))) << k.why();
    PlayTheFirstGroupOnTheMap(k);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Alive(k.pid)) << k.Log();
    EXPECT_EQ(Count(k.Log(), "without its sandbox"), 1u) << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    EXPECT_EQ(app::ProfileFile(k.dir.file("Default_Folder.ini")).Read("GoogleMap", "Enable"), "1");
}

// A quiet terminal: the first run with the map (the web engine's first start) prints nothing of
// Qt's or the web engine's (their session and graphics warnings, the engine's start-up report),
// only kdplay's own line about the sandbox as root; with KDPLAY_DEBUG set they are there.
TEST(KdplayXvfb, TheFirstRunWithTheMapPrintsOnlyKdplaysOwnLines) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "KDPLAY_DEBUG set" : "KDPLAY_DEBUG unset");
        KdplayOnX k;
        const std::string card = k.dir.file("card.img");
        ASSERT_EQ(MakeCard(card, kDriveWithGps).status, 0);
        std::vector<std::string> environment = WebEngineEnvironment(false);
        environment.push_back(debug ? "KDPLAY_DEBUG=1" : "KDPLAY_DEBUG");
        ASSERT_TRUE(k.Start(card, kFirstRunSettings, environment)) << k.why();
        PlayTheFirstGroupOnTheMap(k);
        if (HasFatalFailure()) return;
        EXPECT_EQ(k.Terminate(), 0) << k.Log();
        const std::string log = k.Log();
        if (debug) {
            EXPECT_NE(log.find("qt.webenginecontext"), std::string::npos) << log;
            continue;
        }
        std::istringstream lines(log);
        std::vector<std::string> others;
        for (std::string line; std::getline(lines, line);)
            if (line != "kdplay runs as root: the map's web engine starts without its sandbox") others.push_back(line);
        EXPECT_TRUE(others.empty()) << others.size() << " lines besides kdplay's own:\n" << log;
    }
}

// The Map button of a window started with the map closed opens it (the web engine's first start;
// as root with no variable about its sandbox) on a machine without OpenGL: the map draws the
// track, the program goes on.
// A drive with GPS data listed in a window started with the map closed and the G-sensor graph open.
void StartWithTheMapClosed(KdplayOnX& k) {
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kDriveWithGps).status, 0);
    ASSERT_TRUE(
        k.Start(card, "[GoogleMap]\nEnable=0\nSelect=0\n[GSensor]\nEnable=1\n", WebEngineEnvironment(geteuid() != 0)))
        << k.why();
    ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) {
        return HasText(s.copy(kFirstRowWithTheGraph.translated(k.window.topLeft())));
    })) << "no groups";
}

TEST(KdplayXvfb, TheMapButtonOpensTheMapWithoutOpenGl) {
    KdplayOnX k;
    StartWithTheMapClosed(k);
    if (HasFatalFailure()) return;
    ASSERT_EQ(k.Click(kMapButton), 0);
    PlayTheFirstGroupOnTheMap(k);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Alive(k.pid)) << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
    EXPECT_EQ(app::ProfileFile(k.dir.file("Default_Folder.ini")).Read("GoogleMap", "Enable"), "1");
}

// Client places of the GPS panel's values (orange while there is a fix) and of the G-sensor
// graph's curves, where its yellow cursor runs (the graph docked under the panels).
const QRect kGpsValues(190, 12, 320, 22);
const QRect kGraphCurves(20, 280, 620, 60);
bool Orange(const QColor& c) { return c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 60; }
// The G-sensor cursor's column in the graph (client x), -1 without one.
int CursorColumn(const QImage& s, const QPoint& origin) {
    const QRect r = kGraphCurves.translated(origin);
    for (int x = r.left(); x <= r.right(); ++x) {
        int yellow = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QColor c(s.pixel(x, y));
            if (c.red() > 200 && c.green() > 200 && c.blue() < 80) ++yellow;
        }
        if (yellow > 15) return x - origin.x();
    }
    return -1;
}

// The map opened on a group played for a while and paused (the map closed at start) draws the
// group's track with its marker at the frame shown at once, without playing on, and the GPS
// panel shows the frame's position.
TEST(KdplayXvfb, AMapOpenedOnAPausedGroupShowsItsTrackAtOnce) {
    KdplayOnX k;
    StartWithTheMapClosed(k);
    if (HasFatalFailure()) return;
    const QPoint origin = k.window.topLeft();
    ASSERT_EQ(k.DoubleClickScreen(origin + kFirstRowWithTheGraph.center()), 0);
    // Played past its first seconds (the first without a fix): the cursor a fifth of the way on.
    ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) { return CursorColumn(s, origin) > 150; })) << "no playback";
    ASSERT_EQ(k.Xdo("key space"), 0);
    int column = -1;
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        const int now = CursorColumn(s, origin);
        const bool same = now == column;
        column = now;
        return same;
    })) << "playback did not pause";
    ASSERT_EQ(k.Click(kMapButton), 0);
    EXPECT_TRUE(k.ShotUntil(90,
                            [&](const QImage& s) {
                                return TrackOnTheGrid(s.copy(kDockedMap.translated(origin))) &&
                                       CountPixels(s.copy(kGpsValues.translated(origin)), Orange) > 20;
                            }))
        << "no track or no position\n"
        << k.Log();
    EXPECT_EQ(CursorColumn(k.Screenshot(), origin), column) << "playback went on";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// At the card's end the picture goes back to the start of the last group's clip: the map's
// marker and travelled line go back with it (its first second has no fix), the GPS panel shows no
// fix and the G-sensor cursor is back at the clip's start.
TEST(KdplayXvfb, AtTheCardsEndTheMapAndThePanelsShowTheFrameShown) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img");
    ASSERT_EQ(MakeCard(card, kDriveWithGps).status, 0);
    std::vector<std::string> environment = WebEngineEnvironment(geteuid() != 0);
    environment.push_back("KDPLAY_DEBUG=1");
    ASSERT_TRUE(k.Start(card, kFirstRunSettings, environment)) << k.why();
    const QPoint origin = k.window.topLeft();
    const QRect lastRow = kFirstRowWithTheGraph.translated(origin + QPoint(0, 18));
    ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) { return HasText(s.copy(lastRow)); })) << "no groups";
    ASSERT_EQ(k.DoubleClickScreen(lastRow.center()), 0);
    EXPECT_TRUE(k.ShotUntil(60, [&](const QImage& s) {
        return CursorColumn(s, origin) > 150 && CountPixels(s.copy(kGpsValues.translated(origin)), Orange) > 20;
    })) << "no playback with a fix";
    ASSERT_TRUE(WaitFor([&] { return k.Log().find("ProcessMultiMode() END") != std::string::npos; }, 60000))
        << "playback did not end\n"
        << k.Log();
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<int> frames = MarkerFrames(k.Log());
            return !frames.empty() && frames.back() == 0;
        },
        30000))
        << "the marker stayed\n"
        << k.Log();
    EXPECT_TRUE(k.ShotUntil(30, [&](const QImage& s) {
        return CountPixels(s.copy(kGpsValues.translated(origin)), Orange) == 0 && CursorColumn(s, origin) < 40 &&
               TrackOnTheGrid(s.copy(kDockedMap.translated(origin)));
    })) << "the GPS panel or the G-sensor cursor stayed";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// Under a window manager the map, floated by a double click, stays above the main window when the
// main window is clicked: it shows its grid where it floats.
TEST(KdplayXvfb, AFloatingMapStaysAboveTheMainWindowUnderAWindowManager) {
    KdplayOnX k;
    ASSERT_TRUE(k.StartWindowManager()) << k.why();
    ASSERT_TRUE(
        k.Start("", "[GoogleMap]\nEnable=1\nSelect=0\n[GSensor]\nEnable=0\n", WebEngineEnvironment(geteuid() != 0)))
        << k.why();
    const QRect docked = kDockedMap.translated(k.window.topLeft());
    ASSERT_TRUE(k.ShotUntil(90, [&](const QImage& s) { return MapGround(s.copy(docked)); })) << "no map\n" << k.Log();
    ASSERT_EQ(k.DoubleClickScreen(docked.center()), 0);
    const std::string map = k.FindWindow("^Google Map$");
    ASSERT_FALSE(map.empty()) << "the map did not float";
    const QRect floating = k.Geometry(map);
    const QRect inside = floating.adjusted(10, 10, -10, -10);
    ASSERT_TRUE(k.ShotUntil(30, [&](const QImage& s) { return MapGround(s.copy(inside)); })) << "no floating map";
    EXPECT_TRUE(ClickLatches(k, kCh1Button));
    EXPECT_TRUE(MapGround(k.Screenshot().copy(inside))) << "the map went behind the main window";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// No OpenGL context before something needs one: with the X server's OpenGL at hand and the map
// closed, the window shows with no OpenGL driver loaded (a context made at start-up loads one).
TEST(KdplayXvfb, WithTheMapClosedTheWindowShowsWithoutOpenGL) {
    KdplayOnX k;
    ASSERT_TRUE(k.Start("", KdplayOnX::kPlainSettings, {"QT_XCB_GL_INTEGRATION=xcb_glx"})) << k.why();
    std::ifstream maps("/proc/" + std::to_string(k.pid) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_NE(mapped.find("libQt6Gui"), std::string::npos);
    for (const char* driver : {"libGLX_mesa", "_dri.so", "libgallium"})
        EXPECT_EQ(mapped.find(driver), std::string::npos) << driver << " is loaded";
    EXPECT_EQ(k.Terminate(), 0) << k.Log();
}

// A save during which a sector of the card image cannot be read: the file keeps what was read
// (under a name that says it is not whole), and the window says the card's data could not all be
// read (302), once and nothing else.
TEST(KdplayXvfb, ASaveThatCannotReadAllOfTheCardSaysSo) {
    KdplayOnX k;
    const std::string card = k.dir.file("card.img"), out = k.dir.file("out");
    ASSERT_EQ(MakeCard(card, kThreeGroups).status, 0);
    std::filesystem::create_directory(out);
    const nlohmann::json listed = Kdtool("card-list " + Quote(card)).Json();
    const uint64_t slot = listed.value("data_offset", uint64_t{0}) +
                          (listed["entries"][0]["cluster"].get<uint64_t>() - 2) * 32768;  // the first recording's
    std::vector<std::string> env = kTimedEnd;
    env.back() += ":verify_asan_link_order=0";  // the preloaded library comes before the sanitizer's
    env.insert(env.end(), {"LD_PRELOAD=" + std::string(KD_FAIL_IO), "KD_FAIL_PATH=" + card,
                           "KD_FAIL_READ_AT=" + std::to_string(slot + 40 * 512)});
    ASSERT_TRUE(k.Start(card, KdplayOnX::kPlainSettings, env)) << k.why();
    ASSERT_EQ(SaveFirstGroupInto(k, out), "");
    const std::string box = PromptOf(k, 302);
    ASSERT_FALSE(box.empty()) << k.Log();
    ASSERT_EQ(k.Xdo("windowfocus --sync " + box + " key Return"), 0);
    kill(k.pid, SIGTERM);
    EXPECT_EQ(WaitExit(k.pid, 5000), 0) << k.Log();
    const std::string log = k.Log();
    EXPECT_EQ(Count(log, "PromptService - message "), 1u) << log;
    EXPECT_NE(log.find("reads of the card failed: PICT0001"), std::string::npos) << log;
    size_t saved = 0, incomplete = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        saved += e.path().extension() == ".avi";
        incomplete += e.path().stem().extension() == ".incomplete";
    }
    EXPECT_EQ(saved, 2u) << "what was read stays saved";
    EXPECT_EQ(incomplete, 1u) << "the file of the clip that was not all read";
}

// A delete of a two-channel recording (both parts in one slot) whose wipe of the second part
// fails once the first part is wiped: the window says the recording was deleted only in part
// (361), once and nothing else, in English, German and Japanese; the log says which part.
TEST(KdplayXvfb, ADeleteThatWipesOnlyPartOfARecordingSaysSo) {
    for (const int language : {1033, 1031, 1041}) {
        SCOPED_TRACE(language);
        KdplayOnX k;
        const std::string card = k.dir.file("card.img");
        const KdtoolRun made = MakeCard(card, kThreeGroups);
        ASSERT_EQ(made.status, 0);
        const uint64_t d = made.LastLine().value("data_offset", uint64_t{0});
        const uint64_t secondPart = d + (3 + 4096 * uint64_t{1} - 2) * 32768 + 50331648;  // of the second recording
        std::vector<std::string> env = kTimedEnd;
        env.back() += ":verify_asan_link_order=0";  // the preloaded library comes before the sanitizer's
        env.insert(env.end(), {"LD_PRELOAD=" + std::string(KD_FAIL_IO), "KD_FAIL_PATH=" + card,
                               "KD_FAIL_WRITE_AT=" + std::to_string(secondPart)});
        const std::string settings =
            std::string(KdplayOnX::kPlainSettings) + "[System]\nLanguageID=" + std::to_string(language) + "\n";
        ASSERT_TRUE(k.Start(card, settings, env)) << k.why();
        const QRect secondRow = QRect(9, 315 + 18, 635, 18).translated(k.window.topLeft());
        ASSERT_TRUE(k.ShotUntil(60, [&](const QImage& s) { return HasText(s.copy(secondRow)); })) << "no second group";
        ASSERT_EQ(k.Click(QPoint(9 + 9, 315 + 18 + 9)), 0);  // its check box
        ASSERT_EQ(k.Click(QPoint(151 + 12, 473 + 12)), 0);   // Delete
        const std::string confirm = k.FindWindow("^HM4Player$", k.id);
        ASSERT_FALSE(confirm.empty()) << "no confirmation";
        ASSERT_EQ(k.Xdo("windowfocus --sync " + confirm + " key Return"), 0);
        const std::string box = PromptOf(k, 361);
        ASSERT_FALSE(box.empty()) << k.Log();
        ASSERT_EQ(k.Xdo("windowfocus --sync " + box + " key Return"), 0);
        EXPECT_EQ(k.Terminate(), 0) << k.Log();
        const std::string log = k.Log();
        EXPECT_EQ(Count(log, "PromptService - message "), 2u) << log;  // the confirmation and 361
        EXPECT_NE(log.find("partly deleted: PICT0002@1 (CH2) deleted, but wiping SLAV0002"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace kd::test
