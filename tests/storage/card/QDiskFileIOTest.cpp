// ctest-label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "fixtures/MemoryDisk.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/card/CStoReader.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"

using namespace kd;
using platform::DeviceAccess;
using test::MemoryDisk;

namespace {

// A memory disk in the global catalogue, with every byte at offset i holding i & 0xFF... of its
// sector number, so a read shows where it came from.
class CardFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk = MemoryDisk::Create(kSize);
        std::vector<uint8_t> sector(512);
        for (uint64_t s = 0; s < 64; ++s) {
            // Worked: byte i of sector s is (s×7+i) mod 256. Offset 512 holds 7 while offset 0
            // holds 0, so equal positions in different sectors differ.
            for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(s * 7 + i);
            disk->Poke(s * 512, sector.data(), sector.size());
        }
        // The physical index is what OpenDevice takes.
        drive = platform::DriveCatalogue::Instance().AddDisk(disk)->physical;
    }
    void TearDown() override { platform::DriveCatalogue::Instance().RemoveDisk(disk); }
    // Worked: offset 1000 lies in sector 1 at byte 488, giving 7+488 = 495, which is 239 mod 256.
    static uint8_t Byte(uint64_t offset) { return static_cast<uint8_t>((offset / 512) * 7 + offset % 512); }
    // Returns the transfers since the previous call and moves the baseline forward. Calling it
    // once before the steps starts the count.
    MemoryDisk::Counters Delta() {
        auto now = disk->GetCounters();
        MemoryDisk::Counters d{now.reads - last.reads, now.bytesRead - last.bytesRead, now.writes - last.writes,
                               now.bytesWritten - last.bytesWritten, 0};
        last = now;
        return d;
    }

    static constexpr uint64_t kSize = 1 << 20;
    std::shared_ptr<MemoryDisk> disk;
    int drive = -1;
    MemoryDisk::Counters last;
};

}  // namespace

TEST_F(CardFileTest, ReadsGoThroughTheOneSectorCache) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kRead));
    file.SetWindow(0, kSize);
    uint8_t buf[1024];
    // Worked spans: 500+500 covers bytes 500 to 999, in the sectors at 0 and 512, which is 1024
    // bytes in one read. 500+600 covers bytes 500 to 1099, with part of 0, all of 512 and part of
    // 1024, which costs three reads of 512 bytes each.
    struct Step {
        int64_t at;
        uint32_t count;
        uint64_t reads, bytes;  // device transfers this read costs
    } steps[] = {
        {1000, 10, 1, 512},                        // the sector at 512 goes into the cache
        {1010, 10, 0, 0},                          // served from the cache
        {512, 1, 0, 0},      {1020, 10, 1, 1024},  // crosses into the next sector: one read of both, cache kept
        {1024, 512, 1, 512},                       // aligned whole sector straight into the buffer
        {500, 500, 1, 1024},                       // the two sectors at 0 and 512 through a temporary buffer
        {500, 600, 3, 1536},                       // three: the whole one straight into the buffer, the others apart
        {1014, 10, 0, 0},                          // the cache still holds the sector at 512
    };
    Delta();
    for (const auto& s : steps) {
        // Origin 0 counts from the window start. Seek returns the new position.
        ASSERT_EQ(file.Seek(s.at, 0), s.at);
        ASSERT_EQ(file.Read(buf, s.count), s.count) << s.at;
        auto d = Delta();
        EXPECT_EQ(d.reads, s.reads) << s.at;
        EXPECT_EQ(d.bytesRead, s.bytes) << s.at;
        for (uint32_t i = 0; i < s.count; ++i) ASSERT_EQ(buf[i], Byte(s.at + i)) << s.at << "+" << i;
        EXPECT_EQ(file.Tell(), s.at + s.count);
    }
}

TEST_F(CardFileTest, TransfersStayInsideTheSlotAndTheDrive) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kReadWrite));
    // Window of 8192 bytes starting at device offset 4096. File positions 0 to 8192 map onto it.
    file.SetWindow(4096, 8192);
    uint8_t buf[1024] = {};
    // Seeking to the end (origin 2) returns the window length.
    EXPECT_EQ(file.Seek(0, 2), 8192);
    EXPECT_EQ(file.Position(2), 8192);
    // Reads: inside the window (or the wider read extent), never past it.
    file.Seek(8190, 0);
    EXPECT_EQ(file.Read(buf, 2), 2u);
    // At the window end a read returns 0 bytes.
    EXPECT_EQ(file.Read(buf, 1), 0u);
    EXPECT_EQ(file.Tell(), 8192);  // a failed read leaves the position
    // Worked: the extent widens reads to kSize-4096 from the window start, so their end is 4096 +
    // kSize - 4096 = kSize, the end of the drive.
    file.SetReadExtent(kSize - 4096);
    file.Seek(kSize - 4096 - 10, 0);
    EXPECT_EQ(file.Read(buf, 10), 10u);
    EXPECT_EQ(file.Read(buf, 1), 0u);  // the drive's end
    // Writes: aligned, inside the window.
    std::vector<uint8_t> sector(512, 0xEE);
    file.Seek(100, 0);
    // The write at 100 is not sector-aligned, so nothing is written and the call returns 0.
    EXPECT_EQ(file.Write(sector.data(), 512), 0);
    file.Seek(7680, 0);
    // 7680+1024 would pass the window end at 8192, so the call returns -1.
    EXPECT_EQ(file.Write(sector.data(), 1024), -1);
    // 500 bytes is not a whole number of sectors.
    EXPECT_EQ(file.Write(sector.data(), 500), 0);
    // WriteSeek to an unaligned position gives 0. The aligned one further down returns its target.
    EXPECT_EQ(file.WriteSeek(100, QDiskFileIO::kBegin), 0);
    // Zero in both the delta and the running total: none of the refused writes reached the device.
    EXPECT_EQ(Delta().writes + disk->GetCounters().writes, 0u);
}

TEST_F(CardFileTest, WritesLandAtTheWindowPositionWhereverTheDevicePointerIs) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kReadWrite));
    uint8_t mbr[512];
    // ReadDevice reads from the raw device pointer and ignores the window.
    ASSERT_TRUE(file.ReadDevice(mbr, 512));  // the device pointer now stands at 512
    file.SetWindow(8192, 16384);
    uint8_t cached[4];
    file.Seek(512, 0);
    // Window position 512 is device offset 8192+512.
    ASSERT_EQ(file.Read(cached, 4), 4u);  // the sector at 8704 is cached
    std::vector<uint8_t> data(1024, 0xC3);
    ASSERT_EQ(file.Seek(512, 0), 512);
    // The write goes to window start plus position even though the device pointer still stands at
    // 512.
    ASSERT_EQ(file.Write(data.data(), 1024), 1024);
    EXPECT_EQ(file.Tell(), 1536);
    std::vector<uint8_t> back(1024);
    disk->Peek(8192 + 512, back.data(), back.size());
    EXPECT_EQ(back, data);
    disk->Peek(0, back.data(), 512);
    // The sector at device offset 0 is untouched by the write.
    EXPECT_EQ(std::memcmp(back.data(), mbr, 512), 0);
    file.Seek(512, 0);
    ASSERT_EQ(file.Read(cached, 4), 4u);
    EXPECT_EQ(cached[0], 0xC3);  // the write emptied the cache
    EXPECT_EQ(file.WriteSeek(2048, QDiskFileIO::kBegin), 2048);
    // The device offset is the window start plus the position.
    EXPECT_EQ(file.GetDeviceOffset(), 8192 + 2048);
}

TEST_F(CardFileTest, HeaderOffsetMovesFilePositionZeroAndPositionsAreSixtyFourBit) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kRead));
    file.SetWindow(4096, 2048);
    // With a header offset of 1024, file position 0 reads window offset 1024, which is device
    // offset 5120.
    EXPECT_EQ(file.SetHeaderOffset(1024), 0);
    EXPECT_EQ(file.GetHeaderOffset(), 1024);
    uint8_t b[2];
    ASSERT_EQ(file.Read(b, 2), 2u);
    EXPECT_EQ(b[0], Byte(4096 + 1024));
    // A block addressed from the window start: position = offset - header offset.
    file.Seek(0 - 1024 + 512, 0);
    EXPECT_EQ(file.Seek(-1, 0), -1);
    file.SetHeaderOffset(0);
    // 3<<31 is past 32 bits. Position(1) and Tell keep the full 64-bit value.
    file.Seek(int64_t{3} << 31, 0);
    EXPECT_EQ(file.Position(1), int64_t{3} << 31);
    EXPECT_EQ(file.Tell(), int64_t{3} << 31);
    EXPECT_EQ(file.Read(b, 1), 0u);  // far outside the window
}

TEST_F(CardFileTest, RevokedDeviceFailsReadsOfItsOwnerThread) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kRead));
    file.SetWindow(0, kSize);
    std::atomic<bool> reading{false};
    std::atomic<int> failures{0};
    // The owner thread reads 2048 bytes at a time over 100 positions, up to 204800 bytes into the
    // window. It stops at its first failure.
    std::thread owner([&] {
        uint8_t buf[2048];
        for (int i = 0; i < 200000 && failures == 0; ++i) {
            file.Seek((i % 100) * 2048, 0);
            if (file.Read(buf, sizeof buf) != sizeof buf) ++failures;
            // This is set only after a read, so the revoke lands while the loop is running.
            reading = true;
        }
    });
    EXPECT_TRUE(test::WaitFor([&] { return reading.load(); }));
    file.RevokeDevice();
    owner.join();
    // The loop stops at its first failed read, so exactly one failure is counted.
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(file.IsOpen());
    // Closing a revoked file still returns 0.
    EXPECT_EQ(file.Close(), 0);
}

// After a failed read: a card that has stopped answering (pulled, its handle revoked) is told
// from data it cannot read while it answers (a bad sector, a read outside the file).
TEST_F(CardFileTest, AFailedReadTellsACardThatStoppedAnsweringFromUnreadableData) {
    // Only failures that take the device itself count as stopped. Failing reads from 0 through
    // 8191, which covers the start of the device as well as the read at 4096, counts as stopped. A
    // failing sector at 4096 alone does not.
    const struct {
        const char* what;
        std::function<void(QDiskFileIO&)> fault;
        bool stopped;
    } cases[] = {
        {"a bad sector", [this](QDiskFileIO&) { disk->FailReads(4096, 512); }, false},
        {"a read outside the file", [](QDiskFileIO& f) { f.SetWindow(0, 4096); }, false},
        {"the card pulled", [this](QDiskFileIO&) { disk->Remove(); }, true},
        {"the handle revoked", [](QDiskFileIO& f) { f.RevokeDevice(); }, true},
        {"a bad first sector as well", [this](QDiskFileIO&) { disk->FailReads(0, 8192); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDiskFileIO file;
        ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kRead));
        file.SetWindow(0, kSize);
        EXPECT_FALSE(file.DeviceStopped()) << "nothing failed yet";
        c.fault(file);
        uint8_t buf[512];
        ASSERT_EQ(file.Seek(4096, 0), 4096);
        EXPECT_EQ(file.Read(buf, sizeof buf), 0u);
        EXPECT_EQ(file.DeviceStopped(), c.stopped);
        // This restores the disk so the next case starts from a card that answers.
        disk->ClearFailures();
        disk->Reinsert();
    }
}

TEST_F(CardFileTest, DevicePointerRoundsDownToSectors) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(drive, DeviceAccess::kRead));
    int64_t at = 0;
    // Worked: 1000 rounds down to the sector at 512, and the chosen position is returned through
    // at.
    ASSERT_TRUE(file.SetDevicePointer(1000, QDiskFileIO::kBegin, &at));
    EXPECT_EQ(at, 512);
    uint8_t b;
    ASSERT_TRUE(file.ReadDevice(&b, 1));
    EXPECT_EQ(b, Byte(512));
    // A negative position is refused.
    EXPECT_FALSE(file.SetDevicePointer(-512, QDiskFileIO::kBegin));
    EXPECT_FALSE(file.ReadDevice(&b, 1) && file.SetDevicePointer(kSize, QDiskFileIO::kBegin) && file.ReadDevice(&b, 1));
}

TEST_F(CardFileTest, StoReaderSeeksWithinTheDrive) {
    CStoReader reader;
    ASSERT_TRUE(reader.OpenDevice(drive, DeviceAccess::kReadWrite));
    EXPECT_EQ(reader.DeviceSize(), kSize);
    // The end of the drive itself is a valid position, but one byte past it is not.
    EXPECT_FALSE(reader.SetDevicePointer64(kSize + 1, CStoReader::kBegin));
    EXPECT_TRUE(reader.SetDevicePointer64(kSize, CStoReader::kBegin));
    EXPECT_FALSE(reader.SetDevicePointer64(-1, CStoReader::kBegin));
    int64_t at = 0;
    // Worked: 2047 rounds down to 1536.
    ASSERT_TRUE(reader.SetDevicePointer64(2047, CStoReader::kBegin, &at));
    EXPECT_EQ(at, 1536);
    ASSERT_TRUE(reader.SetDevicePointer(1001, 0, CStoReader::kBegin, &at));
    EXPECT_EQ(at, 1001);  // the 32-bit form does not round
    uint8_t buf[3];
    ASSERT_TRUE(reader.ReadDevice(buf, 3));
    EXPECT_EQ(buf[0], Byte(1001));
    // Reading 3 bytes advances the pointer from 1001 to 1004.
    EXPECT_EQ(reader.DevicePointer(), 1004);
    ASSERT_TRUE(reader.SetDevicePointer64(0, CStoReader::kEnd));
    // At the end of the drive nothing is left to read.
    EXPECT_FALSE(reader.ReadDevice(buf, 1));
    ASSERT_TRUE(reader.SetDevicePointer64(-512, CStoReader::kEnd));
    std::vector<uint8_t> sector(512, 0x44);
    // The last whole sector is written. A single byte is refused because writes go by whole
    // sectors.
    ASSERT_TRUE(reader.WriteDevice(sector.data(), 512));
    EXPECT_FALSE(reader.WriteDevice(sector.data(), 1));
    EXPECT_TRUE(reader.Flush());
    disk->SetFlushError(EIO);
    EXPECT_FALSE(reader.Flush());
    // A failing flush leaves its errno in LastError.
    EXPECT_EQ(reader.LastError(), EIO);
    disk->SetFlushError(0);

    disk->SetReadOnly(true);
    // A read-write open of a read-only medium fails with access denied and leaves no device open,
    // so Flush has nothing to flush.
    EXPECT_FALSE(reader.OpenDevice(drive, DeviceAccess::kReadWrite));
    EXPECT_TRUE(platform::IsAccessDenied(reader.LastError()));
    EXPECT_FALSE(reader.IsDeviceOpen());
    EXPECT_FALSE(reader.Flush());
}

TEST(CardLayout, GpsRecordValues) {
    auto record = [](char status, uint16_t lat, uint16_t latF, uint8_t latD, char ns, uint16_t lon, uint16_t lonF,
                     uint8_t lonD, char ew) {
        GpsRecord r{};
        r.status = status;
        r.latitude = lat, r.latitudeFraction = latF, r.latitudeDigits = latD, r.northSouth = ns;
        r.longitude = lon, r.longitudeFraction = lonF, r.longitudeDigits = lonD, r.eastWest = ew;
        return r;
    };
    // Worked: 2230 with fraction 5000 of 4 digits is 22°30.5′, and 22 + 30.5/60 = 22.50833. 4807
    // with fraction 38 of 3 digits is 48°07.038′, giving 48.1173. Status 'B' takes the values as
    // decimal degrees, where 48 with 1173 of 4 digits is 48.1173. 'C' converts like 'A', and 'X'
    // comes out negative like 'W'. With negateDecimal false, 'S' and 'W' give positive values.
    struct Case {
        GpsRecord r;
        bool negateDecimal;
        double lat, lon;
    } cases[] = {
        {record('A', 2230, 5000, 4, 'N', 11345, 2500, 4, 'E'), true, 22.5083333333, 113.7541666667},
        {record('A', 2230, 5000, 4, 'S', 11345, 2500, 4, 'W'), true, -22.5083333333, -113.7541666667},
        {record('A', 4807, 38, 3, 'N', 1131, 0, 0, 'W'), true, 48.1173, -11.5166666667},
        {record('C', 4807, 38, 3, 'N', 1131, 0, 0, 'X'), true, 48.1173, -11.5166666667},
        {record('B', 48, 1173, 4, 'S', 11, 5, 1, 'W'), true, -48.1173, -11.5},
        {record('B', 48, 1173, 4, 'S', 11, 5, 1, 'W'), false, 48.1173, 11.5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(GpsLatitude(c.r, c.negateDecimal), c.lat, 1e-9) << c.r.status;
        EXPECT_NEAR(GpsLongitude(c.r, c.negateDecimal), c.lon, 1e-9) << c.r.status;
    }
    GpsRecord s{};
    s.speed = 10, s.speedFraction = 5, s.speedDigits = 1;
    s.status = 'A';
    // Worked: under status 'A' the speed 10.5 is multiplied by 1.852 to give 19.446, and 22.4 ×
    // 1.852 = 41.4848. Under 'B' and 'C' it is returned as stored.
    EXPECT_NEAR(GpsSpeed(s), 19.446, 1e-9);
    s.status = 'B';
    EXPECT_NEAR(GpsSpeed(s), 10.5, 1e-9);
    s.status = 'C';
    EXPECT_NEAR(GpsSpeed(s), 10.5, 1e-9);
    s.status = 'A', s.speed = 22, s.speedFraction = 4;
    EXPECT_NEAR(GpsSpeed(s), 41.4848, 1e-9);
}
