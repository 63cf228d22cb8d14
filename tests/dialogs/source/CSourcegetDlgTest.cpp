// The source dialog driven with QTest offscreen on card images in the drive catalogue: what it
// offers and selects, the password edit, and what Open and the close box write into the main
// window's state and ask of the engine.
#include "dialogs/DialogTestKit.h"  // first: before Qt

#include <sys/stat.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "dialogs/source/CSourcegetDlg.h"

namespace kd::dialogs {
namespace {

using namespace kd::test;

// Each test gets a fresh temporary directory holding two card images, scripted prompts, file and
// folder choosers, a settings file inside that directory, and the state the dialog writes into.
// The calls vector records the stop and open requests in the order the dialog makes them.
class SourceDialogTest : public ::testing::Test {
protected:
    // The two images are added to the drive catalogue before any dialog opens, so the drive combo
    // always has at least two entries to choose from. A card that cannot be made reports its own
    // error text through the expectation instead of failing later with an empty combo.
    SourceDialogTest() {
        for (const char* name : {"one.img", "two.img"}) {
            cards.emplace_back(CardSpec{}, dir.file(name));
            EXPECT_TRUE(cards.back().error().empty()) << cards.back().error();
        }
    }

    // The stop and open services only append to calls, and the drive-number lookup goes to the
    // real ToolDialogsBase in defaults. OnInitDialog fills the combo, the radios and the password
    // edit from state, so it runs before show. Calling Open again replaces the earlier dialog.
    CSourcegetDlg& Open() {
        dialog = std::make_unique<CSourcegetDlg>(
            SourceDialogServices{prompts, files, folders, settings, [this] { calls.push_back("stop"); },
                                 [this](const std::string& locator) { calls.push_back("open " + locator); },
                                 [this](char letter, int* device, int* partition) {
                                     return defaults.GetDriveDeviceNumber(letter, device, partition);
                                 }},
            state);
        dialog->OnInitDialog();
        dialog->show();
        return *dialog;
    }
    // Gives -1 when the root is not in the combo.
    int IndexOf(const std::string& root) { return dialog->DriveCombo()->findText(QString::fromStdString(root)); }

    // Members are built in declaration order: dir comes first because cards and settings take
    // their paths from it. The dialog comes last, so it is destroyed first, before the services it
    // refers to.
    TempDir dir;
    std::vector<CatalogueCard> cards;
    ScriptedPrompts prompts;
    ScriptedFiles files;
    ScriptedFolders folders;
    app::MainSettings settings{app::ProfileFile(dir.file("Default_Folder.ini")), prompts};
    SourceDialogState state;
    app::ToolDialogsBase defaults;
    std::vector<std::string> calls;
    std::unique_ptr<CSourcegetDlg> dialog;
};

TEST_F(SourceDialogTest, OffersTheCardsAndSelectsThePreviousSource) {
    const std::string second = cards[1].root();
    state.sourceText = {second};
    CSourcegetDlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), "Open");
    ASSERT_GE(IndexOf(cards[0].root()), 0);
    // The second card's position after the first shows that the selection follows the remembered
    // text, not the first entry.
    ASSERT_GT(IndexOf(second), IndexOf(cards[0].root()));
    EXPECT_EQ(dlg.DriveCombo()->currentText().toStdString(), second);
    EXPECT_EQ(dlg.Mode(), app::SourceMode::Card);
    EXPECT_TRUE(dlg.DiskRadio()->isChecked());
    EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg.PasswordEdit()->isEnabled()) << "no card asked for a password";

    // Not shown, the class only lists the drives.
    SourceDialogState other;
    // This dialog gets its own state and empty callbacks and is never initialised or shown.
    // RefreshDriveList still fills Sources with one entry per drive the shown dialog's combo
    // lists.
    CSourcegetDlg hidden({prompts, files, folders, settings, {}, {}, {}}, other);
    EXPECT_TRUE(hidden.RefreshDriveList());
    EXPECT_EQ(hidden.Sources().size(), size_t(dlg.DriveCombo()->count()));
}

// The stale source text is replaced by the chosen card's root. The controller is stopped before
// the card is opened by its physical drive number. The typed password moves into state and leaves
// the edit empty.
TEST_F(SourceDialogTest, OpenOnACardStopsTheControllerAndOpensItByDriveNumber) {
    state.askPassword = true;
    state.sourceText = {"stale"};
    CSourcegetDlg& dlg = Open();
    ASSERT_TRUE(dlg.PasswordEdit()->isEnabled());
    dlg.DriveCombo()->setCurrentIndex(IndexOf(cards[0].root()));
    QTest::keyClicks(dlg.PasswordEdit(), "pa55");
    QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);

    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(state.mode, app::SourceMode::Card);
    EXPECT_EQ(state.password, "pa55");
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());
    EXPECT_EQ(state.source.flag, 1);
    EXPECT_EQ(state.source.path, cards[0].root());
    EXPECT_EQ(state.sourceText, std::vector<std::string>{cards[0].root()});
    const auto drive = platform::DriveCatalogue::Instance().FindByLetter(cards[0].root()[0]);
    ASSERT_TRUE(drive);
    // The drive path is the volume path built from the card's letter.
    EXPECT_EQ(state.drivePath, std::string("\\\\.\\") + cards[0].root()[0] + ":");
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "open car2://" + std::to_string(drive->physical)}));
    EXPECT_TRUE(prompts.shown.empty());
}

// With no entry selected, Open shows message 304 and leaves the dialog open. Nothing is stopped or
// opened, and the mode stays None.
TEST_F(SourceDialogTest, OpenWithoutADriveAsksForOneAndStays) {
    CSourcegetDlg& dlg = Open();
    dlg.DriveCombo()->setCurrentIndex(-1);
    dlg.OnApply();
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{304});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state.mode, app::SourceMode::None);
}

TEST_F(SourceDialogTest, AChosenFileOpensAsAOneEntryList) {
    CSourcegetDlg& dlg = Open();
    // Empty file text: Open does nothing.
    files.answer = "";
    // Browsing sets File mode before the answer is known, so an empty answer still leaves the File
    // radio checked.
    dlg.OnBrowseFile();
    EXPECT_EQ(dlg.Mode(), app::SourceMode::File) << "chosen or not";
    EXPECT_TRUE(dlg.FileRadio()->isChecked());
    dlg.OnApply();
    EXPECT_TRUE(dlg.isVisible());

    files.answer = "/videos/a.avi";
    dlg.OnBrowseFile();
    // The filter is passed in the "name|pattern|...||" form ending in two bars.
    EXPECT_EQ(files.filters.back(), "Files(*.avi)|*.avi|Files(*.vlg)|*.vlg||");
    EXPECT_EQ(dlg.FileEdit()->text(), "/videos/a.avi");
    QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(state.mode, app::SourceMode::List);
    EXPECT_EQ(state.filePath, "/videos/a.avi");
    EXPECT_EQ(state.sourcePaths, std::vector<std::string>{"/videos/a.avi"});
    EXPECT_TRUE(calls.empty()) << "the card is left as it is";
}

// A cancelled folder choice leaves everything as the file browse set it. A chosen folder gets a
// trailing separator, is saved under FolderPath/Path, and Apply opens it as a one-entry list.
TEST_F(SourceDialogTest, TheFirstFolderChoiceOpensThatFolder) {
    CSourcegetDlg& dlg = Open();
    EXPECT_TRUE(dlg.FolderEdit()->text().isEmpty());
    // Cancelled: mode and buttons as they were.
    dlg.OnBrowseFile();
    folders.answer = "";
    dlg.OnBrowseFolder();
    EXPECT_EQ(dlg.Mode(), app::SourceMode::File);
    EXPECT_TRUE(dlg.FileRadio()->isChecked());
    EXPECT_FALSE(state.folderSelected);

    folders.answer = dir.path().string();
    dlg.OnBrowseFolder();
    const std::string folder = dir.path().string() + "/";
    EXPECT_TRUE(state.folderSelected);
    EXPECT_EQ(dlg.Mode(), app::SourceMode::List);
    EXPECT_TRUE(dlg.PathRadio()->isChecked());
    EXPECT_EQ(dlg.FolderEdit()->text().toStdString(), folder);
    EXPECT_EQ(settings.File().ReadString("FolderPath", "Path", ""), folder);
    dlg.OnApply();
    EXPECT_EQ(state.mode, app::SourceMode::List);
    EXPECT_EQ(state.sourceFolder, folder);
    EXPECT_EQ(state.sourcePaths, std::vector<std::string>{folder});
}

// Here the settings path names a directory, so the folder choice cannot be saved. The user sees
// warning 310, but the choice still takes effect in state and mode.
TEST_F(SourceDialogTest, RefusedSettingsWriteWarns) {
    // A folder where the settings file should be: no write succeeds, whoever runs the test.
    const std::string blocked = dir.file("blocked");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    app::MainSettings blockedSettings{app::ProfileFile(blocked), prompts};
    CSourcegetDlg dlg({prompts, files, folders, blockedSettings, {}, {}, {}}, state);
    dlg.OnInitDialog();
    folders.answer = "/videos";
    dlg.OnBrowseFolder();
    EXPECT_EQ(prompts.Ids(), std::vector<unsigned>{310});
    EXPECT_EQ(prompts.shown[0].icon, app::PromptIcon::Warning);
    EXPECT_TRUE(state.folderSelected);
    EXPECT_EQ(dlg.Mode(), app::SourceMode::List);
}

// The close box rejects the dialog, yet the remembered source list becomes the combo's current
// text alone. The mode stays None and nothing is stopped or opened.
TEST_F(SourceDialogTest, CloseBoxKeepsTheComboTextAsTheSource) {
    state.sourceText = {"X:\\", "Y:\\"};
    CSourcegetDlg& dlg = Open();
    dlg.DriveCombo()->setCurrentIndex(IndexOf(cards[1].root()));
    dlg.close();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(state.sourceText, std::vector<std::string>{cards[1].root()});
    EXPECT_EQ(state.mode, app::SourceMode::None);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace kd::dialogs
