#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/MemoryDisk.h"
#include "fixtures/MountedLoop.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/devices/VolumeControl.h"
#include "platform/files/RunningProgram.h"
#include "storage/card/QDiskSystem.h"
#include "storage/cipher/Cmd5Capi.h"
#include "storage/maintenance/CDiskSystem.h"
#include "storage/maintenance/CardBootImage.h"
#include "storage/maintenance/CardVolumeLayout.h"
#include "storage/maintenance/FirmwareImage.h"

using namespace kd;
using namespace kd::card;
using namespace kd::cardfmt;
using kd::test::MemoryDisk;

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kThreeGiB = 3072 * kMiB;

// A memory disk in the drive catalogue, named by its drive text.
class Card {
public:
    explicit Card(uint64_t bytes) : m_disk(MemoryDisk::Create(bytes)) {
        auto info = platform::DriveCatalogue::Instance().AddDisk(m_disk);
        if (info) m_drive = std::string(1, info->letter) + ":\\";
    }
    ~Card() { platform::DriveCatalogue::Instance().RemoveDisk(m_disk); }

    const std::string& drive() const { return m_drive; }
    MemoryDisk& disk() { return *m_disk; }
    std::vector<uint8_t> Bytes(uint64_t offset, size_t count) const {
        std::vector<uint8_t> v(count);
        m_disk->Peek(offset, v.data(), count);
        return v;
    }
    uint64_t writes() const { return m_disk->GetCounters().writes; }
    uint64_t bytesWritten() const { return m_disk->GetCounters().bytesWritten; }

private:
    std::shared_ptr<MemoryDisk> m_disk;
    std::string m_drive;
};

// Each memory disk keeps its drive letter for the life of the process, and there are 23: the
// cards that are never written are shared.
Card& BlankCard() {
    static Card card(kThreeGiB);
    return card;
}
Card& SmallCard() {
    static Card card(0x400000ull * 512);
    return card;
}

void Record(void* user, int percent) { static_cast<std::vector<int>*>(user)->push_back(percent); }

bool Format(Card& card, std::vector<int>* progress = nullptr, int* error = nullptr) {
    CDiskSystem disk;
    std::vector<int> p;
    int e = 99;
    const bool ok = disk.FormatCard(card.drive(), nullptr, 0, Record, &p, &e);
    if (progress) *progress = p;
    if (error) *error = e;
    return ok;
}

// D of a formatted card, from its camera boot sector.
uint64_t DataOffset(const Card& card) {
    CameraVolume v;
    if (!LocateCameraVolume(card.Bytes(kCameraVolumeOffset, 512).data(), &v)) return 0;
    return kCameraVolumeOffset + v.DataOffset();
}

std::string TextDigest(const std::u16string& text) {
    Cmd5Capi md5;
    md5.DigestText(text);
    return md5.ResultText();
}

std::string WideDigest(const std::u16string& text) {
    Cmd5Capi md5;
    md5.DigestWideBytes(text);
    return md5.ResultText();
}

class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
    }
    ~TimeZone() {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace

TEST(CDiskSystemFormat, LaysOutTheCameraCard) {
    TimeZone tz("CST-8");
    Card card(kThreeGiB);
    std::vector<int> progress;
    int error = 0;
    ASSERT_TRUE(Format(card, &progress, &error));
    EXPECT_EQ(error, 0);

    // 3 GiB: camera volume 5,239,080 sectors of 64-sector clusters, 19 slots.
    const uint32_t n = 19;
    std::vector<int> expected = {5};
    double p = 5.0;
    for (uint32_t k = 0; k < n; ++k, p += 93.0 / n) expected.push_back(int(p));
    expected.push_back(100);
    EXPECT_EQ(progress, expected);

    const std::vector<uint8_t> mbr = card.Bytes(0, 512);
    EXPECT_EQ(Get32(&mbr[0x1CA]), kThreeGiB / 512 - 4);
    std::vector<uint8_t> image = card.Bytes(0, kBootImageBytes);
    std::vector<uint8_t> reference = BuildCardBootImage(uint32_t(kThreeGiB / 512 - 4));
    // The image as built, apart from the FAT and root entries of the program copy.
    for (size_t at : {kPcFat1Offset, kPcFat2Offset}) std::memset(&image[at + 4], 0, kPcFatSectors * 512 - 4);
    std::memset(&image[kPcRootOffset + 32], 0, 512 - 32);
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], reference[i]) << std::hex << i;

    const std::vector<uint8_t> boot = card.Bytes(kCameraVolumeOffset, 512);
    EXPECT_EQ(Get16(&boot[88]), 692);  // layout and program copy done
    EXPECT_EQ(std::memcmp(&boot[82], "KDFS  ", 6), 0);
    const uint64_t d = DataOffset(card);
    ASSERT_NE(d, 0u);
    EXPECT_EQ((d - kCameraVolumeOffset) % 0x8000, 0u);

    const std::vector<uint8_t> dir = card.Bytes(d, 0x2000);
    for (uint32_t k = 1; k <= n; ++k) {
        const uint8_t* e = &dir[(k - 1) * 32];
        char name[9];
        std::snprintf(name, sizeof name, "PICT%04u", k);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 8), name);
        EXPECT_EQ(std::memcmp(e + 8, "AVI", 3), 0);
        EXPECT_EQ(e[11], 0x20);
        EXPECT_EQ((uint32_t(Get16(e + 20)) << 16 | Get16(e + 26)), 3 + 4096 * (k - 1));
        EXPECT_EQ(Get32(e + 28), 0x8000000u);
    }
    for (size_t i = n * 32; i < 0x2000 + 512; ++i) ASSERT_EQ(card.Bytes(d + i, 1)[0], 0) << i;  // rest and lock map

    const std::vector<uint8_t> marker = card.Bytes(d + 0x2200, 512);
    EXPECT_EQ(marker[0], 'K');
    EXPECT_EQ(marker[1], 'D');
    EXPECT_EQ(Get32(&marker[2]), kThreeGiB / 512 - 0x100000);
    EXPECT_EQ(Get16(&marker[6]), 0x55AA);

    std::vector<uint8_t> settings = card.Bytes(d + 0x2400, 512);
    EXPECT_EQ(settings[40], 'U');
    EXPECT_EQ(settings[41], 8);
    settings[40] = settings[41] = 0;
    EXPECT_EQ(settings, std::vector<uint8_t>(512, 0));  // first format: a clean sector

    EXPECT_EQ(card.Bytes(0x1F800000, 512), std::vector<uint8_t>(512, 0xFF));
    EXPECT_EQ(card.Bytes(0x1FD00000, 512), std::vector<uint8_t>(512, 0xFF));
    const uint64_t lastSlot = d + uint64_t(3 + 4096 * (n - 1) - 2) * 0x8000;
    const std::vector<uint8_t> gps = card.Bytes(lastSlot, 512);
    EXPECT_EQ(std::memcmp(gps.data(), "GPSL\x01", 5), 0);

    // FAT chains: slot 1 from cluster 3 to 4098, slot n ends with the end mark.
    const uint64_t fat = kCameraVolumeOffset + Get16(&boot[14]) * 512ull;
    EXPECT_EQ(Get32(card.Bytes(fat + 3 * 4, 4).data()), 4u);
    EXPECT_EQ(Get32(card.Bytes(fat + 4098 * 4, 4).data()), 0x0FFFFFFFu);
    EXPECT_EQ(Get32(card.Bytes(fat + (2 + 4096ull * n) * 4, 4).data()), 0x0FFFFFFFu);
    EXPECT_EQ(Get32(card.Bytes(fat + (3 + 4096ull * n) * 4, 4).data()), 0u);

    // The card file system takes the result.
    ASSERT_NE(g_pQDiskSystem, nullptr);
    ASSERT_EQ(g_pQDiskSystem->Init(card.drive()[0], 1), 0);
    EXPECT_EQ(g_pQDiskSystem->GetFileEntries().size(), n);
    g_pQDiskSystem->Close();
}

TEST(CDiskSystemFormat, ProgramCopyOnThePcVolume) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    std::vector<uint8_t> program;
    ASSERT_TRUE(platform::ReadRunningProgram(&program, 1ull << 31));
    const std::string path = platform::RunningProgramPath();
    const std::string name = path.substr(path.rfind('/') + 1);
    const uint32_t v = uint32_t((program.size() + 511) / 512 * 512);

    EXPECT_EQ(card.Bytes(kPcProgramOffset, program.size()), program);
    EXPECT_EQ(card.Bytes(kPcProgramOffset + program.size(), v - program.size()),
              std::vector<uint8_t>(v - program.size(), 0));

    // Both FATs chain the clusters of the copy, and nothing beyond them.
    const uint32_t clusters = (v + 32767) / 32768;
    for (size_t fat : {kPcFat1Offset, kPcFat2Offset}) {
        const std::vector<uint8_t> f = card.Bytes(fat, (clusters + 4) * 2);
        for (uint32_t j = 0; j + 1 < clusters; ++j) ASSERT_EQ(Get16(&f[(2 + j) * 2]), 3 + j);
        EXPECT_EQ(Get16(&f[(2 + clusters - 1) * 2]), 0xFFFF);
        EXPECT_EQ(Get16(&f[(2 + clusters) * 2]), 0);
    }
    // Root directory: the label, then the long-name entries and the short entry.
    const std::vector<uint8_t> root = card.Bytes(kPcRootOffset, 512);
    const size_t longEntries = (name.size() + 12) / 13;
    EXPECT_EQ(root[32], 0x40 | longEntries);
    const uint8_t* shortEntry = &root[32 + 32 * longEntries];
    EXPECT_EQ(shortEntry[11], 0x20);
    EXPECT_EQ(Get16(shortEntry + 26), 2);
    EXPECT_EQ(Get32(shortEntry + 28), v);
}

TEST(CDiskSystemFormat, SmallCardsAndOversizedCardsAreLeftUntouched) {
    struct Case {
        uint64_t bytes;
        bool ok;
        int error;
    };
    const Case cases[] = {
        {0x400000ull * 512, false, -8},                               // 2 GiB
        {0x400000ull * 512 + 512, true, 0},                           // one sector more
        {(0x8000000ull + 0x100001) * 512, false, kMaintSizeRefused},  // the geometry refuses the camera volume
    };
    for (const Case& c : cases) {
        std::unique_ptr<Card> own;
        if (c.bytes != 0x400000ull * 512) own = std::make_unique<Card>(c.bytes);
        Card& card = own ? *own : SmallCard();
        int error = 99;
        EXPECT_EQ(Format(card, nullptr, &error), c.ok) << c.bytes;
        EXPECT_EQ(error, c.error) << c.bytes;
        if (!c.ok) {
            EXPECT_EQ(card.writes(), 0u) << c.bytes;
        }
    }
}

TEST(CDiskSystemFormat, KeepsTheSettingsAcrossAReformat) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    const uint64_t d = DataOffset(card);
    std::vector<uint8_t> settings(512);
    for (size_t i = 0; i < 512; ++i) settings[i] = uint8_t(i * 3 + 1);
    card.disk().Poke(d + 0x2400, settings.data(), settings.size());
    // Old recording data in the directory and lock map is cleared.
    const std::vector<uint8_t> junk(0x2200, 0x5A);
    card.disk().Poke(d, junk.data(), junk.size());

    TimeZone tz("NST3:30");
    ASSERT_TRUE(Format(card));
    ASSERT_EQ(DataOffset(card), d);
    std::vector<uint8_t> after = card.Bytes(d + 0x2400, 512);
    EXPECT_EQ(after[40], 'U');
    EXPECT_EQ(int8_t(after[41]), -3);
    after[40] = settings[40];
    after[41] = settings[41];
    EXPECT_EQ(after, settings);
    const std::vector<uint8_t> dir = card.Bytes(d + 19 * 32, 0x2200 - 19 * 32 - 0x200);
    EXPECT_EQ(dir, std::vector<uint8_t>(dir.size(), 0));
    EXPECT_EQ(card.Bytes(d + 0x2000, 512), std::vector<uint8_t>(512, 0));
}

TEST(CDiskSystemFormat, AnyFailedWriteFailsTheFormat) {
    struct Case {
        const char* what;
        uint64_t offset;
    };
    // D of a 3 GiB card: 0x20000000 + 704 x 512.
    const uint64_t d = 0x20000000 + 704 * 512;
    const Case cases[] = {
        {"boot-record image", 0},
        {"camera reserved area", 0x20000000 + 512 * 3},
        {"camera FAT", 0x20000000 + 64 * 512 + 100 * 512},
        {"directory", d},
        {"marker", d + 0x2200},
        {"a slot's first sector", d + (3 + 4096 * 5 - 2) * 0x8000ull},
        {"settings sector", d + 0x2400},
        {"firmware head", 0x1FD00000},
        {"program copy", kPcProgramOffset + 4096},
        {"second FAT16", kPcFat2Offset},
    };
    Card card(kThreeGiB);
    for (const Case& c : cases) {
        card.disk().ClearFailures();
        card.disk().FailWrites(c.offset, 1);
        std::vector<int> progress;
        int error = 99;
        EXPECT_FALSE(Format(card, &progress, &error)) << c.what;
        EXPECT_EQ(error, kMaintWriteFailed) << c.what << ": the reason is kept";
        EXPECT_TRUE(progress.empty() || progress.back() != 100) << c.what;
    }
    // A failed read says so too; a read-only card is refused before anything is written.
    card.disk().ClearFailures();
    card.disk().FailReads(kCameraVolumeOffset, 512);
    int error = 99;
    EXPECT_FALSE(Format(card, nullptr, &error));
    EXPECT_EQ(error, kMaintReadFailed);
    card.disk().ClearFailures();
    card.disk().SetReadOnly(true);
    const uint64_t writes = card.writes();
    EXPECT_FALSE(Format(card, nullptr, &error));
    EXPECT_EQ(error, kMaintCardReadOnly);
    EXPECT_EQ(card.writes(), writes);
    std::vector<int> progress;
    CDiskSystem disk;
    EXPECT_FALSE(disk.RemoveCardFormat(card.drive(), Record, &progress, &error));
    EXPECT_EQ(error, kMaintCardReadOnly);
}

TEST(CDiskSystemRemoveFormat, PlainVolumeAndFailures) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    CDiskSystem disk;
    std::vector<int> progress;
    ASSERT_TRUE(disk.RemoveCardFormat(card.drive(), Record, &progress));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 1], 100);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    const std::vector<uint8_t> boot = card.Bytes(0, 512);
    EXPECT_EQ(GetFSType(boot.data()), 3);
    EXPECT_EQ(boot[13], 8);
    EXPECT_EQ(boot[16], 2);
    EXPECT_EQ(card.Bytes(0, 512), card.Bytes(6 * 512, 512));
    // The camera boot sector stays until data overwrite it.
    EXPECT_EQ(std::memcmp(card.Bytes(kCameraVolumeOffset + 82, 4).data(), "KDFS", 4), 0);

    Card failing(kThreeGiB);
    failing.disk().FailWrites(40 * 512, 1);  // inside the first FAT
    progress.clear();
    EXPECT_FALSE(disk.RemoveCardFormat(failing.drive(), Record, &progress));
    EXPECT_TRUE(progress.empty() || progress.back() != 100);
    EXPECT_EQ(failing.Bytes(510, 2), std::vector<uint8_t>(2, 0));  // the boot sector never made whole
}

TEST(CDiskSystemSettings, PasswordLifecycle) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    const uint64_t at = DataOffset(card) + 0x2400;
    CDiskSystem disk;
    const std::string drive = card.drive();
    EXPECT_EQ(disk.CheckPassword(drive, u"anything"), 0);
    EXPECT_EQ(disk.CheckPassword(drive, u""), 0);

    const std::vector<uint8_t> before = card.Bytes(at, 512);
    const uint64_t writesBefore = card.writes();
    ASSERT_EQ(disk.ChangePassword(drive, u"", u"secret"), 0);
    EXPECT_EQ(card.writes() - writesBefore, 1u);
    std::vector<uint8_t> after = card.Bytes(at, 512);
    const std::string digest = TextDigest(u"secret");
    EXPECT_EQ(std::string(after.begin(), after.begin() + 32), digest);
    EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), before.begin() + 32));

    EXPECT_EQ(disk.CheckPassword(drive, u"secret"), 0);
    EXPECT_EQ(disk.CheckPassword(drive, u"Secret"), -4);
    EXPECT_EQ(disk.CheckPassword(drive, u""), -4);
    const uint64_t writesChecked = card.writes();
    EXPECT_EQ(disk.ChangePassword(drive, u"", u"other"), -2);
    EXPECT_EQ(disk.ChangePassword(drive, u"wrong", u"other"), -3);
    EXPECT_EQ(card.writes(), writesChecked);

    // A card holding the raw digest accepts its password; a change stores the text digest.
    const std::string raw = WideDigest(u"wide");
    card.disk().Poke(at, raw.data(), 32);
    EXPECT_EQ(disk.CheckPassword(drive, u"wide"), 0);
    ASSERT_EQ(disk.ChangePassword(drive, u"wide", u"next"), 0);
    EXPECT_EQ(disk.CheckPassword(drive, u"next"), 0);
    after = card.Bytes(at, 32);
    EXPECT_EQ(std::string(after.begin(), after.end()), TextDigest(u"next"));

    // Clearing stores zeros, not the digest of the empty text.
    ASSERT_EQ(disk.ChangePassword(drive, u"next", u""), 0);
    EXPECT_EQ(card.Bytes(at, 32), std::vector<uint8_t>(32, 0));
    // A card holding the digest of the empty text takes an empty old password.
    const std::string empty = TextDigest(u"");
    card.disk().Poke(at, empty.data(), 32);
    EXPECT_EQ(disk.ChangePassword(drive, u"", u"x"), 0);
    // A new password with no narrow form is refused before anything is written.
    const uint64_t writesNow = card.writes();
    EXPECT_EQ(disk.ChangePassword(drive, u"x", u"\u4e2d"), -1);
    EXPECT_EQ(card.writes(), writesNow);
    EXPECT_EQ(disk.CheckPassword(drive, u"x"), 0);
}

TEST(CDiskSystemSettings, TimeZoneAndDeviceSettingsWriteOnlyTheirBytes) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    const uint64_t at = DataOffset(card) + 0x2400;
    std::vector<uint8_t> fill(512);
    for (size_t i = 0; i < 512; ++i) fill[i] = uint8_t(0x80 + i);
    card.disk().Poke(at, fill.data(), fill.size());
    CDiskSystem disk;

    uint64_t w = card.writes(), bytes = card.bytesWritten();
    ASSERT_EQ(disk.SetTimeZone(card.drive(), -5), 0);
    EXPECT_EQ(card.writes() - w, 1u);
    EXPECT_EQ(card.bytesWritten() - bytes, 2u) << "only the bytes that change are written";
    std::vector<uint8_t> expected = fill;
    expected[40] = 'U';
    expected[41] = uint8_t(-5);
    EXPECT_EQ(card.Bytes(at, 512), expected);

    w = card.writes();
    EXPECT_EQ(disk.SetTimeZone(card.drive(), -5), 0);  // unchanged: nothing written
    EXPECT_EQ(card.writes(), w);

    bytes = card.bytesWritten();
    ASSERT_EQ(disk.WriteDeviceSettings(card.drive(), 0, 0, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(card.writes() - w, 2u) << "bytes 32 to 39 and 42 to 48, around the time zone";
    EXPECT_EQ(card.bytesWritten() - bytes, 15u);
    for (size_t i = 32; i <= 38; ++i) expected[i] = 0;
    expected[39] = 0;
    expected[42] = 1;
    expected[43] = 1;
    expected[44] = 0;
    expected[45] = expected[46] = expected[47] = 1;
    expected[48] = 'U';
    EXPECT_EQ(card.Bytes(at, 512), expected);
}

// While another handle (another program reading the card, or changing it) holds the card's lock,
// every operation that writes is refused before it dismounts or writes anything, with its own
// result; the password check, which only reads, still answers another reader but not a writer.
// Once the lock is let go they work.
TEST(CDiskSystemSettings, WritersAreRefusedWhileAnotherHoldsTheCard) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    const auto drive = platform::DriveCatalogue::Instance().FindByLetter(card.drive()[0]);
    ASSERT_TRUE(drive);
    auto holder = platform::DriveCatalogue::Instance().OpenPhysical(drive->physical, platform::DeviceAccess::kReadWrite,
                                                                    false, nullptr);
    ASSERT_TRUE(holder && holder->LockShared());
    std::vector<uint8_t> firmware(1024, 0);
    std::memcpy(firmware.data(), "KDBOOT", 6);
    CDiskSystem disk;
    const std::string d = card.drive();
    const struct {
        const char* what;
        std::function<int()> run;
    } cases[] = {
        {"format",
         [&] {
             int e = 0;
             disk.FormatCard(d, nullptr, 0, nullptr, nullptr, &e);
             return e;
         }},
        {"remove format",
         [&] {
             int e = 0;
             disk.RemoveCardFormat(d, nullptr, nullptr, &e);
             return e;
         }},
        {"password", [&] { return disk.ChangePassword(d, u"", u"secret"); }},
        {"time zone", [&] { return disk.SetTimeZone(d, 7); }},
        {"device settings", [&] { return disk.WriteDeviceSettings(d, 1, 1, 1, 1, 2, 2, 2); }},
        {"firmware", [&] { return disk.UploadFirmware(d, firmware.data(), uint32_t(firmware.size()), 0, 0, 0); }},
        {"speed test",
         [&] {
             disk.SetSpeedTestRun(true);
             return disk.SpeedTest(d, nullptr, nullptr, nullptr);
         }},
    };
    const uint64_t writes = card.writes();
    const int dismounts = card.disk().GetVolumeCalls().dismounts;
    for (const auto& c : cases) EXPECT_EQ(c.run(), kMaintCardBusy) << c.what;
    EXPECT_EQ(card.writes(), writes);
    EXPECT_EQ(card.disk().GetVolumeCalls().dismounts, dismounts);
    EXPECT_STREQ(MaintResultText(kMaintCardBusy), kCardBusyText);
    EXPECT_EQ(disk.CheckPassword(d, u"anything"), kMaintOk);
    ASSERT_TRUE(holder->LockExclusive());
    for (const auto& c : cases) EXPECT_EQ(c.run(), kMaintCardBusy) << c.what;
    EXPECT_EQ(disk.CheckPassword(d, u"anything"), kMaintCardBusy);
    EXPECT_EQ(card.writes(), writes);

    holder.reset();
    EXPECT_EQ(disk.SetTimeZone(d, 7), kMaintOk);
    EXPECT_EQ(card.Bytes(DataOffset(card) + kSettingsOffset + kSettingsTimeZoneAt, 1)[0], 7);
    EXPECT_FALSE(card.disk().IsLocked());
}

TEST(CDiskSystemSettings, RefusalsWriteNothing) {
    // A card without the camera volume: the writers refuse; the check judges 0x20002400.
    Card& blank = BlankCard();
    CDiskSystem disk;
    EXPECT_EQ(disk.SetTimeZone(blank.drive(), 1), -1);
    EXPECT_EQ(disk.WriteDeviceSettings(blank.drive(), 0, 0, 0, 0, 1, 1, 1), -1);
    EXPECT_EQ(disk.ChangePassword(blank.drive(), u"", u"a"), -1);
    EXPECT_EQ(disk.CheckPassword(blank.drive(), u"a"), 0);
    EXPECT_EQ(blank.writes(), 0u);

    // A small card: the check says -8, the writers -1.
    Card& small = SmallCard();
    EXPECT_EQ(disk.CheckPassword(small.drive(), u"a"), -8);
    EXPECT_EQ(disk.SetTimeZone(small.drive(), 1), -1);
    EXPECT_EQ(disk.CheckPassword("?:", u"a"), -1);

    // A settings sector that cannot be read is a refusal, never "no password".
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    const uint64_t at = DataOffset(card) + 0x2400;
    card.disk().FailReads(at, 512);
    const uint64_t w = card.writes();
    EXPECT_EQ(disk.CheckPassword(card.drive(), u"a"), -1);
    EXPECT_EQ(disk.ChangePassword(card.drive(), u"", u"a"), -1);
    EXPECT_EQ(disk.SetTimeZone(card.drive(), 3), -1);
    EXPECT_EQ(card.writes(), w);
    card.disk().ClearFailures();

    // A failed write is reported.
    card.disk().FailWrites(at, 512);
    EXPECT_EQ(disk.ChangePassword(card.drive(), u"", u"a"), -12);
    EXPECT_EQ(disk.SetTimeZone(card.drive(), 3), -12);
    EXPECT_EQ(disk.WriteDeviceSettings(card.drive(), 1, 1, 1, 1, 2, 2, 2), -12);
    card.disk().ClearFailures();
    EXPECT_EQ(disk.CheckPassword(card.drive(), u"a"), 0);  // still no password

    // A card that may only be read: the check reads it, the writers refuse it as read-only; a
    // card that may not even be read is refused by the check as access refused.
    card.disk().SetReadOnly(true);
    EXPECT_EQ(disk.CheckPassword(card.drive(), u"a"), 0);
    EXPECT_EQ(disk.SetTimeZone(card.drive(), 3), kMaintCardReadOnly);
    card.disk().SetOpenError(EACCES);
    EXPECT_EQ(disk.CheckPassword(card.drive(), u"a"), -13);
    EXPECT_EQ(disk.SetTimeZone(card.drive(), 3), kMaintCardReadOnly);
    EXPECT_EQ(card.writes(), w);
}

TEST(CDiskSystemTimeZone, BiasTruncatesTowardZero) {
    struct Case {
        const char* tz;
        int hours;
    };
    const Case cases[] = {{"CST-8", 8}, {"NST3:30", -3}, {"IST-5:30", 5}, {"UTC0", 0}, {"HST10", -10}};
    for (const Case& c : cases) {
        TimeZone tz(c.tz);
        EXPECT_EQ(CDiskSystem::GetTimeZoneBias(), c.hours) << c.tz;
    }
}

namespace {

std::vector<uint8_t> FirmwareImage(size_t length, bool kdboot, uint32_t areaWord) {
    std::vector<uint8_t> img(length);
    for (size_t i = 0; i < length; ++i) img[i] = uint8_t(i * 13 + (i >> 10));
    if (kdboot) std::memcpy(img.data(), "KDBOOT", 6);
    if (length >= kFirmwareAutoProbeAt + 4) Set32(&img[kFirmwareAutoProbeAt], areaWord);
    return img;
}

// The writers of a formatted card, each on its own, with their results: password change, time
// zone, device settings, firmware upload, speed test.
std::vector<int> WritersOfAFormattedCard(CDiskSystem& disk, Card& card) {
    const std::vector<uint8_t> img = FirmwareImage(655360, true, 0);
    std::vector<int> results;
    results.push_back(disk.ChangePassword(card.drive(), u"", u"a"));
    results.push_back(disk.SetTimeZone(card.drive(), 3));
    results.push_back(disk.WriteDeviceSettings(card.drive(), 1, 1, 1, 1, 2, 2, 2));
    results.push_back(disk.UploadFirmware(card.drive(), img.data(), uint32_t(img.size()), 0, 0, 0));
    disk.SetSpeedTestRun(true);
    results.push_back(disk.SpeedTest(card.drive(), nullptr, nullptr, nullptr));
    return results;
}

}  // namespace

TEST(CDiskSystemFirmware, LandsInItsAreaWithItsHead) {
    struct Case {
        size_t length;
        uint32_t areaWord;
        uint32_t target;
        uint64_t area;
    };
    const Case cases[] = {
        {655360, 1, 0, 0x1FD00000},  // not longer than 688,632: area 2
        {700416, 1, 0, 0x1F800000},  // longer with a non-zero word: area 1
        {700416, 0, 0, 0x1FD00000},  {700416, 0, 504, 0x1F800000}, {700416, 1, 509, 0x1FD00000},
        {8388096, 1, 0, 0x1F800000},  // the largest the file check takes: its padding stops at the camera volume
    };
    TimeZone tz("CST-8");
    Card card(kThreeGiB);
    for (const Case& c : cases) {
        ASSERT_TRUE(Format(card));
        card.disk().Poke(DataOffset(card) + 0x2400 + 40, "\0\0", 2);
        const std::vector<uint8_t> img = FirmwareImage(c.length, true, c.areaWord);
        const std::vector<uint8_t> camera = card.Bytes(0x20000000, DataOffset(card) - 0x20000000);
        CDiskSystem disk;
        ASSERT_EQ(disk.UploadFirmware(card.drive(), img.data(), uint32_t(img.size()), 0xABCD1234, 0, c.target), 0)
            << c.length;
        EXPECT_EQ(card.Bytes(0x20000000, camera.size()), camera) << "the camera volume before its data";
        const std::vector<uint8_t> head = card.Bytes(c.area, 512);
        EXPECT_EQ(Get32(&head[0]), 0xABCD1234u);
        EXPECT_EQ(Get32(&head[4]), c.length);
        EXPECT_EQ(std::vector<uint8_t>(head.begin() + 8, head.end()), std::vector<uint8_t>(504, 0));
        EXPECT_EQ(card.Bytes(c.area + 512, img.size()), img);
        const uint64_t written =
            std::min<uint64_t>(512 + uint64_t(FirmwareChunkCount(c.length)) * 102400, 0x20000000 - c.area);
        const uint64_t pad = written - 512 - img.size();
        EXPECT_EQ(card.Bytes(c.area + 512 + img.size(), pad), std::vector<uint8_t>(pad, 0));
        // The other area keeps its invalid head from the format.
        const uint64_t other = c.area == 0x1F800000 ? 0x1FD00000 : 0x1F800000;
        if (c.area + written <= other || other < c.area) {
            EXPECT_EQ(card.Bytes(other, 512), std::vector<uint8_t>(512, 0xFF));
        }
        // The computer's time zone follows.
        const std::vector<uint8_t> settings = card.Bytes(DataOffset(card) + 0x2400, 512);
        EXPECT_EQ(settings[40], 'U');
        EXPECT_EQ(settings[41], 8);
    }
}

TEST(CDiskSystemFirmware, RefusedUploadsWriteNothing) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    CDiskSystem disk;
    const uint64_t w = card.writes();
    std::vector<uint8_t> img = FirmwareImage(655360, false, 0);
    Set32(&img[4092], 0x1111);
    EXPECT_EQ(disk.UploadFirmware(card.drive(), img.data(), uint32_t(img.size()), 0, 0x2222, 0), -5);
    // Too long for area 2: it would reach into the camera volume.
    const std::vector<uint8_t> big = FirmwareImage(3 * 1048576, true, 0);
    EXPECT_EQ(disk.UploadFirmware(card.drive(), big.data(), uint32_t(big.size()), 0, 0, 509), kMaintFirmwareTooLarge);
    EXPECT_EQ(card.writes(), w);
    // Accepted when the word at 4092 carries the check value.
    EXPECT_EQ(disk.UploadFirmware(card.drive(), img.data(), uint32_t(img.size()), 0, 0x1111, 0), 0);

    // Only onto a card with the camera layout; not onto a small card.
    Card& blank = BlankCard();
    EXPECT_EQ(disk.UploadFirmware(blank.drive(), img.data(), uint32_t(img.size()), 0, 0x1111, 0), -1);
    EXPECT_EQ(blank.writes(), 0u);
    Card& small = SmallCard();
    EXPECT_EQ(disk.UploadFirmware(small.drive(), img.data(), uint32_t(img.size()), 0, 0x1111, 0), -1);
    EXPECT_EQ(small.writes(), 0u);

    // A failed chunk write fails the upload.
    card.disk().FailWrites(0x1FD00000 + 512 + 3 * 102400, 1);
    EXPECT_EQ(disk.UploadFirmware(card.drive(), img.data(), uint32_t(img.size()), 0, 0x1111, 0), -12);
}

// The data must reach the medium: a flush the drive reports as failed fails the operation.
TEST(CDiskSystemSettings, FailedFlushFailsEveryWriter) {
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    CDiskSystem disk;
    card.disk().SetFlushError(EIO);
    int error = 99;
    EXPECT_FALSE(disk.FormatCard(card.drive(), nullptr, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, kMaintWriteFailed);
    EXPECT_FALSE(disk.RemoveCardFormat(card.drive(), nullptr, nullptr, &error));
    EXPECT_EQ(error, kMaintWriteFailed);
    card.disk().SetFlushError(0);
    ASSERT_TRUE(Format(card));
    card.disk().SetFlushError(EIO);
    EXPECT_EQ(
        WritersOfAFormattedCard(disk, card),
        (std::vector<int>{kMaintWriteFailed, kMaintWriteFailed, kMaintWriteFailed, kMaintWriteFailed, kMaintFailed}));
}

namespace {

struct SpeedWatch {
    CDiskSystem* disk;
    int cancelAt;
    std::vector<int> progress;
};

void SpeedProgress(void* user, int percent) {
    auto* w = static_cast<SpeedWatch*>(user);
    w->progress.push_back(percent);
    if (w->cancelAt >= 0 && percent >= w->cancelAt) w->disk->SetSpeedTestRun(false);
}

// The bytes the speed test touches: its region, sector 0 and the sector at 40 MiB.
std::vector<uint8_t> TouchedBytes(const Card& card) {
    const uint64_t size = kThreeGiB;
    std::vector<uint8_t> v = card.Bytes(size - 128 * kMiB, 128 * kMiB);
    for (uint64_t at : {uint64_t(0), uint64_t(0x2800000)}) {
        const std::vector<uint8_t> s = card.Bytes(at, 512);
        v.insert(v.end(), s.begin(), s.end());
    }
    return v;
}

void FillRegion(Card& card) {
    std::vector<uint8_t> block(1048576);
    for (uint64_t mib = 0; mib < 128; ++mib) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 31 + mib * 7 + (i >> 12));
        card.disk().Poke(kThreeGiB - (128 - mib) * kMiB, block.data(), block.size());
    }
}

// A formatted 3 GiB card whose speed-test region holds data, and what the test must leave alone.
class CDiskSystemSpeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Format(card));
        FillRegion(card);
        before = TouchedBytes(card);
    }

    Card card{kThreeGiB};
    std::vector<uint8_t> before;
    CDiskSystem disk;
};

}  // namespace

TEST_F(CDiskSystemSpeedTest, LeavesTheCardUnchanged) {
    SpeedWatch watch{&disk, -1, {}};
    disk.SetSpeedTestRun(true);
    std::string message;
    ASSERT_EQ(disk.SpeedTest(card.drive(), SpeedProgress, &watch, &message), 0);
    ASSERT_EQ(watch.progress.size(), 1000u);
    EXPECT_EQ(watch.progress.front(), 1);
    EXPECT_EQ(watch.progress.back(), 100);
    EXPECT_NE(message.find(" kB/sec  "), std::string::npos) << message;
    EXPECT_TRUE(disk.SpeedTestRun());  // the flag is the caller's
    EXPECT_EQ(TouchedBytes(card), before);
}

// The test sets its run flag itself: called without it (the engine's speed test from a caller
// that arms nothing), it runs to its end and gives the speeds; a cancel meanwhile still stops it.
TEST_F(CDiskSystemSpeedTest, SetsItsRunFlagItself) {
    for (int cancelAt : {-1, 30}) {
        SCOPED_TRACE(cancelAt);
        disk.SetSpeedTestRun(false);  // as a previous test's end leaves it
        SpeedWatch watch{&disk, cancelAt, {}};
        std::string message;
        ASSERT_EQ(disk.SpeedTest(card.drive(), SpeedProgress, &watch, &message), 0);
        ASSERT_FALSE(watch.progress.empty());
        EXPECT_EQ(watch.progress.back(), cancelAt < 0 ? 100 : 0);
        EXPECT_EQ(message.empty(), cancelAt >= 0) << message;
        EXPECT_EQ(TouchedBytes(card), before);
    }
}

TEST_F(CDiskSystemSpeedTest, CancelAndFailures) {
    SpeedWatch cancel{&disk, 50, {}};
    disk.SetSpeedTestRun(true);
    std::string message = "stale";
    EXPECT_EQ(disk.SpeedTest(card.drive(), SpeedProgress, &cancel, &message), 0);
    EXPECT_EQ(cancel.progress.back(), 0);
    EXPECT_EQ(cancel.progress[cancel.progress.size() - 2], 50);
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(TouchedBytes(card), before);

    // Armed and cancelled before it starts: no write at all.
    const uint64_t w = card.writes();
    disk.SetSpeedTestRun(true);
    disk.SetSpeedTestRun(false);
    SpeedWatch idle{&disk, -1, {}};
    EXPECT_EQ(disk.SpeedTest(card.drive(), SpeedProgress, &idle, &message), 0);
    EXPECT_EQ(idle.progress, std::vector<int>{0});
    EXPECT_EQ(card.writes(), w);

    // A failed write ends the test with -1 and no message.
    card.disk().FailWrites(kThreeGiB - 128 * kMiB + 40 * kMiB + 64 * 1024 * 300, 1);
    disk.SetSpeedTestRun(true);
    SpeedWatch failing{&disk, -1, {}};
    EXPECT_EQ(disk.SpeedTest(card.drive(), SpeedProgress, &failing, &message), -1);
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(failing.progress.empty() || failing.progress.back() != 100);

    Card& small = SmallCard();
    EXPECT_EQ(disk.SpeedTest(small.drive(), SpeedProgress, &idle, &message), -1);
}

// Through the volume seam's test backend: a format dismounts the card before it writes and ejects
// it after; while a volume of the card stays mounted no operation writes a byte, and each says why.
TEST(CDiskSystemVolumes, NothingIsWrittenWhileAVolumeOfTheCardStaysMounted) {
    TimeZone utc("UTC0");
    Card card(kThreeGiB);
    ASSERT_TRUE(Format(card));
    EXPECT_EQ(card.disk().GetVolumeCalls().dismounts, 1);
    EXPECT_EQ(card.disk().GetVolumeCalls().ejects, 1);

    card.disk().SetDismountResult(platform::VolumeResult::kStillMounted);
    const uint64_t writes = card.writes();
    CDiskSystem disk;
    int error = 0;
    EXPECT_FALSE(disk.FormatCard(card.drive(), nullptr, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, kMaintVolumeBusy);
    EXPECT_FALSE(disk.RemoveCardFormat(card.drive(), nullptr, nullptr));
    EXPECT_EQ(WritersOfAFormattedCard(disk, card), std::vector<int>(5, kMaintVolumeBusy));
    EXPECT_EQ(card.writes(), writes);
    EXPECT_EQ(card.disk().GetVolumeCalls().dismounts, 1 + 7);
    EXPECT_EQ(card.disk().GetVolumeCalls().ejects, 1);
    EXPECT_EQ(disk.CheckPassword(card.drive(), u"a"), 0) << "no password was set";

    // A card formatted whole that could not be ejected: the format is done, and says so.
    card.disk().SetDismountResult(platform::VolumeResult::kDone);
    card.disk().SetEjectResult(platform::VolumeResult::kEjectFailed);
    EXPECT_TRUE(disk.FormatCard(card.drive(), nullptr, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, kMaintEjectFailed);
}

// Needs root and loop devices; skipped where they are not to be had.
TEST(CDiskSystemFormat, RefusesWhileAVolumeOfTheCardStaysMounted) {
    kd::test::TempDir dir;
    kd::test::MountedLoop loop(dir, kThreeGiB);
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be mounted here";
    auto info = platform::DriveCatalogue::Instance().AddImage(loop.device());
    ASSERT_TRUE(info);
    const std::string drive(1, info->letter);
    // The mounted ext2 volume may rewrite its own superblock; its first 1024 bytes (where the
    // format's partition table would go) and the sector at 512 MiB are ours to watch.
    auto watched = [&](int fd) {
        std::vector<uint8_t> v(1024 + 512);
        EXPECT_EQ(pread(fd, v.data(), 1024, 0), 1024);
        EXPECT_EQ(pread(fd, v.data() + 1024, 512, off_t(kCameraVolumeOffset)), 512);
        return v;
    };
    const int image = open(loop.image().c_str(), O_RDONLY);
    ASSERT_GE(image, 0);
    const std::vector<uint8_t> before = watched(image);

    const int busy = open((loop.mountPoint() + "/busy").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(busy, 0);
    CDiskSystem disk;
    int error = 0;
    EXPECT_FALSE(disk.FormatCard(drive, nullptr, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, kMaintVolumeBusy);
    EXPECT_EQ(disk.WriteDeviceSettings(drive, 0, 0, 0, 0, 1, 1, 1), kMaintFailed);  // no camera volume
    close(busy);
    EXPECT_EQ(watched(image), before);

    // Once nothing holds it, the format unmounts the volume and goes ahead.
    EXPECT_TRUE(disk.FormatCard(drive, nullptr, 0, nullptr, nullptr, &error));
    EXPECT_TRUE(platform::MountedVolumes(loop.device()).empty());
    EXPECT_EQ(disk.CheckPassword(drive, u"x"), 0);
    close(image);
}

// A camera boot sector whose reserved-sector or FAT count was changed points the directory (and
// so the settings sector) into a recording or into the FAT: every settings writer and the
// firmware upload refuse and write nothing, the check still only reads, and a format does not
// carry that sector over.
TEST(CDiskSystemSettings, AMisplacedSettingsSectorIsNeverWritten) {
    struct Case {
        const char* what;
        size_t at;  // field of the camera boot sector
        int delta;  // added to it
        bool twoBytes;
    } cases[] = {
        {"one more cluster of reserved sectors: D in the first slot", 14, 64, true},
        {"reserved sectors 64 fewer: D inside the FAT", 14, -64, true},
        {"two FATs: D behind the first slot's start", 16, 1, false},
    };
    const std::vector<uint8_t> img = FirmwareImage(655360, true, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card(kThreeGiB);
        ASSERT_TRUE(Format(card));
        const uint64_t d = DataOffset(card);
        // Settings the camera wrote, and a recording's first frame where the new D points.
        std::vector<uint8_t> settings(512, 0x33);
        card.disk().Poke(d + 0x2400, settings.data(), settings.size());
        std::vector<uint8_t> frame(0x10000, 0xC7);
        card.disk().Poke(d + 0x8000, frame.data(), frame.size());
        std::vector<uint8_t> boot = card.Bytes(kCameraVolumeOffset, 512);
        if (c.twoBytes) Set16(&boot[c.at], uint16_t(Get16(&boot[c.at]) + c.delta));
        else boot[c.at] = uint8_t(boot[c.at] + c.delta);
        card.disk().Poke(kCameraVolumeOffset, boot.data(), boot.size());
        ASSERT_NE(DataOffset(card), d);

        CDiskSystem disk;
        const uint64_t writes = card.writes();
        EXPECT_EQ(disk.SetTimeZone(card.drive(), 5), kMaintSettingsMisplaced);
        EXPECT_EQ(disk.WriteDeviceSettings(card.drive(), 1, 1, 1, 1, 2, 2, 2), kMaintSettingsMisplaced);
        EXPECT_EQ(disk.ChangePassword(card.drive(), u"", u"a"), kMaintSettingsMisplaced);
        EXPECT_EQ(disk.UploadFirmware(card.drive(), img.data(), uint32_t(img.size()), 0, 0, 0),
                  kMaintSettingsMisplaced);
        disk.CheckPassword(card.drive(), u"a");
        EXPECT_EQ(card.writes(), writes) << "nothing written";

        // The format lays the card out afresh, with a clean settings sector.
        ASSERT_TRUE(Format(card));
        std::vector<uint8_t> after = card.Bytes(DataOffset(card) + 0x2400, 512);
        after[40] = after[41] = 0;
        EXPECT_EQ(after, std::vector<uint8_t>(512, 0));
    }
}
