// The save job's file writing from builder-made cards: the files are read back by ffprobe and
// ffmpeg (pictures, sound, errors) and by the system's own readers (index, maker data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/jobs/GroupSaveWriter.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/MemoryDisk.h"
#include "fixtures/OpenedCard.h"
#include "fixtures/PatternEncoder.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/card/QDiskSystem.h"
#include "storage/container/KDAVICodec.h"
#include "storage/container/KDUserData.h"

namespace kd {
namespace {

using test::CardRecording;
using test::CardSpec;
using test::OpenedCard;
using test::Quote;
using test::RunCommand;
using Bytes = std::vector<uint8_t>;

// Builds a recording from the given size, frame count, rate and date, leaving the builder's
// defaults for the rest.
CardRecording Rec(int width, int height, int frames, int fps, const char* date = "2016-01-06 12:00:00") {
    CardRecording r;
    r.width = width;
    r.height = height;
    r.frames = frames;
    r.fps = fps;
    r.date = date;
    return r;
}

// Slot numbers start at 0 and names at 1, so Slots(0, 2) gives PICT0001 and PICT0002.
std::vector<std::string> Slots(int first, int count) {
    std::vector<std::string> v;
    for (int k = first; k < first + count; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04d", k + 1);
        v.push_back(name);
    }
    return v;
}

// With exceptions off, output that is not JSON parses to a discarded value instead of throwing,
// and the test's checks then fail.
nlohmann::json Probe(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -count_packets -print_format json -show_streams " + Quote(path), &out);
    return nlohmann::json::parse(out, nullptr, false);
}

// Errors ffmpeg reports while decoding the whole file (empty when it decodes cleanly).
std::string DecodeErrors(const std::string& path) {
    std::string out;
    RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &out);
    return out;
}

// Raw output of ffmpeg: the streams of a file as bytes (args select stream and format).
Bytes Ffmpeg(const std::string& path, const std::string& args) {
    std::string out;
    RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " " + args + " - 2>/dev/null", &out);
    return Bytes(out.begin(), out.end());
}

struct SavedCard {
    explicit SavedCard(const CardSpec& spec) : card(spec, dir.file("card.img")) {
        EXPECT_TRUE(card.ok()) << card.error();
    }
    // The recording of slot k as an AVI file of its own, for ffmpeg.
    std::string SlotFile(int k) {
        const std::string path = dir.file("slot" + std::to_string(k) + ".avi");
        test::WriteFileBytes(path, test::ReadFileRange(card.image(), card.slot(k), card.info().slots[k].aviBytes));
        return path;
    }
    // Every call makes a new writer that replaces the last one, so Outputs and Counts always
    // describe the latest save. The stem sits in the temp dir. In these tests slot 0 names files
    // CH2 and slot 1 names them CH1.
    GroupSaveWriter::Result Save(const std::vector<std::string>& clips, bool own = false, int slot = 0,
                                 SaveHooks hooks = {}, const std::string& stem = "G") {
        writer = std::make_unique<GroupSaveWriter>(own, std::move(hooks));
        return writer->Save({dir.file(stem), slot, clips, {}});
    }
    test::TempDir dir;
    OpenedCard card;
    std::unique_ptr<GroupSaveWriter> writer;
};

// Two 720 x 240 clips of 60 frames each are saved as one 720 x 480 file of 120 frames with 8080 Hz
// PCM sound, and ffmpeg decodes it without errors.
TEST(GroupSaveWriter, HalfHeightGroupSavesDoubledWithCaptionSoundAndShiftedMakerData) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(720, 240, 60, 30), Rec(720, 240, 60, 30, "2016-01-06 12:00:02")};
    for (auto& r : spec.recordings) r.gps = r.gsensor = true;
    SavedCard c(spec);
    ASSERT_EQ(c.Save(Slots(0, 2)), GroupSaveWriter::Result::kDone);
    ASSERT_EQ(c.writer->Outputs(), std::vector<std::string>{c.dir.file("G-0-CH2.avi")});
    const std::string out = c.writer->Outputs()[0];

    const auto probe = Probe(out);
    ASSERT_EQ(probe["streams"].size(), 2u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "mjpeg");
    EXPECT_EQ(probe["streams"][0]["width"], 720);
    EXPECT_EQ(probe["streams"][0]["height"], 480);
    EXPECT_EQ(probe["streams"][0]["nb_read_packets"], "120");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "pcm_s16le");
    EXPECT_EQ(probe["streams"][1]["sample_rate"], "8080");
    EXPECT_EQ(DecodeErrors(out), "");

    // The card's sound as ffmpeg decodes the two clips' IMA ADPCM (its two one-second chunks
    // each; ffmpeg adds a short packet of its own behind them), not silence.
    Bytes cardSound;
    // Two one-second chunks at 8080 Hz are 16160 samples, which is 2 * 16160 bytes. ffmpeg's own
    // extra packet behind them is cut off.
    for (int k = 0; k < 2; ++k) {
        const Bytes clip = Ffmpeg(c.SlotFile(k), "-map 0:a -f s16le");
        ASSERT_GE(clip.size(), 2u * 16160);
        cardSound.insert(cardSound.end(), clip.begin(), clip.begin() + 2 * 16160);
    }
    // ffmpeg's decoder rounds each step more finely than the IMA reference: a few steps apart.
    const Bytes sound = Ffmpeg(out, "-map 0:a -f s16le");
    ASSERT_EQ(sound.size(), cardSound.size());
    int maxDiff = 0;
    double power = 0;
    for (size_t i = 0; i + 1 < sound.size(); i += 2) {
        const int a = int16_t(sound[i] | sound[i + 1] << 8), b = int16_t(cardSound[i] | cardSound[i + 1] << 8);
        maxDiff = std::max(maxDiff, std::abs(a - b));
        power += double(b) * b;
    }
    // Samples may differ by at most 64. An RMS above 1000 shows the card's sound is a real signal
    // and not silence.
    EXPECT_LE(maxDiff, 64);
    EXPECT_GT(std::sqrt(power / double(sound.size() / 2)), 1000.0);
    EXPECT_EQ(c.writer->Counts().silent, 0);

    // The picture is the card's, doubled, with the date caption in the lower right corner.
    const Bytes ours = Ffmpeg(out, "-map 0:v -frames:v 1 -f rawvideo -pix_fmt gray");
    // The reference is the card's first frame scaled to 720 x 480 by ffmpeg, compared in grey
    // levels only.
    const Bytes scaled =
        Ffmpeg(c.SlotFile(0), "-map 0:v -frames:v 1 -vf scale=720:480:flags=bicubic -f rawvideo -pix_fmt gray");
    ASSERT_EQ(ours.size(), 720u * 480);
    ASSERT_EQ(scaled.size(), ours.size());
    double inside = 0, outside = 0;
    int insideCount = 0, outsideCount = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) {
            const double d = std::abs(int(ours[y * 720 + x]) - int(scaled[y * 720 + x]));
            // The caption box is taken as x from 420 and y from 2 * (240 - 17) - 40 = 406. Outside
            // it the mean difference must stay under 4, and inside it must clearly exceed that.
            if (x >= 420 && y >= 2 * (240 - 17) - 40) inside += d, ++insideCount;
            else outside += d, ++outsideCount;
        }
    EXPECT_LT(outside / outsideCount, 4.0);
    EXPECT_GT(inside / insideCount, 4 * outside / outsideCount + 4);
    // The whole caption: the caption's white ends before the picture's right edge.
    int captionEnd = 0;
    // A caption pixel is bright in the output (above 200) but not in the reference (below 150).
    // The rightmost one must lie between 681 and 718, so the caption is complete and does not
    // touch the edge.
    for (int y = 2 * (240 - 17); y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            if (ours[y * 720 + x] > 200 && scaled[y * 720 + x] < 150) captionEnd = std::max(captionEnd, x);
    EXPECT_GT(captionEnd, 680);
    EXPECT_LT(captionEnd, 719);

    // Maker data: both clips' records, the second's times after the first's 60 frames.
    KDAVICodec saved;
    ASSERT_EQ(saved.AVIDec::Open(out, 1), 0);
    uint32_t n = 0;
    KDDataPtr<> gps{saved.ReadGPSData(&n)};
    // Two GPS records come from each clip. The second clip's times are shifted by the first clip's
    // 60 frames, giving 0, 30, 60 and 90.
    ASSERT_EQ(n, 4u * sizeof(GpsRecord));
    const GpsRecord* g = reinterpret_cast<const GpsRecord*>(gps.get());
    const uint16_t times[] = {g[0].time, g[1].time, g[2].time, g[3].time};
    EXPECT_EQ(std::vector<uint16_t>(times, times + 4), (std::vector<uint16_t>{0, 30, 60, 90}));
    uint8_t head[kGSensorHeadBytes];
    KDDataPtr<> gs{saved.ReadGSensorData(&n, head)};
    ASSERT_EQ(n, 2u * 20 * sizeof(GSensorRecord));
    // The first word of the G-sensor head holds the byte length of the records. Record 20 is the
    // second clip's first, so its time is 60.
    EXPECT_EQ(card::Get32(head), n);
    EXPECT_EQ(reinterpret_cast<const GSensorRecord*>(gs.get())[20].time, 60);
    KDDataPtr<KDFileHeader> info{saved.ReadFileInfo(&n)};
    ASSERT_TRUE(info);
    EXPECT_EQ(info->totalFrames, 120u);
    EXPECT_EQ(info->dirIndex, 0);
    EXPECT_EQ(info->channel, 0);
    // The date is the first clip's, stored as six bytes: year minus 2000, month, day, hour, minute
    // and second.
    const uint8_t firstDate[6] = {16, 1, 6, 12, 0, 0};
    EXPECT_EQ(std::memcmp(info->cardDate, firstDate, 6), 0);
}

TEST(GroupSaveWriter, FramesAreCopiedUnlessReencoded) {
    struct Case {
        const char* what;
        int width, height;
        bool own;
        int outHeight;
    } cases[] = {
        {"1280 x 720 AVI", 1280, 720, false, 720},
        {"720 x 240 \".vlg\" keeps the source height", 720, 240, true, 240},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CardSpec spec;
        spec.sizeMiB = 1024;
        spec.recordings = {Rec(k.width, k.height, 30, 30)};
        SavedCard c(spec);
        ASSERT_EQ(c.Save(Slots(0, 1), k.own, 1), GroupSaveWriter::Result::kDone);
        ASSERT_EQ(c.writer->Outputs().size(), 1u);
        std::string out = c.writer->Outputs()[0];
        EXPECT_EQ(out, c.dir.file(k.own ? "G-0-CH1.vlg" : "G-0-CH1.avi"));
        Bytes bytes = test::ReadFileBytes(out);
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), k.own ? "KDFF" : "RIFF");
        // The magic is rewritten to "RIFF" in a copy so ffprobe and ffmpeg can read the variant.
        if (k.own) {  // ffmpeg reads the variant as a RIFF file
            std::memcpy(bytes.data(), "RIFF", 4);
            out = c.dir.file("plain.avi");
            test::WriteFileBytes(out, bytes);
        }
        EXPECT_EQ(Probe(out)["streams"][0]["height"], k.outHeight);
        const auto hashes = test::VideoFrameMd5(out);
        EXPECT_EQ(hashes.size(), 30u);
        // Matching per-frame MD5s with the card's own clip show the frames were copied, not
        // re-encoded.
        EXPECT_EQ(hashes, test::VideoFrameMd5(c.SlotFile(0)));
        EXPECT_EQ(c.writer->Counts().reencoded, 0);
    }
}

TEST(GroupSaveWriter, SoundAt16160HzGivesPacketsOf32320Bytes) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(64, 48, 90, 30)};
    spec.recordings[0].audioRate = 16160;
    SavedCard c(spec);
    ASSERT_EQ(c.Save(Slots(0, 1)), GroupSaveWriter::Result::kDone);
    const std::string out = c.writer->Outputs()[0];
    EXPECT_EQ(Probe(out)["streams"][1]["sample_rate"], "16160");
    // ffprobe hands PCM out in pieces of its own; the index lists the chunks.
    KDAVICodec saved;
    ASSERT_EQ(saved.AVIDec::Open(out, 1), 0);
    int audio = 0;
    for (const AviIndexEntry& e : saved.AVIDec::GetContext()->index)
        if (e.id == Fourcc("01wb")) {
            // One second at 16160 Hz is 16160 16-bit samples, which is 32320 bytes per chunk.
            // Three seconds give three chunks.
            EXPECT_EQ(e.size, 32320u);
            ++audio;
        }
    EXPECT_EQ(audio, 3);
    EXPECT_EQ(c.writer->Counts().silent, 0);
}

TEST(GroupSaveWriter, DroppedFramesAndUserDataRecords) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Rec(64, 48, 60, 30), Rec(64, 48, 60, 30), Rec(64, 48, 60, 30)};
    // Frames 5, 6 and 40 are dropped, and the saved file fills their places with 3 repeats,
    // keeping 60 frames.
    spec.recordings[0].dropped = {5, 6, 40};
    spec.recordings[1].userDataBytes = 498;
    spec.recordings[2].userDataBytes = 499;
    SavedCard c(spec);
    struct Case {
        int slot;
        int repeats;
        uint32_t userData;  // bytes of each record kept, 0 for none
    } cases[] = {{0, 3, uint32_t(test::CardImageBuilder::UserDataRecord(spec.recordings[0], 1).size() - 6)},
                 {1, 0, 498},
                 {2, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        ASSERT_EQ(c.Save(Slots(k.slot, 1), false, 0, {}, "G" + std::to_string(k.slot)), GroupSaveWriter::Result::kDone);
        EXPECT_EQ(c.writer->Counts().frames, 60);
        EXPECT_EQ(c.writer->Counts().repeats, k.repeats);
        KDAVICodec saved;
        ASSERT_EQ(saved.AVIDec::Open(c.writer->Outputs()[0], 1), 0);
        const AviReadContext* ctx = saved.AVIDec::GetContext();
        int repeated = 0;
        // A repeat is an index entry pointing at the same offset as the one before it.
        for (uint32_t i = 1; i < ctx->IndexCount(); ++i)
            repeated += ctx->index[i].offset == ctx->index[i - 1].offset ? 1 : 0;
        EXPECT_EQ(repeated, k.repeats);
        EXPECT_EQ(saved.AVIDec::GetTotalFrames(), 60u);
        KDUserDataRecord* table = nullptr;
        uint8_t* data = nullptr;
        uint32_t count = 0, length = 0;
        ASSERT_EQ(saved.GetUserData(&table, &count, &data, &length), 0);
        KDDataPtr<KDUserDataRecord> t{table};
        KDDataPtr<> d{data};
        uint32_t kept = 0;
        // Records of length 0 count as not kept. Two kept records means one per second of the 60
        // frames at 30 fps.
        for (uint32_t i = 0; i < count; ++i) kept += table[i].length ? 1 : 0;
        EXPECT_EQ(kept, k.userData ? 2u : 0u);
        if (k.userData) {
            EXPECT_EQ(table[0].length, k.userData);
            const Bytes record = test::CardImageBuilder::UserDataRecord(spec.recordings[k.slot], 1);
            // The second record's bytes must equal the builder's record with its first 6 bytes cut
            // off.
            EXPECT_EQ(Bytes(data + table[1].offset, data + table[1].offset + table[1].length),
                      Bytes(record.begin() + 6, record.end()));
        }
    }
}

// Thirty clips of 4 frames are split 14, 14 and 2 per file, giving 56, 56 and 8 frames.
TEST(GroupSaveWriter, ThirtyClipsMakeFilesOfFourteenFourteenAndTwo) {
    CardSpec spec;
    spec.sizeMiB = 5120;
    for (int i = 0; i < 30; ++i) spec.recordings.push_back(Rec(32, 32, 4, 2));
    SavedCard c(spec);
    ASSERT_EQ(c.Save(Slots(0, 30)), GroupSaveWriter::Result::kDone);
    ASSERT_EQ(c.writer->Outputs(), (std::vector<std::string>{c.dir.file("G-0-CH2.avi"), c.dir.file("G-1-CH2.avi"),
                                                             c.dir.file("G-2-CH2.avi")}));
    // PlanNames gives the same file names before any writing as the save produced.
    EXPECT_EQ(c.writer->PlanNames({c.dir.file("G"), 0, Slots(0, 30), {}}), c.writer->Outputs()) << "told beforehand";
    const uint32_t frames[] = {56, 56, 8};
    for (int f = 0; f < 3; ++f) {
        KDAVICodec saved;
        ASSERT_EQ(saved.AVIDec::Open(c.writer->Outputs()[f], 1), 0);
        uint32_t n = 0;
        KDDataPtr<KDFileHeader> info{saved.ReadFileInfo(&n)};
        ASSERT_TRUE(info);
        EXPECT_EQ(info->totalFrames, frames[f]);
        EXPECT_EQ(saved.AVIDec::GetTotalFrames(), frames[f]);
    }
}

TEST(GroupSaveWriter, AClipOfAnotherSizeOrAMissingClipOfTheSlot) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Rec(64, 48, 4, 2), Rec(96, 64, 4, 2), Rec(96, 64, 4, 2)};
    SavedCard c(spec);
    // Group 2 has no clip in this slot; groups 3 and 4 continue the open file.
    const std::vector<std::string> clips = {"PICT0001", "", "PICT0002", "PICT0003", "PICT0099"};
    // The empty entry does not close the open file. The change from 64 x 48 to 96 x 64 starts G-1.
    // PICT0099 is missing and is skipped. 3 clips × 4 frames = 12 frames.
    ASSERT_EQ(c.Save(clips), GroupSaveWriter::Result::kDone);
    ASSERT_EQ(c.writer->Outputs(), (std::vector<std::string>{c.dir.file("G-0-CH2.avi"), c.dir.file("G-1-CH2.avi")}));
    EXPECT_EQ(c.writer->PlanNames({c.dir.file("G"), 0, clips, {}}), c.writer->Outputs()) << "told beforehand";
    EXPECT_EQ(Probe(c.writer->Outputs()[1])["streams"][0]["width"], 96);
    EXPECT_EQ(c.writer->Counts().frames, 12);
}

TEST(GroupSaveWriter, StopFinishesTheOpenFile) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(64, 48, 90, 30), Rec(64, 48, 90, 30)};
    SavedCard c(spec);
    int progress = 0;
    // The first hook answers true only until the second hook has run once, so the save stops after
    // the first progress step.
    SaveHooks hooks{[&] { return progress == 0; }, [&] { ++progress; }};
    ASSERT_EQ(c.Save(Slots(0, 2), false, 0, hooks), GroupSaveWriter::Result::kStopped);
    EXPECT_EQ(progress, 1);
    ASSERT_EQ(c.writer->Outputs().size(), 1u);
    const std::string out = c.writer->Outputs()[0];
    EXPECT_EQ(DecodeErrors(out), "");
    KDAVICodec saved;
    ASSERT_EQ(saved.AVIDec::Open(out, 1), 0);
    uint32_t n = 0;
    KDDataPtr<KDFileHeader> info{saved.ReadFileInfo(&n)};
    ASSERT_TRUE(info);
    // The stop leaves a complete file of one second (30 frames), whose index also holds sound
    // entries.
    EXPECT_EQ(info->totalFrames, 30u);
    EXPECT_GT(saved.AVIDec::GetContext()->IndexCount(), 30u);
}

TEST(GroupSaveWriter, FailuresLeaveNoFile) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(320, 240, 90, 30)};
    SavedCard c(spec);
    GroupSaveWriter writer(false, {});
    // A stem inside a directory that does not exist fails before anything is written.
    EXPECT_EQ(writer.Save({c.dir.file("missing/G"), 0, {"PICT0001"}, {}}), GroupSaveWriter::Result::kFailed);

    // A file system that takes 64 KiB per file: the writes past it fail.
    GroupSaveWriter::Result result;
    {
        // The size limit applies only inside this scope, so later file operations in the test are
        // not limited.
        test::FileSizeLimit small(64 << 10);
        result = c.Save(Slots(0, 1));
    }
    EXPECT_EQ(result, GroupSaveWriter::Result::kWriteError);
    EXPECT_TRUE(c.writer->Outputs().empty());
    EXPECT_FALSE(std::filesystem::exists(c.dir.file("G-0-CH2.avi")));
}

// A card on a memory disk of the drive catalogue, opened in the card file system: its reads can
// be made to fail and it can be pulled.
struct MemoryCard {
    // The builder writes the card into a memory disk, which is added to the drive catalogue and
    // opened by the card file system on its letter. ok is false if either step fails.
    explicit MemoryCard(const CardSpec& spec) : disk(test::MemoryDisk::Create(spec.sizeMiB << 20)) {
        test::CardImageBuilder builder(spec);
        ok = builder.WriteTo(*disk->Open(platform::DeviceAccess::kReadWrite, nullptr));
        info = builder.Info();
        ok = ok &&
             g_pQDiskSystem->Init(platform::DriveCatalogue::Instance().AddDisk(disk)->letter, 1) == QDiskSystem::kOk;
    }
    // The file system is closed before the disk leaves the catalogue.
    ~MemoryCard() {
        g_pQDiskSystem->Close();
        platform::DriveCatalogue::Instance().RemoveDisk(disk);
    }
    std::shared_ptr<test::MemoryDisk> disk;
    test::CardImageInfo info;
    bool ok = false;
};

// A card that stops answering mid-save (pulled, or its image cut short) ends the save, and
// nothing of the file being written is left to look whole; a sector that cannot be read on a
// card that still answers is passed over, and the file is whole.
TEST(GroupSaveWriter, ACardThatStopsAnsweringEndsTheSaveWithNothingOfTheOpenFile) {
    CardSpec spec;
    spec.sizeMiB = 1024;
    spec.recordings = {Rec(64, 48, 90, 30), Rec(64, 48, 90, 30)};
    const struct {
        const char* what;
        bool pull;
        GroupSaveWriter::Result result;
    } cases[] = {
        {"a bad sector among the first clip's chunks", false, GroupSaveWriter::Result::kDone},
        {"the card pulled after the first second", true, GroupSaveWriter::Result::kCardError},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The dir is declared before the card, so each case's directory outlives the card and the
        // writer.
        test::TempDir dir;
        MemoryCard card(spec);
        ASSERT_TRUE(card.ok);
        // Reads fail for one sector, 40 sectors into the first slot.
        if (!k.pull) card.disk->FailReads(card.info.slots[0].offset + 40 * 512, 512);
        GroupSaveWriter writer(false, {[] { return true; },
                                       [&] {
                                           if (k.pull) card.disk->Remove();
                                       }});
        EXPECT_EQ(writer.Save({dir.file("G"), 0, Slots(0, 2), {}}), k.result);
        if (k.pull) {
            EXPECT_TRUE(writer.Outputs().empty());
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file of the save was left";
            EXPECT_NE(writer.Error().find("stopped answering"), std::string::npos) << writer.Error();
        } else {
            // Not whole: under a name that says so, and not among the outputs.
            EXPECT_TRUE(writer.Outputs().empty());
            const std::string kept = dir.file("G-0-CH2.incomplete.avi");
            EXPECT_EQ(writer.Incomplete(), std::vector<std::string>{"kept as " + kept});
            EXPECT_FALSE(std::filesystem::exists(dir.file("G-0-CH2.avi")));
            EXPECT_EQ(DecodeErrors(kept), "");
            // Both clips' 90 frames keep their places, 180 in all, with the lost chunk filled by a
            // repeat or silence.
            EXPECT_EQ(writer.Counts().frames, 180) << "every frame keeps its place";
            EXPECT_GE(writer.Counts().repeats + writer.Counts().silent, 1)
                << "the unreadable chunk was not passed over";
            ASSERT_EQ(writer.Losses().size(), 1u) << "the passed-over chunk is not told";
            const ClipLoss& loss = writer.Losses()[0];
            EXPECT_EQ(loss.clip, "PICT0001");
            EXPECT_FALSE(loss.whole);
            EXPECT_EQ(loss.frames + loss.sound, 1u) << loss.Text();
            EXPECT_EQ(loss.frames, static_cast<uint32_t>(writer.Counts().repeats)) << loss.Text();
        }
    }
    // An image file cut short while its first clip is read.
    SavedCard c(spec);
    const std::string image = c.card.image();
    // The progress hook truncates the image file 64 KiB past the first slot's start, so reads past
    // that point fail.
    const uint64_t cut = c.card.slot(0) + 64 * 1024;
    ASSERT_EQ(c.Save(Slots(0, 2), false, 0, {[] { return true; }, [&] { std::filesystem::resize_file(image, cut); }}),
              GroupSaveWriter::Result::kCardError);
    EXPECT_TRUE(c.writer->Outputs().empty());
    EXPECT_FALSE(std::filesystem::exists(c.dir.file("G-0-CH2.avi")));
}

TEST(GroupSaveWriter, AudioChunksDecodeToOneSecondAtTheirRate) {
    struct Case {
        uint32_t rate, bytes;
        bool sound;
    } cases[] = {
        {8080, 4096, true}, {16160, 8192, true}, {8080, 4095, false}, {8080, 8192, false}, {16160, 9000, false},
    };
    for (const Case& k : cases) {
        // The tone is encoded in 256-byte blocks. The block count is rounded up and the output
        // trimmed to the exact byte count being tested.
        test::ToneEncoder tone(static_cast<int>(k.rate), 256);
        Bytes adpcm = tone.Encode(static_cast<int>((k.bytes + 255) / 256));
        adpcm.resize(k.bytes);
        Bytes pcm;
        // Sound is decoded only when the byte count matches the rate: 4096 bytes at 8080 Hz or
        // 8192 bytes at 16160 Hz. Any other count returns false.
        EXPECT_EQ(DecodeCameraAudio(adpcm.data(), k.bytes, k.rate, &pcm), k.sound) << k.bytes;
        // Either way the output is one second of 16-bit samples (2 * rate bytes), and it is all
        // zeros exactly when no sound was decoded.
        EXPECT_EQ(pcm.size(), 2u * k.rate);
        const bool silent = std::all_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b == 0; });
        EXPECT_EQ(silent, !k.sound);
    }
}

}  // namespace
}  // namespace kd
