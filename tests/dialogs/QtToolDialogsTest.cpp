/*
 * Tests how QtToolDialogs runs the source dialog and the ToolBox's format dialog on a real
 * CKDPLAYDlg, built with scripted services and a card image listed in the drive catalogue. Each
 * test first queues an action with WhenShown and then calls the blocking Run method. The queued
 * action finds the open dialog and clicks or closes it. The fixture clears the engine's and
 * prompts' records after OnInitDialog, so the checks see only what the dialog caused.
 */
#include "dialogs/DialogTestKit.h"  // first: before Qt

// The tool dialogs as the main window runs them (QtToolDialogs): the source dialog's result in
// the main window's members and the controller opened on the card; the close box; the ToolBox's
// format, after which the main window ends.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/CKDPLAYDlg.h"
#include "app/RecordingEngine.h"
#include "app/WidgetTestKit.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/CSourcegetDlg.h"
#include "dialogs/QtToolDialogs.h"

namespace kd::dialogs {
namespace {

using namespace kd::test;

// An engine whose format reports 50 and succeeds.
class FormattingEngine : public RecordingEngine {
public:
    // Lets the base class record the call, then reports progress 50 and forces success with error
    // 0, whatever the base class set.
    bool FormatCard(app::CtrlHandle c, const std::string& r, const std::vector<uint8_t>& image,
                    app::CardProgress progress, int* error) override {
        RecordingEngine::FormatCard(c, r, image, progress, error);
        progress(50);
        *error = 0;
        return true;
    }
};

// The zero-delay timer fires only once the dialog's modal loop is running, so activeModalWidget is
// the dialog by then. act is captured by value because WhenShown returns before the timer fires. A
// failed ASSERT_NE ends only this lambda, not the test.
template <typename Dialog> void WhenShown(std::function<void(Dialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(*d);
    });
}

class ToolDialogsTest : public ::testing::Test {
protected:
    // dir is declared before card, so dir.file can give the image a path here.
    ToolDialogsTest() : card(CardSpec{}, dir.file("card.img")) {
        EXPECT_TRUE(card.error().empty()) << card.error();
    }
    void SetUp() override {
        main = std::make_unique<app::CKDPLAYDlg>(
            app::MainWindowServices{engine, prompts, screen, folders, dir.file("Default_Folder.ini"), &tools, &files});
        main->OnInitDialog();
        // The calls and prompts from start-up are dropped here so that the tests compare only the
        // dialog's own.
        engine.calls.clear();
        prompts.shown.clear();
    }

    TempDir dir;
    CatalogueCard card;
    FormattingEngine engine;
    ScriptedPrompts prompts;
    FixedScreen screen;
    ScriptedFolders folders;
    ScriptedFiles files;
    QtToolDialogs tools{files, folders};
    std::unique_ptr<app::CKDPLAYDlg> main;
};

TEST_F(ToolDialogsTest, SourceDialogOpenFillsTheMainWindowAndOpensTheController) {
    EXPECT_NE(std::find(tools.RefreshDriveList().begin(), tools.RefreshDriveList().end(), card.root()),
              tools.RefreshDriveList().end());
    main->m_bAskPassword = 1;
    WhenShown<CSourcegetDlg>([this](CSourcegetDlg& d) {
        d.DriveCombo()->setCurrentIndex(d.DriveCombo()->findText(QString::fromStdString(card.root())));
        QTest::keyClicks(d.PasswordEdit(), "pa55");
        QTest::mouseClick(d.OpenButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(tools.RunSourceDialog(*main));
    const auto drive = platform::DriveCatalogue::Instance().FindByLetter(card.root()[0]);
    ASSERT_TRUE(drive);
    EXPECT_EQ(main->m_chMode, 'C');
    EXPECT_EQ(main->m_strPassword, "pa55");
    EXPECT_EQ(main->m_vecSourceText, std::vector<std::string>{card.root()});
    // The device path comes from the drive letter: a root of "G:\" gives "\\.\G:".
    EXPECT_EQ(main->m_strDrivePath, std::string("\\\\.\\") + card.root()[0] + ":");
    EXPECT_EQ(main->m_nCtrlCount, 1);
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"Stop(ctrl1)", "Open(ctrl1, car2://" + std::to_string(drive->physical) + ")"}));
    EXPECT_EQ(tools.Source().path, card.root());
}

TEST_F(ToolDialogsTest, SourceDialogClosedKeepsTheComboTextAndOpensNothing) {
    main->m_chMode = 0;
    WhenShown<CSourcegetDlg>([this](CSourcegetDlg& d) {
        d.DriveCombo()->setCurrentIndex(d.DriveCombo()->findText(QString::fromStdString(card.root())));
        d.close();
    });
    // Closing the dialog still leaves the chosen combo text in m_vecSourceText, but m_chMode stays
    // 0 and the engine gets no calls.
    EXPECT_FALSE(tools.RunSourceDialog(*main));
    EXPECT_EQ(main->m_chMode, 0);
    EXPECT_EQ(main->m_vecSourceText, std::vector<std::string>{card.root()});
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(ToolDialogsTest, ToolBoxFormatEndsTheProgram) {
    main->m_vecSourceText = {card.root()};
    prompts.answer = app::PromptAnswer::Yes;
    WhenShown<CFormatDlg>([](CFormatDlg& d) { d.OnFormatCard(); });
    EXPECT_TRUE(tools.RunToolBox(*main));
    EXPECT_EQ(prompts.Ids(), (std::vector<unsigned>{308, 306}));
    EXPECT_EQ(engine.CallsNamed("FormatCard"), std::vector<std::string>{"FormatCard(ctrl1, " + card.root() + ")"});
    // The main window's shutdown comes after RunToolBox returns, so the test waits for it.
    ASSERT_TRUE(WaitUntil([this] { return main->IsShutDown(); }));
    EXPECT_EQ(main->result(), QDialog::Accepted);
}

TEST_F(ToolDialogsTest, ToolBoxClosedLeavesTheProgramRunning) {
    main->m_vecSourceText = {card.root()};
    WhenShown<CFormatDlg>([](CFormatDlg& d) { d.close(); });
    EXPECT_FALSE(tools.RunToolBox(*main));
    Flush();
    EXPECT_FALSE(main->IsShutDown());
    EXPECT_EQ(main->m_vecSourceText, std::vector<std::string>{card.root()});
}

}  // namespace
}  // namespace kd::dialogs
