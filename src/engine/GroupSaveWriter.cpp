/*
 * Copies the clips of one save entry, group after group, into output files. Save opens each clip
 * and passes it to AppendClip. AppendClip opens an output through OpenOutput when none is open,
 * finishing the current one first when the frame size or audio rate changes or when kClipsPerFile
 * clips are in it. It then copies the clip's indexed chunks in order through WriteVideo and
 * WriteAudio. Half-height frames are re-encoded with a caption date unless the own format is
 * written, and camera ADPCM sound is decoded to 16-bit PCM. FinishFile closes the one output held
 * in m_file with its index, the GPS, G-sensor and IQ blocks collected from its clips and its file
 * record; a failed write or close removes it.
 */
#include "engine/GroupSaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ImaAdpcmConvert.h"
#include "engine/SnapshotWriter.h"
#include "platform/DebugLog.h"
#include "storage/FrameClass.h"
#include "storage/KDCardAVICodec.h"
#include "storage/MediaChunk.h"
#include "storage/MediaTime.h"

namespace kd {
namespace {

using platform::DebugOutput;

// Index entry ids, as the file holds them.
constexpr uint32_t kVideoIds[2] = {Fourcc("00db"), Fourcc("00dc")};
// Index id of an audio chunk; an entry that is neither this nor one of kVideoIds is logged and
// skipped.
constexpr uint32_t kAudioChunkId = Fourcc("01wb");
// Starting capacity (1 MiB) of the chunk buffer that each clip reuses; a larger chunk grows it
// before it is read.
constexpr uint32_t kFirstChunkRoom = 1u << 20;
const MediaCodecInfo kMjpegCodec = {{'M', 'J', 'P', 'G'}, {'M', 'J', 'P', 'G'}, 3};

// Lets unique_ptr release a MediaChunk through MediaChunk_Free, so the buffer is freed on every
// return path of AppendClip.
struct ChunkDeleter {
    void operator()(MediaChunk* c) const { MediaChunk_Free(c); }
};

// The record of a file whose first clip has none: "0400" and zeros.
KDFileHeader ResetFileHeader() {
    KDFileHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.tag, "0400", 4);
    return h;
}

}  // namespace

bool DecodeCameraAudio(const uint8_t* data, uint32_t size, uint32_t sampleRate, std::vector<uint8_t>* pcm) {
    // The result is always one second of 16-bit mono sound: want = 2 × sampleRate bytes, and pcm
    // is resized to that size on both paths.
    const uint32_t want = 2 * sampleRate;
    pcm->resize(want);
    // Only whole blocks count, and each gives 2 × kAdpcmBlock − 7 samples of 2 bytes. The chunk is
    // decoded only when its blocks add up to exactly one second, so a block size of b bytes needs
    // sampleRate = blocks × (2b − 7).
    const uint32_t blocks = size / GroupSaveWriter::kAdpcmBlock;
    const uint64_t bytes = 2ull * blocks * (2 * GroupSaveWriter::kAdpcmBlock - 7);
    if (sampleRate != 0 && data && bytes == want &&
        ImaAdpcmConvert(data, pcm->data(), kImaDecodeMono, blocks * GroupSaveWriter::kAdpcmBlock,
                        GroupSaveWriter::kAdpcmBlock, true, want) == want)
        return true;
    // A null chunk, a rate of 0, a size that is not one second, or a short conversion all leave
    // one second of zeros, which WriteAudio writes as silence.
    std::fill(pcm->begin(), pcm->end(), uint8_t{0});
    return false;
}

// The output file being written and what it collects from its clips.
struct GroupSaveWriter::OpenFile {
    std::string path;
    KDAVICodec codec;
    int clips = 0;
    int frames = 0;  // video frames written, repeats included
    uint32_t width = 0, height = 0, outHeight = 0, rate = 0;
    int fps = 0;
    bool reencode = false;
    KDFileHeader header = {};
    int64_t captionStart = 0;  // seconds of the first clip's card date
    // Collected across the clips of the output and freed with std::free. ReadCardBlock gets the
    // length gathered so far and returns the new total.
    uint8_t* gps = nullptr;
    uint8_t* gsensor = nullptr;
    uint8_t* iq = nullptr;
    uint32_t gpsLength = 0, gsensorLength = 0, iqLength = 0;
    // Taken from the output's first clip only, while no frame has been written yet.
    uint8_t gsensorHead[kGSensorHeadBytes] = {};
    uint8_t iqHead[kIQHeadBytes] = {};

    ~OpenFile() {
        std::free(gps);
        std::free(gsensor);
        std::free(iq);
    }
};

GroupSaveWriter::GroupSaveWriter(bool ownFormat, SaveHooks hooks)
    : m_ownFormat(ownFormat), m_hooks(std::move(hooks)), m_reencoder(3, "CSourceBoxCtx::FATSaveByGroup2") {
    // Absent hooks get defaults here so later calls never need to test them: keep running, report
    // no progress, and allow every path to be written.
    if (!m_hooks.running) m_hooks.running = [] { return true; };
    if (!m_hooks.progress) m_hooks.progress = [] {};
    if (!m_hooks.mayWrite) m_hooks.mayWrite = [](const std::string&) { return true; };
}

GroupSaveWriter::~GroupSaveWriter() {
    // An output still open at destruction is closed and its file removed, not finished.
    if (m_file) DropFile();
}

GroupSaveWriter::Result GroupSaveWriter::Save(const SaveEntry& entry) {
    // Output numbers restart for each entry, so the entry's first output is always named with
    // "-0-".
    m_fileNumber = 0;
    for (size_t g = 0; g < entry.clips.size(); ++g) {
        // Empty groups and clips that cannot be opened are skipped with a log, and the save goes
        // on with the next group.
        if (entry.clips[g].empty()) {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - group %zu has no clip of slot %d \n", g, entry.slot);
            continue;
        }
        KDCardAVICodec clip;
        if (clip.AVIDec::Open(entry.clips[g], 1) != 0) {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - cannot open %s \n", entry.clips[g].c_str());
            continue;
        }
        if (!m_hooks.running()) break;
        const Step step = AppendClip(clip, entry);
        // Every path that returns kWriteError has already dropped or reset the output, so nothing
        // is left to finish.
        if (step == Step::kWriteError) return Result::kWriteError;
        if (step == Step::kFailed) {
            // A kFailed step still finishes what was written so far, so it is kept as a complete
            // file.
            if (m_file && !FinishFile()) return Result::kWriteError;
            return Result::kFailed;
        }
        if (step == Step::kStop || !m_hooks.running()) break;
    }
    // Read before FinishFile, so a stop still finishes and keeps the partial output but reports
    // kStopped.
    const bool stopped = !m_hooks.running();
    if (m_file && !FinishFile()) return Result::kWriteError;
    return stopped ? Result::kStopped : Result::kDone;
}

bool GroupSaveWriter::OpenOutput(KDCardAVICodec& clip, const SaveEntry& entry) {
    auto file = std::make_unique<OpenFile>();
    const MediaVideoFormat* vf = clip.AVIDec::GetVideoFormat();
    file->width = vf->width;
    file->height = vf->height;
    // The output height doubles only for a half-height frame class outside the own format. For
    // example, a clip of 240 lines is written as 480 lines.
    const bool half = IsHalfHeight(ClassOfFrame(vf->width, vf->height));
    file->reencode = half && !m_ownFormat;
    file->outHeight = file->reencode ? 2 * vf->height : vf->height;
    const MediaAudioFormat* af = clip.AVIDec::GetAudioFormat();
    const AviWaveFormat* wf = clip.AVIDec::GetWaveFormat();
    // An output gets an audio stream only when the clip has a format other than kAudioNone and a
    // wave format. Otherwise rate is 0, and WriteAudio ignores audio chunks.
    file->rate = af && af->formatId != kAudioNone && wf ? wf->samplesPerSec : 0;
    file->fps = static_cast<int>(clip.AVIDec::GetFps());

    char name[16];
    // The name is stem + "-<number>-CH<n>.<ext>", where slot 0 gives CH2 and any other slot CH1.
    // For example, stem "A", number 1, slot 0 and the own format give "A-1-CH2.vlg".
    std::snprintf(name, sizeof name, "-%d-CH%d.%s", m_fileNumber, entry.slot == 0 ? 2 : 1, m_ownFormat ? "vlg" : "avi");
    file->path = entry.stem + name;
    const MediaVideoFormat out = {kVideoMjpeg, file->width, file->outHeight, 0};
    const MediaAudioFormat audio = {file->rate ? kAudio16Mono : kAudioNone, file->rate};
    AVIEnc& enc = file->codec;
    // The mayWrite hook is asked before anything is created on disk; a refusal makes the step
    // kFailed.
    if (!m_hooks.mayWrite(file->path)) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - %s may not be written \n", file->path.c_str());
        return false;
    }
    const int opened = m_ownFormat ? enc.OpenKDFF(file->path, &out, &kMjpegCodec, file->fps, &audio, nullptr)
                                   : enc.Open(file->path, &out, &kMjpegCodec, file->fps, &audio, nullptr);
    if (opened != 0) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - cannot open %s: %s \n", file->path.c_str(),
                    enc.LastError().c_str());
        return false;
    }
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> info{clip.ReadFileInfo(&length)};
    // The clip's file record is copied when it has one, and the reset record is used otherwise.
    // The directory index and channel are always rewritten for the output.
    file->header = info ? *info : ResetFileHeader();
    file->header.dirIndex = 0;
    file->header.channel = static_cast<uint8_t>(entry.slot);
    // Base of the caption seconds given to re-encoded frames.
    file->captionStart = CardDateToTime(file->header.cardDate);
    m_file = std::move(file);
    return true;
}

GroupSaveWriter::Step GroupSaveWriter::AppendClip(KDCardAVICodec& clip, const SaveEntry& entry) {
    const AviReadContext* ctx = clip.AVIDec::GetContext();
    // A clip without an index adds nothing and is not counted, but the save continues.
    if (!ctx || ctx->IndexCount() == 0) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - clip without index \n");
        return Step::kOk;
    }
    const MediaVideoFormat* vf = clip.AVIDec::GetVideoFormat();
    const MediaAudioFormat* af = clip.AVIDec::GetAudioFormat();
    const AviWaveFormat* wf = clip.AVIDec::GetWaveFormat();
    const uint32_t rate = af && af->formatId != kAudioNone && wf ? wf->samplesPerSec : 0;
    // A change of frame size or audio rate needs a new output: the current one is finished, and
    // the next one gets the following number.
    if (m_file && (m_file->width != vf->width || m_file->height != vf->height || m_file->rate != rate)) {
        if (!FinishFile()) return Step::kWriteError;
        ++m_fileNumber;
    }
    if (!m_file && !OpenOutput(clip, entry)) return Step::kFailed;
    OpenFile& f = *m_file;

    // The clip's end blocks, their times shifted by the frames already in the file.
    const int32_t shift = f.frames;
    f.gpsLength = clip.ReadCardBlock(&f.gps, f.gpsLength, KDCardAVICodec::kBlockGps, shift);
    f.gsensorLength = clip.ReadCardBlock(&f.gsensor, f.gsensorLength, KDCardAVICodec::kBlockGSensor, shift);
    f.iqLength = clip.ReadCardBlock(&f.iq, f.iqLength, KDCardAVICodec::kBlockIQ, shift);
    if (f.frames == 0) {
        clip.ReadGSensorHeader(f.gsensorHead);
        clip.ReadIQHeader(f.iqHead);
    }

    // One chunk buffer per clip, reused for every read of the clip.
    std::unique_ptr<MediaChunk, ChunkDeleter> chunk(MediaChunk_Create(kFirstChunkRoom));
    if (!chunk) return Step::kFailed;
    uint32_t previousOffset = 0;
    Step step = Step::kOk;
    for (uint32_t m = 0; m < ctx->IndexCount() && step == Step::kOk; ++m) {
        const AviIndexEntry& e = ctx->index[m];
        const uint32_t id = e.id;
        const bool video = id == kVideoIds[0] || id == kVideoIds[1];
        // A video entry at the same offset as the entry before it, of any kind, is a repeat and is
        // not read again. For example, offsets 100 then 100 make the second entry write a repeat
        // frame.
        const bool repeat = video && e.offset == previousOffset;
        previousOffset = e.offset;
        MediaChunk* c = nullptr;
        if (!repeat && (video || id == kAudioChunkId)) {
            MediaChunk* record = chunk.get();
            // The buffer grows before the read when the entry's size exceeds it; a failed grow
            // ends the save as kFailed.
            if (e.size > record->capacity && !MediaChunk_Reserve(record, e.size)) return Step::kFailed;
            c = clip.AVIDec::ReadPacketByIndex(&record, m);
            if (!c) DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - chunk %u not read \n", m);
        }
        if (video) {
            // An unreadable frame keeps its time as a repeat of the one before.
            step = WriteVideo(c ? c->data : nullptr, c ? c->size : 0, repeat || !c);
        } else if (id == kAudioChunkId) {
            step = WriteAudio(c ? c->data : nullptr, c ? c->size : 0);
        } else {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - unknown chunk %u \n", m);
        }
        // A stop request between chunks ends the clip as kStop after the current chunk, and the
        // clip is still counted below.
        if (step == Step::kOk && !m_hooks.running()) step = Step::kStop;
    }
    if (step == Step::kWriteError || step == Step::kFailed) return step;
    ++m_counts.clips;
    // After kClipsPerFile clips the output is finished, so the next clip opens a new numbered
    // file.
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
        // A repeat that the encoder accepts (returns 0) counts as a frame, so later caption
        // seconds and card block times stay in step.
        if (enc.RepeatVideoFrame() == 0) {
            DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - repeat frame %d \n", f.frames);
            ++f.frames;
            ++m_counts.frames;
            ++m_counts.repeats;
            return Step::kOk;
        }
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
        // The caption second is captionStart + frames / fps, with the record's fps preferred over
        // the clip's. For example, fps 30 and 95 frames written give captionStart + 3.
        const int fps = f.header.fps ? f.header.fps : f.fps;
        const int64_t seconds = f.captionStart + (fps > 0 ? f.frames / fps : 0);
        int n = 0;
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
            // A re-encoder failure ends the whole save; Save then finishes the output written so
            // far.
            case FieldReencoder::Status::kFailed:
                return Step::kFailed;
        }
    }
    if (enc.WriteVideo(&frame) != 0) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - write of %s failed \n", f.path.c_str());
        DropFile();
        return Step::kWriteError;
    }
    ++f.frames;
    ++m_counts.frames;
    return Step::kOk;
}

GroupSaveWriter::Step GroupSaveWriter::WriteAudio(const uint8_t* data, uint32_t size) {
    OpenFile& f = *m_file;
    // Without an audio stream, audio chunks are passed over as written.
    if (f.rate == 0) return Step::kOk;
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
        // The length is read from the record that follows the size bytes of sound. When it is
        // nonzero, the packet carries the record head plus that many bytes.
        const uint32_t user = UserDataRecordLength(data + size);
        if (user) {
            packet.userData = const_cast<uint8_t*>(data + size);
            packet.userDataLength = static_cast<int32_t>(kUserDataRecordHead + user);
        }
    }
    if (f.codec.WriteAudio(&packet) != 0) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - write of %s failed \n", f.path.c_str());
        DropFile();
        return Step::kWriteError;
    }
    ++m_counts.audio;
    // Progress is reported once for each audio chunk written.
    m_hooks.progress();
    return Step::kOk;
}

bool GroupSaveWriter::FinishFile() {
    OpenFile& f = *m_file;
    KDAVICodec& c = f.codec;
    // The order is index, GPS, G-sensor, IQ, then file record; each step runs only if every step
    // before it succeeded.
    bool ok = c.AVIEnc::WriteIndex() == 0;
    if (ok && f.gpsLength) ok = c.WriteGPSData(f.gps, f.gpsLength) == 0;
    if (ok && f.gsensorLength) {
        // The G-sensor head gets the collected block length written into it before the block is
        // written.
        card::Set32(f.gsensorHead, f.gsensorLength);
        ok = c.WriteGSensorData(f.gsensor, f.gsensorLength, f.gsensorHead) == 0;
    }
    if (ok && f.iqLength) ok = c.WriteIQData(f.iq, f.iqLength, f.iqHead) == 0;
    if (ok) {
        // The frame total includes repeat frames.
        f.header.totalFrames = static_cast<uint32_t>(f.frames);
        ok = c.WriteFileInfo(&f.header) == 0;
    }
    if (c.AVIEnc::Close() != 0) ok = false;  // a failed write or close: the file is not whole
    if (!ok) {
        DebugOutput("CSourceBoxCtx::FATSaveByGroup2 - finishing %s failed \n", f.path.c_str());
        std::remove(f.path.c_str());
        m_file.reset();
        return false;
    }
    // Only a finished output is listed in m_outputs and counted.
    m_outputs.push_back(f.path);
    ++m_counts.files;
    m_file.reset();
    return true;
}

void GroupSaveWriter::DropFile() {
    // The close result is not checked, because the file is removed either way.
    m_file->codec.AVIEnc::Close();
    std::remove(m_file->path.c_str());
    m_file.reset();
}

}  // namespace kd
