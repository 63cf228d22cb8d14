// The source dialog's rules: the drives it offers, the entry it selects, the mode and the radio
// buttons, and what the Open button decides.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/main/ToolDialogsBase.h"
#include "dialogs/source/SourceSelection.h"
#include "fixtures/TempDir.h"

namespace kd::dialogs {
namespace {

using platform::DriveInfo;
using platform::DriveKind;

// Only the letter and the kind are set. Every other field keeps its default.
DriveInfo Drive(char letter, DriveKind kind) {
    DriveInfo d;
    d.letter = letter;
    d.kind = kind;
    return d;
}

// Drive A: is left out whatever its kind. The remaining kinds are offered in letter order.
TEST(SourceSelection, DrivesOfferedBySourceDialogAndToolBox) {
    const std::vector<DriveInfo> drives = {Drive('A', DriveKind::kRemovable), Drive('E', DriveKind::kRemovable),
                                           Drive('F', DriveKind::kRam), Drive('G', DriveKind::kImage),
                                           Drive('H', DriveKind::kMemory)};
    EXPECT_EQ(DriveRoots(drives, DriveListKind::kSourceDialog),
              (std::vector<std::string>{"E:\\", "F:\\", "G:\\", "H:\\"}));
    // RAM disks are offered by the source dialog only.
    EXPECT_EQ(DriveRoots(drives, DriveListKind::kToolBox), (std::vector<std::string>{"E:\\", "G:\\", "H:\\"}));
    // A computer whose only drive is A: offers nothing.
    EXPECT_TRUE(DriveRoots({Drive('A', DriveKind::kRemovable)}, DriveListKind::kSourceDialog).empty());

    // DriveList makes one record with flag 1 for each root. SourceList keeps only records whose
    // flag is 1: the F: record with flag 0 is dropped, leaving two.
    const auto list = DriveList({"E:\\", "F:\\"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].flag, 1);
    EXPECT_EQ(list[1].path, "F:\\");
    EXPECT_EQ(SourceList({{1, "E:\\"}, {0, "F:\\"}, {1, "G:\\"}}).size(), 2u);
}

// Selection needs an exact match of the remembered root. "f:\\" differs in case and "F:" lacks the
// backslash, so both fall back to index 0, like an unknown or absent root. An empty list gives -1.
TEST(SourceSelection, InitialEntryIsTheRememberedSource) {
    const std::vector<std::string> roots = {"E:\\", "F:\\", "G:\\"};
    const struct {
        std::optional<std::string> remembered;
        int index;
    } cases[] = {{std::nullopt, 0}, {"F:\\", 1}, {"G:\\", 2}, {"Q:\\", 0}, {"f:\\", 0}, {"F:", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(InitialDriveIndex(roots, c.remembered), c.index) << c.remembered.value_or("-");
    EXPECT_EQ(InitialDriveIndex({}, std::string("E:\\")), -1);
}

TEST(SourceSelection, ModeAndRadioButtonsMoveTogether) {
    SourceModeState s;
    EXPECT_EQ(s.Mode(), SourceMode::Card);
    EXPECT_TRUE(s.DiskChecked());
    const struct {
        void (SourceModeState::*step)();
        SourceMode mode;
    } steps[] = {
        {&SourceModeState::OnFile, SourceMode::File},         {&SourceModeState::OnDriveSelected, SourceMode::Card},
        {&SourceModeState::OnPath, SourceMode::List},         {&SourceModeState::OnFileBrowsed, SourceMode::File},
        {&SourceModeState::OnFolderChosen, SourceMode::List},  // the first folder choice too
        {&SourceModeState::OnDisk, SourceMode::Card},
    };
    // The steps run on the same state in turn, so each starts from the previous step's mode.
    // OnDriveSelected, for example, starts from File.
    for (const auto& st : steps) {
        (s.*st.step)();
        EXPECT_EQ(s.Mode(), st.mode);
        EXPECT_EQ(int(s.DiskChecked()) + int(s.FileChecked()) + int(s.PathChecked()), 1);
        EXPECT_EQ(s.DiskChecked(), st.mode == SourceMode::Card);
        EXPECT_EQ(s.FileChecked(), st.mode == SourceMode::File);
        EXPECT_EQ(s.PathChecked(), st.mode == SourceMode::List);
    }
}

// Only the text that belongs to the mode counts: File needs a non-empty file, List a non-empty
// folder. Card needs a selection within the source list: with two sources, -1 and 2 both give
// kNoDisk. A failed case gives kStay or kNoDisk with mode None and no path.
TEST(SourceSelection, OpenButtonDecisions) {
    const std::vector<SourceRecord> sources = {{1, "E:\\"}, {1, "F:\\"}};
    const struct {
        SourceMode mode;
        std::string file, folder;
        std::vector<SourceRecord> sources;
        int selection;
        OpenDecision::Kind kind;
        SourceMode result;
        std::string path;
    } cases[] = {
        {SourceMode::File, "", "/videos/", sources, 0, OpenDecision::kStay, SourceMode::None, ""},
        {SourceMode::File, "/v/a.avi", "", sources, 0, OpenDecision::kFile, SourceMode::List,
         "/v/a.avi"},  // a file gives a list
        {SourceMode::List, "/v/a.avi", "", sources, 0, OpenDecision::kStay, SourceMode::None, ""},
        {SourceMode::List, "", "/videos/", sources, 0, OpenDecision::kFolder, SourceMode::List, "/videos/"},
        {SourceMode::Card, "", "", {}, 0, OpenDecision::kNoDisk, SourceMode::None, ""},
        {SourceMode::Card, "", "", sources, -1, OpenDecision::kNoDisk, SourceMode::None, ""},
        {SourceMode::Card, "", "", sources, 2, OpenDecision::kNoDisk, SourceMode::None, ""},
        {SourceMode::Card, "/v/a.avi", "/videos/", sources, 1, OpenDecision::kCard, SourceMode::Card, ""},
    };
    for (const auto& c : cases) {
        const OpenDecision d = DecideOpen(c.mode, c.file, c.folder, c.sources, c.selection);
        EXPECT_EQ(d.kind, c.kind) << int(c.mode) << " " << c.selection;
        EXPECT_EQ(d.mode, c.result) << int(c.mode) << " " << c.selection;
        EXPECT_EQ(d.path, c.path) << int(c.mode);
        // Only a card decision carries a source record, and selection 1 picks the second one, F:.
        if (d.kind == OpenDecision::kCard) {
            EXPECT_EQ(d.source.path, "F:\\");
        }
    }
}

TEST(SourceSelection, LocatorsAndFolderText) {
    EXPECT_EQ(CardLocator(3), "car2://3");
    EXPECT_EQ(VolumePath('E'), "\\\\.\\E:");
    EXPECT_EQ(FolderWithSeparator("/home/u/videos"), "/home/u/videos/");
    EXPECT_EQ(FolderWithSeparator("/home/u/videos/"), "/home/u/videos/");
    EXPECT_EQ(FolderWithSeparator(""), "");
}

TEST(SourceSelection, DriveNumberOnlyForADriveThatOpens) {
    test::TempDir dir;
    const std::string image = dir.file("card.img");
    const int fd = open(image.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A 1 MiB file gives the catalogue an image of non-zero size to register as a drive.
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);
    const auto drive = platform::DriveCatalogue::Instance().AddImage(image);
    ASSERT_TRUE(drive);
    app::ToolDialogsBase dialogs;  // the lookup the source dialog is given
    int device = -1, partition = -1;
    // A registered image reports the catalogue's physical number as its device, with partition 0.
    ASSERT_TRUE(dialogs.GetDriveDeviceNumber(drive->letter, &device, &partition));
    EXPECT_EQ(device, drive->physical);
    EXPECT_EQ(partition, 0);
    // Not listed, or gone since it was listed: no number.
    EXPECT_FALSE(dialogs.GetDriveDeviceNumber('A', &device, &partition));
    // With the backing file deleted, the letter stays in the catalogue, yet the lookup fails.
    ASSERT_EQ(unlink(image.c_str()), 0);
    EXPECT_FALSE(dialogs.GetDriveDeviceNumber(drive->letter, &device, &partition));
}

}  // namespace
}  // namespace kd::dialogs
