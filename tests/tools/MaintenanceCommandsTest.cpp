// kdtool's card maintenance commands on sparse card images, checked with the card listing, FAT
// tools we did not write (fsck.fat, mtools) and byte-for-byte image comparisons.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures/FatCheck.h"
#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/MountedLoop.h"
#include "fixtures/RecordingMaker.h"
#include "storage/maintenance/CDiskSystem.h"

namespace {

using namespace kd::test;
using nlohmann::json;

// Runs kdtool's card maintenance commands against sparse card images and checks the results from
// outside. Before each test, the MaintenanceTool fixture creates an empty 3 GiB image in its own
// temporary directory. Tests then run commands through Kdtool and read the JSON each one prints.
// Results are checked against the card listing, mtools and fsck.fat, and against byte diffs. For
// the diffs, a sparse copy of the image is taken before a command and compared with DiffImages
// afterwards, so a test can prove a command wrote only certain bytes, or wrote nothing at all.
constexpr uint64_t kMiB = 1048576;
// 3 GiB, which is above the 2 GiB size that SmallCardsAreRefusedUntouched shows card-format
// refusing.
constexpr uint64_t kCardBytes = 3072 * kMiB;
// 0x20000000 is 512 MiB, where the camera volume begins, as the firmware tests show. Another 704
// sectors of 512 bytes (360448 bytes) lie past that point.
constexpr uint64_t kDataOffset = 0x20000000 + 704 * 512;  // D of a 3 GiB card as formatted

// ftruncate extends the file without writing any data, so the image starts as a single hole. The
// size tests rely on this: lseek with SEEK_DATA returns -1 only while no byte has been written.
void MakeImage(const std::string& path, uint64_t bytes) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(bytes)), 0);
    close(fd);
}

// A short read is reported through EXPECT, then padded with zeros up to count. Comparisons against
// full-length vectors therefore still line up, and fail on content rather than on size.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t count) {
    std::vector<uint8_t> v = ReadFileRange(path, offset, count);
    EXPECT_EQ(v.size(), count);
    v.resize(count, 0);
    return v;
}

// --sparse=always keeps the holes of the 3 GiB image, so each before-snapshot uses only as much
// disk as the data actually written.
void Copy(const std::string& from, const std::string& to) {
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(from) + " " + Quote(to)), 0);
}

// printf %s passes the text through verbatim, with no trailing newline. md5sum's output starts
// with the 32 hex characters of the digest, so the first 32 characters are the digest.
std::string Md5Text(const std::string& text) {
    std::string out;
    RunCommand("printf %s " + Quote(text) + " | md5sum", &out);
    return out.substr(0, 32);
}

// Members are initialised in declaration order, so dir must stay above card: card's initialiser
// calls dir.file. SetUp runs before every test, so each test gets a fresh hole-only image.
class MaintenanceTool : public ::testing::Test {
protected:
    void SetUp() override { MakeImage(card, kCardBytes); }
    // This uses EXPECT rather than ASSERT, so the JSON is still returned and the caller can assert
    // on result itself.
    json Format() {
        const KdtoolRun run = Kdtool("card-format " + Quote(card));
        EXPECT_EQ(run.status, 0) << run.text;
        return run.Json();
    }

    TempDir dir;
    std::string card = dir.file("card.img");
};

}  // namespace

TEST_F(MaintenanceTool, FormattedImageListsAndCarriesTheProgram) {
    const json f = Format();
    ASSERT_EQ(f["result"], 0);
    EXPECT_EQ(f["formatted"], true);
    EXPECT_FALSE(f.contains("reason"));
    EXPECT_EQ(f["slots"], 19);
    // Progress starts at 5. The loop then pushes int(p) 19 times, with p rising by 93/19 ≈ 4.89
    // each step: 5, 9, 14, …, and finally int(93.1) = 93. A closing 100 gives 22 values, with 5
    // appearing twice.
    std::vector<int> progress = {5};
    double p = 5.0;
    for (int k = 0; k < 19; ++k, p += 93.0 / 19) progress.push_back(int(p));
    progress.push_back(100);
    EXPECT_EQ(f["progress"].get<std::vector<int>>(), progress);

    int status = 0;
    const json list = Kdtool("card-list " + Quote(card)).Json();
    ASSERT_EQ(list["init"], 0) << list;
    EXPECT_EQ(list["data_offset"], kDataOffset);
    ASSERT_EQ(list["entries"].size(), 19u);
    // The 19 slots are PICT0001 to PICT0019. Each is 0x8000000 bytes (128 MiB), and they start
    // 4096 clusters apart from cluster 3: slot 2 starts at 4099.
    for (int k = 0; k < 19; ++k) {
        const json& e = list["entries"][k];
        // Eight characters of name plus the terminating zero.
        char name[9];
        std::snprintf(name, sizeof name, "PICT%04d", k + 1);
        EXPECT_EQ(e["name"], name);
        EXPECT_EQ(e["cluster"], 3 + 4096 * k);
        EXPECT_EQ(e["size"], 0x8000000);
        EXPECT_EQ(e["lock"], 0);
    }
    EXPECT_TRUE(list["gps_log"].empty());

    // The PC volume at sector 4, read with mtools: the label and the program copy.
    std::string out;
    // @@2048 gives mtools a byte offset into the image: sector 4 × 512.
    ASSERT_EQ(RunCommand("mdir -i " + Quote(card) + "@@2048 :: 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Volume in drive : is TN_DISK"), std::string::npos) << out;
    EXPECT_NE(out.find("kdtool"), std::string::npos) << out;
    const std::string copy = dir.file("copy.bin");
    ASSERT_EQ(RunCommand("mcopy -n -i " + Quote(card) + "@@2048 ::kdtool " + Quote(copy)), 0);
    // cmp -n compares only as many bytes as the running kdtool has, so the copy must match the
    // program byte for byte over that length.
    EXPECT_EQ(RunCommand("cmp -n $(stat -c %s " + Quote(KdtoolPath()) + ") " + Quote(copy) + " " + Quote(KdtoolPath())),
              0);

    // fsck.fat finds the PC volume whole; its only remark is the label, which the boot sector
    // leaves as "NO NAME" while the root directory holds "TN_DISK".
    const std::string pc = dir.file("pc.img");
    // The PC volume is extracted into its own image, so fsck.fat checks it by itself.
    ASSERT_TRUE(CopyPcVolume(card, pc));
    const std::vector<std::string> findings = FsckFindings(pc, &status);
    ASSERT_EQ(findings.size(), 2u) << out;
    EXPECT_NE(findings[0].find("volume label 'TN_DISK' stored in root directory"), std::string::npos);
    EXPECT_NE(findings[1].find("Auto-copying volume label"), std::string::npos);
}

TEST_F(MaintenanceTool, ReformatKeepsThePasswordAndOptions) {
    ASSERT_EQ(Format()["result"], 0);
    ASSERT_EQ(Kdtool("card-password " + Quote(card) + " --old '' --new abc").Json()["result"], 0);
    ASSERT_EQ(Kdtool("card-settings " + Quote(card) + " 1 1 1 1 5 6 7").Json()["result"], 0);
    // The 512 bytes at D + 0x2400 hold the stored password and options. They are read after both
    // settings commands have run, and must come back unchanged after the second format.
    const std::vector<uint8_t> settings = ReadAt(card, kDataOffset + 0x2400, 512);
    ASSERT_EQ(Format()["result"], 0);
    EXPECT_EQ(ReadAt(card, kDataOffset + 0x2400, 512), settings);
    EXPECT_EQ(Kdtool("card-check-password " + Quote(card) + " abc").Json()["result"], 0);
    // -4 is the result for a wrong password. A check with the right one returns 0.
    EXPECT_EQ(Kdtool("card-check-password " + Quote(card) + " abd").Json()["result"], -4);
}

TEST_F(MaintenanceTool, RemovedFormatIsACleanFat32Volume) {
    ASSERT_EQ(Format()["result"], 0);
    const json r = Kdtool("card-unformat " + Quote(card)).Json();
    ASSERT_EQ(r["result"], 0) << r;
    // The unformat's progress must end with two 100s in a row, so at least two values are needed.
    const auto progress = r["progress"].get<std::vector<int>>();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    int status = 0;
    const std::vector<std::string> findings = FsckFindings(card, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(findings.empty()) << findings.front();
    std::string out;
    ASSERT_EQ(RunCommand("minfo -i " + Quote(card) + " :: 2>&1", &out), 0) << out;
    // minfo reads the geometry from the new boot sector: 8 sectors a cluster, two FATs, no hidden
    // sectors.
    EXPECT_NE(out.find("cluster size: 8 sectors"), std::string::npos) << out;
    EXPECT_NE(out.find("fats: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("hidden sectors: 0"), std::string::npos) << out;
    // No longer a camera card.
    EXPECT_NE(Kdtool("card-list " + Quote(card)).Json()["init"], 0);
}

TEST_F(MaintenanceTool, SettingsCommandsWriteOnlyTheirBytes) {
    // A card made by the test card builder, not by our format.
    const KdtoolRun made = MakeCard(card, R"({"size_mib": 3072, "recordings": []})");
    ASSERT_EQ(made.status, 0);
    // Settings sector of a card made by MakeCard: its data offset plus 0x2400.
    const uint64_t at = made.Json()["data_offset"].get<uint64_t>() + 0x2400;
    const std::vector<uint8_t> original = ReadAt(card, at, 512);
    // The first 32 bytes start zeroed. The end of the test asserts they are zero again once the
    // password is cleared.
    ASSERT_EQ(std::vector<uint8_t>(original.begin(), original.begin() + 32), std::vector<uint8_t>(32, 0));

    // The digest occupies offsets 0–31. The device options occupy 39–48, leaving out 40 and 41,
    // which belong to the timezone cases.
    std::vector<uint64_t> digest;
    for (uint64_t i = 0; i < 32; ++i) digest.push_back(at + i);
    std::vector<uint64_t> device;
    for (uint64_t i = 39; i <= 48; ++i)
        if (i != 40 && i != 41) device.push_back(at + i);
    // changed lists every offset a command may alter; any other changed byte fails. mustChange
    // lists offsets that must actually differ afterwards.
    struct Case {
        std::string command;
        int result;
        std::vector<uint64_t> changed;  // a subset of these bytes may change, nothing else
        std::vector<uint64_t> mustChange;
    };
    // The cases run in order on the same card, each on the state the previous one left. Once
    // "secret" is set, an old password of '' fails with -2, and "wrong" fails with -3. The second
    // identical timezone writes nothing. The last case clears the password again.
    const std::vector<Case> cases = {
        {"card-check-password " + Quote(card) + " anything", 0, {}, {}},
        {"card-password " + Quote(card) + " --old '' --new secret", 0, digest, {at, at + 31}},
        {"card-password " + Quote(card) + " --old wrong --new x", -3, {}, {}},
        {"card-password " + Quote(card) + " --old '' --new x", -2, {}, {}},
        {"card-timezone " + Quote(card) + " -7", 0, {at + 40, at + 41}, {at + 41}},
        {"card-timezone " + Quote(card) + " -7", 0, {}, {}},
        {"card-settings " + Quote(card) + " 1 0 0 1 20 9 3", 0, device, {at + 39, at + 42, at + 43, at + 44, at + 48}},
        {"card-password " + Quote(card) + " --old secret --new ''", 0, digest, {at}},
    };
    const std::string before = dir.file("before.img");
    for (const Case& c : cases) {
        // A fresh snapshot before every case, so each diff shows only what that one command
        // changed.
        Copy(card, before);
        EXPECT_EQ(Kdtool(c.command).Json()["result"], c.result) << c.command;
        const std::vector<uint64_t> changed = ChangedOffsets(DiffImages(before, card));
        for (uint64_t o : changed)
            EXPECT_NE(std::find(c.changed.begin(), c.changed.end(), o), c.changed.end()) << c.command << " @" << o;
        for (uint64_t o : c.mustChange)
            EXPECT_NE(std::find(changed.begin(), changed.end(), o), changed.end()) << c.command << " @" << o;
    }
    const std::vector<uint8_t> s = ReadAt(card, at, 512);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 32), std::vector<uint8_t>(32, 0));
    // Bytes 39–48 after timezone -7 and the settings "1 0 0 1 20 9 3". Everything from byte 49 to
    // the end of the sector must still match the card as built.
    const std::vector<uint8_t> expected = {1, 'U', uint8_t(-7), 1, 1, 1, 20, 9, 3, 'U'};
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 39, s.begin() + 49), expected);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 49, s.end()),
              std::vector<uint8_t>(original.begin() + 49, original.end()));

    // The stored digest is the published MD5 of the password.
    ASSERT_EQ(Kdtool("card-password " + Quote(card) + " --old '' --new secret").Json()["result"], 0);
    const std::vector<uint8_t> d = ReadAt(card, at, 32);
    EXPECT_EQ(std::string(d.begin(), d.end()), Md5Text("secret"));
}

TEST_F(MaintenanceTool, FirmwareLandsInItsAreaWithItsHead) {
    ASSERT_EQ(Format()["result"], 0);
    // An image carrying its own check value: the word sum of the 0x9F000 bytes from 4096.
    std::vector<uint8_t> fw(700000);
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = uint8_t(i * 11 + (i >> 8));
    uint32_t check = 0;
    for (size_t i = 4096; i < 4096 + 0x9F000; i += 2) check += fw[i] | (fw[i + 1] << 8);
    std::memcpy(&fw[4092], &check, 4);
    // Zeroing the four bytes at 688632 makes target 0 pick area 509 at 0x1FD00000, as the area
    // choice in the next test shows.
    std::memset(&fw[688632], 0, 4);  // area 2 when chosen automatically
    const std::string file = dir.file("fw.bin");
    ASSERT_TRUE(WriteFileBytes(file, fw));
    uint32_t sum = 0;
    // The word sum over the whole file is what the head's first four bytes must hold. The size is
    // even, so fw[i + 1] stays in range.
    for (size_t i = 0; i < fw.size(); i += 2) sum += fw[i] | (fw[i + 1] << 8);

    const json c = Kdtool("firmware-check " + Quote(file)).Json();
    EXPECT_EQ(c["accepted"], true);
    EXPECT_EQ(c["check"], check);

    // Length rounded up to whole sectors: 700000 becomes 1368 × 512 = 700416.
    const size_t rounded = (fw.size() + 511) / 512 * 512;
    // Target "0" lets the zeroed word choose 0x1FD00000, and "504" forces 0x1F800000. In both
    // areas the 512-byte head is the sum, then the rounded length, then 504 zero bytes, with the
    // image following it.
    for (const auto& [target, area] : std::map<std::string, uint64_t>{{"0", 0x1FD00000}, {"504", 0x1F800000}}) {
        const json r = Kdtool("card-firmware " + Quote(card) + " " + Quote(file) + " --target " + target).Json();
        ASSERT_EQ(r["result"], 0) << r;
        EXPECT_EQ(r["area"], area);
        const std::vector<uint8_t> head = ReadAt(card, area, 512);
        EXPECT_EQ(Get32(head, 0), sum);
        EXPECT_EQ(Get32(head, 4), rounded);
        EXPECT_EQ(std::vector<uint8_t>(head.begin() + 8, head.end()), std::vector<uint8_t>(504, 0));
        EXPECT_EQ(ReadAt(card, area + 512, fw.size()), fw);
    }

    // Refused files write nothing.
    const std::string bad = dir.file("bad.bin");
    // Byte 5000 lies inside the checked range (4096 to 655360), so flipping one of its bits breaks
    // the check value.
    fw[5000] ^= 1;
    ASSERT_TRUE(WriteFileBytes(bad, fw));
    const std::string tiny = dir.file("tiny.bin");
    // 655359 bytes is one short of 4096 + 0x9F000 = 655360, the end of the checked range, so
    // firmware-check reports a check value of 0.
    ASSERT_TRUE(WriteFileBytes(tiny, std::vector<uint8_t>(fw.begin(), fw.begin() + 655359)));
    EXPECT_EQ(Kdtool("firmware-check " + Quote(bad)).Json()["accepted"], false);
    EXPECT_EQ(Kdtool("firmware-check " + Quote(tiny)).Json()["check"], 0);
    const std::string before = dir.file("before.img");
    Copy(card, before);
    EXPECT_EQ(Kdtool("card-firmware " + Quote(card) + " " + Quote(bad)).Json()["result"], -5);
    EXPECT_EQ(Kdtool("card-firmware " + Quote(card) + " " + Quote(tiny)).Json()["result"], -5);
    // Both refusals return -5 and leave every byte of the card as it was.
    EXPECT_TRUE(DiffImages(before, card).empty());

    // The largest image the check accepts fills the 504 MiB area with its head up to the camera
    // volume at 0x20000000; nothing of its last chunk's padding lands there.
    std::vector<uint8_t> largest(8388096);
    for (size_t i = 0; i < largest.size(); ++i) largest[i] = uint8_t(i * 7 + (i >> 9));
    check = 0;
    for (size_t i = 4096; i < 4096 + 0x9F000; i += 2) check += largest[i] | (largest[i + 1] << 8);
    std::memcpy(&largest[4092], &check, 4);
    const std::string big = dir.file("largest.bin");
    ASSERT_TRUE(WriteFileBytes(big, largest));
    EXPECT_EQ(Kdtool("firmware-check " + Quote(big)).Json()["accepted"], true);
    Copy(card, before);
    const json r = Kdtool("card-firmware " + Quote(card) + " " + Quote(big) + " --target 504").Json();
    ASSERT_EQ(r["result"], 0) << r;
    EXPECT_EQ(ReadAt(card, 0x1F800000 + 512, largest.size()), largest);
    // The chunks' zero tail would have covered the camera volume's boot sector and more.
    EXPECT_TRUE(ReadAt(card, 0x20000000, 8192) == ReadAt(before, 0x20000000, 8192)) << "the camera volume";
}

// The check of a firmware file and its upload agree for every size, across the bounds of the
// two areas (509 MiB: 3 MiB less the head up to the camera volume; 504 MiB: 8 MiB less it), for
// the area the image chooses (its word at 688632) and for each area named: accepted and placed
// the same, and an image that does not fit its area is refused as such by both, writing nothing.
TEST_F(MaintenanceTool, FirmwareCheckAndUploadAgreeOnEverySize) {
    ASSERT_EQ(Format()["result"], 0);
    // The areas lie 0x800000 (8 MiB) and 0x300000 (3 MiB) below the camera volume.
    constexpr uint64_t kArea504 = 0x1F800000, kArea509 = 0x1FD00000, kVolume = 0x20000000;
    const std::string file = dir.file("fw.bin");
    // The sizes sit on the bounds. 655360 is the end of the checked range. 688640 just covers the
    // word at 688632. 3145216 fills area 509 exactly, while 3145217 rounds up to 3145728 and
    // overruns it by 512. 8388096 fills area 504 exactly.
    for (const size_t size : {size_t{655360}, size_t{688640}, size_t{3145216}, size_t{3145217}, size_t{3145728},
                              size_t{4194304}, size_t{8388096}}) {
        for (const bool chooses504 : {false, true}) {
            // A file shorter than 688636 bytes has no complete word at 688632, so it cannot choose
            // area 504.
            if (chooses504 && size < 688636) continue;  // no word at 688632
            std::vector<uint8_t> fw(size);
            // Adding size to the pattern makes each file's bytes differ from the others.
            for (size_t i = 0; i < fw.size(); ++i) fw[i] = uint8_t(i * 13 + (i >> 10) + size);
            uint32_t check = 0;
            for (size_t i = 4096; i < 4096 + 0x9F000; i += 2) check += fw[i] | (fw[i + 1] << 8);
            std::memcpy(&fw[4092], &check, 4);
            // A non-zero word (0x5A bytes) makes target 0 choose area 504, and a zero word chooses
            // area 509.
            if (size >= 688636) std::memset(&fw[688632], chooses504 ? 0x5A : 0, 4);
            ASSERT_TRUE(WriteFileBytes(file, fw));
            for (const std::string target : {"0", "509", "504"}) {
                SCOPED_TRACE(std::to_string(size) + " bytes, word " + (chooses504 ? "set" : "zero") + ", target " +
                             target);
                const uint64_t area = target == "504" || (target == "0" && chooses504) ? kArea504 : kArea509;
                const uint64_t rounded = (size + 511) / 512 * 512;
                // For example, 3145217 bytes at target 509: 0x1FD00000 + 512 + 3145728 exceeds
                // 0x20000000 by 512, so fits is false and the expected result is
                // kMaintFirmwareTooLarge.
                const bool fits = area + 512 + rounded <= kVolume;
                const json c = Kdtool("firmware-check " + Quote(file) + " --target " + target).Json();
                EXPECT_EQ(c["accepted"], true) << c;
                EXPECT_EQ(c["area"], area) << c;
                EXPECT_EQ(c["fits"], fits) << c;
                EXPECT_EQ(c["result"], fits ? 0 : kd::kMaintFirmwareTooLarge) << c;
                // The snapshot covers everything from area 504 through 8192 bytes of the camera
                // volume, so it also includes area 509.
                const std::vector<uint8_t> before = ReadAt(card, kArea504, kVolume + 8192 - kArea504);
                const json u =
                    Kdtool("card-firmware " + Quote(card) + " " + Quote(file) + " --target " + target).Json();
                EXPECT_EQ(u["result"], c["result"]) << u;
                EXPECT_EQ(u["area"], c["area"]) << u;
                if (fits) {
                    EXPECT_EQ(ReadAt(card, area + 512, size), fw);
                    // The tail of the snapshot is the camera volume's first 8192 bytes, and they
                    // must survive an upload that fits.
                    EXPECT_TRUE(ReadAt(card, kVolume, 8192) == std::vector<uint8_t>(before.end() - 8192, before.end()))
                        << "the camera volume";
                } else {
                    EXPECT_TRUE(ReadAt(card, kArea504, kVolume + 8192 - kArea504) == before)
                        << "a refused upload wrote";
                }
            }
        }
    }
}

TEST_F(MaintenanceTool, SpeedTestLeavesTheImageUnchanged) {
    ASSERT_EQ(Format()["result"], 0);
    std::vector<uint8_t> data(kMiB);
    // Writes 1 MiB patterns at every third MiB counted back from the card's end, 43 in all. This
    // gives the image data near its end that the speed test must leave intact.
    for (uint64_t mib = 0; mib < 128; mib += 3) {
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 5 + mib);
        ASSERT_TRUE(WriteFileRange(card, kCardBytes - (mib + 1) * kMiB, data));
    }
    const std::string before = dir.file("before.img");
    Copy(card, before);

    const json r = Kdtool("card-speedtest " + Quote(card)).Json();
    ASSERT_EQ(r["result"], 0) << r;
    // A full run reports 1000 progress values and a message giving read and write speed.
    EXPECT_EQ(r["progress"].size(), 1000u);
    EXPECT_EQ(r["message"].get<std::string>().rfind("Read speed :", 0), 0u) << r["message"];
    EXPECT_NE(r["message"].get<std::string>().find("kB/sec  Write speed :"), std::string::npos);
    EXPECT_TRUE(DiffImages(before, card).empty());

    // Cancelled at 30: still result 0, no message, a final progress of 0, and the image unchanged.
    const json cancelled = Kdtool("card-speedtest " + Quote(card) + " --cancel-at 30").Json();
    EXPECT_EQ(cancelled["result"], 0);
    EXPECT_FALSE(cancelled.contains("message"));
    EXPECT_EQ(cancelled["progress"].back(), 0);
    EXPECT_TRUE(DiffImages(before, card).empty());
}

TEST_F(MaintenanceTool, SmallCardsAreRefusedUntouched) {
    const std::string small = dir.file("small.img");
    // Exactly 2048 MiB, so the "2 GiB or smaller" refusal covers the boundary itself.
    MakeImage(small, 2048 * kMiB);
    const KdtoolRun format = Kdtool("card-format " + Quote(small));
    const json f = format.Json();
    EXPECT_EQ(f["result"], -8);
    EXPECT_EQ(f["formatted"], false);
    EXPECT_EQ(f["reason"], "the card is 2 GiB or smaller");
    EXPECT_EQ(format.status, 1);
    EXPECT_EQ(Kdtool("card-check-password " + Quote(small) + " x").Json()["result"], -8);
    // The commands refuse the same card with different codes: -8 for format and the password
    // check, -1 for timezone and the speed test.
    EXPECT_EQ(Kdtool("card-timezone " + Quote(small) + " 1").Json()["result"], -1);
    EXPECT_EQ(Kdtool("card-speedtest " + Quote(small)).Json()["result"], -1);
    const int fd = open(small.c_str(), O_RDONLY);
    // SEEK_DATA failing from offset 0 means the file has no data at all, so none of the four
    // commands wrote.
    EXPECT_EQ(lseek(fd, 0, SEEK_DATA), -1);  // still one hole
    close(fd);
}

// Sizes the volumes cannot take are refused with the reason, and nothing is written: a plain
// FAT32 volume needs 65525 clusters (about 257 MiB at 4 KiB), the camera's layout at most the
// geometry table's 64 GiB behind 512 MiB.
TEST_F(MaintenanceTool, SizesTheVolumesCannotTakeAreRefusedWithTheReason) {
    // 1 MiB and 256 MiB both lie below the 65525-cluster FAT32 minimum. 3 TiB lies beyond the
    // camera layout's 64 GiB.
    struct Case {
        const char* command;
        uint64_t bytes;
        int result;
    } cases[] = {
        {"card-unformat", 1 * kMiB, -16},
        {"card-unformat", 256 * kMiB, -16},
        {"card-format", 3ull << 40, -16},  // 3 TiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.bytes));
        const std::string image = dir.file("size.img");
        MakeImage(image, c.bytes);
        const KdtoolRun run = Kdtool(std::string(c.command) + " " + Quote(image));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.Json()["result"], c.result) << run.text;
        EXPECT_NE(run.Json()["reason"].get<std::string>().find("size"), std::string::npos) << run.text;
        const int fd = open(image.c_str(), O_RDONLY);
        EXPECT_EQ(lseek(fd, 0, SEEK_DATA), -1) << "nothing written";
        close(fd);
    }
    // A little more than that minimum: a volume fsck.fat finds clean.
    const std::string enough = dir.file("enough.img");
    // 300 MiB lies above the roughly 257 MiB minimum, so the unformat must succeed and fsck.fat
    // must find nothing.
    MakeImage(enough, 300 * kMiB);
    ASSERT_EQ(Kdtool("card-unformat " + Quote(enough)).Json()["result"], 0);
    int status = 0;
    const std::vector<std::string> findings = FsckFindings(enough, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(findings.empty()) << findings.front();
}

// A card on a read-only file system (root may write any file, so the system is made so) is
// refused as read-only, with the reason.
TEST_F(MaintenanceTool, ReadOnlyCardsAreRefusedWithTheReason) {
    // A 4 MiB file system on a loop device. If it cannot be mounted, the test is skipped.
    MountedLoop readOnly(dir, 4 * kMiB);
    if (!readOnly.ok()) GTEST_SKIP() << "a loop device cannot be mounted here (it needs root)";
    const std::string image = readOnly.mountPoint() + "/card.img";
    // The image is created while the mount is still writable. Being sparse, a 3 GiB image fits in
    // 4 MiB.
    MakeImage(image, kCardBytes);
    ASSERT_EQ(RunCommand("mount -o remount,ro " + Quote(readOnly.mountPoint())), 0);
    const json r = Kdtool("card-format " + Quote(image)).Json();
    EXPECT_EQ(r["result"], kd::kMaintCardReadOnly) << r;
    EXPECT_NE(r["reason"].get<std::string>().find("read-only"), std::string::npos) << r;
    EXPECT_EQ(Kdtool("card-unformat " + Quote(image)).Json()["result"], kd::kMaintCardReadOnly);
}

// A camera boot sector whose reserved-sector count was changed leads the settings writers into
// the first recording: they refuse, and the card stays byte for byte as it was.
TEST_F(MaintenanceTool, AChangedReservedSectorCountRefusesTheSettingsWritersUntouched) {
    const KdtoolRun made = MakeCard(card, R"({"size_mib": 3072, "recordings": [
        {"date": "2016-03-01 10:00:00", "frames": 30, "fps": 10, "width": 320, "height": 240}]})");
    ASSERT_EQ(made.status, 0);
    // The camera boot sector is at 0x20000000, and its reserved-sector count is the little-endian
    // word in bytes 14 and 15.
    std::vector<uint8_t> boot = ReadAt(card, 0x20000000, 512);
    const uint16_t reserved = uint16_t(boot[14] | boot[15] << 8);
    boot[14] = uint8_t(reserved + 64);  // one cluster more: the directory would be slot 1's first cluster
    boot[15] = uint8_t((reserved + 64) >> 8);
    ASSERT_TRUE(WriteFileRange(card, 0x20000000, boot));
    const std::string before = dir.file("before.img");
    Copy(card, before);
    // Timezone, settings and password writers each refuse with -15, and the diff afterwards proves
    // none of them wrote a byte.
    for (const std::string& command :
         {"card-timezone " + Quote(card) + " 3", "card-settings " + Quote(card) + " 1 1 1 1 5 5 5",
          "card-password " + Quote(card) + " --old '' --new x"}) {
        const json r = Kdtool(command).Json();
        EXPECT_EQ(r["result"], -15) << command << " " << r;
    }
    EXPECT_TRUE(DiffImages(before, card).empty()) << "the card stays byte for byte unchanged";
}
