/*
 * Implements the save writer. Save walks an entry's clips in group order, opens each one on the
 * card and hands it to AppendClip. AppendClip opens an output through OpenOutput when none is open
 * or the format changed, gathers the clip's end blocks, and sends each index entry to WriteVideo
 * or WriteAudio. The one open file lives in m_file: FinishFile either finishes it into the outputs
 * or incomplete lists, or removes it; DropFile abandons it. Step values carry each stage's outcome
 * up to Save, which turns them into a Result, while ClipLoss records collect the reads that failed
 * on a card that still answered.
 */
#include "engine/jobs/GroupSaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/output/ImaAdpcmConvert.h"
#include "engine/output/SnapshotWriter.h"
#include "platform/files/DebugLog.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/container/FrameClass.h"
#include "storage/container/MediaChunk.h"
#include "storage/container/MediaTime.h"

namespace kd {
namespace {

using platform::DebugOutput;

// Index entry ids, as the file holds them.
constexpr uint32_t kVideoIds[2] = {Fourcc("00db"), Fourcc("00dc")};
constexpr uint32_t kAudioChunkId = Fourcc("01wb");
// Starting capacity of the one chunk buffer each clip reuses (1 MiB); AppendClip grows it with
// MediaChunk_Reserve when an index entry is larger.
constexpr uint32_t kFirstChunkRoom = 1u << 20;
// The codec description passed to both the AVI and the KDFF open calls, so every output is MJPEG.
const MediaCodecInfo kMjpegCodec = {{'M', 'J', 'P', 'G'}, {'M', 'J', 'P', 'G'}, 3};

// Lets std::unique_ptr release a MediaChunk through its own free function.
struct ChunkDeleter {
    void operator()(MediaChunk* c) const { MediaChunk_Free(c); }
};

// What a file holds alike from all its clips: the picture size and the sound rate (0: none).
struct ClipFormat {
    uint32_t width = 0, height = 0, rate = 0;
    // The defaulted equality compares all three fields, so a change of sound rate alone also
    // starts a new file.
    bool operator==(const ClipFormat&) const = default;
};

ClipFormat FormatOf(KDCardAVICodec& clip) {
    const MediaVideoFormat* vf = clip.AVIDec::GetVideoFormat();
    const MediaAudioFormat* af = clip.AVIDec::GetAudioFormat();
    const AviWaveFormat* wf = clip.AVIDec::GetWaveFormat();
    // The rate is 0 when the clip has no audio format, its id is kAudioNone, or it has no wave
    // format; otherwise it is the wave format's sample rate.
    return {vf->width, vf->height, af && af->formatId != kAudioNone && wf ? wf->samplesPerSec : 0};
}

// The record of a file whose first clip has none: "0400" and zeros.
KDFileHeader ResetFileHeader() {
    KDFileHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.tag, "0400", 4);
    return h;
}

// "STEM-N-CHc.incomplete.avi" of "STEM-N-CHc.avi": the name of a file that is not whole.
std::string IncompleteName(const std::string& path) {
    const size_t dot = path.rfind('.');
    // Inserts before the last dot, e.g. "d/S-0-CH2.avi" becomes "d/S-0-CH2.incomplete.avi"; paths
    // from OutputName always end in an extension.
    return path.substr(0, dot) + ".incomplete" + path.substr(dot);
}

// Counts the card reads of one clip that fail during a step: whether any did.
class FailedReadsOf {
public:
    // Takes the reader's failed-read counter when constructed, so each instance covers only the
    // reads made while it lives.
    explicit FailedReadsOf(KDCardAVICodec& clip) : m_file(clip.ReaderFile()), m_before(m_file.FailedReads()) {}
    bool Any() const { return m_file.FailedReads() > m_before; }

private:
    const QDiskFileIO& m_file;
    uint32_t m_before;
};

}  // namespace

std::string ClipLoss::Text() const {
    std::string text = clip + ": ";
    // A clip lost whole reports only its listed count, e.g. frames 60 gives "C: not read (60
    // frames)".
    if (whole) return text + "not read (" + std::to_string(frames) + " frames)";
    std::vector<std::string> items;
    if (frames)
        items.push_back(std::to_string(frames) + " of " + std::to_string(ofFrames) +
                        " frames (repeats of the frame before)");
    if (sound) items.push_back(std::to_string(sound) + " s of sound (silence)");
    items.insert(items.end(), parts.begin(), parts.end());
    // The first item gets no separator; the rest are joined with ", ".
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text + " not read";
}

bool DecodeCameraAudio(const uint8_t* data, uint32_t size, uint32_t sampleRate, std::vector<uint8_t>* pcm) {
    const uint32_t want = 2 * sampleRate;
    // Resized first, so *pcm holds exactly one second whether it is decoded or silent.
    pcm->resize(want);
    const uint32_t blocks = size / GroupSaveWriter::kAdpcmBlock;
    // Each 256-byte block gives 2*256-7 = 505 samples of 2 bytes; e.g. a 8192-byte chunk is 32
    // blocks, 32320 bytes, which matches one second only at 16160 Hz. Trailing bytes of a partial
    // block are ignored.
    const uint64_t bytes = 2ull * blocks * (2 * GroupSaveWriter::kAdpcmBlock - 7);
    // The decoder runs only when the sizes already match and must also report exactly want bytes;
    // null data (an unread chunk) or a zero rate falls through to silence.
    if (sampleRate != 0 && data && bytes == want &&
        ImaAdpcmConvert(data, pcm->data(), kImaDecodeMono, blocks * GroupSaveWriter::kAdpcmBlock,
                        GroupSaveWriter::kAdpcmBlock, true, want) == want)
        return true;
    std::fill(pcm->begin(), pcm->end(), uint8_t{0});
    return false;
}

// The output file being written and what it collects from its clips.
struct GroupSaveWriter::OpenFile {
    std::string path;
    KDAVICodec codec;
    int clips = 0;
    int frames = 0;  // video frames written, repeats included
    // outHeight is twice height when frames are re-encoded, otherwise equal to it.
    uint32_t width = 0, height = 0, outHeight = 0, rate = 0;
    int fps = 0;
    bool reencode = false;
    bool incomplete = false;  // a clip or some of one is missing
    KDFileHeader header = {};
    int64_t captionStart = 0;  // seconds of the first clip's card date
    // End blocks collected from all of the file's clips, each grown by ReadCardBlock, with their
    // byte counts below; the destructor frees them.
    uint8_t* gps = nullptr;
    uint8_t* gsensor = nullptr;
    uint8_t* iq = nullptr;
    uint32_t gpsLength = 0, gsensorLength = 0, iqLength = 0;
    // Read only while the file has no frames yet; FinishFile stamps the G-sensor byte count into
    // gsensorHead before writing.
    uint8_t gsensorHead[kGSensorHeadBytes] = {};
    uint8_t iqHead[kIQHeadBytes] = {};

    ~OpenFile() {
        std::free(gps);
        std::free(gsensor);
        std::free(iq);
    }
};

GroupSaveWriter::GroupSaveWriter(bool ownFormat, SaveHooks hooks, platform::OutputRules rules)
    : m_ownFormat(ownFormat),
      m_hooks(std::move(hooks)),
      m_rules(std::move(rules)),
      m_reencoder(3, "CSourceBoxCtx::FATSaveByGroup2") {
    // Empty hooks are replaced, so the rest of the writer calls them without checks.
    if (!m_hooks.running) m_hooks.running = [] { return true; };
    if (!m_hooks.progress) m_hooks.progress = [] {};
}

std::string GroupSaveWriter::OutputName(const std::string& stem, int number, int slot, bool ownFormat) {
    char name[32];
    // Slot 0 maps to CH2 and slot 1 to CH1; e.g. stem "d/T", number 1, slot 0 as AVI gives
    // "d/T-1-CH2.avi". The suffix fits 32 bytes for any int.
    std::snprintf(name, sizeof name, "-%d-CH%d.%s", number, slot == 0 ? 2 : 1, ownFormat ? "vlg" : "avi");
    return stem + name;
}

void GroupSaveWriter::SetError(const std::string& why) {
    // Keeps the first reason given in a Save; later failures are only logged.
    if (m_error.empty()) m_error = why;
    DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - %s \n", why.c_str());
}

GroupSaveWriter::Step GroupSaveWriter::CardReadFailed(KDCardAVICodec& clip, const char* what) {
    QDiskFileIO& file = clip.ReaderFile();
    const int error = file.Error();
    // A failed read on a card that still answers does not end the save; the caller passes over
    // that data.
    if (!file.DeviceStopped()) return Step::kOk;
    SetError(std::string("the card stopped answering (") + what +
             (error ? std::string(": ") + std::strerror(error) : "") + ")");
    // The open file is abandoned, so a card that stopped leaves no partial output.
    if (m_file) DropFile();
    return Step::kCardError;
}

GroupSaveWriter::~GroupSaveWriter() {
    if (m_file) DropFile();
}

void GroupSaveWriter::LackingClip() {
    if (m_file) m_file->incomplete = true;
    else m_lackingClip = true;
}

void GroupSaveWriter::AddLoss(const ClipLoss& loss) {
    if (!loss.Any()) return;
    DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - %s \n", loss.Text().c_str());
    m_losses.push_back(loss);
}

GroupSaveWriter::Result GroupSaveWriter::Save(const SaveEntry& entry) {
    // Only this per-call state is reset; outputs, incomplete entries, losses and counts add up
    // across calls.
    m_fileNumber = 0;
    m_error.clear();
    m_lackingClip = false;
    for (size_t g = 0; g < entry.clips.size(); ++g) {
        if (entry.clips[g].empty()) {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - group %zu has no clip of slot %d \n", g, entry.slot);
            continue;
        }
        ClipLoss loss;
        loss.clip = entry.clips[g];
        // frames may be shorter than clips; groups past its end count as 0 listed frames.
        const uint32_t listed = g < entry.frames.size() ? entry.frames[g] : 0;
        KDCardAVICodec clip;
        if (clip.AVIDec::Open(entry.clips[g], 1) != 0) {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - cannot open %s \n", entry.clips[g].c_str());
            if (CardReadFailed(clip, ("opening " + entry.clips[g]).c_str()) == Step::kCardError)
                return Result::kCardError;
            // Not a recording is passed over as it is; a recording that could not be read is lost.
            loss.whole = clip.ReaderFile().FailedReads() > 0;
            loss.frames = listed;
            if (loss.whole) LackingClip();
            AddLoss(loss);
            continue;
        }
        // A stop is checked only after a successful open, before anything of this clip is written.
        if (!m_hooks.running()) break;
        // Reads that already failed while opening mean headers were lost even though the clip
        // opened.
        if (clip.ReaderFile().FailedReads() > 0) loss.parts.push_back("part of its headers");
        const Step step = AppendClip(clip, entry, &loss);
        // A clip whose index could not be read reports its listed count, as an unopened one does.
        if (loss.whole) loss.frames = listed;
        AddLoss(loss);
        if (step == Step::kWriteError) return Result::kWriteError;
        if (step == Step::kCardError) return Result::kCardError;
        if (step == Step::kFailed) {  // the open file lacks the rest of the clip
            if (m_file) m_file->incomplete = true;
            // The partial file is still finished under the incomplete name; only a failure to
            // finish it turns kFailed into kWriteError.
            if (m_file && !FinishFile()) return Result::kWriteError;
            return Result::kFailed;
        }
        if (step == Step::kStop || !m_hooks.running()) break;
    }
    // Sampled before FinishFile, so the Result tells a stop from a normal end; the open file is
    // finished either way.
    const bool stopped = !m_hooks.running();
    if (m_file && !FinishFile()) return Result::kWriteError;
    return stopped ? Result::kStopped : Result::kDone;
}

std::vector<std::string> GroupSaveWriter::PlanNames(const SaveEntry& entry) const {
    // As Save and AppendClip go from clip to file.
    std::vector<std::string> names;
    int number = 0;
    // clips counts the clips in the planned file, and kClipsPerFile means none is open. A format
    // change or a full file advances number; e.g. 15 clips of one format plan files 0 and 1, the
    // second holding one clip.
    int clips = kClipsPerFile;  // no file open
    ClipFormat open;
    for (const std::string& name : entry.clips) {
        if (name.empty()) continue;
        KDCardAVICodec clip;
        if (clip.AVIDec::Open(name, 1) != 0) continue;
        const AviReadContext* ctx = clip.AVIDec::GetContext();
        // Clips that fail to open or have no index plan no file, as AppendClip opens none for
        // them.
        if (!ctx || ctx->IndexCount() == 0) continue;
        const ClipFormat format = FormatOf(clip);
        if (clips < kClipsPerFile && !(format == open)) {
            clips = kClipsPerFile;
            ++number;
        }
        if (clips == kClipsPerFile) {
            names.push_back(OutputName(entry.stem, number, entry.slot, m_ownFormat));
            clips = 0;
            open = format;
        }
        if (++clips == kClipsPerFile) ++number;
    }
    return names;
}

bool GroupSaveWriter::OpenOutput(KDCardAVICodec& clip, const SaveEntry& entry, ClipLoss* loss) {
    auto file = std::make_unique<OpenFile>();
    const ClipFormat format = FormatOf(clip);
    file->width = format.width;
    file->height = format.height;
    // Only half-height frame classes are re-encoded, and only for AVI output; KDFF output keeps
    // frames as they are.
    const bool half = IsHalfHeight(ClassOfFrame(format.width, format.height));
    file->reencode = half && !m_ownFormat;
    // e.g. 720 x 240 frames are declared 720 x 480 in the output.
    file->outHeight = file->reencode ? 2 * format.height : format.height;
    file->rate = format.rate;
    file->fps = static_cast<int>(clip.AVIDec::GetFps());

    file->path = OutputName(entry.stem, m_fileNumber, entry.slot, m_ownFormat);
    const MediaVideoFormat out = {kVideoMjpeg, file->width, file->outHeight, 0};
    const MediaAudioFormat audio = {file->rate ? kAudio16Mono : kAudioNone, file->rate};
    AVIEnc& enc = file->codec;
    // The rules are set before either open call, so they are in force when the file is created.
    file->codec.WriterFile().SetOutputRules(m_rules);
    const int opened = m_ownFormat ? enc.OpenKDFF(file->path, &out, &kMjpegCodec, file->fps, &audio, nullptr)
                                   : enc.Open(file->path, &out, &kMjpegCodec, file->fps, &audio, nullptr);
    if (opened != 0) {
        SetError("cannot open " + file->path + ": " + enc.LastError());
        // The half-built file is freed here; m_file stays empty and AppendClip returns kFailed.
        return false;
    }
    uint32_t length = 0;
    const FailedReadsOf reads(clip);
    KDDataPtr<KDFileHeader> info{clip.ReadFileInfo(&length)};
    if (reads.Any()) loss->parts.push_back("file-info record");
    // A clip without a file-info record starts from the zeroed record; either way dirIndex and
    // channel are set for this output.
    file->header = info ? *info : ResetFileHeader();
    file->header.dirIndex = 0;
    file->header.channel = static_cast<uint8_t>(entry.slot);
    file->captionStart = CardDateToTime(file->header.cardDate);
    // A clip lost while no file was open marks this new file incomplete, and that mark is cleared
    // here.
    file->incomplete = m_lackingClip;
    m_lackingClip = false;
    m_file = std::move(file);
    return true;
}

GroupSaveWriter::Step GroupSaveWriter::AppendClip(KDCardAVICodec& clip, const SaveEntry& entry, ClipLoss* loss) {
    const AviReadContext* ctx = clip.AVIDec::GetContext();
    if (!ctx || ctx->IndexCount() == 0) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - clip without index \n");
        if (clip.ReaderFile().FailedReads() > 0) {  // not a clip without an index: one not read
            loss->whole = true;
            loss->parts.clear();
            LackingClip();
        }
        return Step::kOk;
    }
    const ClipFormat format = FormatOf(clip);
    // A format change finishes the open file and advances the number, so the clip opens a new file
    // below.
    if (m_file && !(ClipFormat{m_file->width, m_file->height, m_file->rate} == format)) {
        if (!FinishFile()) return Step::kWriteError;
        ++m_fileNumber;
    }
    if (!m_file && !OpenOutput(clip, entry, loss)) return Step::kFailed;
    OpenFile& f = *m_file;

    // The clip's end blocks, their times shifted by the frames already in the file; each read
    // that fails is said.
    const auto read = [&](const char* part, auto&& step) {
        const FailedReadsOf reads(clip);
        step();
        if (reads.Any()) loss->parts.push_back(part);
    };
    // The frames written before this clip, e.g. after one 1800-frame clip the next clip's records
    // are shifted by 1800.
    const int32_t shift = f.frames;
    read("GPS data", [&] { f.gpsLength = clip.ReadCardBlock(&f.gps, f.gpsLength, KDCardAVICodec::kBlockGps, shift); });
    read("G-sensor data", [&] {
        f.gsensorLength = clip.ReadCardBlock(&f.gsensor, f.gsensorLength, KDCardAVICodec::kBlockGSensor, shift);
    });
    read("IQ data", [&] { f.iqLength = clip.ReadCardBlock(&f.iq, f.iqLength, KDCardAVICodec::kBlockIQ, shift); });
    // The heads come only from the clip that starts a file (no frames written yet).
    if (f.frames == 0) {
        read("G-sensor gains", [&] { clip.ReadGSensorHeader(f.gsensorHead); });
        read("IQ head", [&] { clip.ReadIQHeader(f.iqHead); });
    }

    std::unique_ptr<MediaChunk, ChunkDeleter> chunk(MediaChunk_Create(kFirstChunkRoom));
    if (!chunk) return Step::kFailed;
    uint32_t previousOffset = 0;
    Step step = Step::kOk;
    for (uint32_t m = 0; m < ctx->IndexCount() && step == Step::kOk; ++m) {
        const AviIndexEntry& e = ctx->index[m];
        const uint32_t id = e.id;
        const bool video = id == kVideoIds[0] || id == kVideoIds[1];
        const bool repeat = video && e.offset == previousOffset;
        // Updated for every entry, so a video entry is a repeat only when it shares the offset of
        // the entry just before it.
        previousOffset = e.offset;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        const FailedReadsOf reads(clip);
        // ofFrames counts only distinct video frames; repeats are left out.
        if (video && !repeat) ++loss->ofFrames;
        // A frame is written from where it was read, not copied out first.
        if (!repeat && video) data = clip.AVIDec::ViewPacketByIndex(m, &size);
        // Audio chunks, and video the view could not supply, are read into the reused chunk;
        // entries with other ids are not read.
        if (!data && !repeat && (video || id == kAudioChunkId)) {
            MediaChunk* record = chunk.get();
            // The buffer grows to the entry's size first; a failed reserve ends the clip with
            // kFailed.
            if (e.size > record->capacity && !MediaChunk_Reserve(record, e.size)) return Step::kFailed;
            if (const MediaChunk* c = clip.AVIDec::ReadPacketByIndex(&record, m)) {
                data = c->data;
                size = c->size;
            } else {
                DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - chunk %u not read \n", m);
                // A card that stopped answering ends the save; an unreadable chunk is passed over.
                if (CardReadFailed(clip, "reading a chunk") == Step::kCardError) return Step::kCardError;
            }
        }
        // A missing chunk is counted as lost only when a card read failed during this entry.
        if (!data && !repeat && reads.Any()) ++(video ? loss->frames : loss->sound);
        if (video) {
            // An unreadable frame keeps its time as a repeat of the one before.
            step = WriteVideo(data, size, repeat || !data);
        } else if (id == kAudioChunkId) {
            step = WriteAudio(data, size);
        } else {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - unknown chunk %u \n", m);
        }
        // A stop ends the loop after the current entry; the clip is still counted and its file
        // left for Save to finish.
        if (step == Step::kOk && !m_hooks.running()) step = Step::kStop;
    }
    // kStop goes on past here, so the clip is counted and the 14-clip limit applied before the
    // stop is returned.
    if (step == Step::kWriteError || step == Step::kFailed || step == Step::kCardError) return step;
    ++m_counts.clips;
    if (loss->Any()) f.incomplete = true;
    if (++f.clips == kClipsPerFile) {
        if (!FinishFile()) return Step::kWriteError;
        ++m_fileNumber;
    }
    return step;
}

GroupSaveWriter::Step GroupSaveWriter::WriteVideo(const uint8_t* data, uint32_t size, bool repeat) {
    OpenFile& f = *m_file;
    AVIEnc& enc = f.codec;
    if (repeat) {
        if (enc.RepeatVideoFrame() == 0) {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - repeat frame %d \n", f.frames);
            ++f.frames;
            ++m_counts.frames;
            ++m_counts.repeats;
            return Step::kOk;
        }
        // data is null whenever repeat is set, so when the encoder cannot repeat, the entry writes
        // nothing.
        if (!data) return Step::kOk;  // nothing to repeat yet: the frame is lost
    }
    MediaFrame frame;
    frame.formatId = kVideoMjpeg;
    frame.width = static_cast<int32_t>(f.width);
    frame.height = static_cast<int32_t>(f.outHeight);
    frame.buffer = const_cast<uint8_t*>(data);
    frame.dataSize = size;
    frame.capacity = size;
    if (f.reencode) {
        // The header's fps wins when set; e.g. with captionStart T at 30 fps, frame 95 is
        // captioned T+3.
        const int fps = f.header.fps ? f.header.fps : f.fps;
        const int64_t seconds = f.captionStart + (fps > 0 ? f.frames / fps : 0);
        int n = 0;
        // m_encoded is reused for every frame; on kOk the written frame points into it.
        switch (m_reencoder.Reencode(data, size, CaptionDate(seconds, true), &m_encoded, &n)) {
        case FieldReencoder::Status::kOk:
            frame.buffer = m_encoded.data();
            frame.dataSize = frame.capacity = static_cast<uint32_t>(n);
            ++m_counts.reencoded;
            break;
        case FieldReencoder::Status::kNotDecoded:
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - frame %d not decoded, copied \n", f.frames);
            ++m_counts.rejected;
            break;
        // Returned without dropping the file; Save then finishes it under the incomplete name.
        case FieldReencoder::Status::kFailed: return Step::kFailed;
        }
    }
    if (enc.WriteVideo(&frame) != 0) {
        SetError(enc.LastError().empty() ? "write of " + f.path + " failed" : enc.LastError());
        // A failed write abandons the file at once, so none of it is kept.
        DropFile();
        return Step::kWriteError;
    }
    ++f.frames;
    ++m_counts.frames;
    return Step::kOk;
}

GroupSaveWriter::Step GroupSaveWriter::WriteAudio(const uint8_t* data, uint32_t size) {
    OpenFile& f = *m_file;
    // A file without sound passes over every audio chunk, read or not.
    if (f.rate == 0) return Step::kOk;
    // m_pcm holds one second either way, so sound keeps its time even for unread chunks.
    if (!DecodeCameraAudio(data, size, f.rate, &m_pcm)) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - audio chunk of %u bytes written as silence \n", size);
        ++m_counts.silent;
    }
    MediaPacket packet;
    packet.formatId = kAudio16Mono;
    packet.sampleRate = f.rate;
    packet.length = static_cast<uint32_t>(m_pcm.size());
    packet.capacity = packet.length;
    packet.data = m_pcm.data();
    // The user-data record as it stands behind the chunk's sound.
    if (data) {
        // The bytes just past the sound are checked for a record; a nonzero length attaches its
        // head and body as user data.
        const uint32_t user = UserDataRecordLength(data + size);
        if (user) {
            packet.userData = const_cast<uint8_t*>(data + size);
            packet.userDataLength = static_cast<int32_t>(kUserDataRecordHead + user);
        }
    }
    if (f.codec.WriteAudio(&packet) != 0) {
        const std::string& why = f.codec.AVIEnc::LastError();
        SetError(why.empty() ? "write of " + f.path + " failed" : why);
        DropFile();
        return Step::kWriteError;
    }
    ++m_counts.audio;
    // Progress is reported once per audio packet written, not per video frame.
    m_hooks.progress();
    return Step::kOk;
}

bool GroupSaveWriter::FinishFile() {
    OpenFile& f = *m_file;
    KDAVICodec& c = f.codec;
    // A file that is not whole goes under a name that says so, or nowhere.
    const std::string path = f.incomplete ? IncompleteName(f.path) : f.path;
    if (f.incomplete) {
        // A refused incomplete name removes the file but returns true: Incomplete reports it, not
        // a write error.
        if (const std::string refused = platform::OutputRefusal(path, m_rules); !refused.empty()) {
            m_incomplete.push_back(f.path + " not kept: " + refused);
            DropFile();
            return true;
        }
        c.WriterFile().SetOutputPath(path);
    }
    // Index, GPS, G-sensor and IQ blocks, then the file-info record, each written only if the
    // steps before it succeeded; empty blocks are skipped.
    bool ok = c.AVIEnc::WriteIndex() == 0;
    if (ok && f.gpsLength) ok = c.WriteGPSData(f.gps, f.gpsLength) == 0;
    if (ok && f.gsensorLength) {
        card::Set32(f.gsensorHead, f.gsensorLength);
        ok = c.WriteGSensorData(f.gsensor, f.gsensorLength, f.gsensorHead) == 0;
    }
    if (ok && f.iqLength) ok = c.WriteIQData(f.iq, f.iqLength, f.iqHead) == 0;
    if (ok) {
        // The first clip's record gets the frame total of all the file's clips, repeats included.
        f.header.totalFrames = static_cast<uint32_t>(f.frames);
        ok = c.WriteFileInfo(&f.header) == 0;
    }
    // A write, seek or close that failed: nothing of the file is kept.
    if (!ok) c.AVIEnc::Abandon();
    else if (c.AVIEnc::Close() != 0) ok = false;
    if (!ok) {
        SetError("finishing " + path + " failed: " + c.AVIEnc::LastError());
        // After Abandon or a failed Close, the file is only released, not abandoned again.
        m_file.reset();
        return false;
    }
    m_rules.inputs.push_back(path);  // never replaced by a later file of the job
    if (f.incomplete) m_incomplete.push_back("kept as " + path);
    else m_outputs.push_back(path);
    ++m_counts.files;
    m_file.reset();
    return true;
}

void GroupSaveWriter::DropFile() {
    // Needs an open file; each caller checks m_file first or has just used it.
    m_file->codec.AVIEnc::Abandon();
    m_file.reset();
}

}  // namespace kd
