// The main window on the real facade over card images (offscreen): with two cards in
// KDPLAY_IMAGES, the first refusing the empty password, start-up opens the second, lists its
// groups, seeks the first and waits paused, and the card's settings sector gets the time-zone
// offset; a list click and a double click play the group (pictures in the panels, the position
// slider moving); Space pauses; pulling the card resets the window.
#include <filesystem>
#include <fstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/CBitmapSlider.h"
#include "app/CColorCStatic.h"
#include "app/CColorListCtrl.h"
#include "app/CGridCtrl.h"
#include "app/CKDPLAYDlg.h"
#include "app/CVxSkinButton.h"
#include "app/FacadeEngine.h"
#include "app/MainWindowKit.h"
#include "fixtures/KdtoolRun.h"
#include "platform/LangStrings.h"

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
        setenv("TZ", "IST-5:30", 1);
        tzset();
        setenv("KDPLAY_SOUND", "silent", 1);
        refusing = dir.file("refusing.img");
        card = dir.file("card.img");
        ASSERT_EQ(test::MakeCard(refusing, kCard).status, 0);
        const test::KdtoolRun made = test::MakeCard(card, kCard);
        ASSERT_EQ(made.status, 0);
        dataOffset = made.LastLine().value("data_offset", uint64_t{0});
        ASSERT_NE(dataOffset, 0u);
        ASSERT_EQ(test::Kdtool("card-password " + test::Quote(refusing) + " --old '' --new secret").status, 0);
        setenv("KDPLAY_IMAGES", (refusing + ":" + card).c_str(), 1);
        tools = nullptr;  // the plain defaults over the drive catalogue and the facade
    }
    void TearDown() override {
        unsetenv("KDPLAY_IMAGES");
        unsetenv("TZ");
        tzset();
    }

    std::string refusing, card;
    uint64_t dataOffset = 0;
    FacadeEngine facade;
};

TEST_F(Facade, StartUpOpensTheCardThatTakesTheEmptyPasswordAndPlaysAGroup) {
    auto dlg = OpenWindow(facade, "[System]\nLanguageID=1033\n");
    ASSERT_EQ(dlg->m_chMode, 'C');
    ASSERT_EQ(dlg->GroupList()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(0), "001");
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(1), "2CH");
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(2), "2026/12/01 08:00:00");
    EXPECT_EQ(dlg->GroupList()->topLevelItem(0)->text(3), "00:00:10");
    EXPECT_EQ(dlg->Grid()->item(2, 0)->text(), "G2-1");
    EXPECT_EQ(dlg->m_bPaused, 1);
    EXPECT_FALSE(facade.IsPlaying(dlg->m_pPlayMgr));
    EXPECT_TRUE(facade.IsOpened(dlg->m_pPlayMgr));
    EXPECT_EQ(dlg->m_nChannelView, 0);  // both channels: dual view
    EXPECT_TRUE(prompts.shown.empty());
    // The time zone in whole hours (India: 5) in the settings sector of the opened card only.
    const std::vector<uint8_t> settings = ReadAt(card, dataOffset + 0x2400 + 40, 2);
    EXPECT_EQ(settings, (std::vector<uint8_t>{'U', 5}));
    EXPECT_NE(ReadAt(refusing, dataOffset + 0x2400 + 40, 2), settings);

    // A click on the second group seeks it; a double click plays it.
    QTreeWidgetItem* second = dlg->GroupList()->topLevelItem(1);
    QTest::mouseClick(dlg->GroupList()->viewport(), Qt::LeftButton, {},
                      dlg->GroupList()->visualItemRect(second).center());
    EXPECT_EQ(dlg->m_nCurRecord, 2);
    QTest::mouseDClick(dlg->GroupList()->viewport(), Qt::LeftButton, {},
                       dlg->GroupList()->visualItemRect(second).center());
    ASSERT_TRUE(test::WaitUntil([&] { return facade.IsPlaying(dlg->m_pPlayMgr); }, 20000));
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->PositionSlider()->Model().Position() > 5; }, 30000));
    EXPECT_TRUE(ShowsPicture(dlg->Panel(0)));
    EXPECT_TRUE(ShowsPicture(dlg->Panel(1)));

    QTest::keyClick(dlg->GroupList(), Qt::Key_Space);
    EXPECT_EQ(dlg->m_bPaused, 1);
    EXPECT_FALSE(facade.IsPlaying(dlg->m_pPlayMgr));

    // Pulling the card: the presence poll reports it and the window resets.
    std::filesystem::rename(card, card + ".gone");
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->GroupList()->topLevelItemCount() == 0; }, 10000));
    EXPECT_EQ(dlg->m_nUIState, 2);
    EXPECT_FALSE(dlg->Button(ctl::kPlay)->isEnabled());
    EXPECT_EQ(dlg->PositionSlider()->Model().Position(), 0);
}

}  // namespace
}  // namespace kd::app
