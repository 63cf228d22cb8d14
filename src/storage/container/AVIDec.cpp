/*
 * Reads AVI recordings, plain ones and protected ones that OpenProtectedFile makes readable. Open
 * walks the RIFF tree, including any "AVIX" segments, into an AviReadContext: main and stream
 * headers, stream formats, the idx1 index and the byte ranges of the movi lists. Three cursor sets
 * then move through the movie data on their own: video (ReadVideoFrame, SkipVideo), audio
 * (ReadAudio, SkipAudio) and mixed packets (ReadPacket). Each set uses the index when it has
 * entries and the frame count is non-zero; otherwise it scans the chunks of the movi lists.
 * SeekVideo rewinds all cursors and places them from the index. Its synchronised form adds dummy
 * frames or an audio shift to line video up with audio.
 */
#include "storage/container/AVIDec.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "platform/files/DebugLog.h"
#include "storage/container/ProtectedRecording.h"

namespace kd {

namespace {

constexpr uint32_t kRIFF = Fourcc("RIFF");
constexpr uint32_t kKDFF = Fourcc("KDFF");
constexpr uint32_t kLIST = Fourcc("LIST");
constexpr uint32_t kAVI = Fourcc("AVI ");
constexpr uint32_t kAVIX = Fourcc("AVIX");
constexpr uint32_t kMovi = Fourcc("movi");
constexpr uint32_t kAvih = Fourcc("avih");
constexpr uint32_t kStrh = Fourcc("strh");
constexpr uint32_t kStrf = Fourcc("strf");
constexpr uint32_t kStrd = Fourcc("strd");
constexpr uint32_t kIdx1 = Fourcc("idx1");
constexpr uint32_t kDmlh = Fourcc("dmlh");
constexpr uint32_t kAuds = Fourcc("auds");
constexpr uint32_t kVids = Fourcc("vids");
constexpr uint32_t k00db = Fourcc("00db");
constexpr uint32_t k00dc = Fourcc("00dc");
constexpr uint32_t k01wb = Fourcc("01wb");
constexpr uint32_t kMJPG = Fourcc("MJPG");
constexpr uint32_t kMjpgLower = Fourcc("mjpg");
constexpr uint32_t kH264 = Fourcc("H264");

// Lists nest no deeper than this (the recordings use three levels).
constexpr int kMaxDepth = 8;
// Room of a chunk record the reader makes: a frame of the picture size, at least this.
constexpr uint32_t kMinChunkRoom = 1u << 20;
// SeekSync gives up looking for the next audio chunk this many frames past the target.
constexpr int32_t kSyncSearchFrames = 60;

// "00db"/"00dc" mark video chunks and "01wb" marks audio chunks; IsPacketId accepts all three.
bool IsVideoId(uint32_t id) { return id == k00db || id == k00dc; }
bool IsPacketId(uint32_t id) { return id == k00db || id == k00dc || id == k01wb; }

// MediaChunk ids hold the fourcc with its four bytes in reverse order.
uint32_t RecordId(uint32_t fourcc) { return __builtin_bswap32(fourcc); }

struct ChunkHeader {
    uint32_t id;
    uint32_t size;
};

}  // namespace

// Audio time comes from the bytes read so far, converted to samples, plus any shift that SeekVideo
// set.
int64_t AviReadContext::AudioTimeMs() const {
    const uint32_t rate = audioStreamFormat.samplesPerSec;
    const uint64_t samples = AudioSamplesInBytes(audioStreamFormat, audioByteTotal);
    // When the rate is 0 or the bytes give no samples, each packet counts as one second: 3 packets
    // and no shift give 3000 ms.
    if (rate == 0 || (samples == 0 && audioByteTotal != 0)) return audioShiftMs + int64_t{audioPacketCount} * 1000;
    // For example, 16000 samples at 8000 Hz give 2000 ms.
    return audioShiftMs + static_cast<int64_t>(samples * 1000 / rate);
}

AVIDec::AVIDec(FileIOInstance* reader) : m_reader(reader) {}

AVIDec::~AVIDec() { AVIDec::Close(); }

int AVIDec::Open(const std::string& path, int parse) {
    // Opening again while a file is open first closes it, which drops the context, the read-ahead
    // buffers and the reader.
    if (m_ctx) {
        platform::DebugOutput("AVIDec::Open - already open, closing %s\n", path.c_str());
        Close();
    }
    m_error.clear();
    if (!OpenRead(path, parse)) {
        platform::DebugOutput("AVIDec::Open - %s: %s\n", path.c_str(), m_error.c_str());
        m_ctx.reset();
        // After a failure, the context is dropped and the reader is closed, so the object is left
        // as a closed one.
        if (m_reader && m_reader->IsOpen()) m_reader->Close();
        return 1;
    }
    return 0;
}

void AVIDec::Close() {
    // Dropping the context makes every reader entry point return its empty result until the next
    // Open.
    m_ctx.reset();
    m_ahead.Clear();
    m_audioAhead.Clear();
    if (m_reader && m_reader->IsOpen()) m_reader->Close();
    m_timeOffset = 0;
}

bool AVIDec::ReadAt(int64_t pos, void* buffer, uint32_t count) {
    // The seek must land exactly at pos; a count of 0 then succeeds without reading.
    if (pos < 0 || m_reader->Seek(pos, 0) != pos) return false;
    return count == 0 || m_reader->Read(buffer, count) == count;
}

bool AVIDec::ReadMovie(ReadAheadBuffer& ahead, int64_t pos, void* buffer, uint32_t count) {
    // With read-ahead, the buffer does the bounds check and the fill. Without it, the range is
    // checked against fileSize here before a positional read.
    if (m_readAhead) return ahead.Read(*m_reader, m_ctx->fileSize, pos, buffer, count);
    if (pos < 0 || pos > m_ctx->fileSize || count > m_ctx->fileSize - pos) return false;
    return count == 0 || m_reader->ReadAt(pos, buffer, count) == count;
}

bool AVIDec::ReadFrameBytes(int64_t pos, void* buffer, uint32_t count) {
    // Without reading ahead the buffer holds nothing: every frame comes from the file.
    return m_ahead.ReadThrough(*m_reader, m_ctx->fileSize, pos, buffer, count);
}

// Reads min(chunkSize, want) bytes of a chunk's data at pos into out and zeroes the rest.
bool AVIDec::ReadPayload(int64_t pos, uint32_t chunkSize, void* out, uint32_t want) {
    // A chunk shorter than the structure leaves the remaining fields zero instead of keeping old
    // values.
    std::memset(out, 0, want);
    return ReadAt(pos, out, std::min(chunkSize, want));
}

bool AVIDec::OpenRead(const std::string& path, int parse) {
    if (!m_reader) {
        m_error = "no file reader";
        return false;
    }
    m_ctx = std::make_unique<AviReadContext>();
    AviReadContext& c = *m_ctx;
    if (!m_reader->Open(path, "rb")) {
        m_error = "cannot open the file";
        return false;
    }
    // c.fileSize comes from m_reader->Position(2) and bounds every later read and chunk walk.
    c.fileSize = m_reader->Position(2);
    uint8_t head[12];
    if (c.fileSize < 12 || !ReadAt(0, head, sizeof head)) {
        m_error = "file too short for a recording";
        return false;
    }
    uint32_t magic = FourccOf(head);
    uint32_t form = FourccOf(head + 8);
    // A file counts as plain only when both the magic and the form type match; anything else must
    // pass OpenProtected, or the open fails.
    bool plain = (magic == kRIFF || magic == kKDFF) && (form == kAVI || form == kAVIX);
    if (!plain && !OpenProtected(path, head)) return false;
    if (!ReadAt(0, head, sizeof head)) {  // a protected file reads plain from here on
        m_error = "header not readable";
        return false;
    }
    std::memcpy(c.magic, head, 4);
    // When parse is 0, only the magic is kept: no streams, index or movi lists are read.
    if (!parse) return true;

    // The first RIFF chunk, then any "AVIX" segments behind it.
    uint32_t riffSize;
    std::memcpy(&riffSize, head + 4, 4);
    // riffEnd is the fallback start for "AVIX" segments when the walk fails: a size of 1000 gives
    // 1008, capped at the file size.
    int64_t riffEnd = std::min<int64_t>(c.fileSize, 8 + int64_t{riffSize});
    int64_t consumed = ReadChunkList(0, c.fileSize, 0);
    // A successful walk returns the chunk's size including its pad byte, which is where the next
    // segment starts.
    int64_t pos = consumed > 0 ? consumed : riffEnd;
    while (pos + 12 <= c.fileSize) {
        uint8_t seg[12];
        if (!ReadAt(pos, seg, sizeof seg)) break;
        uint32_t id = FourccOf(seg);
        // Only "RIFF"/"KDFF" chunks with the form "AVIX" continue the file; any other chunk ends
        // the segment search.
        if ((id != kRIFF && id != kKDFF) || FourccOf(seg + 8) != kAVIX) break;
        size_t lists = c.movieLists.size();
        int64_t next = ReadChunkList(pos, c.fileSize, 1);
        // A segment counts only when it added a movi list.
        if (c.movieLists.size() > lists) ++c.segments;
        // An unreadable segment header gives -1 and stops the loop, so pos never stalls.
        if (next < 1) break;
        pos += next;
    }

    if (c.movieLists.empty()) {
        platform::DebugOutput("AVIDec::avi_open_read - no movi chunk\n");
        m_error = "no movi list";
        return false;
    }

    // Timing of the video stream.
    if (c.videoHeader.type == kVids) {
        if (c.videoHeader.rate == 0 || c.videoHeader.scale == 0) {
            m_error = "video rate or scale is 0";
            return false;
        }
        // One frame lasts scale * 1000000 / rate microseconds: scale 1 and rate 30 give 33333. The
        // result is 0 when rate exceeds scale * 1000000.
        c.microSecPerFrame = uint64_t{c.videoHeader.scale} * 1000000u / c.videoHeader.rate;
        if (c.microSecPerFrame == 0) {
            m_error = "video frame rate too high";
            return false;
        }
        // The frame rate is an integer: rate 30000 and scale 1001 give 29.
        c.fps = c.videoHeader.rate / c.videoHeader.scale;
        // The stream's frame time overrides the main header's, capped to 32 bits.
        if (c.microSecPerFrame != c.mainHeader.microSecPerFrame)
            c.mainHeader.microSecPerFrame = static_cast<uint32_t>(std::min<uint64_t>(c.microSecPerFrame, UINT32_MAX));
    }

    // Frame count: the main header's, all segments' when the file grew into "AVIX" segments,
    // and never more than the index holds.
    c.totalFrames = c.mainHeader.totalFrames;
    // The ODML total is used only when "AVIX" segments exist and it is larger than the main
    // header's count.
    if (c.segments > 0 && c.odmlTotalFrames > c.totalFrames) c.totalFrames = c.odmlTotalFrames;
    if (!c.index.empty()) {
        uint32_t videoEntries = 0;
        for (const auto& e : c.index) videoEntries += IsVideoId(e.id) ? 1 : 0;
        // The count is clamped to the index's video entries: a header saying 1000 frames with 950
        // indexed gives 950.
        if (videoEntries < c.totalFrames) {
            platform::DebugOutput("AVIDec::avi_open_read - index holds %u of %u frames\n", videoEntries, c.totalFrames);
            c.totalFrames = videoEntries;
        }
    }
    if (c.totalFrames == 0 || c.index.empty())
        platform::DebugOutput("AVIDec::avi_open_read - totoal frame == %u index count %u \n", c.totalFrames,
                              c.IndexCount());

    c.audioByteCursor = c.videoByteCursor = c.packetByteCursor = c.MovieStart();
    c.audioIndexCursor = c.videoIndexCursor = c.packetIndexCursor = 0;

    if (c.audioHeader.type == kAuds) {
        const AviWaveFormat& w = c.audioStreamFormat;
        uint32_t id = kAudioNone;
        // For tags 1 and 2, 8-bit samples map to the 8-bit id and 16-bit samples to the 16-bit id;
        // other depths give no audio.
        if (w.formatTag == 1 || w.formatTag == 2) {
            id = w.bitsPerSample == 8 ? kAudio8Mono : w.bitsPerSample == 16 ? kAudio16Mono : kAudioNone;
        } else if (w.formatTag == kWaveImaAdpcm) {
            // IMA ADPCM maps 4-bit samples to the 8-bit id and 8-bit samples to the 16-bit id.
            id = w.bitsPerSample == 4 ? kAudio8Mono : w.bitsPerSample == 8 ? kAudio16Mono : kAudioNone;
        }
        // With zero channels or a zero sample rate, no audio format is set, so ReadAudio returns
        // nothing.
        if (w.channels == 0 || w.samplesPerSec == 0) id = kAudioNone;
        if (id != kAudioNone) {
            // The stereo id is taken as the one after the mono id.
            if (w.channels > 1) id += 1;
            c.audioFormat.formatId = id;
            c.audioFormat.sampleRate = w.samplesPerSec;
        }
    }

    if (c.videoHeader.type == kVids) {
        uint32_t handler = c.videoHeader.handler;
        uint32_t bits = c.videoStreamFormat.bitCount;
        uint32_t id = kVideoNone;
        // Handler 0 means uncompressed pictures, which are accepted only at 15 or 24 bits.
        if (handler == 0 && bits == 15) id = kVideoRgb15;
        else if (handler == 0 && bits == 24) id = kVideoRgb24;
        else if (handler == kH264) id = kVideoH264;
        else if (handler == kMJPG || handler == kMjpgLower) id = kVideoMjpeg;
        if (id != kVideoNone) {
            int64_t w = c.videoStreamFormat.width;
            int64_t h = c.videoStreamFormat.height;
            // A negative bitmap height marks rows stored top-down, so its absolute value is the
            // height.
            if (h < 0) h = -h;  // top-down pictures
            if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide) {
                m_error = "picture size " + std::to_string(w) + "x" + std::to_string(h) + " not valid";
                return false;
            }
            c.videoFormat.formatId = id;
            c.videoFormat.width = static_cast<uint32_t>(w);
            c.videoFormat.height = static_cast<uint32_t>(h);
            // RGB15 takes 16 bits a pixel, so a width of 640 gives 1280 bytes a line; compressed
            // formats get 0.
            uint32_t bpp = id == kVideoRgb15 ? 16 : id == kVideoRgb24 ? 24 : 0;
            c.videoFormat.bytesPerLine = c.videoFormat.width * bpp / 8;
        }
    }
    return true;
}

void AVIDec::AddMovieList(int64_t start, int64_t size) {
    // A negative size, from a list cut before its data, becomes an empty range.
    m_ctx->movieLists.push_back({start, std::max<int64_t>(0, size)});
}

// Walks the chunk at offset (which must end by `end`); returns the bytes it takes in its parent
// (header, data and pad byte), or -1 when it cannot be read or is cut off.
int64_t AVIDec::ReadChunkList(int64_t offset, int64_t end, int depth) {
    AviReadContext& c = *m_ctx;
    // Recursion stops past kMaxDepth, and a header that does not fit before end fails the chunk.
    if (depth > kMaxDepth || offset + 8 > end) return -1;
    ChunkHeader h;
    if (!ReadAt(offset, &h, sizeof h)) return -1;
    if (h.id == 0) return -1;  // zeros: nothing was written from here (a card slot's unused room)
    int64_t dataPos = offset + 8;
    int64_t dataEnd = dataPos + int64_t{h.size};
    int64_t taken = 8 + int64_t{h.size};
    // Chunks are padded to an even size; the pad byte is 0 (a chunk id never starts with one).
    if (h.size & 1u) {
        uint8_t pad = 1;
        // The pad byte counts only when it lies before end and reads as 0. A 5-byte chunk
        // therefore takes 14 bytes with its pad and 13 without.
        if (dataEnd < end && ReadAt(dataEnd, &pad, 1) && pad == 0) ++taken;
    }

    if (h.id == kRIFF || h.id == kKDFF || h.id == kLIST) {
        // A list must hold at least its 4-byte type.
        if (h.size < 4) return -1;
        uint32_t type;
        if (!ReadAt(dataPos, &type, 4)) return -1;
        int64_t listEnd = std::min(dataEnd, end);  // a cut list keeps what the file holds
        // Only the top-level "RIFF"/"KDFF" sets formType; nested "LIST" types do not.
        if (h.id != kLIST && depth == 0) std::memcpy(c.formType, &type, 4);
        if (type == kMovi) {
            // The movi list is not walked here: its data range after the type is recorded, and its
            // chunks are read later through the cursors.
            AddMovieList(offset + 12, listEnd - (offset + 12));
            return taken;
        }
        int64_t child = offset + 12;
        // A child that fails ends this list's walk, but the list still reports its full size, so
        // its siblings are still read.
        while (child + 8 <= listEnd) {
            int64_t r = ReadChunkList(child, listEnd, depth + 1);
            if (r < 1) break;
            child += r;
        }
        return taken;
    }

    if (dataEnd > end) {
        // idx1 of a cut file keeps its whole entries; other chunks cut short end the walk.
        if (h.id != kIdx1) return -1;
        dataEnd = end;
    }
    // For a cut idx1, size is the part that the file holds; otherwise it equals h.size.
    uint32_t size = static_cast<uint32_t>(dataEnd - dataPos);
    if (h.id == kAvih) {
        if (!ReadPayload(dataPos, size, &c.mainHeader, sizeof c.mainHeader)) return -1;
    } else if (h.id == kStrh) {
        AviStreamHeader sh;
        if (!ReadPayload(dataPos, size, &sh, sizeof sh)) return -1;
        // The type of the latest "strh" decides which stream the following "strf" fills; an "strf"
        // before any "strh" is ignored.
        c.currentStreamType = sh.type;
        if (sh.type == kAuds) c.audioHeader = sh;
        else if (sh.type == kVids) c.videoHeader = sh;
    } else if (h.id == kStrf) {
        if (c.currentStreamType == kAuds) {
            if (!ReadPayload(dataPos, size, &c.audioStreamFormat, sizeof c.audioStreamFormat)) return -1;
        } else if (c.currentStreamType == kVids) {
            if (!ReadPayload(dataPos, size, &c.videoStreamFormat, sizeof c.videoStreamFormat)) return -1;
        }
    } else if (h.id == kStrd) {
        // A "strd" chunk of any other size is passed over and sets nothing.
        if (size == sizeof c.streamData) {
            if (!ReadAt(dataPos, c.streamData, size)) return -1;
            c.hasStreamData = true;
        }
    } else if (h.id == kIdx1) {
        // Integer division drops a partial entry at the end of a cut index.
        uint32_t count = size / sizeof(AviIndexEntry);
        std::vector<AviIndexEntry> entries;
        // A size too large to allocate makes the chunk unreadable instead of ending the program.
        try {
            entries.resize(count);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (count && !ReadAt(dataPos, entries.data(), count * uint32_t{sizeof(AviIndexEntry)})) return -1;
        if (size != h.size) platform::DebugOutput("AVIDec::ReadChunkList - idx1 cut to %u entries\n", count);
        // A later idx1 replaces an earlier one entirely.
        c.index = std::move(entries);
        c.indexDataOffset = dataPos;
        c.indexSize = count * uint32_t{sizeof(AviIndexEntry)};
    } else if (h.id == kDmlh) {
        if (!ReadPayload(dataPos, size, &c.odmlTotalFrames, sizeof c.odmlTotalFrames)) return -1;
    }
    // Any other chunk (padding, stream names, super indexes, ...) is passed over.
    return taken;
}

bool AVIDec::ChunkInMovie(int64_t header, uint32_t size) const {
    const AviReadContext& c = *m_ctx;
    // The chunk's header, data and size limit must all lie within MovieStart() to MovieStart() +
    // MovieSize().
    return header >= c.MovieStart() && size <= kMaxChunkBytes &&
           header + 8 + int64_t{size} <= c.MovieStart() + c.MovieSize();
}

// The next chunk of the movi lists at *byteCursor (no index): its id, size and data position;
// the cursor moves past it (pad byte and, behind an audio chunk, its user-data record
// included). 0, or -1 at the end of the last list or at a chunk cut off.
int64_t AVIDec::NextChunkInMovie(ReadAheadBuffer& ahead, int64_t* byteCursor, uint32_t* id, uint32_t* size,
                                 int64_t* dataPos) {
    const AviReadContext& c = *m_ctx;
    for (;;) {
        int64_t cur = *byteCursor;
        const AviReadContext::MovieList* list = nullptr;
        // The cursor belongs to the first list whose range holds it.
        for (const auto& l : c.movieLists) {
            if (cur >= l.start && cur < l.start + l.size) {
                list = &l;
                break;
            }
        }
        if (!list) {
            // Past the end of its list: on to the next list's start.
            const AviReadContext::MovieList* next = nullptr;
            // A cursor outside every list jumps to the nearest list start after it; when there is
            // none, the movie data has ended.
            for (const auto& l : c.movieLists)
                if (l.start > cur && (!next || l.start < next->start)) next = &l;
            if (!next) return -1;
            *byteCursor = next->start;
            continue;
        }
        int64_t listEnd = list->start + list->size;
        // Fewer than 8 bytes left cannot hold a header, so the cursor moves to the list end, and
        // the next pass jumps to the following list.
        if (cur + 8 > listEnd) {
            *byteCursor = listEnd;
            continue;
        }
        ChunkHeader h;
        if (!ReadMovie(ahead, cur, &h, sizeof h)) return -1;
        if (h.id == kLIST) {  // a "rec " group: its chunks follow
            *byteCursor = cur + 12;
            continue;
        }
        int64_t end = cur + 8 + int64_t{h.size};
        // A chunk that overruns its list or exceeds kMaxChunkBytes ends the scan instead of being
        // skipped.
        if (end > listEnd || h.size > kMaxChunkBytes) return -1;
        int64_t next = end;
        if ((h.size & 1u) && next < listEnd) {
            uint8_t pad = 1;
            if (ReadMovie(ahead, next, &pad, 1) && pad == 0) ++next;
        }
        // The user-data record is read right behind the data, at end. When it fits in the list,
        // the cursor moves past the record instead of past the pad byte.
        if (h.id == k01wb && next + int64_t{kUserDataRecordHead} <= listEnd) {
            uint8_t rec[kUserDataRecordHead];
            const uint32_t len = ReadMovie(ahead, end, rec, sizeof rec) ? UserDataRecordLength(rec) : 0;
            if (len && end + kUserDataRecordHead + len <= listEnd) next = end + kUserDataRecordHead + len;
        }
        *id = h.id;
        *size = h.size;
        *dataPos = cur + 8;
        *byteCursor = next;
        return 0;
    }
}

int64_t AVIDec::ReadChunk(ReadAheadBuffer& ahead, uint32_t id1, uint32_t id2, int64_t* byteCursor,
                          uint32_t* indexCursor, const AviIndexEntry** entry, int64_t* dataPos) {
    AviReadContext& c = *m_ctx;
    if (entry) *entry = nullptr;
    *dataPos = -1;
    if (!c.index.empty() && c.totalFrames != 0) {
        // The index is used only when it has entries and the frame count is non-zero; otherwise
        // the chunks are scanned. An id2 of 0 matches nothing.
        uint32_t i = *indexCursor;
        while (i < c.IndexCount() && c.index[i].id != id1 && (id2 == 0 || c.index[i].id != id2)) ++i;
        // The cursor stays at the end, so later calls keep returning -1.
        if (i >= c.IndexCount()) {
            *indexCursor = i;
            return -1;
        }
        const AviIndexEntry& e = c.index[i];
        *indexCursor = i + 1;
        if (entry) *entry = &e;
        // An entry outside the movie is consumed and returns size 0 with *dataPos at -1.
        if (!EntryInMovie(e)) {
            // An entry pointing outside the movi list gives an empty chunk.
            platform::DebugOutput("AVIDec::ReadChunk - index %u points past the movi list\n", i);
            return 0;
        }
        *dataPos = c.EntryHeaderPos(e) + 8;
        // The size comes from the index entry, not from the chunk header in the file.
        return e.size;
    }
    for (;;) {
        uint32_t id, size;
        if (NextChunkInMovie(ahead, byteCursor, &id, &size, dataPos) < 0) return -1;
        // Without an index, the scan returns the next chunk of either id, with its header size.
        if (id == id1 || (id2 != 0 && id == id2)) return size;
    }
}

uint32_t AVIDec::ChunkRoom(const MediaChunk& chunk) const {
    // A chunk created with capacity 0 is taken to hold one frame of the picture size.
    if (chunk.capacity) return chunk.capacity;
    const MediaVideoFormat& f = m_ctx->videoFormat;
    return DefaultFrameRoom(f.width, f.height);
}

uint32_t AVIDec::NewChunkRoom(uint32_t size) const {
    const MediaVideoFormat& f = m_ctx->videoFormat;
    // Room is the largest of the frame size, 1 MiB and the requested size.
    return std::max({DefaultFrameRoom(f.width, f.height), kMinChunkRoom, size});
}

// Copies the user-data record behind an audio chunk's data (at pos) to out as it stands in the
// file; six zero bytes when there is none. out has kUserDataFileRoom bytes.
void AVIDec::ReadUserDataBehind(int64_t pos, uint8_t* out) {
    // The head is zeroed first, so any failure below leaves it zero.
    std::memset(out, 0, kUserDataRecordHead);
    uint8_t rec[kUserDataRecordHead];
    if (pos + int64_t{kUserDataRecordHead} > m_ctx->fileSize || !ReadMovie(m_ahead, pos, rec, sizeof rec)) return;
    const uint32_t len = UserDataRecordLength(rec);
    if (len == 0) return;
    if (!ReadMovie(m_ahead, pos + kUserDataRecordHead, out + kUserDataRecordHead, len)) return;
    // The head is copied only after the record's bytes were read, so a partial read leaves a zero
    // head.
    std::memcpy(out, rec, sizeof rec);
}

MediaChunk* AVIDec::ReadPacket(MediaChunk** chunk) {
    if (!m_ctx || !chunk) return nullptr;
    bool made = false;
    // A chunk made here is freed again on failure; a chunk the caller passed in stays theirs.
    if (!*chunk) {
        *chunk = MediaChunk_Create(NewChunkRoom(0));
        if (!*chunk) return nullptr;
        made = true;
    }
    if (ReadNextPacket(*chunk) < 0) {
        if (made) {
            MediaChunk_Free(*chunk);
            *chunk = nullptr;
        }
        return nullptr;
    }
    return *chunk;
}

int64_t AVIDec::ReadNextPacket(MediaChunk* chunk) {
    AviReadContext& c = *m_ctx;
    uint32_t id = 0, size = 0;
    int64_t dataPos = -1;
    if (!c.index.empty() && c.totalFrames != 0) {
        uint32_t i = c.packetIndexCursor;
        while (i < c.IndexCount() && !IsPacketId(c.index[i].id)) ++i;
        // The cursor moves past the entry found; at the end of the index it stays at the count.
        c.packetIndexCursor = i + (i < c.IndexCount() ? 1 : 0);
        if (i >= c.IndexCount()) return -1;
        const AviIndexEntry& e = c.index[i];
        id = e.id;
        if (EntryInMovie(e)) {
            ChunkHeader h;
            int64_t header = c.EntryHeaderPos(e);
            if (!ReadMovie(m_ahead, header, &h, sizeof h)) return -1;
            // The header must carry the entry's id and lie in the movie. Otherwise dataPos stays
            // -1, and an empty packet is returned with the entry's id.
            if (h.id == e.id && ChunkInMovie(header, h.size)) {
                size = h.size;
                dataPos = header + 8;
            }
        }
    } else {
        for (;;) {
            if (NextChunkInMovie(m_ahead, &c.packetByteCursor, &id, &size, &dataPos) < 0) return -1;
            if (IsPacketId(id)) break;
        }
    }
    chunk->id = RecordId(id);
    chunk->size = 0;
    if (dataPos < 0) {  // an entry that does not point at its chunk
        if (chunk->data) std::memset(chunk->data, 0, kUserDataRecordHead);
    } else if (chunk->data) {
        // A chunk larger than the room is reported with size 0 and a zero record head instead of
        // failing.
        if (size > ChunkRoom(*chunk)) {
            platform::DebugOutput("AVIDec::ReadPacket - chunk of %u bytes does not fit\n", size);
            std::memset(chunk->data, 0, kUserDataRecordHead);
        } else {
            if (!ReadMovie(m_ahead, dataPos, chunk->data, size)) return -1;
            chunk->size = size;
            // A zero record head follows the data; for audio, ReadUserDataBehind then writes the
            // real record there.
            std::memset(chunk->data + size, 0, kUserDataRecordHead);
            if (id == k01wb) ReadUserDataBehind(dataPos + size, chunk->data + size);
        }
    } else {
        // Without a data buffer, only the size is reported.
        chunk->size = size;
    }
    // Packet reads advance the same frame and audio counters that the video and audio reads use
    // for timing.
    if (IsVideoId(id)) {
        ++c.frameIndex;
    } else if (id == k01wb) {
        c.audioByteTotal += size;
        ++c.audioPacketCount;
    }
    return chunk->size;
}

bool AVIDec::ReadIndexedHead(uint32_t index, uint32_t* id, uint32_t* size, int64_t* header) {
    if (!m_ctx || index >= m_ctx->IndexCount()) return false;
    const AviIndexEntry& e = m_ctx->index[index];
    if (!EntryInMovie(e)) return false;
    ChunkHeader h;
    *header = m_ctx->EntryHeaderPos(e);
    // Only video and audio chunks that lie wholly in the movie are accepted.
    if (!ReadMovie(m_ahead, *header, &h, sizeof h) || !IsPacketId(h.id) || !ChunkInMovie(*header, h.size)) return false;
    *id = h.id;
    *size = h.size;
    return true;
}

MediaChunk* AVIDec::ReadPacketByIndex(MediaChunk** chunk, uint32_t index) {
    ChunkHeader h{};
    int64_t header = 0;
    if (!chunk || !ReadIndexedHead(index, &h.id, &h.size, &header)) return nullptr;
    bool made = false;
    // A new chunk gets room for at least this chunk's size.
    if (!*chunk) {
        *chunk = MediaChunk_Create(NewChunkRoom(h.size));
        if (!*chunk) return nullptr;
        made = true;
    }
    MediaChunk* r = *chunk;
    r->id = RecordId(h.id);
    r->size = h.size;
    if (r->data) {
        // A failed read frees only a chunk that was made here.
        if (h.size > ChunkRoom(*r) || !ReadMovie(m_ahead, header + 8, r->data, h.size)) {
            if (made) {
                MediaChunk_Free(r);
                *chunk = nullptr;
            }
            return nullptr;
        }
        std::memset(r->data + h.size, 0, kUserDataRecordHead);
        if (h.id == k01wb) ReadUserDataBehind(header + 8 + h.size, r->data + h.size);
    }
    return r;
}

const uint8_t* AVIDec::ViewPacketByIndex(uint32_t index, uint32_t* size) {
    uint32_t id = 0, length = 0;
    int64_t header = 0;
    // Works only with read-ahead and returns m_ahead.View's pointer, which points into the buffer
    // instead of a copy.
    if (!m_readAhead || !ReadIndexedHead(index, &id, &length, &header)) return nullptr;
    const uint8_t* data = m_ahead.View(*m_reader, m_ctx->fileSize, header + 8, length);
    if (data) *size = length;
    return data;
}

void AVIDec::FreePacket(MediaChunk* chunk) { MediaChunk_Free(chunk); }

MediaFrame* AVIDec::ReadVideoData(int skip, MediaFrame** framePtr, bool allocate) {
    AviReadContext& c = *m_ctx;
    // Without a frame count, only the first frame can be read.
    if (c.totalFrames == 0 && c.frameIndex > 0) return nullptr;
    int64_t dataPos = -1;
    // Each skipped frame still counts in frameIndex, so frame times stay right.
    for (int k = 0; k < skip; ++k) {
        if (ReadChunk(m_ahead, k00db, k00dc, &c.videoByteCursor, &c.videoIndexCursor, nullptr, &dataPos) < 0)
            return nullptr;
        ++c.frameIndex;
    }
    const AviIndexEntry* entry = nullptr;
    int64_t size = ReadChunk(m_ahead, k00db, k00dc, &c.videoByteCursor, &c.videoIndexCursor, &entry, &dataPos);
    if (size < 0) return nullptr;

    MediaFrame* frame = *framePtr;
    bool made = false;
    if (!frame) {
        if (!allocate) return nullptr;
        frame = MediaFrame_Create(c.videoFormat, 0);
        if (!frame) return nullptr;
        made = true;
    }
    frame->formatId = c.videoFormat.formatId;
    frame->width = static_cast<int32_t>(c.videoFormat.width);
    frame->height = static_cast<int32_t>(c.videoFormat.height);
    frame->bytesPerLine = c.videoFormat.bytesPerLine;
    frame->dataSize = static_cast<uint32_t>(size);
    if (size > 0) {
        // A frame that does not fit is still returned, with dataSize 0.
        if (size > MediaFrame_Capacity(*frame) || !frame->buffer) {
            platform::DebugOutput("AVIDec::ReadVideoData - frame %d of %lld bytes does not fit\n", c.frameIndex,
                                  static_cast<long long>(size));
            frame->dataSize = 0;
        } else if (!ReadFrameBytes(dataPos, frame->buffer, static_cast<uint32_t>(size))) {
            if (made) MediaFrame_Release(frame);
            return nullptr;
        }
    }
    if (c.videoFormat.formatId == kVideoMjpeg || c.videoFormat.formatId == kVideoMjpeg2) {
        // MJPEG frames must start with the JPEG start-of-image marker FF D8; anything else becomes
        // an empty frame.
        if (frame->dataSize < 2 || frame->buffer[0] != 0xFF || frame->buffer[1] != 0xD8) {
            if (frame->dataSize) platform::DebugOutput("JPEG data error: %d \n", c.frameIndex);
            frame->dataSize = 0;
        }
    }
    frame->frameNumber = c.frameIndex;
    frame->indexFlags = entry ? entry->flags : 0;
    // The time is (dummyFrames + frameIndex) * microSecPerFrame / 1000: frame 30 at 33333 gives
    // 999.
    frame->time = static_cast<int64_t>((static_cast<uint64_t>(c.dummyFrames) + static_cast<uint64_t>(c.frameIndex)) *
                                       c.microSecPerFrame / 1000u);
    ++c.frameIndex;
    *framePtr = frame;
    return frame;
}

MediaFrame* AVIDec::ReadVideoFrame(MediaFrame* frame, int skip) {
    if (!m_ctx || !frame) return nullptr;
    return ReadVideoData(skip, &frame, false);
}

MediaFrame* AVIDec::ReadVideoFrame(MediaFrame** frame, int skip) {
    if (!m_ctx || !frame) return nullptr;
    return ReadVideoData(skip, frame, true);
}

MediaFrame* AVIDec::ReadVideoFrame(MediaFrame** frame) { return ReadVideoFrame(frame, 0); }

int AVIDec::SkipVideo(int count) {
    if (!m_ctx) return 0;
    AviReadContext& c = *m_ctx;
    int passed = 0;
    int64_t dataPos;
    while (passed < count &&
           ReadChunk(m_ahead, k00db, k00dc, &c.videoByteCursor, &c.videoIndexCursor, nullptr, &dataPos) >= 0) {
        ++c.frameIndex;
        ++passed;
    }
    return passed;
}

MediaPacket* AVIDec::ReadAudioData(MediaPacket** packetPtr, bool allocate) {
    AviReadContext& c = *m_ctx;
    // Audio needs a non-zero frame count and a recognised audio format.
    if (c.totalFrames == 0 || c.audioFormat.formatId == kAudioNone) return nullptr;
    const AviIndexEntry* entry = nullptr;
    int64_t dataPos = -1;
    int64_t size = ReadChunk(m_audioAhead, k01wb, 0, &c.audioByteCursor, &c.audioIndexCursor, &entry, &dataPos);
    if (size < 0) return nullptr;
    // Size 0 means an empty chunk or an entry outside the movie, and nothing is read.
    if (size == 0) dataPos = -1;

    MediaPacket* packet = *packetPtr;
    // When allocating, a packet that is missing or too small is replaced by a new one, and the old
    // one is released.
    if (allocate && (!packet || MediaPacket_Capacity(*packet) < size)) {
        MediaPacket* grown = MediaPacket_Create(c.audioFormat, static_cast<uint32_t>(size));
        if (!grown) return nullptr;
        MediaPacket_Release(packet);
        packet = grown;
        *packetPtr = packet;
    }
    if (!packet || !packet->data) return nullptr;
    packet->userData = nullptr;
    packet->userDataLength = 0;
    packet->length = static_cast<uint32_t>(size);
    // A packet that does not fit gets length 0 and no data read, but its bytes still advance the
    // audio time.
    if (size > MediaPacket_Capacity(*packet)) {
        platform::DebugOutput("AVIDec::ReadAudioData - packet of %lld bytes does not fit\n",
                              static_cast<long long>(size));
        packet->length = 0;
        dataPos = -1;
    }
    if (dataPos >= 0) {
        ChunkHeader h;
        if (!ReadMovie(m_audioAhead, dataPos - 8, &h, sizeof h)) return nullptr;
        // When the header's size differs from the index entry's, the packet is filled with zeros
        // instead of file data.
        if (h.size == size) {
            if (!ReadMovie(m_audioAhead, dataPos, packet->data, static_cast<uint32_t>(size))) return nullptr;
        } else {
            std::memset(packet->data, 0, static_cast<size_t>(size));  // silence
        }
    }
    packet->time = c.AudioTimeMs();
    c.audioByteTotal += static_cast<uint64_t>(size);  // also a packet that did not fit keeps its time

    if (dataPos >= 0) {
        uint8_t rec[kUserDataRecordHead];
        int64_t recPos = dataPos + size;
        // The record is looked for right behind the audio data and must fit within the file.
        const uint32_t len =
            recPos + int64_t{kUserDataRecordHead} <= c.fileSize && ReadMovie(m_audioAhead, recPos, rec, sizeof rec)
                ? UserDataRecordLength(rec)
                : 0;
        if (len) {
            uint8_t* ud = packet->data + packet->length;
            // The user data is a 12-byte head (packet number, head size 12, record length)
            // followed by the record bytes, placed after the audio data.
            uint32_t head[3] = {static_cast<uint32_t>(c.audioPacketCount), 12u, len};
            std::memcpy(ud, head, sizeof head);
            if (ReadMovie(m_audioAhead, recPos + kUserDataRecordHead, ud + 12, len)) {
                // userData is set only after the whole record was read.
                packet->userData = ud;
                packet->userDataLength = static_cast<int32_t>(len + 12);
            }
        }
    }
    ++c.audioPacketCount;
    return packet;
}

MediaPacket* AVIDec::ReadAudio(MediaPacket* packet) {
    if (!m_ctx || !packet) return nullptr;
    return ReadAudioData(&packet, false);
}

MediaPacket* AVIDec::ReadAudio(MediaPacket** packet) {
    if (!m_ctx || !packet) return nullptr;
    return ReadAudioData(packet, true);
}

int AVIDec::SkipAudio() {
    if (!m_ctx) return -1;
    AviReadContext& c = *m_ctx;
    int64_t dataPos;
    const int64_t size = ReadChunk(m_audioAhead, k01wb, 0, &c.audioByteCursor, &c.audioIndexCursor, nullptr, &dataPos);
    if (size < 0) return -1;
    c.audioByteTotal += static_cast<uint64_t>(size);
    ++c.audioPacketCount;
    return 0;
}

void AVIDec::FreeVideoFrame(MediaFrame* frame) { MediaFrame_Release(frame); }

void AVIDec::FreeAudio(MediaPacket* packet) { MediaPacket_Release(packet); }

const MediaVideoFormat* AVIDec::GetVideoFormat() const { return m_ctx ? &m_ctx->videoFormat : nullptr; }

const MediaAudioFormat* AVIDec::GetAudioFormat() const {
    return m_ctx && m_ctx->audioFormat.formatId != kAudioNone ? &m_ctx->audioFormat : nullptr;
}

const AviWaveFormat* AVIDec::GetWaveFormat() const { return m_ctx ? &m_ctx->audioStreamFormat : nullptr; }

// The result is microSecPerFrame * 1000: 33333 gives 33333000.
int64_t AVIDec::GetFrameTime() const { return m_ctx ? static_cast<int64_t>(m_ctx->microSecPerFrame * 1000u) : 0; }

uint32_t AVIDec::GetFps() const { return m_ctx ? m_ctx->fps : 0; }

uint32_t AVIDec::GetTotalFrames() const { return m_ctx ? m_ctx->totalFrames : 0; }

int32_t AVIDec::Seek(int32_t frame) { return SeekVideo(frame, false); }

int32_t AVIDec::SeekSync(int32_t frame) { return SeekVideo(frame, true); }

int64_t AVIDec::GetCurrentTime() const {
    if (!m_ctx) return 0;
    // The same scale as GetFrameTime: frame 30 at 33333 gives 999990000.
    return static_cast<int64_t>(static_cast<uint64_t>(m_ctx->frameIndex) * m_ctx->microSecPerFrame * 1000u);
}

uint32_t AVIDec::GetCurrentFrame() const { return m_ctx ? static_cast<uint32_t>(m_ctx->frameIndex) : 0; }

int64_t AVIDec::SetTimeOffset(int64_t offset) { return m_timeOffset = offset; }

int32_t AVIDec::SeekVideo(int32_t n, bool synchronised) {
    if (!m_ctx || n < 0) return -1;
    AviReadContext& c = *m_ctx;
    // A frame past the count fails before anything is reset.
    if (c.totalFrames != 0 && static_cast<uint32_t>(n) >= c.totalFrames) return -1;
    // Counters and cursors are rewound before the index check, so a failed seek leaves reading at
    // the start.
    c.frameIndex = c.audioPacketCount = c.dummyFrames = 0;
    c.audioByteTotal = 0;
    c.audioShiftMs = 0;
    c.audioByteCursor = c.videoByteCursor = c.packetByteCursor = c.MovieStart();
    c.audioIndexCursor = c.videoIndexCursor = c.packetIndexCursor = 0;
    // Without an index or a frame count there is nothing to seek by.
    if (c.index.empty() || c.totalFrames == 0) return -1;

    bool haveCandidate = false, audioSince = false, reached = false;
    uint32_t candEntry = 0;
    int32_t candFrame = 0;
    int32_t i = 0;
    for (uint32_t k = 0; k < c.IndexCount(); ++k) {
        const AviIndexEntry& e = c.index[k];
        if (IsVideoId(e.id)) {
            // The candidate is the first video entry of the file or the first one after an audio
            // entry: the start of a run of video chunks.
            if (!haveCandidate || audioSince) {
                haveCandidate = true;
                audioSince = false;
                candEntry = k;
                candFrame = i;
                c.videoIndexCursor = k;
            }
            // A plain seek lands on frame n itself.
            if (i >= n) {
                if (!synchronised) {
                    candEntry = k;
                    candFrame = i;
                    break;
                }
                reached = true;
                // A synchronised seek keeps the start of the run holding frame n. It breaks at the
                // first audio entry after n, or settles on frame n + 61 when no audio follows
                // within 60 frames.
                if (int64_t{i} > int64_t{n} + kSyncSearchFrames) {
                    candEntry = k;
                    candFrame = i;
                    break;
                }
            }
            ++i;
        } else if (e.id == k01wb) {
            // The audio cursors follow the latest audio entry. Once n is reached, that entry's
            // bytes are left uncounted, so it is the next one read.
            c.audioByteCursor = c.EntryHeaderPos(e);
            c.audioIndexCursor = k;
            if (reached) break;
            c.audioByteTotal += e.size;  // the bytes before the packet read next
            ++c.audioPacketCount;
            audioSince = true;
        } else {
            platform::DebugOutput("AVIDec::SeekVideo data error index %u \n", k);
        }
    }
    // An index without video entries leaves the seek at frame 0.
    if (!haveCandidate) return c.frameIndex;
    c.frameIndex = candFrame;
    // The audio and packet index cursors also restart at the candidate; ReadChunk scans forward
    // from there to the next audio entry.
    c.audioIndexCursor = c.packetIndexCursor = c.videoIndexCursor = candEntry;
    c.videoByteCursor = c.packetByteCursor = c.EntryHeaderPos(c.index[candEntry]);
    if (!synchronised) return c.frameIndex;

    // Line the video up with the audio, in whole frames, at the second that holds the candidate.
    // One audio chunk a second (the camera's layout) makes this the count of audio chunks.
    int32_t fps = static_cast<int32_t>(std::max<uint32_t>(c.fps, 1));
    int32_t m = c.frameIndex;
    int64_t t = m / fps;
    const int64_t audioMs = c.AudioTimeMs();
    // Video already starts on a second that the audio matches, so nothing is added.
    if (audioMs == t * 1000 && m % fps == 0) return m;
    if (m % fps != 0) {
        // Dummy frames fill up to the next whole second: m = 45 at 30 fps gives 15 dummy frames,
        // and t becomes 2.
        c.dummyFrames = fps - m % fps;
        platform::DebugOutput("AVIDec::SeekVideo - Add dummy frames %d \n", c.dummyFrames);
        ++t;
    }
    if (audioMs != t * 1000) {
        platform::DebugOutput(
            "AVIDec::SeekVideo - audio data does not match video data, video frames %d, time %lld , audio ms %lld \n",
            m, static_cast<long long>(t), static_cast<long long>(audioMs));
        if (audioMs < t * 1000) {
            // Audio behind video is shifted forward: at least t packets are counted, and
            // audioShiftMs makes AudioTimeMs equal t * 1000, for example 500 ms when audio stood
            // at 1500 and t = 2.
            if (c.audioPacketCount < t) c.audioPacketCount = static_cast<int32_t>(t);
            c.audioShiftMs = t * 1000 - c.AudioTimeMs();
            platform::DebugOutput("AVIDec::SeekVideo - audio moved to %lld ms\n", static_cast<long long>(t * 1000));
        } else {
            // Audio ahead of video adds dummy frames for the difference: 500 ms at 30 fps adds 15.
            c.dummyFrames += static_cast<int32_t>((audioMs - t * 1000) * fps / 1000);
            platform::DebugOutput("AVIDec::SeekVideo - Add dummy frames %d again \n", c.dummyFrames);
        }
    }
    return m;
}

bool AVIDec::FindChunk(uint32_t fourcc, std::vector<uint8_t>* data) {
    if (!m_reader || !m_reader->IsOpen() || !data) return false;
    int64_t fileSize = m_reader->Position(2);
    ChunkHeader h;
    if (fileSize < 8 || !ReadAt(0, &h, sizeof h)) return false;
    // The search starts behind the first top-level chunk and steps over top-level chunks only.
    int64_t pos = 8 + int64_t{h.size};
    while (pos + 8 <= fileSize) {
        // A zero size ends the search, so the loop cannot stall in place.
        if (!ReadAt(pos, &h, sizeof h) || h.size == 0) return false;
        if (h.id == fourcc) {
            // The chunk must fit in the file and within kMaxChunkBytes before any memory is
            // allocated for it.
            if (int64_t{h.size} > fileSize - pos - 8 || h.size > kMaxChunkBytes) return false;
            data->resize(h.size);
            return ReadAt(pos + 8, data->data(), h.size);
        }
        pos += 8 + int64_t{h.size};
    }
    return false;
}

bool AVIDec::OpenProtected(const std::string& path, const uint8_t head[12]) {
    // The file's "cryp" chunk reaches OpenProtectedFile through a callback that uses FindChunk on
    // the same reader.
    return OpenProtectedFile(
        *m_reader, path, head, [this](std::vector<uint8_t>* data) { return FindChunk(Fourcc("cryp"), data); },
        &m_error);
}

}  // namespace kd
