// The main window on the real facade over card images (offscreen): with two cards in
// KDPLAY_IMAGES, the first refusing the empty password, start-up opens the second, lists its
// groups, seeks the first and waits paused, and the card's settings sector gets the time-zone
// offset; a list click and a double click play the group (pictures in the panels, the position
// slider moving); Space pauses; pulling the card resets the window. A snapshot, playing or
// paused, writes both channels' JPEGs with the GPS position, as exiftool reads them; one that
// cannot be written says so once and leaves the card as it was.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/bridge/FacadeEngine.h"
#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/main/CKDPLAYDlg.h"
#include "app/video/CColorCStatic.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

// Two groups of one two-channel recording each (10 s at 25 fps), a minute apart.
constexpr const char* kCard = R"({"size_mib": 4096, "recordings": [
 {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360, "audio": true},
 {"date": "2026-12-01 08:01:00", "split": 50331648, "frames": 250, "fps": 25, "width": 640, "height": 360, "audio": true}
]})";

std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    return bytes;
}

bool ShowsPicture(QWidget* panel) {
    const QImage image = panel->grab().toImage();
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (qGray(image.pixel(x, y)) > 40) return true;
    return false;
}

class Facade : public ::testing::Test, public test::MainWindowKit {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        refusing = dir.file("refusing.img");
        card = dir.file("card.img");
        ASSERT_EQ(test::MakeCard(refusing, kCard).status, 0);
        const test::KdtoolRun made = test::MakeCard(card, kCard);
        ASSERT_EQ(made.status, 0);
        dataOffset = made.LastLine().value("data_offset", uint64_t{0});
        ASSERT_NE(dataOffset, 0u);
        ASSERT_EQ(test::Kdtool("card-password " + test::Quote(refusing) + " --old '' --new secret").status, 0);
        environment.Set("IST-5:30", refusing + ":" + card);
        tools = nullptr;  // the plain defaults over the drive catalogue and the facade
    }

    test::FacadeEnvironment environment;
    std::string refusing, card;
    uint64_t dataOffset = 0;
    FacadeEngine facade;
};

TEST_F(Facade, StartUpOpensTheCardThatTakesTheEmptyPasswordAndPlaysAGroup) {
    auto dlg = OpenWindow(facade, "[System]\nLanguageID=1033\n");
    ASSERT_EQ(dlg->Controller().Source().mode, SourceMode::Card);
    ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(0), "001");
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(1), "2CH");
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(2), "2026/12/01 08:00:00");
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(3), "00:00:10");
    EXPECT_EQ(dlg->Grid()->item(2, 0)->text(), "G2-1");
    EXPECT_EQ(int(dlg->Controller().Paused()), 1);
    EXPECT_FALSE(facade.IsPlaying(dlg->Controller().Play()));
    EXPECT_TRUE(facade.IsOpened(dlg->Controller().Play()));
    EXPECT_EQ(dlg->Controller().ChannelView(), 0);  // both channels: dual view
    EXPECT_TRUE(prompts.shown.empty());
    // The time zone in whole hours (India: 5) in the settings sector of the opened card only.
    const std::vector<uint8_t> settings = ReadAt(card, dataOffset + 0x2400 + 40, 2);
    EXPECT_EQ(settings, (std::vector<uint8_t>{'U', 5}));
    EXPECT_NE(ReadAt(refusing, dataOffset + 0x2400 + 40, 2), settings);

    // A click on the second group seeks it; a double click plays it.
    QTreeWidgetItem* second = dlg->GroupList()->topLevelItem(1);
    QTest::mouseClick(dlg->GroupList()->viewport(), Qt::LeftButton, {},
                      dlg->GroupList()->visualItemRect(second).center());
    EXPECT_EQ(dlg->Controller().CurRecord(), 2);
    QTest::mouseDClick(dlg->GroupList()->viewport(), Qt::LeftButton, {},
                       dlg->GroupList()->visualItemRect(second).center());
    ASSERT_TRUE(test::WaitUntil([&] { return facade.IsPlaying(dlg->Controller().Play()); }, 20000));
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->PositionSlider()->Model().Position() > 5; }, 30000));
    EXPECT_TRUE(ShowsPicture(dlg->Panel(0)));
    EXPECT_TRUE(ShowsPicture(dlg->Panel(1)));

    QTest::keyClick(dlg->GroupList(), Qt::Key_Space);
    EXPECT_EQ(int(dlg->Controller().Paused()), 1);
    EXPECT_FALSE(facade.IsPlaying(dlg->Controller().Play()));

    // Pulling the card: the presence poll reports it and the window resets.
    std::filesystem::rename(card, card + ".gone");
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->GroupList()->topLevelItemCount() == 0; }, 10000));
    EXPECT_EQ(int(dlg->Controller().CurrentUiState()), 2);
    EXPECT_FALSE(dlg->Button(ctl::kPlay)->isEnabled());
    EXPECT_EQ(dlg->PositionSlider()->Model().Position(), 0);
}

// One group with GPS: channel 0 a 720 x 288 field (re-encoded at double height), channel 1
// 640 x 480 (written as the camera's frame), 10 s at 10 fps.
constexpr const char* kGpsCard = R"({"size_mib": 4096, "recordings": [
 {"date": "2026-12-01 08:00:00", "split": 50331648, "frames": 100, "fps": 10, "width": 720, "height": 288,
  "split_width": 640, "split_height": 480, "gps": true, "audio": true}
]})";

// A written JPEG ends with its end-of-image marker.
bool JpegWritten(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 4) return false;
    in.seekg(-2, std::ios::end);
    char tail[2] = {};
    in.read(tail, 2);
    return static_cast<uint8_t>(tail[0]) == 0xFF && static_cast<uint8_t>(tail[1]) == 0xD9;
}

// Degrees truncated to whole arc seconds.
double ArcSeconds(double degrees) { return std::floor(degrees * 3600.0 + 1e-5) / 3600.0; }

struct Exif {
    std::string type;
    int width = 0, height = 0;
    double latitude = 0, longitude = 0, speed = 0;
    std::string speedRef;
};

Exif ReadExif(const std::string& path) {
    std::string out;
    Exif e;
    if (test::RunCommand("exiftool -n -s3 -FileType -ImageWidth -ImageHeight -GPSLatitude -GPSLongitude -GPSSpeed "
                         "-GPSSpeedRef " +
                             test::Quote(path),
                         &out) != 0)
        return e;
    std::istringstream lines(out);
    lines >> e.type >> e.width >> e.height >> e.latitude >> e.longitude >> e.speed >> e.speedRef;
    return e;
}

class FacadeSnapshot : public ::testing::Test, public test::MainWindowKit {
protected:
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        setenv("KDPLAY_SOUND", "silent", 1);
        card = dir.file("gps.img");
        ASSERT_EQ(test::MakeCard(card, kGpsCard).status, 0);
        setenv("KDPLAY_IMAGES", card.c_str(), 1);
        tools = nullptr;
    }
    void TearDown() override { unsetenv("KDPLAY_IMAGES"); }

    // Both channels' files of a snapshot: written, read by exiftool as JPEG of the channel's
    // size (channel 0's field at double height), each with the GPS position of a second within
    // one of the frame shown (channel 1's frames carry none of their own).
    void ExpectPair(const std::string& ch1, const std::string& ch2, int frame) {
        ASSERT_TRUE(test::WaitUntil([&] { return JpegWritten(ch1) && JpegWritten(ch2); }, 20000)) << ch1;
        const struct {
            std::string path;
            int width, height;
        } files[] = {{ch1, 640, 480}, {ch2, 720, 576}};
        for (const auto& f : files) {
            const Exif e = ReadExif(f.path);
            EXPECT_EQ(e.type, "JPEG") << f.path;
            EXPECT_EQ(e.width, f.width) << f.path;
            EXPECT_EQ(e.height, f.height) << f.path;
            // The card builder's drive at a second within one of the frame's, in whole arc
            // seconds as EXIF keeps them; the speed of 19.4 knots in km/h.
            bool near = false;
            for (int second = std::max(1, frame / 10 - 1); second <= frame / 10 + 1; ++second) {
                const double latitude = 22.5 + 0.00002 * second * second, longitude = 113.75 + 0.0001 * second;
                near = near || (std::fabs(e.latitude - ArcSeconds(latitude)) < 1e-6 &&
                                std::fabs(e.longitude - ArcSeconds(longitude)) < 1e-6);
            }
            EXPECT_TRUE(near) << f.path << " at frame " << frame << ": " << e.latitude << ", " << e.longitude;
            EXPECT_NEAR(e.speed, 19.4 * 1.852, 0.2) << f.path;
            EXPECT_EQ(e.speedRef, "K") << f.path;
        }
    }

    std::string card;
    FacadeEngine facade;
};

TEST_F(FacadeSnapshot, SnapshotWritesBothChannelsJpegsWithTheirGpsPositionPlayingAndPaused) {
    auto dlg = OpenWindow(facade, "[System]\nLanguageID=1033\n");
    ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 1);
    ASSERT_EQ(dlg->Controller().ChannelView(), 0);
    dlg->Controller().OnPlayPause();
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->PositionSlider()->Model().Position() >= 25; }, 30000));

    // While playing: the pair of the chosen name, and playback goes on.
    files.answer = dir.file("snap.jpg");
    int frame = dlg->PositionSlider()->Model().Position();
    QTest::mouseClick(dlg->Button(ctl::kSnapshot), Qt::LeftButton);
    EXPECT_EQ(files.filters.back(), "Files(*.jpg)|*.jpg||");
    ExpectPair(dir.file("snap-ch1.jpg"), dir.file("snap-ch2.jpg"), frame);
    EXPECT_FALSE(std::filesystem::exists(files.answer)) << "the chosen name itself is not written";
    EXPECT_EQ(int(dlg->Controller().Paused()), 0);
    EXPECT_TRUE(facade.IsPlaying(dlg->Controller().Play()));

    // Paused, a name without ".jpg": the held frame's pair, and playback stays paused.
    QTest::keyClick(dlg->GroupList(), Qt::Key_Space);
    ASSERT_EQ(int(dlg->Controller().Paused()), 1);
    test::Flush();
    frame = dlg->PositionSlider()->Model().Position();
    files.answer = dir.file("still");
    QTest::mouseClick(dlg->Button(ctl::kSnapshot), Qt::LeftButton);
    ExpectPair(dir.file("still-ch1.jpg"), dir.file("still-ch2.jpg"), frame);
    EXPECT_FALSE(std::filesystem::exists(dir.file("still.jpg")));
    EXPECT_EQ(int(dlg->Controller().Paused()), 1);
    EXPECT_FALSE(facade.IsPlaying(dlg->Controller().Play()));
    EXPECT_TRUE(prompts.shown.empty());
}

// Snapshots that cannot be written, through links onto the card image (asked about first, as
// files there) and into a folder that does not exist: each says so (305) once, and the card
// stays as it was.
TEST_F(FacadeSnapshot, ASnapshotThatCannotBeWrittenSaysSoOnceAndLeavesTheCard) {
    const std::string before = dir.file("before.img");
    ASSERT_EQ(test::RunCommand("cp --sparse=always " + test::Quote(card) + " " + test::Quote(before)), 0);
    auto dlg = OpenWindow(facade, "[System]\nLanguageID=1033\n");
    ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 1);
    ASSERT_EQ(dlg->Controller().ChannelView(), 0);
    dlg->Controller().OnPlayPause();
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->PositionSlider()->Model().Position() >= 5; }, 30000));
    QTest::keyClick(dlg->GroupList(), Qt::Key_Space);
    ASSERT_EQ(int(dlg->Controller().Paused()), 1);
    test::Flush();

    for (const char* ch : {"-ch1.jpg", "-ch2.jpg"})
        std::filesystem::create_symlink(card, dir.file(std::string("onto") + ch));
    const struct {
        std::string chosen;
        std::vector<unsigned> shown;
    } shots[] = {{dir.file("onto.jpg"), {356, 305}}, {dir.file("none/shot.jpg"), {305}}};
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.chosen);
        prompts.shown.clear();
        files.answer = shot.chosen;
        QTest::mouseClick(dlg->Button(ctl::kSnapshot), Qt::LeftButton);
        ASSERT_TRUE(test::WaitUntil([&] { return prompts.Ids().size() >= shot.shown.size(); }, 20000));
        test::Flush();  // the failure's notification, when it was said at once
        EXPECT_EQ(prompts.Ids(), shot.shown);
        EXPECT_EQ(platform::LoadLangString(prompts.shown.back().textId), "Save file error!!");
        EXPECT_EQ(int(dlg->Controller().Paused()), 1);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("onto-ch1.jpg")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
    EXPECT_TRUE(test::DiffImages(before, card).empty());
}

}  // namespace
}  // namespace kd::app
