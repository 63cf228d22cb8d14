/*
 * Writes an AVI recording through a FileIOInstance that it does not own. OpenWrite validates the
 * formats, builds every header block in AviWriteContext buffers and writes them as placeholders.
 * Video and audio chunks are then appended; chunks of the first RIFF segment get idx1 entries,
 * while later chunks go into "AVIX" segments whose header is patched when the next segment starts.
 * WriteIndex writes idx1 or closes the last "AVIX" segment. Close runs Finish, which fills in the
 * sizes and counts, may encipher and tag the file, and rewrites the headers at offset 0. Failed
 * records the first error; that error makes Close abandon the file instead of keeping it.
 */
#include "storage/container/AVIEnc.h"

#include <cerrno>
#include <cstring>

#include "platform/files/DebugLog.h"
#include "platform/system/SecureZero.h"
#include "storage/cipher/CryptoI.h"

namespace kd {

namespace {

// Copies v in host byte order, which gives the little-endian layout of AviFormat.h on a
// little-endian host.
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// Copies the four characters without the terminating zero.
void PutId(uint8_t* p, const char (&id)[5]) { std::memcpy(p, id, 4); }

// Built with Fourcc, so a header array holding these words writes the four characters in file
// order.
constexpr uint32_t k00dc = Fourcc("00dc");
constexpr uint32_t k01wb = Fourcc("01wb");
constexpr uint32_t kMaxPictureSide = 8192;
// 64 MiB cap on a chunk's payload, which also keeps the +3 and +8 size arithmetic below far from
// uint32 overflow.
constexpr uint32_t kMaxFrameBytes = 64u << 20;

// OpenWrite refuses any other video format id except kVideoNone.
bool IsCompressedVideo(uint32_t id) { return id == kVideoMjpeg || id == kVideoMjpeg2 || id == kVideoH264; }

// A stream list "LIST" size "strl", its "strh" (48 bytes, starting with the type) and the head
// of its "strf" (the rest of the list).
void PutStreamListHead(uint8_t* list, uint32_t listBytes, const char (&type)[5]) {
    PutId(list, "LIST");
    // Example: the 116-byte video list stores 108 here and 40 at 72, the AviBitmapInfo size; the
    // 92-byte audio list stores 84 and 16, the AviWaveFormat size. "strh" occupies 12..68 and the
    // strf payload starts at 76.
    Put32(list + 4, listBytes - 8);
    PutId(list + 8, "strl");
    PutId(list + 12, "strh");
    Put32(list + 16, 48);
    PutId(list + 20, type);
    PutId(list + 68, "strf");
    Put32(list + 72, listBytes - 76);
}

}  // namespace

AVIEnc::AVIEnc(FileIOInstance* writer) : m_writer(writer) {}

// Qualified so the call does not dispatch virtually. A file still open is finished and kept or
// abandoned, and Close's result is dropped.
AVIEnc::~AVIEnc() { AVIEnc::Close(); }

int AVIEnc::Open(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                 const MediaAudioFormat* audio, const AVIProtectInfo* protect) {
    return OpenAs(false, "AVIEnc::Open", path, video, codec, fps, audio, protect);
}

int AVIEnc::OpenKDFF(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                     const MediaAudioFormat* audio, const AVIProtectInfo* protect) {
    return OpenAs(true, "AVIEnc::OpenKDFF", path, video, codec, fps, audio, protect);
}

// A file still open is closed before the new one is opened. m_ownFormat must be set before
// OpenWrite, which picks the header magic from it.
int AVIEnc::OpenAs(bool ownFormat, const char* who, const std::string& path, const MediaVideoFormat* video,
                   const MediaCodecInfo* codec, int fps, const MediaAudioFormat* audio, const AVIProtectInfo* protect) {
    if (m_ctx) {
        platform::DebugOutput("%s - already open, closing it\n", who);
        Close();
    }
    m_ownFormat = ownFormat;
    return OpenWrite(path, video, codec, fps, audio, protect);
}

// A count of 0 never reaches the writer, so a null pointer with count 0 is allowed (absent user
// data, zero padding). errno is cleared so a short write that sets no errno logs no stray strerror
// text.
bool AVIEnc::WriteAll(const void* data, uint32_t count) {
    if (count == 0) return true;
    errno = 0;
    if (m_writer->Write(data, count) == count) return true;
    Failed("write", errno);
    return false;
}

// Produces e.g. "write <fileName> failed: <strerror>". Later failures are only logged, and
// m_failed stays set until the next successful validation in OpenWrite.
void AVIEnc::Failed(const char* what, int error) {
    std::string why = std::string(what) + " " + (m_ctx ? m_ctx->fileName : std::string()) + " failed";
    if (error) why += std::string(": ") + std::strerror(error);
    if (!m_failed) m_error = why;  // the first failure is the reason
    m_failed = true;
    platform::DebugOutput("AVIEnc: %s\n", why.c_str());
}

// Returns 0 or 1, not -1. Every refusal before the writer's Open happens before a context exists,
// so a refusal leaves IsOpen false and nothing written.
int AVIEnc::OpenWrite(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                      const MediaAudioFormat* audio, const AVIProtectInfo* protect) {
    m_error.clear();
    auto refuse = [this](const std::string& why) {
        m_error = why;
        platform::DebugOutput("AVIEnc::avi_open_write - %s \n", why.c_str());
        return 1;
    };
    if (!m_writer) return refuse("no file writer");
    if (path.empty()) return refuse("Filename is NULL");
    // A null pointer reads as a value-initialized format.
    MediaVideoFormat v = video ? *video : MediaVideoFormat{};
    MediaAudioFormat a = audio ? *audio : MediaAudioFormat{};
    // A codec is required only when there is a video stream; bytesPerPixel must lie in 0..8.
    if (v.formatId != kVideoNone) {
        if (!IsCompressedVideo(v.formatId))
            return refuse("video format " + std::to_string(v.formatId) + " not written");
        if (v.width < 1 || v.height < 1 || v.width > kMaxPictureSide || v.height > kMaxPictureSide)
            return refuse("picture size not valid");
        if (!codec || codec->bytesPerPixel < 0 || codec->bytesPerPixel > 8)
            return refuse("codec identifiers not valid");
    }
    // The upper bound keeps 1000000 / fps at 1 or more; the lower bound rules out division by
    // zero.
    if (fps <= 0 || fps > 1000000) return refuse("frame rate " + std::to_string(fps) + " not valid");
    uint32_t channels = 0, bits = 0;
    // Example: kAudio16Stereo gives 2 channels of 16 bits, so blockAlign becomes 4.
    switch (a.formatId) {
    case kAudioNone: break;
    case kAudio8Mono: channels = 1, bits = 8; break;
    case kAudio8Stereo: channels = 2, bits = 8; break;
    case kAudio16Mono: channels = 1, bits = 16; break;
    case kAudio16Stereo: channels = 2, bits = 16; break;
    default: return refuse("audio format " + std::to_string(a.formatId) + " not written");
    }
    if (a.formatId != kAudioNone && (a.sampleRate == 0 || a.sampleRate > 1000000))
        return refuse("audio sample rate not valid");
    m_protect = protect ? *protect : AVIProtectInfo{};
    m_shift = 0;
    m_protected = false;
    // A type of 0 means no protection. A refused block has its key zeroed, and AcceptProtection's
    // own reason is kept when it gave one.
    if (m_protect.type != 0 && !AcceptProtection(m_protect)) {
        platform::SecureZero(&m_protect, sizeof m_protect);
        return refuse(m_error.empty() ? "protection not supported" : m_error);
    }

    // m_failed is cleared only here, after validation, so an earlier refusal does not touch it.
    m_failed = false;
    m_ctx = std::make_unique<AviWriteContext>();
    AviWriteContext& c = *m_ctx;
    c.fileName = path;
    c.videoFormat = v;
    c.audioFormat = a;

    // Layout: magic, RIFF size (set by Finish), "AVI ", "LIST", hdrl size at 16 (set by Finish),
    // "hdrl", "avih", 56, then the AviMainHeader at 32..88.
    uint8_t* mh = c.mainHeaderBlock;
    if (m_ownFormat) PutId(mh, "KDFF");
    else PutId(mh, "RIFF");
    PutId(mh + 8, "AVI ");
    PutId(mh + 12, "LIST");
    PutId(mh + 20, "hdrl");
    PutId(mh + 24, "avih");
    Put32(mh + 28, 56);
    // Template for each "AVIX" segment: "RIFF" size "AVIX" "LIST" size "movi"; NextSegment fills
    // the two sizes.
    PutId(c.segmentHeader, "RIFF");
    PutId(c.segmentHeader + 8, "AVIX");
    PutId(c.segmentHeader + 12, "LIST");
    PutId(c.segmentHeader + 20, "movi");
    // 16 counts "odml" (4) plus the 8-byte "dmlh" head and its 4-byte payload, the total frame
    // count that Finish stores at 20.
    PutId(c.odmlList, "LIST");
    Put32(c.odmlList + 4, 16);
    PutId(c.odmlList + 8, "odml");
    PutId(c.odmlList + 12, "dmlh");
    Put32(c.odmlList + 16, 4);
    PutStreamListHead(c.audioStreamList, sizeof c.audioStreamList, "auds");
    PutStreamListHead(c.videoStreamList, sizeof c.videoStreamList, "vids");
    PutId(c.movieListHeader, "LIST");
    PutId(c.movieListHeader + 8, "movi");

    // Cleared so only an errno set by this Open is reported.
    errno = 0;
    if (!m_writer->Open(path, "w+b")) {
        // The file's own reason where it has one (an output refused: an input, a card, a file
        // that exists).
        const int error = errno;
        const std::string& why = m_writer->LastErrorText();
        refuse(!why.empty()
                   ? why
                   : "Open " + path + " failed" + (error ? std::string(": ") + std::strerror(error) : std::string()));
        // m_failed is not set here, so the reason lives in m_error alone.
        m_ctx.reset();
        return 1;
    }

    AviMainHeader* avih = c.MainHeader();
    // Example: 25 fps gives 40000; 30 fps truncates to 33333.
    avih->microSecPerFrame = 1000000u / static_cast<uint32_t>(fps);
    if (v.formatId != kVideoNone) {
        avih->width = v.width;
        avih->height = v.height;
        avih->maxBytesPerSec = static_cast<uint32_t>(codec->bytesPerPixel) * static_cast<uint32_t>(fps) / 1000u;
        avih->streams = 1;
    }
    if (a.formatId != kAudioNone) {
        // Example: 2 channels of 16 bits at 48000 Hz add 192000 bytes per second.
        avih->maxBytesPerSec += channels * bits * a.sampleRate / 8u;
        avih->streams += 1;
    }
    // Starts at 88. Video adds 116 + 24 and audio adds 92, so with both streams the movi list
    // header sits at 320.
    c.headerLength = sizeof c.mainHeaderBlock;
    if (v.formatId != kVideoNone) {
        AviStreamHeader sh{};
        sh.type = Fourcc("vids");
        std::memcpy(&sh.handler, codec->handler, 4);
        // rate / scale gives frames per second, e.g. 1000000 / 40000 = 25.
        sh.scale = avih->microSecPerFrame;
        sh.rate = 1000000;
        std::memcpy(c.videoStreamList + 20, &sh, sizeof sh);
        AviBitmapInfo bi{};
        bi.size = 40;
        bi.width = static_cast<int32_t>(v.width);
        bi.height = static_cast<int32_t>(v.height);
        bi.planes = 1;
        bi.bitCount = 24;
        std::memcpy(&bi.compression, codec->compression, 4);
        // At most 8 * 8192 * 8192 = 536870912, which fits in uint32.
        bi.sizeImage = static_cast<uint32_t>(codec->bytesPerPixel) * v.width * v.height;
        std::memcpy(c.videoStreamList + 76, &bi, sizeof bi);
        // The odml list is counted only with video, matching WriteHeaders, which writes it only
        // then.
        c.headerLength += sizeof c.videoStreamList + sizeof c.odmlList;
    }
    if (a.formatId != kAudioNone) {
        c.blockAlign = static_cast<uint16_t>(channels * bits / 8u);
        AviStreamHeader sh{};
        sh.type = Fourcc("auds");
        sh.scale = c.blockAlign;
        // Bytes per second with scale = blockAlign, so rate / scale is samples per second, e.g.
        // 192000 / 4 = 48000.
        sh.rate = channels * a.sampleRate * bits / 8u;
        sh.sampleSize = c.blockAlign;
        std::memcpy(c.audioStreamList + 20, &sh, sizeof sh);
        AviWaveFormat wf{};
        wf.formatTag = kWavePcm;
        wf.channels = static_cast<uint16_t>(channels);
        wf.samplesPerSec = a.sampleRate;
        wf.avgBytesPerSec = sh.rate;
        wf.blockAlign = c.blockAlign;
        wf.bitsPerSample = static_cast<uint16_t>(bits);
        std::memcpy(c.audioStreamList + 76, &wf, sizeof wf);
        c.headerLength += sizeof c.audioStreamList;
    }
    // File offset of the next first-segment chunk, just behind the 12-byte movi list header, e.g.
    // 332. firstSegmentMovieSize starts at 4 for the "movi" word.
    c.nextChunkPos = c.headerLength + 12;
    c.firstSegmentMovieSize = 4;
    // The headers are written once and then rewritten by Finish, which also leaves the writer at
    // the end of the headers. A failure here discards the file and returns 1.
    if (!WriteHeaders() || !Finish()) {
        platform::DebugOutput("AVIEnc::avi_open_write - Write %s failed \n", path.c_str());
        m_writer->Abandon();
        m_ctx.reset();
        return 1;
    }
    return 0;
}

// An empty frame is still written as an 8-byte chunk and counted as a frame.
int AVIEnc::WriteVideo(const MediaFrame* frame) {
    if (!m_ctx || !frame || (frame->dataSize && !frame->buffer)) return -1;
    return WriteVideoChunk(frame->dataSize, [&] { return WriteAll(frame->buffer, frame->dataSize); });
}

int AVIEnc::WriteVideoFrom(FileIOInstance& source, int64_t offset, uint32_t size) {
    if (!m_ctx || offset < 0) return -1;
    return WriteVideoChunk(size, [&] { return CopyAll(source, offset, size); });
}

bool AVIEnc::CopyAll(FileIOInstance& source, int64_t offset, uint32_t count) {
    if (count == 0) return true;
    errno = 0;
    if (m_writer->WriteFrom(source, offset, count) == count) return true;
    Failed("copy into", errno);
    return false;
}

int AVIEnc::WriteAudio(const MediaPacket* packet) {
    if (!m_ctx || !packet) return -1;
    return WriteAudioChunk(*packet);
}

// Example: size 5 pads to a = 8, with 3 zero bytes after the data. Both the chunk head and the
// index entry carry the padded size. On a failed step the frame is not counted, but bytes may
// already be in the file and Failed has marked it.
int AVIEnc::WriteVideoChunk(uint32_t size, const std::function<bool()>& writeData) {
    AviWriteContext& c = *m_ctx;
    if (c.videoFormat.formatId == kVideoNone || c.trailing) return -1;
    if (size > kMaxFrameBytes) return -1;
    uint32_t a = (size + 3u) & ~3u;
    uint32_t header[2] = {k00dc, a};
    static const uint8_t kZeros[4] = {};
    if (!WriteAll(header, sizeof header) || !writeData() || !WriteAll(kZeros, a - size)) return -1;
    ++c.totalFrames;
    if (c.segmentNumber == 0) {
        // The offset is measured from the "movi" word, e.g. 332 - 320 - 8 = 4 for the first chunk.
        // Video entries carry the kIndexKeyFrame bit 0x10.
        c.index.push_back({k00dc, 0x12, static_cast<uint32_t>(c.nextChunkPos - c.headerLength - 8), a});
        c.nextChunkPos += a + 8;
        c.firstSegmentMovieSize += a + 8;
        ++c.firstSegmentFrames;
    } else {
        c.segmentSize += a + 8;
    }
    // The threshold is checked after the chunk is written, so a segment may exceed it by one
    // chunk. Only video chunks start a new segment.
    const uint32_t segment = c.segmentNumber == 0 ? c.firstSegmentMovieSize : c.segmentSize;
    if (segment > m_segmentThreshold && !NextSegment(false)) return -1;
    return 0;
}

// The declared size is packet.length alone; user-data bytes follow the payload outside it, and
// nothing is padded.
int AVIEnc::WriteAudioChunk(const MediaPacket& packet) {
    AviWriteContext& c = *m_ctx;
    if (c.audioFormat.formatId == kAudioNone || c.trailing) return -1;
    if (packet.length > kMaxFrameBytes || (packet.length && !packet.data)) return -1;
    // User data is written only when its length is positive and its pointer is non-null.
    uint32_t user = packet.userDataLength > 0 && packet.userData ? static_cast<uint32_t>(packet.userDataLength) : 0;
    if (user > kMaxFrameBytes) return -1;
    uint32_t header[2] = {k01wb, packet.length};
    if (!WriteAll(header, sizeof header) || !WriteAll(packet.data, packet.length) || !WriteAll(packet.userData, user))
        return -1;
    if (c.segmentNumber == 0) {
        // Audio entries have flags 0. The position still advances past the user data, so the next
        // offset points at the next chunk head.
        c.index.push_back({k01wb, 0, static_cast<uint32_t>(c.nextChunkPos - c.headerLength - 8), packet.length});
        c.nextChunkPos += packet.length + user + 8;
        c.firstSegmentMovieSize += packet.length + user + 8;
        // Finish divides this by blockAlign for the audio stream length.
        c.firstSegmentAudioBytes += packet.length;
    } else {
        c.segmentSize += packet.length + user + 8;
    }
    return 0;
}

// Repeats the newest video idx1 entry so the frame plays twice without writing its data again.
// Audio entries behind it are skipped by the reverse search.
int AVIEnc::RepeatVideoFrame() {
    if (!m_ctx) return -1;
    AviWriteContext& c = *m_ctx;
    // Only the first segment has an index to repeat an entry in.
    if (c.segmentNumber != 0 || c.trailing) return -1;
    for (auto it = c.index.rbegin(); it != c.index.rend(); ++it) {
        if (it->id == k00dc) {
            AviIndexEntry copy = *it;
            c.index.push_back(copy);
            ++c.totalFrames;
            ++c.firstSegmentFrames;
            return 0;
        }
    }
    return -1;
}

// Origin 0 counts from the start of the file. The seek counts only when the returned position
// equals pos.
bool AVIEnc::SeekTo(int64_t pos) {
    errno = 0;
    if (pos >= 0 && m_writer->Seek(pos, 0) == pos) return true;
    Failed("seek in", errno);
    return false;
}

// With final false, closes the current "AVIX" segment if there is one and writes a new segment
// head with zero sizes at the current end. With final true, it only closes. Leaving segment 0
// patches nothing, because Finish sizes the first RIFF.
bool AVIEnc::NextSegment(bool final) {
    AviWriteContext& c = *m_ctx;
    int64_t here = m_writer->Seek(0, 1);
    if (here < 0) {
        Failed("seek in", errno);
        return false;
    }
    if (c.segmentNumber > 0) {
        // The +16 covers "AVIX" plus the 8-byte LIST head and "movi"; the +4 covers "movi".
        // Example: segmentSize 1000 gives 1016 and 1004.
        Put32(c.segmentHeader + 4, c.segmentSize + 16);
        Put32(c.segmentHeader + 16, c.segmentSize + 4);
        if (!SeekTo(c.segmentStart) || !WriteAll(c.segmentHeader, sizeof c.segmentHeader) || !SeekTo(here))
            return false;
    }
    c.segmentStart = here;
    if (!final) {
        ++c.segmentNumber;
        c.segmentSize = 0;
        Put32(c.segmentHeader + 4, 0);
        Put32(c.segmentHeader + 16, 0);
        return WriteAll(c.segmentHeader, sizeof c.segmentHeader);
    }
    return true;
}

bool AVIEnc::CloseLastSegment() {
    // Set before the attempt, so a failed close is not retried; WriteIndex and Close both come
    // through here.
    if (m_ctx->segmentClosed) return true;
    m_ctx->segmentClosed = true;
    return NextSegment(true);
}

int AVIEnc::WriteIndex() {
    if (!m_ctx) return -1;
    AviWriteContext& c = *m_ctx;
    // Without video there is no idx1; the first RIFF then ends with its movie list.
    if (c.videoFormat.formatId == kVideoNone) return 0;
    // After "AVIX" segments no idx1 is written, and indexBytes is zeroed so Finish leaves it out
    // of the RIFF size.
    if (c.segmentNumber > 0) {
        c.indexBytes = 0;
        return CloseLastSegment() ? 0 : -1;
    }
    if (c.indexBytes != 0) return 0;  // written already
    return WriteIdx1() ? 0 : -1;
}

bool AVIEnc::WriteIdx1() {
    AviWriteContext& c = *m_ctx;
    // Example: 100 entries give 1600 bytes, and indexBytes grows by 1608 with the chunk head.
    uint32_t bytes = static_cast<uint32_t>(c.index.size() * sizeof(AviIndexEntry));
    uint32_t header[2] = {Fourcc("idx1"), bytes};
    if (!WriteAll(header, sizeof header) || !WriteAll(c.index.data(), bytes)) return false;
    // Reaches the file at the next Finish, like every other header value.
    c.MainHeader()->flags |= kAviHasIndex;
    c.indexBytes += bytes + 8;
    return true;
}

bool AVIEnc::WriteHeaders() {
    AviWriteContext& c = *m_ctx;
    const bool video = c.videoFormat.formatId != kVideoNone;
    const bool audio = c.audioFormat.formatId != kAudioNone;
    return WriteAll(c.mainHeaderBlock, sizeof c.mainHeaderBlock) &&
           (!video || WriteAll(c.videoStreamList, sizeof c.videoStreamList)) &&
           (!audio || WriteAll(c.audioStreamList, sizeof c.audioStreamList)) &&
           (!video || WriteAll(c.odmlList, sizeof c.odmlList)) && WriteAll(c.movieListHeader, sizeof c.movieListHeader);
}

// Sets sizes and counts from the context, rewrites the headers at offset 0 and returns to the
// previous position. It runs at open with zero counts and again in Close.
bool AVIEnc::Finish() {
    AviWriteContext& c = *m_ctx;
    ProtectBeforeHeaders();
    // The RIFF size excludes its own 8-byte head: headers, movi list (its 8-byte head is inside
    // headerLength + 12 - 4 accounting) and idx1.
    Put32(c.mainHeaderBlock + 4, c.headerLength + c.firstSegmentMovieSize + c.indexBytes);
    // The hdrl list spans from offset 20 to headerLength, e.g. 320 - 20 = 300.
    Put32(c.mainHeaderBlock + 16, c.headerLength - 20);
    // avih and the video strh count only first-segment frames; the dmlh word at odmlList + 20 gets
    // every frame, including those in "AVIX" segments.
    c.MainHeader()->totalFrames = c.firstSegmentFrames;
    if (c.videoFormat.formatId != kVideoNone)
        reinterpret_cast<AviStreamHeader*>(c.videoStreamList + 20)->length = c.firstSegmentFrames;
    if (c.audioFormat.formatId != kAudioNone && c.blockAlign)
        reinterpret_cast<AviStreamHeader*>(c.audioStreamList + 20)->length =
            static_cast<uint32_t>(c.firstSegmentAudioBytes / c.blockAlign);
    Put32(c.movieListHeader + 4, c.firstSegmentMovieSize);
    Put32(c.odmlList + 20, c.totalFrames);

    // Asking the position writes out what the stream holds: it may fail as a write does.
    errno = 0;
    const int64_t here = m_writer->Seek(0, 1);
    if (here < 0) Failed("seek in", errno);
    const bool written = here >= 0 && SeekTo(0) && WriteHeaders();
    // Runs even after a failed header write so the in-memory magic is restored.
    ProtectAfterHeaders();
    return written && SeekTo(here);
}

// The index or last segment close comes first, so the chunk lands behind it. Finish's RIFF size
// does not include trailing chunks, and the chunk is not padded.
int AVIEnc::AppendTrailingChunk(uint32_t id, const void* data, uint32_t size) {
    if (!m_ctx || (size && !data)) return -1;
    if (WriteIndex() != 0) return -1;
    m_ctx->trailing = true;
    const uint32_t header[2] = {id, size};
    errno = 0;
    if (m_writer->Seek(0, 2) < 0) {
        Failed("seek in", errno);
        return -1;
    }
    return WriteAll(header, sizeof header) && WriteAll(data, size) ? 0 : -1;
}

int AVIEnc::Close() {
    if (!m_ctx) return 0;
    // Gives a segment left open by a save that skipped WriteIndex its sizes before the headers are
    // rewritten.
    if (m_ctx->segmentNumber > 0) CloseLastSegment();
    if (!Finish() && !m_failed) Failed("rewriting the headers of", 0);
    errno = 0;
    // Any failure since the open, including one in Finish or in protection, discards the file
    // instead of closing it.
    if (m_failed) {
        m_writer->Abandon();  // nothing of a file that is not whole is kept
    } else if (m_writer->Close() != 0) {
        const int error = errno;
        // The writer's own message is preferred over errno when it has one.
        const std::string why = m_writer->LastErrorText();
        if (why.empty()) {
            Failed("close", error);
        } else {
            m_error = why;
            m_failed = true;
            platform::DebugOutput("AVIEnc: %s\n", why.c_str());
        }
    }
    m_ctx.reset();
    // The key does not outlive the open file.
    platform::SecureZero(&m_protect, sizeof m_protect);
    return m_failed ? -1 : 0;
}

// Nothing is rewritten and m_error is untouched.
void AVIEnc::Abandon() {
    if (!m_ctx) return;
    m_writer->Abandon();
    m_ctx.reset();
    platform::SecureZero(&m_protect, sizeof m_protect);
}

bool AVIEnc::AcceptProtection(const AVIProtectInfo& info) {
    // ProtectInfoProblem returns an empty string for an acceptable block.
    m_error = ProtectInfoProblem(info);
    return m_error.empty();
}

void AVIEnc::ProtectBeforeHeaders() {
    AviWriteContext& c = *m_ctx;
    m_shift = 0;
    // m_shift is reset on every call so a Finish that does not protect writes the plain magic.
    // Open's Finish never protects, because the index is still empty.
    if (m_protect.type != kCipherRC5 || c.index.empty() || m_protected) return;
    const uint8_t shift = static_cast<uint8_t>(m_protect.type | kProtectShiftBase);
    const uint32_t range = ProtectedRangeSize(shift);
    // The cipher comes first, so that a file that cannot be enciphered keeps its plain magic.
    if (m_writer->Position(2) < 8 + int64_t{range}) {
        m_error = "recording too short to protect";
    } else if (!m_writer->SetCipher(m_protect.type, m_protect.key)) {
        m_error = "no cipher for the file";
    } else {
        m_shift = shift;
        // Each magic byte is raised by shift modulo 256; ProtectAfterHeaders lowers it again.
        for (int i = 0; i < 4; ++i) c.mainHeaderBlock[i] = static_cast<uint8_t>(c.mainHeaderBlock[i] + shift);
        return;
    }
    platform::DebugOutput("AVIEnc::Finish - %s: %s\n", c.fileName.c_str(), m_error.c_str());
}

// m_protected is set before enciphering, so protection is attempted at most once even when it
// fails.
void AVIEnc::ProtectAfterHeaders() {
    if (m_shift == 0) return;
    AviWriteContext& c = *m_ctx;
    const uint8_t shift = m_shift;
    m_shift = 0;
    m_protected = true;
    for (int i = 0; i < 4; ++i) c.mainHeaderBlock[i] = static_cast<uint8_t>(c.mainHeaderBlock[i] - shift);
    const uint32_t range = ProtectedRangeSize(shift);
    // Enciphers range bytes in place starting at offset 8; anything short of range counts as a
    // failure.
    bool ok = m_writer->EncipherRange(8, range) == range;
    CrypChunk cryp;
    // The chunk is built whether or not enciphering worked. A check block that could not be filled
    // only sets m_error and does not fail the file.
    const bool checked = BuildCrypChunk(*m_writer->GetCipher(), m_protect, &cryp);
    // The "cryp" chunk goes at the end of the file, after everything already written.
    if (ok) ok = m_writer->Seek(0, 2) >= 0 && WriteAll(&cryp, sizeof cryp);
    if (!ok) {
        Failed("protecting", errno);  // the magic says protected: the file is not whole
    } else if (!checked) {
        m_error = "no random bytes for the check block";
        platform::DebugOutput("AVIEnc::Finish - %s: %s\n", c.fileName.c_str(), m_error.c_str());
    }
}

}  // namespace kd
