// ctest-label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/ManualClock.h"
#include "fixtures/MemoryDisk.h"
#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"
#include "storage/container/MediaTime.h"

using namespace kd;
using kd::test::CardImageBuilder;
using kd::test::CardRecording;
using kd::test::CardSpec;
using test::MemoryDisk;

namespace {

std::atomic<int> g_events[3];
void CountEvent(int code) {
    if (code >= 0 && code < 3) g_events[code].fetch_add(1);
}

CardRecording Rec(int channel, const char* date, uint8_t lock = 0, bool gps = false) {
    CardRecording r = test::SmallRecording(channel);
    r.date = date;
    r.frames = 6;
    r.fps = 3;
    r.lock = lock;
    r.gps = gps;
    r.gsensor = false;
    return r;
}

// A 1 GiB camera card (3 slots) built onto a memory disk in the global catalogue.
class CardTest : public ::testing::Test {
public:
    void SetUp() override {
        for (auto& e : g_events) e = 0;
        spec.sizeMiB = 1024;
        spec.recordings = {Rec(0, "2016-01-06 12:00:00", 0x0A, true), Rec(1, "2016-01-06 11:00:00", 0, true)};
    }
    void Build() {
        disk = MemoryDisk::Create(spec.sizeMiB << 20);
        auto dev = disk->Open(platform::DeviceAccess::kReadWrite, nullptr);
        CardImageBuilder builder(spec);
        ASSERT_TRUE(builder.WriteTo(*dev)) << builder.Error();
        info = builder.Info();
        letter = platform::DriveCatalogue::Instance().AddDisk(disk)->letter;
        disk->ResetCounters();
    }
    void TearDown() override {
        system.Close();
        system.SetEventCallback(nullptr);
        if (disk) platform::DriveCatalogue::Instance().RemoveDisk(disk);
    }
    void Poke32(uint64_t at, uint32_t v) { disk->Poke(at, &v, 4); }

    CardSpec spec;
    std::shared_ptr<MemoryDisk> disk;
    test::CardImageInfo info;
    char letter = 0;
    QDiskSystem& system = *g_pQDiskSystem;
};

}  // namespace

TEST_F(CardTest, InitListsTheDirectoryWithLockValuesAndReportsIt) {
    Build();
    system.SetEventCallback(CountEvent);
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    EXPECT_TRUE(system.IsOpen());
    EXPECT_EQ(g_events[QDiskSystem::kEventDirectoryLoaded], 1);
    EXPECT_EQ(system.GetDataStart(), static_cast<int64_t>(info.dataOffset));
    const auto& entries = system.GetFileEntries();
    ASSERT_EQ(entries.size(), info.slotCount);
    for (size_t n = 0; n < entries.size(); ++n) {
        EXPECT_EQ(std::string(entries[n].name, 8), info.slots[n].name);
        EXPECT_EQ(entries[n].index, n);
        EXPECT_EQ(entries[n].FirstCluster(), info.slots[n].cluster);
        EXPECT_EQ(entries[n].size, card::kSlotBytes);
        EXPECT_EQ(entries[n].createTime | entries[n].createDate | entries[n].writeTime, 0);
    }
    EXPECT_EQ(entries[0].attribute, 0x0A);  // lock flags in place of the attribute
    EXPECT_EQ(entries[1].attribute, 0);
    // Listing read a handful of sectors, not the recordings.
    EXPECT_LT(disk->GetCounters().bytesRead, 16u * 1024);
}

TEST_F(CardTest, SkippedEntriesTakeNoLockPair) {
    Build();
    // Entry 1 becomes a directory (0x10), entry 2 keeps the lock pair {0x33, 0x44} of position 1.
    uint8_t attr = 0x10;
    disk->Poke(info.dataOffset + 32 + 11, &attr, 1);
    uint8_t pair[2] = {0x33, 0x44};
    disk->Poke(info.dataOffset + card::kLockMapOffset + 2, pair, 2);
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    const auto& entries = system.GetFileEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::string(entries[0].name, 8), "PICT0001");
    EXPECT_EQ(std::string(entries[1].name, 8), "PICT0003");
    EXPECT_EQ(entries[1].index, 1);
    EXPECT_EQ(entries[1].attribute, 0x44);
    EXPECT_EQ(entries[1].writeDate, 0x33);
}

// Deleted entries (the FAT mark 0xE5, the camera's 'D') are no recordings, but keep their lock
// pair, so every entry behind them keeps its own.
TEST_F(CardTest, DeletedEntriesAreNotListedAndKeepTheirLockPair) {
    Build();
    for (uint8_t mark : {uint8_t(0xE5), uint8_t('D')}) {
        SCOPED_TRACE(mark);
        disk->Poke(info.dataOffset + 32, &mark, 1);  // entry 1 deleted
        uint8_t pair[2] = {0x33, 0x0A};
        disk->Poke(info.dataOffset + card::kLockMapOffset + 4, pair, 2);  // the pair of entry 2
        ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
        const auto& entries = system.GetFileEntries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(std::string(entries[0].name, 8), "PICT0001");
        EXPECT_EQ(std::string(entries[1].name, 8), "PICT0003");
        EXPECT_EQ(entries[1].index, 2) << "its place among the listed entries, the deleted one counted";
        EXPECT_EQ(entries[1].attribute, 0x0A);
        EXPECT_EQ(entries[1].writeDate, 0x33);
        system.Close();
    }
}

// A lock map that cannot be read never shows the recordings as unlocked: every one carries the
// lock flags, and the card file system says the map was not read.
TEST_F(CardTest, AnUnreadableLockMapShowsEveryRecordingLocked) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    EXPECT_TRUE(system.LockMapRead());
    EXPECT_EQ(system.GetFileEntries()[1].attribute, 0);
    system.Close();
    disk->FailReads(info.dataOffset + card::kLockMapOffset, 512);
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    EXPECT_FALSE(system.LockMapRead());
    ASSERT_EQ(system.GetFileEntries().size(), info.slotCount);
    for (const auto& e : system.GetFileEntries()) EXPECT_EQ(e.attribute & card::kLockFlags, card::kLockFlags);
}

TEST_F(CardTest, InitResultCodes) {
    struct Case {
        const char* what;
        std::function<void(CardTest&)> spoil;
        int expected;
    } cases[] = {
        {"good card", [](CardTest&) {}, QDiskSystem::kOk},
        {"read-only medium", [](CardTest& t) { t.disk->SetReadOnly(true); }, QDiskSystem::kOk},
        {"access refused", [](CardTest& t) { t.disk->SetOpenError(EACCES); }, QDiskSystem::kAccessDenied},
        {"open fails", [](CardTest& t) { t.disk->SetOpenError(EIO); }, QDiskSystem::kNotOpened},
        {"MBR unreadable", [](CardTest& t) { t.disk->FailReads(0, 512); }, QDiskSystem::kBadMbr},
        {"no MBR signature", [](CardTest& t) { t.Poke32(508, 0); }, QDiskSystem::kBadMbr},
        {"no PC boot signature", [](CardTest& t) { t.Poke32(2048 + 508, 0); }, QDiskSystem::kBadBootSectors},
        {"no camera volume", [](CardTest& t) { t.Poke32(card::kCameraVolumeOffset + 508, 0); },
         QDiskSystem::kBadBootSectors},
        {"camera volume unreadable", [](CardTest& t) { t.disk->FailReads(card::kCameraVolumeOffset, 1); },
         QDiskSystem::kBadBootSectors},
        {"no KDFAT name", [](CardTest& t) { t.disk->Poke(2048 + 3, "MSDOS5.0", 8); }, QDiskSystem::kNotCameraFormat},
        {"FAT32 size above 0xFFFFF", [](CardTest& t) { t.Poke32(card::kCameraVolumeOffset + 36, 0x100000); },
         QDiskSystem::kNoDirectory},
        {"sectors of 4096 bytes", [](CardTest& t) { t.disk->Poke(card::kCameraVolumeOffset + 11, "\x00\x10", 2); },
         QDiskSystem::kNoDirectory},
        {"directory unreadable", [](CardTest& t) { t.disk->FailReads(t.info.dataOffset + 4096, 1); },
         QDiskSystem::kNoDirectory},
        {"lock map unreadable", [](CardTest& t) { t.disk->FailReads(t.info.dataOffset + card::kLockMapOffset, 1); },
         QDiskSystem::kOk},
    };
    for (auto& c : cases) {
        Build();
        c.spoil(*this);
        EXPECT_EQ(system.Init(letter, 1), c.expected) << c.what;
        EXPECT_EQ(system.IsOpen(), c.expected == QDiskSystem::kOk) << c.what;
        system.Close();
        platform::DriveCatalogue::Instance().RemoveDisk(disk);
    }
    EXPECT_EQ(system.Init('Z', 1), QDiskSystem::kNoDrive);
}

TEST_F(CardTest, BootSectorTypes) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    EXPECT_EQ(system.GetFirstType(), '1');
    EXPECT_EQ(system.GetSecondType(), '3');  // "KDFS " at 82
    system.Close();
    // "FAT16" at 54 comes first: type 1 even with "KDFS " at 82.
    disk->Poke(card::kCameraVolumeOffset + 54, "FAT16", 5);
    EXPECT_NE(system.Init(letter, 1), QDiskSystem::kBadBootSectors);
    EXPECT_EQ(system.GetSecondType(), '1');
}

TEST_F(CardTest, PcBootSectorAt512WhenTheOneAt2048HasNoSize) {
    spec.bootSectorAt512 = true;
    Build();
    EXPECT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
}

TEST_F(CardTest, OpenFileMatchesTheEightNameBytesExactly) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    QDiskFileIO file;
    EXPECT_EQ(system.OpenFile("PICT000", &file, 'r'), -1);
    EXPECT_EQ(system.OpenFile("PICT00011", &file, 'r'), -1);
    EXPECT_EQ(system.OpenFile("PICT0009", &file, 'r'), -1);
    EXPECT_EQ(system.OpenFileCount(), 0u);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(system.OpenFile("PICT0002", &file, 'r'), 0);
    EXPECT_EQ(system.OpenFileCount(), 1u);
    char riff[4];
    ASSERT_EQ(file.Read(riff, 4), 4u);
    EXPECT_EQ(std::memcmp(riff, "RIFF", 4), 0);
    EXPECT_EQ(file.GetDeviceOffset(), static_cast<int64_t>(info.slots[1].offset) + 4);
    EXPECT_EQ(file.Position(2), card::kSlotBytes);
    // Read-only: the card is not written through a reader.
    std::vector<uint8_t> sector(512);
    file.Seek(0, 0);
    EXPECT_EQ(file.Write(sector.data(), 512), -1);
    file.Close();
    EXPECT_EQ(system.OpenFileCount(), 0u);
    // The file interface takes the path's first 8 characters.
    QDiskFileIO viaPath;
    EXPECT_TRUE(viaPath.Open("PICT0001.AVI", "rb"));
    EXPECT_FALSE(QDiskFileIO().Open("PICT0001", "a"));
}

// A damaged directory that names two entries alike: the name alone opens neither (the first need
// not be the one meant), "NAME@N" opens the entry at directory position N, and PathOf adds the
// position only where the name is shared. The GPS log is still found in its own slot.
TEST_F(CardTest, ADuplicatedNameOpensOnlyWithItsPosition) {
    spec.names = {{2, "PICT0001"}};
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    QDiskFileIO file;
    EXPECT_EQ(system.OpenFile("PICT0001", &file, 'r'), -1);
    EXPECT_FALSE(file.Open("PICT0001", "r"));
    EXPECT_EQ(system.OpenFileCount(), 0u);
    for (int position : {0, 1}) {
        ASSERT_EQ(system.OpenFile("PICT0001@" + std::to_string(position), &file, 'r'), 0) << position;
        EXPECT_EQ(file.GetDeviceOffset(), int64_t(info.slots[size_t(position)].offset)) << position;
        file.Close();
    }
    for (const char* wrong : {"PICT0001@2", "PICT0001@", "PICT0001@x", "PICT0001@999", "PICT0001#1"})
        EXPECT_EQ(system.OpenFile(wrong, &file, 'r'), -1) << wrong;
    EXPECT_EQ(system.OpenFileCount(), 0u);
    ASSERT_TRUE(file.Open("PICT0001@1", "r"));
    EXPECT_EQ(file.GetDeviceOffset(), int64_t(info.slots[1].offset));
    file.Close();
    EXPECT_EQ(system.PathOf("PICT0001", 1), "PICT0001@1");
    EXPECT_EQ(system.PathOf("PICT0003", 2), "PICT0003");
    EXPECT_EQ(QDiskSystem::PositionedPath("ABC", 7), "ABC     @7");
    EXPECT_EQ(system.GetGPSLogList().size(),
              size_t(std::count_if(info.gpsLog.begin(), info.gpsLog.end(),
                                   [](const auto& r) { return r.record.status == 'A'; })));
}

TEST_F(CardTest, SplitSlotPartOpensFromItsHeaderOffset) {
    spec.recordings[0].split = 0x100000;
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    DirFileEntry slave = system.GetFileEntries()[0];
    std::memcpy(slave.name, card::kSlavePrefix, 4);
    slave.SetHeaderOffset(0x100000);
    slave.size = card::kSlotBytes - 0x100000;
    system.AddFileEntry(slave);
    QDiskFileIO part;
    ASSERT_TRUE(part.Open("SLAV0001", "r"));
    EXPECT_EQ(part.GetHeaderOffset(), 0x100000);
    uint8_t head[512];
    ASSERT_EQ(part.Read(head, 512), 512u);
    EXPECT_EQ(std::memcmp(head, "RIFF", 4), 0);
    EXPECT_EQ(head[card::kSlotStreamDataAt + card::kStreamChannelAt], 3);
    // The slot's end blocks, addressed from the slot start.
    ASSERT_EQ(part.Seek(card::kSlotIqBlockAt - part.GetHeaderOffset(), 0), card::kSlotIqBlockAt - 0x100000);
    ASSERT_EQ(part.Read(head, 4), 4u);
    EXPECT_EQ(std::memcmp(head, card::kIqMagic, 4), 0);
    EXPECT_EQ(part.Read(head, 1), 1u);
    part.Seek(card::kSlotBytes - 0x100000, 0);
    EXPECT_EQ(part.Read(head, 1), 0u);  // the slot's end
}

TEST_F(CardTest, CloseRevokesOpenFilesAndDestructionJoinsThePoll) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    QDiskFileIO file;
    ASSERT_EQ(system.OpenFile("PICT0001", &file, 'w'), 0);
    std::atomic<bool> go{true};
    std::atomic<int> reads{0};
    std::thread owner([&] {
        uint8_t b[600];
        while (go) {
            file.Seek(100, 0);
            if (file.Read(b, sizeof b) != sizeof b) break;
            ++reads;
        }
    });
    EXPECT_TRUE(test::WaitFor([&] { return reads > 0; }));
    system.Close();
    go = false;
    owner.join();
    EXPECT_FALSE(system.IsOpen());
    EXPECT_TRUE(system.GetFileEntries().empty());
    EXPECT_FALSE(file.IsOpen());
    uint8_t b;
    EXPECT_EQ(file.Read(&b, 1), 0u);
    EXPECT_EQ(file.Close(), 0);

    // A file system of its own, destroyed while its poll runs and a file is open.
    QDiskFileIO orphan;
    {
        QDiskSystem local;
        ASSERT_EQ(local.Init(letter, 1), QDiskSystem::kOk);
        EXPECT_TRUE(local.IsAlive());
        ASSERT_EQ(local.OpenFile("PICT0002", &orphan, 'r'), 0);
    }
    EXPECT_FALSE(orphan.IsOpen());
    EXPECT_EQ(orphan.Close(), 0);
}

// The catalogue is looked at once for the card: its files open on the drive found then.
TEST_F(CardTest, CardFilesOpenWithoutANewLookAtTheCatalogue) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    auto& catalogue = platform::DriveCatalogue::Instance();
    const uint64_t looks = catalogue.Listings();
    for (int round = 0; round < 20; ++round) {
        QDiskFileIO file;
        ASSERT_EQ(system.OpenFile(round % 2 ? "PICT0002" : "PICT0001", &file, 'r'), 0);
        uint8_t b[4];
        EXPECT_EQ(file.Read(b, sizeof b), sizeof b);
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(catalogue.Listings(), looks);
    disk->Remove();  // the medium is gone: the next open fails, though nothing looked again
    QDiskFileIO gone;
    EXPECT_EQ(system.OpenFile("PICT0001", &gone, 'r'), -1);
}

TEST_F(CardTest, GpsLogIsSortedByDateWithoutNoFixRecords) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    auto list = system.GetGPSLogList();
    std::vector<test::CardLogRecord> expected;
    for (const auto& r : info.gpsLog)
        if (r.record.status == 'A') expected.push_back(r);
    ASSERT_EQ(info.gpsLog.size(), 4u);
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 1; i < list.size(); ++i) EXPECT_FALSE(CardDateBefore(list[i].date, list[i - 1].date));
    EXPECT_EQ(uint32_t{list[0].value}, 2u);  // the second recording is the earlier one
    for (const auto& item : list) {
        bool found = false;
        for (const auto& e : expected)
            found |=
                e.offset == item.offset && e.value == item.value && std::memcmp(e.record.cardDate, item.date, 6) == 0;
        EXPECT_TRUE(found) << uint32_t{item.offset};
    }
    EXPECT_EQ(system.OpenFileCount(), 0u);
    // A pair pointing outside the log file is skipped; a zero table gives nothing.
    const uint64_t table = info.slots.back().offset + card::kGpsLogTableAt;
    Poke32(table, 0x7FFFFFF0);
    EXPECT_EQ(system.GetGPSLogList().size(), expected.size() - (info.gpsLog[0].record.status == 'A' ? 1 : 0));
    std::vector<uint8_t> zeros(card::kGpsLogHeadBytes - card::kGpsLogTableAt, 0);
    disk->Poke(table, zeros.data(), zeros.size());
    EXPECT_TRUE(system.GetGPSLogList().empty());
}

// The log's records are read a span at a time, whatever their order in the table: one before
// the span read last, one across a span's end, one in a sector that cannot be read (only it is
// lost). Records of the same date keep their table order; every record's date is converted.
TEST_F(CardTest, GpsLogRecordsComeFromSpansInAnyOrder) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    const uint64_t log = info.slots.back().offset;
    std::vector<uint8_t> table(card::kGpsLogHeadBytes - card::kGpsLogTableAt, 0);
    disk->Poke(log + card::kGpsLogTableAt, table.data(), table.size());
    struct Entry {
        uint32_t offset, value;
        CardDate date;
        char status;
    };
    std::vector<Entry> entries = {
        {0x100, 1, {16, 1, 6, 12, 0, 5}, 'A'},   {0x20, 2, {16, 1, 6, 12, 0, 1}, 'A'},
        {0xFFF0, 3, {16, 1, 6, 12, 0, 1}, 'A'},  {0x40, 4, {16, 1, 6, 11, 0, 0}, 'V'},
        {0x30000, 5, {16, 1, 6, 12, 0, 1}, 'A'}, {0x30200, 6, {15, 12, 31, 23, 59, 59}, 'A'},
        {0x30400, 7, {16, 1, 6, 12, 0, 0}, 'A'},
    };
    disk->FailReads(log + card::kGpsLogRecordsAt + 0x30200, 512);
    for (size_t i = 0; i < entries.size(); ++i) {
        Poke32(log + card::kGpsLogTableAt + 8 * i, entries[i].offset);
        Poke32(log + card::kGpsLogTableAt + 8 * i + 4, entries[i].value);
        uint8_t record[card::kGpsRecordBytes] = {};
        record[2] = static_cast<uint8_t>(entries[i].status);
        std::memcpy(record + 23, &entries[i].date, 6);
        disk->Poke(log + card::kGpsLogRecordsAt + entries[i].offset, record, sizeof record);
    }
    std::vector<Entry> expected;
    for (const Entry& e : entries)
        if (e.status == 'A' && e.value != 6) expected.push_back(e);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Entry& a, const Entry& b) { return CardDateLess{}(a.date, b.date); });
    const auto list = system.GetGPSLogList();
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(uint32_t{list[i].value}, expected[i].value) << i;
        EXPECT_EQ(uint32_t{list[i].offset}, card::kGpsLogRecordsAt + expected[i].offset) << i;
        EXPECT_EQ(std::memcmp(list[i].date, &expected[i].date, 6), 0) << i;
    }
    EXPECT_EQ(system.OpenFileCount(), 0u);
}

// A log of thousands of records in table order: one handle for the search and a read per 64 KiB
// of records (not one open per directory entry, nor a read per record).
TEST_F(CardTest, GpsLogCostsOneHandleAndAReadPerSpan) {
    Build();
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    const uint64_t log = info.slots.back().offset;
    constexpr uint32_t kRecords = 4000;
    std::vector<uint8_t> table(card::kGpsLogHeadBytes - card::kGpsLogTableAt, 0);
    std::vector<uint8_t> records(size_t{kRecords} * card::kGpsRecordBytes, 0);
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint32_t pair[2] = {i * card::kGpsRecordBytes, 1 + i % 2};
        std::memcpy(&table[8 * i], pair, sizeof pair);
        uint8_t* r = &records[size_t{i} * card::kGpsRecordBytes];
        r[2] = 'A';
        const CardDate date{16,
                            1,
                            6,
                            static_cast<uint8_t>(10 + i / 3600),
                            static_cast<uint8_t>(i / 60 % 60),
                            static_cast<uint8_t>(i % 60)};
        std::memcpy(r + 23, &date, 6);
    }
    disk->Poke(log + card::kGpsLogTableAt, table.data(), table.size());
    disk->Poke(log + card::kGpsLogRecordsAt, records.data(), records.size());
    disk->ResetCounters();
    const auto list = system.GetGPSLogList();
    const auto counted = disk->GetCounters();
    ASSERT_EQ(list.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) ASSERT_EQ(uint32_t{list[i].offset}, card::kGpsLogRecordsAt + i * 32) << i;
    EXPECT_EQ(counted.opens, 1u);
    // A sector of each of the three entries, the log's head, two spans of records.
    EXPECT_LE(counted.reads, 3u + 1u + 2u);
    EXPECT_EQ(counted.bytesRead, 3 * 512 + card::kGpsLogHeadBytes + records.size());
}

// The poll on the manual tick source: its cycle is 1.6 s of the clock, and a cycle that finds the
// card gone reports it once and ends the poll.
TEST_F(CardTest, PulledCardIsReportedWithinOnePollCycle) {
    Build();
    test::ManualClock clock;
    system.SetEventCallback(CountEvent);
    ASSERT_EQ(system.Init(letter, 1), QDiskSystem::kOk);
    ASSERT_TRUE(clock.WaitForWaits(1));
    EXPECT_EQ(clock.LastDeadline(), clock.NowMs() + 1600);
    clock.Advance(1600);  // a cycle with the card in: nothing to report, the next cycle begins
    ASSERT_TRUE(clock.WaitForWaits(2));
    EXPECT_EQ(clock.LastDeadline(), clock.NowMs() + 1600);
    EXPECT_EQ(g_events[QDiskSystem::kEventCardGone], 0);
    disk->Remove();
    clock.Advance(1600);
    ASSERT_TRUE(test::WaitFor([] { return g_events[QDiskSystem::kEventCardGone] > 0; }));
    ASSERT_TRUE(test::WaitFor([&] { return !system.IsAlive(); })) << "the poll ends after reporting";
    EXPECT_EQ(g_events[QDiskSystem::kEventCardGone], 1);
    EXPECT_EQ(clock.Waits(), 2u);
}

TEST(CardImage, DeletedOrRenamedImageIsReportedWithinOnePollCycle) {
    test::TempDir dir;
    CardSpec spec;
    spec.sizeMiB = 1024;
    for (const char* how : {"delete", "rename"}) {
        std::string path = dir.file(std::string(how) + ".img");
        CardImageBuilder builder(spec);
        ASSERT_TRUE(builder.WriteImage(path)) << builder.Error();
        auto drive = platform::DriveCatalogue::Instance().AddImage(path);
        ASSERT_TRUE(drive);
        for (auto& e : g_events) e = 0;
        test::ManualClock clock;
        QDiskSystem& system = *g_pQDiskSystem;
        system.SetEventCallback(CountEvent);
        ASSERT_EQ(system.Init(drive->letter, 1), QDiskSystem::kOk) << how;
        ASSERT_TRUE(clock.WaitForWaits(1)) << how;
        if (std::string(how) == "delete") std::filesystem::remove(path);
        else std::filesystem::rename(path, path + ".old");
        clock.Advance(1600);
        EXPECT_TRUE(test::WaitFor([] { return g_events[QDiskSystem::kEventCardGone] > 0; })) << how;
        EXPECT_TRUE(test::WaitFor([&] { return !system.IsAlive(); })) << how;
        EXPECT_EQ(g_events[QDiskSystem::kEventCardGone], 1) << how;
        system.Close();
        system.SetEventCallback(nullptr);
    }
}
