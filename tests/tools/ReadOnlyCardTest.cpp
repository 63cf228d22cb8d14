// kdtool on a card that may only be read: a write-protected card (here an image behind a loop
// device attached read-only, which root cannot write either) and a root's image of mode 0644
// read by a plain user. Listing, playback's open, saves and KML work, the time zone write at
// open is left out and the debug log says so; the card jobs that change the card and every
// maintenance operation are refused as read-only before they touch it: the image stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/ImageDiff.h"
#include "fixtures/KdtoolRun.h"
#include "fixtures/ReadOnlyLoop.h"
#include "fixtures/RecordingMaker.h"
#include "storage/card/CStoReader.h"
#include "storage/maintenance/CDiskSystem.h"

namespace {

using namespace kd::test;
using nlohmann::json;

constexpr uid_t kPlainUser = 65534;  // nobody

// A card image of two recordings (the first locked), with a copy of it as it was, and a
// firmware file the check accepts, in a folder anyone may read.
struct ReadOnlyCard {
    ReadOnlyCard() {
        chmod(dir.path().c_str(), 0755);
        const KdtoolRun made = MakeCard(image, R"({"size_mib": 4096, "recordings": [
            {"width": 64, "height": 48, "frames": 30, "fps": 30, "date": "2016-01-06 12:00:00", "lock": 10, "gps": true},
            {"width": 64, "height": 48, "frames": 30, "fps": 30, "date": "2016-01-06 12:05:00", "gps": true}]})");
        EXPECT_EQ(made.status, 0) << made.text;
        chmod(image.c_str(), 0644);
        EXPECT_EQ(RunCommand("cp --sparse=always " + Quote(image) + " " + Quote(before)), 0);
        std::vector<uint8_t> fw(655360);
        for (size_t i = 0; i < fw.size(); ++i) fw[i] = uint8_t(i * 3);
        uint32_t check = 0;
        for (size_t i = 4096; i < fw.size(); i += 2) check += fw[i] | (fw[i + 1] << 8);
        std::memcpy(&fw[4092], &check, 4);
        EXPECT_TRUE(WriteFileBytes(firmware, fw));
        std::filesystem::create_directory(out);
        chmod(out.c_str(), 0777);
    }
    bool Unchanged() const {
        return std::filesystem::file_size(image) == std::filesystem::file_size(before) &&
               DiffImages(before, image, 1).empty();
    }

    TempDir dir;
    std::string image = dir.file("card.img"), before = dir.file("before.img"), firmware = dir.file("fw.bin"),
                out = dir.file("out");
};

// What every run on the card is checked for. RUN: the words that start kdtool (an environment,
// a user), CARD: the card's path.
void ReadsButDoesNotChange(const ReadOnlyCard& card, const std::string& run, const std::string& cardPath) {
    const std::string env = run + " TZ=UTC SDL_AUDIODRIVER=dummy KDPLAY_SOUND=silent HOME=" + Quote(card.out);
    const std::string c = Quote(cardPath);
    const KdtoolRun listed = Kdtool("card-list " + c, env);
    EXPECT_EQ(listed.Json().value("result", -1), 0) << listed.text;
    EXPECT_EQ(listed.Json()["entries"][0]["lock"], 10) << listed.text;

    std::string log;
    EXPECT_EQ(RunCommand(env + " KDPLAY_DEBUG=1 " + KdtoolPath() + " facade-open " + c + " 2>&1 >/dev/null", &log), 0)
        << log;
    EXPECT_NE(log.find("the card is read-only: its time zone is left as it is"), std::string::npos) << log;
    const KdtoolRun opened = Kdtool("facade-open " + c, env);
    EXPECT_EQ(opened.LastLine().value("result", -1), 0) << opened.text;
    EXPECT_EQ(opened.LastLine()["groups"].size(), 2u) << opened.text;

    for (const std::string job : {"save", "kml"}) {
        const KdtoolRun done =
            Kdtool("group-job " + c + " " + job + " --entry 1,1," + Quote(card.out + "/" + job), env);
        EXPECT_EQ(done.LastLine().value("result", -1), 0) << job << ": " << done.text;
        ASSERT_EQ(done.LastLine()["outputs"].size(), 1u) << done.text;
        EXPECT_GT(std::filesystem::file_size(done.LastLine()["outputs"][0].get<std::string>()), 0u);
    }
    for (const std::string job : {"delete", "unlock", "repair"}) {
        const KdtoolRun refused =
            Kdtool("group-job " + c + " " + job + " --entry 0,1," + Quote(card.out + "/" + job), env);
        EXPECT_EQ(refused.LastLine().value("result", 0), 1) << job << ": " << refused.text;
        EXPECT_EQ(refused.LastLine().value("ended_by", ""), "refused") << job << ": " << refused.text;
        EXPECT_EQ(refused.LastLine().value("error", ""), kd::kCardReadOnlyText) << job << ": " << refused.text;
    }
    for (const std::string& op : {"card-format " + c, "card-unformat " + c, "card-password " + c + " --old '' --new x",
                                  "card-timezone " + c + " 3", "card-settings " + c + " 0 0 0 0 1 1 1",
                                  "card-firmware " + c + " " + Quote(card.firmware), "card-speedtest " + c}) {
        const KdtoolRun refused = Kdtool(op, env);
        EXPECT_EQ(refused.Json().value("result", 0), kd::kMaintCardReadOnly) << op << ": " << refused.text;
        EXPECT_EQ(refused.Json().value("reason", ""), kd::kCardReadOnlyText) << op << ": " << refused.text;
    }
    EXPECT_TRUE(card.Unchanged()) << "the card was written";
}

}  // namespace

TEST(ReadOnlyCard, AWriteProtectedCardIsReadAndItsWritersAreRefused) {
    ReadOnlyCard card;
    ReadOnlyLoop loop(card.image);
    if (!loop.ok()) GTEST_SKIP() << "no loop device could be attached read-only here";
    ReadsButDoesNotChange(card, "", loop.device());
}

// A real plain user where the tests run as root (setpriv drops to nobody); the image stays root's.
TEST(ReadOnlyCard, APlainUserReadsARootsImageOfMode0644) {
    if (geteuid() != 0 || RunCommand("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root, to run kdtool as a plain user";
    ReadOnlyCard card;
    struct stat st {};
    ASSERT_EQ(stat(card.image.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u);
    ASSERT_EQ(st.st_mode & 0777, 0644u);
    ReadsButDoesNotChange(card,
                          "setpriv --reuid=" + std::to_string(kPlainUser) + " --regid=" + std::to_string(kPlainUser) +
                              " --clear-groups env",
                          card.image);
}
