/*
 * Tests mount-table parsing and the results that dismounting and ejecting give for image files,
 * for paths that are no disk, and for a real loop-mounted volume. ParseMountInfo turns mountinfo
 * text into MountEntry records, MountedVolumes lists the entries for one device, and
 * DismountVolume and EjectMedium report a VolumeResult.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "fixtures/MountedLoop.h"
#include "fixtures/TempDir.h"
#include "platform/devices/VolumeControl.h"

using namespace kd::platform;

TEST(VolumeControl, ParsesMountInfoWithEscapesAndOptionalFields) {
    // Optional fields such as master:1 or shared:5 may stand before the "-" separator or be
    // missing, and after it come the filesystem type and the source; \040 in a mount point is an
    // escaped space.
    const std::string text = "36 35 98:0 / /mnt1 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
                             "40 25 8:17 / /media/user/NO\\040NAME rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
                             "41 25 8:18 / /media/user/cam rw - vfat /dev/sdb2 rw\n"
                             "garbage\n";
    const std::vector<MountEntry> m = ParseMountInfo(text);
    // The "garbage" line yields no entry, so three lines give three records.
    ASSERT_EQ(m.size(), 3u);
    // Major and minor come from the third field, so "98:0" gives 98 and 0.
    EXPECT_EQ(m[0].major, 98u);
    EXPECT_EQ(m[0].minor, 0u);
    EXPECT_EQ(m[0].source, "/dev/root");
    EXPECT_EQ(m[1].major, 8u);
    EXPECT_EQ(m[1].minor, 17u);
    EXPECT_EQ(m[1].mountPoint, "/media/user/NO NAME");
    EXPECT_EQ(m[1].source, "/dev/sdb1");
    EXPECT_EQ(m[2].mountPoint, "/media/user/cam");
}

TEST(VolumeControl, ImageFilesHaveNothingToDismountOrEject) {
    kd::test::TempDir dir;
    const std::string image = dir.file("card.img");
    std::ofstream(image) << "x";
    // A regular file is no block device, so nothing is mounted from it and there is nothing to
    // undo: both calls report kDone.
    EXPECT_EQ(DismountVolume(image), VolumeResult::kDone);
    EXPECT_EQ(EjectMedium(image), VolumeResult::kDone);
    EXPECT_TRUE(MountedVolumes(image).empty());
    // A missing path and a directory are both refused as kNotADisk.
    EXPECT_EQ(DismountVolume(dir.file("missing.img")), VolumeResult::kNotADisk);
    EXPECT_EQ(DismountVolume(dir.path().string()), VolumeResult::kNotADisk);
}

// Needs root and loop devices; skipped where they are not to be had.
TEST(VolumeControl, UnmountsADiskAndRefusesWhileItIsBusy) {
    kd::test::TempDir dir;
    kd::test::MountedLoop loop(dir, 16 << 20);
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be mounted here";
    const std::vector<MountEntry> mounts = MountedVolumes(loop.device());
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint, loop.mountPoint());

    // A file open on the volume keeps it mounted: the dismount refuses.
    const int fd = open((loop.mountPoint() + "/busy").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The descriptor open on the volume makes the unmount fail, and the volume is still listed
    // afterwards.
    EXPECT_EQ(DismountVolume(loop.device()), VolumeResult::kStillMounted);
    EXPECT_EQ(MountedVolumes(loop.device()).size(), 1u);
    close(fd);

    EXPECT_EQ(DismountVolume(loop.device()), VolumeResult::kDone);
    EXPECT_TRUE(MountedVolumes(loop.device()).empty());
    // A device with no mounts left dismounts again as kDone, not as an error.
    EXPECT_EQ(DismountVolume(loop.device()), VolumeResult::kDone);  // nothing left to do
}
