// kdtool's maker-data output: card slots through card-clip, copies through avi-copy and avi-info,
// with ffprobe reading the copies that carry the maker's chunks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "fixtures/KdtoolRun.h"
#include "fixtures/RecordingMaker.h"

namespace {

using namespace kd::test;
using nlohmann::json;

// Runs kdtool and parses its JSON even after a nonzero exit, so a failing command shows up as an
// expectation naming the arguments rather than stopping the test.
json KdJson(const std::string& args) {
    const KdtoolRun run = Kdtool(args);
    EXPECT_EQ(run.status, 0) << args;
    return run.Json();
}

// A 1 GiB card: a recording with GPS and G-sensor data in slot 1, a split slot in slot 2.
struct Card {
    TempDir dir;
    // Declared after dir because members are initialised in declaration order, so the temporary
    // directory exists when the image path is built inside it.
    std::string image = dir.file("card.img");
    // Zero until the constructor reads data_offset from make-card's reply.
    uint64_t dataOffset = 0;
    Card() {
        // Slot 1 gets nine 720 x 240 frames at 3 fps, so three seconds with GPS and G-sensor data;
        // slot 2 is split at 1048576 bytes and has GPS but no G-sensor data.
        const KdtoolRun made = MakeCard(image, R"({"size_mib": 1024, "recordings": [
          {"date": "2016-03-01 10:00:00", "frames": 9, "fps": 3, "width": 720, "height": 240,
           "gps": true, "gsensor": true},
          {"date": "2016-03-01 10:01:00", "frames": 6, "fps": 3, "width": 64, "height": 48,
           "gps": true, "split": 1048576}]})");
        EXPECT_EQ(made.status, 0);
        // Slot() adds the slot offset to this value, so the corruption test depends on it being
        // read here.
        dataOffset = made.Json()["data_offset"].get<uint64_t>();
    }
    // Device offset of slot k (from 1).
    uint64_t Slot(int k) const { return dataOffset + (3 + 4096ull * (k - 1) - 2) * 0x8000; }
};

TEST(MakerTool, CardClipsShowTheirMakerData) {
    Card card;
    json clip = KdJson("card-clip " + Quote(card.image) + " PICT0001");
    EXPECT_EQ(clip["video"]["frames"], 9);
    EXPECT_EQ(clip["frames"].size(), 9u);
    // Nine frames at 3 fps make three seconds, and three audio packets are expected for them.
    EXPECT_EQ(clip["audio_packets"].size(), 3u);
    const json& maker = clip["maker"];
    EXPECT_EQ(maker["gps"], 3);
    EXPECT_EQ(maker["gsensor"]["count"], 30);
    EXPECT_EQ(maker["gsensor"]["header"], json({240, 0, 0, 0, 2, 2, 2}));
    EXPECT_EQ(maker["iq"], 3);
    EXPECT_EQ(maker["file_info"]["tag"], "0050");
    EXPECT_EQ(maker["file_info"]["resolution"], 3);
    EXPECT_EQ(maker["file_info"]["date"], "2016-03-01 10:00:00");
    EXPECT_EQ(maker["file_info"]["frames"], 9);
    EXPECT_EQ(maker["file_info"]["damaged"], 0);

    // Both halves of the split slot, with the slot's end blocks.
    for (const char* name : {"PICT0002", "SLAV0002"}) {
        SCOPED_TRACE(name);
        json half = KdJson("card-clip " + Quote(card.image) + " " + name);
        EXPECT_EQ(half["frames"].size(), 6u);
        EXPECT_EQ(half["maker"]["gps"], 2);
        EXPECT_EQ(half["maker"]["gsensor"]["count"], 0);
        EXPECT_EQ(half["maker"]["file_info"]["frames"], 6);
    }
    // The card holds only two recordings, so asking for PICT0007 must fail.
    EXPECT_NE(Kdtool("card-clip " + Quote(card.image) + " PICT0007").status, 0);
}

TEST(MakerTool, ASlotWithoutIndexIsMarkedDamaged) {
    Card card;
    // "idx1" of slot 1 overwritten: at byte 8 of the sector at 500 + M.
    const uint32_t m = Get32(ReadFileRange(card.image, card.Slot(1) + 504, 4), 0);
    // ASSERT stops the test if the image cannot be patched, since the expectations below would
    // then describe an intact slot.
    ASSERT_TRUE(WriteFileRange(card.image, card.Slot(1) + 500 + m + 8, {'J', 'U', 'N', 'K'}));
    json clip = KdJson("card-clip " + Quote(card.image) + " PICT0001");
    EXPECT_EQ(clip["maker"]["file_info"]["frames"], 0);
    EXPECT_EQ(clip["maker"]["file_info"]["size_mib"], 0);
    EXPECT_EQ(clip["maker"]["file_info"]["damaged"], 1);
    // GPS still reads 3 while frames and size drop to 0 and the damaged flag is set.
    EXPECT_EQ(clip["maker"]["gps"], 3);  // the end blocks do not depend on the index
}

// Each step copies the previous step's output: card to AVI, AVI to KDFF, then KDFF to a segmented
// AVI. Every copy must keep the card clip's maker data unchanged.
TEST(MakerTool, CopiesKeepTheMakerChunks) {
    Card card;
    // The maker object read straight from the card is the reference every copy is compared against
    // whole.
    const json source = KdJson("card-clip " + Quote(card.image) + " PICT0001")["maker"];
    struct Step {
        const char* name;
        std::string args;
        std::string out;
        const char* magic;
    };
    const std::string avi = card.dir.file("copy.avi"), vlg = card.dir.file("copy.vlg"),
                      segmented = card.dir.file("seg.avi");
    const Step steps[] = {
        {"from the card", "--card " + Quote(card.image) + " PICT0001 " + Quote(avi), avi, "RIFF"},
        {"own format", Quote(avi) + " " + Quote(vlg) + " --kdff", vlg, "KDFF"},
        {"segments", Quote(vlg) + " " + Quote(segmented) + " --segment-bytes 20000", segmented, "RIFF"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const std::string& out = s.out;
        // ASSERT rather than EXPECT, because the next step reads this step's output file.
        ASSERT_EQ(Kdtool("avi-copy " + s.args).status, 0);
        json info = KdJson("avi-info " + Quote(out));
        EXPECT_EQ(info["magic"], s.magic);
        EXPECT_EQ(info["frames"].size(), 9u);
        EXPECT_EQ(info["maker"], source);
        // Other readers pass over the chunks behind the recording ("KDFF" is ours alone).
        if (info["magic"] != "RIFF") continue;
        std::string probe;
        // The ffprobe call decodes the video stream and prints only its frame count, so "9\n"
        // means the chunks after the frames did not disturb it.
        RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " +
                       Quote(out),
                   &probe);
        EXPECT_EQ(probe, "9\n");
    }
}

// make-sample writes an AVI with no maker chunks. avi-info then reports zero counts, an all-zero
// G-sensor header and a null file_info.
TEST(MakerTool, AFileWithoutMakerChunks) {
    TempDir dir;
    ASSERT_EQ(Kdtool("make-sample " + Quote(dir.file("s.avi"))).status, 0);
    json maker = KdJson("avi-info " + Quote(dir.file("s.avi")))["maker"];
    EXPECT_EQ(maker, json::parse(R"({"gps": 0, "gsensor": {"header": [0, 0, 0, 0, 0, 0, 0], "count": 0}, "iq": 0,
                                     "file_info": null})"));
}

}  // namespace
