// The card's lock as the process holds it: readers shared, writers exclusive, one handle per card;
// another program is played by a handle of its own on the same file (flock(2) goes by the open
// file, so a second open in this process is refused and refuses as another program's would).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "fixtures/MemoryDisk.h"
#include "fixtures/ReadOnlyLoop.h"
#include "fixtures/TempDir.h"
#include "platform/devices/CardLock.h"
#include "platform/devices/DriveCatalogue.h"

using namespace kd::platform;
namespace fs = std::filesystem;

namespace {

void MakeImage(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> data(bytes, 0x33);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Another program's handle on the file and its flock, taken without waiting.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OtherProgram() {
        if (m_fd >= 0) close(m_fd);
    }
    bool CanShare() { return Try(LOCK_SH); }
    bool CanHoldAlone() { return Try(LOCK_EX); }
    bool Hold(int operation) { return flock(m_fd, operation | LOCK_NB) == 0; }
    void Let() { flock(m_fd, LOCK_UN); }

private:
    // Whether the lock could be taken now; let go again at once.
    bool Try(int operation) {
        const bool taken = Hold(operation);
        if (taken) Let();
        return taken;
    }
    int m_fd;
};

struct ImageCard {
    explicit ImageCard(const std::string& name) : path(dir.file(name)) {
        MakeImage(path, 65536);
        drive = catalogue.AddImage(path);
        if (drive) resolved = catalogue.Resolve(drive->physical);
    }
    kd::test::TempDir dir;
    std::string path;
    DriveCatalogue catalogue{CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")}};
    std::optional<DriveInfo> drive;
    std::optional<ResolvedDrive> resolved;
};

std::unique_ptr<CardLock> Take(const ResolvedDrive& drive, CardLockMode mode, int* error = nullptr) {
    int dummy = 0;
    return CardLock::Take(drive, mode, error ? error : &dummy);
}

}  // namespace

// The card open for playback and a snapshot read it together; the program's own delete then holds
// the card alone without being refused by them, and another program can neither read nor write
// meanwhile; afterwards the readers' shared lock is back, and with the last hold the lock goes.
TEST(CardLock, TheProgramsOwnWriterHoldsTheCardOverItsReaders) {
    ImageCard card("card.img");
    ASSERT_TRUE(card.resolved);
    OtherProgram other(card.path);
    auto player = Take(*card.resolved, CardLockMode::kShared);
    auto snapshot = Take(*card.resolved, CardLockMode::kShared);
    ASSERT_TRUE(player && snapshot);
    EXPECT_TRUE(other.CanShare()) << "readers share the card";
    EXPECT_FALSE(other.CanHoldAlone()) << "another program's writer is refused while we read";

    int error = 0;
    auto del = Take(*card.resolved, CardLockMode::kExclusive, &error);
    ASSERT_TRUE(del) << "our own readers refused our writer: " << error;
    EXPECT_EQ(del->Mode(), CardLockMode::kExclusive);
    EXPECT_FALSE(other.CanShare());
    EXPECT_FALSE(other.CanHoldAlone());
    EXPECT_FALSE(Take(*card.resolved, CardLockMode::kExclusive, &error)) << "a second writer of the card";
    EXPECT_EQ(error, EWOULDBLOCK);
    auto reader = Take(*card.resolved, CardLockMode::kShared);
    EXPECT_TRUE(reader) << "a reader of the process joins its writer";

    del.reset();
    EXPECT_TRUE(other.CanShare());
    EXPECT_FALSE(other.CanHoldAlone()) << "the readers' lock is back";
    player.reset();
    snapshot.reset();
    EXPECT_FALSE(other.CanHoldAlone());
    reader.reset();
    EXPECT_TRUE(other.CanHoldAlone()) << "no hold left, no lock left";
}

// Another program reads the card: our readers join it, our writer is refused and the readers
// keep their shared lock (a refused change of a flock lets the old one go first). Another
// program writes the card: our readers are refused too.
TEST(CardLock, AnotherProgramsLockRefusesAsItShould) {
    ImageCard card("card.img");
    ASSERT_TRUE(card.resolved);
    OtherProgram other(card.path), third(card.path);
    ASSERT_TRUE(other.Hold(LOCK_SH));
    auto player = Take(*card.resolved, CardLockMode::kShared);
    ASSERT_TRUE(player);
    int error = 0;
    EXPECT_FALSE(Take(*card.resolved, CardLockMode::kExclusive, &error));
    EXPECT_EQ(error, EWOULDBLOCK);
    other.Let();
    EXPECT_FALSE(third.CanHoldAlone()) << "our readers lost their lock with the refused writer";

    player.reset();
    ASSERT_TRUE(other.Hold(LOCK_EX));
    EXPECT_FALSE(Take(*card.resolved, CardLockMode::kShared, &error));
    EXPECT_EQ(error, EWOULDBLOCK);
    EXPECT_FALSE(Take(*card.resolved, CardLockMode::kExclusive, &error));
    EXPECT_EQ(error, EWOULDBLOCK);
    other.Let();
    EXPECT_TRUE(Take(*card.resolved, CardLockMode::kExclusive));
}

// One card's lock is its own: a writer on one card and readers and a writer on another go
// together; the same image named otherwise is the same card.
TEST(CardLock, OneCardsLockNeverTouchesAnothers) {
    ImageCard a("a.img"), b("b.img");
    ASSERT_TRUE(a.resolved && b.resolved);
    auto writerA = Take(*a.resolved, CardLockMode::kExclusive);
    ASSERT_TRUE(writerA);
    auto readerB = Take(*b.resolved, CardLockMode::kShared);
    EXPECT_TRUE(readerB);
    auto writerB = Take(*b.resolved, CardLockMode::kExclusive);
    EXPECT_TRUE(writerB);
    OtherProgram otherA(a.path);
    EXPECT_FALSE(otherA.CanShare());
    writerB.reset();
    readerB.reset();
    OtherProgram otherB(b.path);
    EXPECT_TRUE(otherB.CanHoldAlone());

    const std::string link = a.dir.file("link.img");
    fs::create_hard_link(a.path, link);
    const auto linked = a.catalogue.AddImage(link);
    ASSERT_TRUE(linked);
    const auto resolved = a.catalogue.Resolve(linked->physical);
    ASSERT_TRUE(resolved);
    int error = 0;
    EXPECT_FALSE(Take(*resolved, CardLockMode::kExclusive, &error)) << "the same card by another name";
    EXPECT_EQ(error, EWOULDBLOCK);
}

// A disk the process provides (the tests' memory card) is locked the same way.
TEST(CardLock, AProvidedDiskIsLockedAlike) {
    auto disk = kd::test::MemoryDisk::Create(1 << 20);
    DriveCatalogue catalogue(CatalogueRoots{"/nonexistent/sys", "/dev", "/nonexistent/mounts"});
    const auto drive = catalogue.AddDisk(disk);
    ASSERT_TRUE(drive);
    const auto resolved = catalogue.Resolve(drive->physical);
    ASSERT_TRUE(resolved);
    auto reader = Take(*resolved, CardLockMode::kShared);
    ASSERT_TRUE(reader);
    EXPECT_EQ(disk->SharedHolders(), 1u);
    EXPECT_FALSE(disk->IsLocked());
    auto writer = Take(*resolved, CardLockMode::kExclusive);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(disk->IsLocked());
    EXPECT_EQ(disk->SharedHolders(), 0u);
    writer.reset();
    EXPECT_FALSE(disk->IsLocked());
    EXPECT_EQ(disk->SharedHolders(), 1u);
    reader.reset();
    EXPECT_EQ(disk->SharedHolders(), 0u);
}

// A card the system reports read-only (a write-protected card; here a loop device attached
// read-only, which root cannot write either) does not open for writing: EROFS, said before any
// write; it opens for reading and reads. Its readers lock it as any card.
TEST(RawDevice, AReadOnlyDeviceOpensOnlyForReading) {
    kd::test::TempDir dir;
    const std::string image = dir.file("card.img");
    MakeImage(image, 1 << 20);
    kd::test::ReadOnlyLoop loop(image);
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be attached read-only here";
    DriveCatalogue catalogue(CatalogueRoots{dir.file("nosys"), "/dev", dir.file("nomounts")});
    const auto drive = catalogue.AddImage(loop.device());
    ASSERT_TRUE(drive);
    int error = 0;
    EXPECT_FALSE(catalogue.OpenPhysical(drive->physical, DeviceAccess::kReadWrite, false, &error));
    EXPECT_EQ(error, EROFS);
    auto device = catalogue.OpenPhysical(drive->physical, DeviceAccess::kRead, false, &error);
    ASSERT_TRUE(device) << error;
    uint8_t byte = 0;
    ASSERT_TRUE(device->ReadAt(4096, &byte, 1));
    EXPECT_EQ(byte, 0x33);
    const auto resolved = catalogue.Resolve(drive->physical);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(Take(*resolved, CardLockMode::kShared));
}

// The image cut short after the write, before the flush: the flush fails as the write would.
TEST(RawDevice, AFlushAfterTheImageWasCutFails) {
    ImageCard card("card.img");
    ASSERT_TRUE(card.drive);
    int error = 0;
    auto device = card.catalogue.OpenPhysical(card.drive->physical, DeviceAccess::kReadWrite, false, &error);
    ASSERT_TRUE(device) << error;
    const std::vector<uint8_t> data(512, 0x5A);
    ASSERT_TRUE(device->WriteAt(1024, data.data(), data.size()));
    fs::resize_file(card.path, 32768);
    EXPECT_FALSE(device->Flush());
    EXPECT_EQ(device->LastError(), ENXIO);
    EXPECT_EQ(fs::file_size(card.path), 32768u);
}
