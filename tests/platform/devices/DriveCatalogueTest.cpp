// ctest-label: threads
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fixtures/MemoryDisk.h"
#include "fixtures/MountedLoop.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"

using namespace kd::platform;
using kd::test::MemoryDisk;
namespace fs = std::filesystem;

namespace {

// Creates the parent directories first and ends the text with a newline, as sysfs attribute files
// do.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// Writes bytes copies of fill, so a test can tell the image's own bytes from any others.
void MakeImage(const std::string& path, size_t bytes, uint8_t fill = 0) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> data(bytes, static_cast<char>(fill));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// KDPLAY_IMAGES for the length of a test.
struct ImagesEnv {
    // Overwrites any value already set; the destructor unsets the variable rather than restoring
    // an earlier one.
    explicit ImagesEnv(const std::string& value) { setenv("KDPLAY_IMAGES", value.c_str(), 1); }
    ~ImagesEnv() { unsetenv("KDPLAY_IMAGES"); }
};

class FakeSysfs : public ::testing::Test {
protected:
    // Builds a sys/block tree of four disks, sizes in 512-byte sectors: sda fixed, sdb removable
    // with partitions 2 and 1, sdc removable with size 0, and ram0 fixed.
    void SetUp() override {
        fs::path block = dir.path() / "sys/block";
        WriteText(block / "sda/removable", "0");  // the system disk: not listed
        WriteText(block / "sda/size", "1000000");
        WriteText(block / "sdb/removable", "1");  // a card reader with a card
        WriteText(block / "sdb/size", "8192");
        WriteText(block / "sdb/sdb2/partition", "2");
        WriteText(block / "sdb/sdb2/size", "100");
        WriteText(block / "sdb/sdb1/partition", "1");
        WriteText(block / "sdb/sdb1/size", "4000");
        WriteText(block / "sdc/removable", "1");  // an empty reader: not listed
        WriteText(block / "sdc/size", "0");
        WriteText(block / "ram0/removable", "0");
        WriteText(block / "ram0/size", "2048");
        roots.sys = (dir.path() / "sys").string();
        roots.dev = "/dev";
        roots.mounts = dir.file("mounts");
        // The space in the mount point is escaped as \040, as in the kernel's mount table; of the
        // card only sdb1 is mounted.
        WriteText(roots.mounts, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/my\\040card vfat rw 0 0");
    }
    kd::test::TempDir dir;
    CatalogueRoots roots;
};

}  // namespace

TEST_F(FakeSysfs, ListsImagesThenRemovableAndRamDisksWithPartitions) {
    std::string a = dir.file("a.img"), b = dir.file("b.img");
    MakeImage(a, 4096);
    MakeImage(b, 1024);
    // The missing image between a and b is dropped, while a and b keep the order they have in the
    // variable.
    ImagesEnv env(a + ":" + dir.file("missing.img") + ":" + b);
    DriveCatalogue catalogue(roots);
    auto drives = catalogue.List();
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].path, a);
    EXPECT_EQ(drives[0].kind, DriveKind::kImage);
    EXPECT_EQ(drives[0].size, 4096u);
    EXPECT_EQ(drives[1].path, b);
    // After the images come ram0 and then sdb; sda and sdc are left out.
    EXPECT_EQ(drives[2].path, "/dev/ram0");
    EXPECT_EQ(drives[2].kind, DriveKind::kRam);
    EXPECT_EQ(drives[3].path, "/dev/sdb");
    EXPECT_EQ(drives[3].kind, DriveKind::kRemovable);
    // Sysfs sizes are in 512-byte sectors: 8192 sectors is 4 MiB.
    EXPECT_EQ(drives[3].size, 8192u * 512);
    ASSERT_EQ(drives[3].partitions.size(), 2u);
    // Partitions come by number, sdb1 before sdb2, and the mount point has its escape undone.
    EXPECT_EQ(drives[3].partitions[0].number, 1);
    EXPECT_EQ(drives[3].partitions[0].path, "/dev/sdb1");
    EXPECT_EQ(drives[3].partitions[0].size, 4000u * 512);
    EXPECT_EQ(drives[3].partitions[0].mountPoint, "/media/my card");
    EXPECT_EQ(drives[3].partitions[1].mountPoint, "");
    for (size_t i = 0; i < drives.size(); ++i) {
        // Letters start at D and physical numbers at 0, both in list order, here D to G and 0 to
        // 3.
        EXPECT_EQ(drives[i].letter, static_cast<char>('D' + i));
        EXPECT_EQ(drives[i].physical, static_cast<int>(i));
    }
}

TEST_F(FakeSysfs, LettersAndNumbersStayWhenDrivesComeAndGo) {
    std::string a = dir.file("a.img"), b = dir.file("b.img");
    MakeImage(a, 512);
    MakeImage(b, 512);
    ImagesEnv env(a + ":" + b);
    DriveCatalogue catalogue(roots);
    auto first = catalogue.List();
    ASSERT_EQ(first.size(), 4u);
    // Removing image a and ram0 leaves b and sdb, each keeping the letter and physical number of
    // the first listing instead of moving up.
    fs::remove(a);
    fs::remove_all(dir.path() / "sys/block/ram0");
    auto second = catalogue.List();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].path, b);
    EXPECT_EQ(second[0].letter, first[1].letter);
    EXPECT_EQ(second[1].letter, first[3].letter);
    EXPECT_EQ(second[1].physical, first[3].physical);
    EXPECT_FALSE(catalogue.FindByLetter(first[0].letter));
    EXPECT_FALSE(catalogue.FindByPhysical(first[0].physical));
    // The catalogue keeps a's path, so recreating the file brings it back under its old physical
    // number and letter.
    MakeImage(a, 512);  // back again: the same letter
    auto again = catalogue.FindByPhysical(first[0].physical);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->letter, first[0].letter);
    // Letters match without regard to case.
    auto byLetter = catalogue.FindByLetter(static_cast<char>(std::tolower(first[3].letter)));
    ASSERT_TRUE(byLetter);
    EXPECT_EQ(byLetter->path, "/dev/sdb");
}

TEST(RawDevice, FullCountsInsideTheImageAndReadOnlyOpens) {
    kd::test::TempDir dir;
    std::string path = dir.file("card.img");
    MakeImage(path, 8192, 0x11);
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    auto drive = catalogue.AddImage(path);
    ASSERT_TRUE(drive);
    int error = 0;
    auto rw = catalogue.OpenPhysical(drive->physical, DeviceAccess::kReadWrite, false, &error);
    ASSERT_TRUE(rw) << error;
    EXPECT_EQ(rw->Size(), 8192u);
    std::vector<uint8_t> data(1024, 0x5A), back(1024);
    // 7168 + 1024 ends exactly at 8192, the last write that fits; one byte later it runs past the
    // end.
    ASSERT_TRUE(rw->WriteAt(7168, data.data(), data.size()));
    ASSERT_TRUE(rw->ReadAt(7168, back.data(), back.size()));
    EXPECT_EQ(back, data);
    // Past the end: refused, and the file does not grow.
    EXPECT_FALSE(rw->WriteAt(7169, data.data(), data.size()));
    EXPECT_EQ(rw->LastError(), EINVAL);
    EXPECT_FALSE(rw->ReadAt(8192, back.data(), 1));
    EXPECT_EQ(fs::file_size(path), 8192u);

    auto ro = catalogue.OpenPhysical(drive->physical, DeviceAccess::kRead, true, &error);
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ro->WriteAt(0, data.data(), 512));
    uint8_t one[3];
    ASSERT_TRUE(ro->ReadAt(7167, one, 3));  // uncached read of an unaligned range
    // Byte 7167 still has the 0x11 fill; byte 7168 is the first of the written 0x5A.
    EXPECT_EQ(one[0], 0x11);
    EXPECT_EQ(one[1], 0x5A);

    // The image cut short under the open handle: no write lands, not even inside what is left,
    // and none grows it back; what is left still reads.
    fs::resize_file(path, 4096);
    EXPECT_FALSE(rw->WriteAt(7168, data.data(), data.size()));
    // The shrink shows on the next write as ENXIO, not EINVAL.
    EXPECT_EQ(rw->LastError(), ENXIO);
    EXPECT_FALSE(rw->WriteAt(0, data.data(), 512));
    EXPECT_EQ(fs::file_size(path), 4096u);
    EXPECT_TRUE(rw->ReadAt(0, back.data(), 512));
    // Reads stop at the new 4096-byte end.
    EXPECT_FALSE(rw->ReadAt(7168, back.data(), 512));

    // A physical number the catalogue never gave out fails with ENODEV.
    EXPECT_FALSE(catalogue.OpenPhysical(99, DeviceAccess::kRead, false, &error));
    EXPECT_EQ(error, ENODEV);
    // With the image file gone, the drive no longer opens.
    fs::remove(path);
    EXPECT_FALSE(catalogue.OpenPhysical(drive->physical, DeviceAccess::kRead, true, &error));
}

// Needs root and loop devices; skipped where they are not to be had.
TEST(DriveCatalogue, BlockDeviceNamedAsAnImageHasItsSize) {
    kd::test::TempDir dir;
    kd::test::MountedLoop loop(dir, 24 << 20);
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be mounted here";
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    // The reported size has to be the device's capacity, 24 MiB, since a block device node has no
    // file length of its own.
    auto drive = catalogue.AddImage(loop.device());
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->kind, DriveKind::kImage);
    EXPECT_EQ(drive->size, 24u << 20);
    ASSERT_TRUE(catalogue.FindByLetter(drive->letter));
    // FindByLetter reports the same size as AddImage.
    EXPECT_EQ(catalogue.FindByLetter(drive->letter)->size, 24u << 20);
}

TEST(RawDevice, RevokeFailsLaterReadsWhileAnotherThreadReads) {
    kd::test::TempDir dir;
    std::string path = dir.file("card.img");
    MakeImage(path, 1 << 20, 0x22);
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    auto drive = catalogue.AddImage(path);
    ASSERT_TRUE(drive);
    auto device = catalogue.OpenPhysical(drive->physical, DeviceAccess::kRead, false, nullptr);
    ASSERT_TRUE(device);
    std::atomic<bool> started{false}, failed{false};
    // Reads 64 KiB at a time over the 16 blocks of the 1 MiB image; started is set only after a
    // first read, and the 100000 cap ends the thread even if no read ever fails.
    std::thread reader([&] {
        std::vector<uint8_t> buf(65536);
        for (int i = 0; i < 100000 && !failed; ++i) {
            // A read may fail once revoked, but any read that succeeds must still hold the image's
            // 0x22 fill.
            if (!device->ReadAt((i % 16) * 65536ull, buf.data(), buf.size())) failed = true;
            else if (buf[0] != 0x22) ADD_FAILURE() << "read foreign bytes";
            started = true;
        }
    });
    EXPECT_TRUE(kd::test::WaitFor([&] { return started.load(); }));
    // The join needs a failed read to end the reader early, and failed records it.
    device->Revoke();
    reader.join();
    EXPECT_TRUE(failed);
    uint8_t b;
    // After the revoke, reads keep failing and IsRevoked says so.
    EXPECT_FALSE(device->ReadAt(0, &b, 1));
    EXPECT_TRUE(device->IsRevoked());
}

// The card writers' lock: one handle at a time holds it, in this process or another (flock(1),
// a tool we did not write, is refused while it is held); it goes with Unlock, a revoke or the
// handle; readers and plain writes are not hindered (the lock is advisory).
TEST(RawDevice, ExclusiveLockIsOneHandlesAtATimeAcrossProcesses) {
    kd::test::TempDir dir;
    const std::string path = dir.file("card.img");
    MakeImage(path, 8192);
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    const auto image = catalogue.AddImage(path);
    ASSERT_TRUE(image);
    auto memory = MemoryDisk::Create(8192);
    const auto provided = catalogue.AddDisk(memory);
    ASSERT_TRUE(provided);
    // flock -n exits nonzero at once if another open file holds the lock, and otherwise runs true
    // and exits 0; only a file-backed drive can be probed this way.
    const std::string otherProcess = "flock -n " + kd::test::Quote(path) + " true";
    // The same checks run for the image file and the memory disk; only the file is probed from
    // another process.
    for (const DriveInfo& drive : {*image, *provided}) {
        SCOPED_TRACE(drive.path);
        const bool file = drive.kind == DriveKind::kImage;
        auto open = [&](DeviceAccess access) { return catalogue.OpenPhysical(drive.physical, access, false, nullptr); };
        auto a = open(DeviceAccess::kReadWrite), b = open(DeviceAccess::kReadWrite), reader = open(DeviceAccess::kRead);
        ASSERT_TRUE(a && b && reader);
        ASSERT_TRUE(a->LockExclusive());
        EXPECT_TRUE(a->LockExclusive()) << "the holder may ask again";
        EXPECT_FALSE(b->LockExclusive());
        // The refusal reports an error that IsDeviceBusy counts as busy.
        EXPECT_TRUE(IsDeviceBusy(b->LastError())) << b->LastError();
        if (file) {
            EXPECT_NE(kd::test::RunCommand(otherProcess), 0);
        }
        uint8_t byte = 7;
        // The lock is advisory: the reader reads and b writes while a holds it.
        EXPECT_TRUE(reader->ReadAt(0, &byte, 1));
        EXPECT_TRUE(b->WriteAt(0, &byte, 1));

        a->Unlock();
        if (file) {
            EXPECT_EQ(kd::test::RunCommand(otherProcess), 0);
        }
        // After Unlock the lock passes to b, and a is now refused.
        ASSERT_TRUE(b->LockExclusive());
        EXPECT_FALSE(a->LockExclusive());
        b->Revoke();
        ASSERT_TRUE(a->LockExclusive()) << "a revoked handle holds nothing";
        a.reset();
        if (file) {
            EXPECT_EQ(kd::test::RunCommand(otherProcess), 0) << "a closed handle holds nothing";
        }
        // The temporary handle takes the lock and is destroyed at the end of this line, so it
        // holds nothing afterwards.
        EXPECT_TRUE(open(DeviceAccess::kReadWrite)->LockExclusive());
    }
    // Every handle of the memory disk is gone by now, so nothing holds it locked.
    EXPECT_FALSE(memory->IsLocked());
    catalogue.RemoveDisk(memory);
}

// A disk the process provides itself is listed, opened and asked about its volumes through the
// catalogue like any drive, and is left out while it has no medium; an image's volumes are the
// system's backend, which has nothing to do for it.
TEST(DriveCatalogue, ProvidedDisksOpenAndAnswerForTheirVolumesThemselves) {
    kd::test::TempDir dir;
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    auto disk = MemoryDisk::Create(1 << 20);
    const auto drive = catalogue.AddDisk(disk);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->kind, DriveKind::kMemory);
    EXPECT_EQ(drive->size, 1u << 20);
    // Adding the same disk again returns its existing physical number rather than a second drive.
    EXPECT_EQ(catalogue.AddDisk(disk)->physical, drive->physical) << "added once";
    int error = 0;
    auto dev = catalogue.OpenPhysical(drive->physical, DeviceAccess::kReadWrite, false, &error);
    ASSERT_TRUE(dev);
    const uint8_t b = 0x5A;
    ASSERT_TRUE(dev->WriteAt(4096, &b, 1));
    uint8_t back = 0;
    // Peek reads the disk's own bytes, so the write went through the catalogue's handle to the
    // disk.
    disk->Peek(4096, &back, 1);
    EXPECT_EQ(back, b);

    // The provided disk's Volumes answer with the results set on the disk and are counted there:
    // one dismount and one eject.
    disk->SetDismountResult(VolumeResult::kStillMounted);
    auto volumes = catalogue.Volumes(drive->physical);
    ASSERT_TRUE(volumes);
    EXPECT_EQ(volumes->Dismount(), VolumeResult::kStillMounted);
    disk->SetDismountResult(VolumeResult::kDone);
    disk->SetEjectResult(VolumeResult::kEjectFailed);
    EXPECT_EQ(volumes->Eject(), VolumeResult::kEjectFailed);
    EXPECT_EQ(disk->GetVolumeCalls().dismounts, 1);
    EXPECT_EQ(disk->GetVolumeCalls().ejects, 1);

    // With the medium out, FindByPhysical, Volumes and OpenPhysical (ENODEV) all fail; Reinsert
    // brings it back under its old letter, while RemoveDisk drops it from the catalogue.
    disk->Remove();
    EXPECT_FALSE(catalogue.FindByPhysical(drive->physical));
    EXPECT_FALSE(catalogue.Volumes(drive->physical));
    EXPECT_FALSE(catalogue.OpenPhysical(drive->physical, DeviceAccess::kRead, false, &error));
    EXPECT_EQ(error, ENODEV);
    disk->Reinsert();
    EXPECT_EQ(catalogue.FindByPhysical(drive->physical)->letter, drive->letter);
    catalogue.RemoveDisk(disk);
    EXPECT_FALSE(catalogue.FindByPhysical(drive->physical));

    const std::string image = dir.file("card.img");
    // Any file will do for an image drive, here one byte long.
    std::ofstream(image) << "x";
    const auto imageDrive = catalogue.AddImage(image);
    ASSERT_TRUE(imageDrive);
    auto imageVolumes = catalogue.Volumes(imageDrive->physical);
    ASSERT_TRUE(imageVolumes);
    EXPECT_EQ(imageVolumes->Dismount(), VolumeResult::kDone);
    EXPECT_EQ(imageVolumes->Eject(), VolumeResult::kDone);
}

TEST(MemoryDisk, CountsInjectsFailuresAndCanBePulled) {
    auto disk = MemoryDisk::Create(1 << 20);
    int error = 0;
    auto dev = disk->Open(DeviceAccess::kReadWrite, &error);
    ASSERT_TRUE(dev);
    std::vector<uint8_t> data(4096, 7), back(4096);
    // The 4096 bytes start 100 bytes before the 64 KiB mark, so 100 land before it and 3996 after.
    ASSERT_TRUE(dev->WriteAt(65536 - 100, data.data(), data.size()));  // across a page
    ASSERT_TRUE(dev->ReadAt(65536 - 100, back.data(), back.size()));
    EXPECT_EQ(back, data);
    uint8_t z = 1;
    ASSERT_TRUE(dev->ReadAt(500000, &z, 1));
    EXPECT_EQ(z, 0);  // never written: zero
    // Counters so far: two reads of 4096 + 1 = 4097 bytes and one write of 4096 bytes.
    auto c = disk->GetCounters();
    EXPECT_EQ(c.reads, 2u);
    EXPECT_EQ(c.bytesRead, 4097u);
    EXPECT_EQ(c.writes, 1u);
    EXPECT_EQ(c.bytesWritten, 4096u);

    // Reads touching bytes 8192 to 8703 fail: 8000 + 200 reaches 8199 and gets EIO, while 8000 +
    // 192 ends at 8191 and succeeds.
    disk->FailReads(8192, 512);
    EXPECT_FALSE(dev->ReadAt(8000, back.data(), 200));
    EXPECT_EQ(dev->LastError(), EIO);
    EXPECT_TRUE(dev->ReadAt(8000, back.data(), 192));
    disk->ClearFailures();

    // A read-only disk refuses read-write opens with an access-denied error but still opens for
    // reading.
    disk->SetReadOnly(true);
    EXPECT_FALSE(disk->Open(DeviceAccess::kReadWrite, &error));
    EXPECT_TRUE(IsAccessDenied(error));
    EXPECT_TRUE(disk->Open(DeviceAccess::kRead, &error));

    // Pulling the medium fails reads on a handle already open, and new opens fail with ENOMEDIUM.
    disk->Remove();
    EXPECT_FALSE(dev->ReadAt(0, back.data(), 1));
    EXPECT_FALSE(disk->Open(DeviceAccess::kRead, &error));
    EXPECT_EQ(error, ENOMEDIUM);
}

TEST(DriveCatalogue, LettersOfDrivesThatAreGoneGoToNewOnesWhenAllAreTaken) {
    kd::test::TempDir dir;
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    std::vector<std::string> paths;
    // 23 images fill every letter from D to Z.
    for (int i = 0; i < 23; ++i) {
        paths.push_back(dir.file("card" + std::to_string(i) + ".img"));
        MakeImage(paths.back(), 512);
        ASSERT_TRUE(catalogue.AddImage(paths.back())) << i;
    }
    std::string extra = dir.file("extra.img");
    MakeImage(extra, 512);
    EXPECT_FALSE(catalogue.AddImage(extra));  // D to Z are in use
    fs::remove(paths[5]);
    auto drive = catalogue.AddImage(extra);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->letter, 'D' + 5);
    EXPECT_EQ(drive->physical, 23);
    // The other drives keep their letters.
    EXPECT_EQ(catalogue.FindByLetter('D')->path, paths[0]);
}
