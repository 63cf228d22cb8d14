#pragma once
// Reader of a recording: an AVI file ("RIFF", or the own variant "KDFF"), through a
// FileIOInstance. Every size, count and offset taken from the file is checked against the file,
// the index and the buffer it goes into; a damaged file opens with what is valid or fails with
// a reason (LastError).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/container/AviFormat.h"
#include "storage/container/FileIOInstance.h"
#include "storage/container/MediaDecoderInstance.h"
#include "storage/container/ReadAheadBuffer.h"

namespace kd {

// Parse context of an open file. The group jobs, the media channel and the maker-data readers
// read the index and the movi positions from it.
struct AviReadContext {
    struct MovieList {
        int64_t start = 0;  // file offset of the first sub-chunk (just after "movi")
        int64_t size = 0;   // list size - 4, cut to what the file holds
    };

    char magic[4] = {};     // "RIFF" or "KDFF"
    char formType[4] = {};  // "AVI " or "AVIX"
    int64_t fileSize = 0;
    uint32_t currentStreamType = 0;
    AviMainHeader mainHeader = {};
    AviStreamHeader videoHeader = {};
    AviStreamHeader audioHeader = {};
    AviBitmapInfo videoStreamFormat = {};
    AviWaveFormat audioStreamFormat = {};
    uint32_t odmlTotalFrames = 0;
    std::vector<MovieList> movieLists;
    int segments = 0;  // "AVIX" segments behind the first RIFF chunk
    MediaVideoFormat videoFormat = {};
    MediaAudioFormat audioFormat = {};

    uint64_t microSecPerFrame = 0;  // scale x 1000000 / rate of the video stream
    uint32_t fps = 0;               // rate / scale, whole frames
    uint32_t totalFrames = 0;

    int64_t audioByteCursor = 0;
    int64_t videoByteCursor = 0;
    int64_t packetByteCursor = 0;
    int32_t frameIndex = 0;
    int32_t dummyFrames = 0;
    int32_t audioPacketCount = 0;
    uint64_t audioByteTotal = 0;  // audio bytes before the next packet
    int64_t audioShiftMs = 0;     // added to the audio times by a synchronised seek

    std::vector<AviIndexEntry> index;  // idx1 entries (those the file holds)
    int64_t indexDataOffset = 0;       // file offset of the idx1 data
    uint32_t indexSize = 0;            // idx1 data bytes as read (16 x entries)
    uint32_t audioIndexCursor = 0;
    uint32_t videoIndexCursor = 0;
    uint32_t packetIndexCursor = 0;

    bool hasStreamData = false;
    uint8_t streamData[136] = {};  // "strd" payload of exactly 136 bytes

    // Time of the next audio packet: the samples before it (audio bytes and format), plus the
    // seek's shift; packet number x 1000 where the format gives no samples.
    int64_t AudioTimeMs() const;

    uint32_t IndexCount() const { return static_cast<uint32_t>(index.size()); }
    // Start of the first movi list (0 when there is none).
    int64_t MovieStart() const { return movieLists.empty() ? 0 : movieLists[0].start; }
    int64_t MovieSize() const { return movieLists.empty() ? 0 : movieLists[0].size; }
    // File offset of the 8-byte chunk header of an idx1 entry.
    int64_t EntryHeaderPos(const AviIndexEntry& e) const { return MovieStart() - 4 + e.offset; }
};

class AVIDec : public MediaDecoderInstance {
public:
    // Picture sizes above this (in either direction) are not accepted.
    static constexpr uint32_t kMaxPictureSide = 8192;
    // Chunks above this many bytes are taken as damage.
    static constexpr uint32_t kMaxChunkBytes = 64u << 20;

    explicit AVIDec(FileIOInstance* reader);
    ~AVIDec() override;
    AVIDec(const AVIDec&) = delete;
    AVIDec& operator=(const AVIDec&) = delete;

    int Open(const std::string& path, int parse) override;
    bool IsOpen() const override { return m_ctx != nullptr; }
    void Close() override;
    const MediaVideoFormat* GetVideoFormat() const override;
    const MediaAudioFormat* GetAudioFormat() const override;
    const AviWaveFormat* GetWaveFormat() const override;
    MediaChunk* ReadPacket(MediaChunk** chunk) override;
    MediaChunk* ReadPacketByIndex(MediaChunk** chunk, uint32_t index) override;
    // The data of the chunk ReadPacketByIndex would read for index (no user data behind it), seen
    // where the read-ahead buffer holds them instead of copied out: *size of them, valid until the
    // next read through this decoder. Null (the chunk is to be read) when reading ahead is off,
    // the chunk is empty or larger than the buffer, or it cannot be read.
    const uint8_t* ViewPacketByIndex(uint32_t index, uint32_t* size);
    void FreePacket(MediaChunk* chunk) override;
    MediaFrame* ReadVideoFrame(MediaFrame* frame, int skip) override;
    MediaFrame* ReadVideoFrame(MediaFrame** frame, int skip) override;
    int SkipVideo(int count) override;
    MediaFrame* ReadVideoFrame(MediaFrame** frame) override;
    MediaPacket* ReadAudio(MediaPacket* packet) override;
    MediaPacket* ReadAudio(MediaPacket** packet) override;
    int SkipAudio() override;
    void FreeVideoFrame(MediaFrame* frame) override;
    void FreeAudio(MediaPacket* packet) override;
    int64_t GetFrameTime() const override;
    uint32_t GetFps() const override;
    uint32_t GetTotalFrames() const override;
    int32_t Seek(int32_t frame) override;
    int32_t SeekSync(int32_t frame) override;
    int64_t GetCurrentTime() const override;
    uint32_t GetCurrentFrame() const override;
    int64_t SetTimeOffset(int64_t offset) override;

    // Whether the movi chunks are read through the read-ahead buffers (the default) or each
    // straight from the file, no more than asked: for a reader that takes few of the bytes
    // (a copy that copies the frames file to file).
    void SetReadAhead(bool on) { m_readAhead = on; }

    // Parse context of the open file, null when none.
    const AviReadContext* GetContext() const { return m_ctx.get(); }
    // Why the last Open failed (empty after a successful one).
    const std::string& LastError() const { return m_error; }

    // A chunk that follows the first RIFF chunk at the top level of the file (the maker's own
    // chunks, "cryp"): its data into *data. False when there is none.
    bool FindChunk(uint32_t fourcc, std::vector<uint8_t>* data);

protected:
    // Called when the first bytes are not a plain magic and form type: a protected file is
    // recognised, its key found (password table, then the key hook) and the file made readable
    // through the reader's plain window; true when it was. Sets m_error when not.
    virtual bool OpenProtected(const std::string& path, const uint8_t head[12]);

    FileIOInstance* m_reader;  // not owned
    std::unique_ptr<AviReadContext> m_ctx;
    int64_t m_timeOffset = 0;
    std::string m_error;

private:
    bool OpenRead(const std::string& path, int parse);
    int64_t ReadChunkList(int64_t offset, int64_t end, int depth);
    void AddMovieList(int64_t start, int64_t size);
    // Reads of the headers (unbuffered: an open reads only what it parses).
    bool ReadAt(int64_t pos, void* buffer, uint32_t count);
    // Reads of the movi lists' chunks, in file order through a read-ahead buffer.
    bool ReadMovie(ReadAheadBuffer& ahead, int64_t pos, void* buffer, uint32_t count);
    // A frame's bytes, read from the file straight into the caller's buffer (what the read-ahead
    // holds of them copied from it): a frame is kept where it is read, so passing it through the
    // read-ahead would only copy it once more.
    bool ReadFrameBytes(int64_t pos, void* buffer, uint32_t count);
    bool ReadPayload(int64_t pos, uint32_t chunkSize, void* out, uint32_t want);
    // The head of the chunk of index entry index, read and checked (a packet's id, the chunk
    // inside the first movi list): its id, data size and where the head lies.
    bool ReadIndexedHead(uint32_t index, uint32_t* id, uint32_t* size, int64_t* header);
    // Whether a chunk (its header at header, size data bytes) lies inside the first movi list.
    bool ChunkInMovie(int64_t header, uint32_t size) const;
    bool EntryInMovie(const AviIndexEntry& e) const { return ChunkInMovie(m_ctx->EntryHeaderPos(e), e.size); }
    // Next chunk of one of the ids: its size and where its data start (*dataPos), or -1.
    int64_t ReadChunk(ReadAheadBuffer& ahead, uint32_t id1, uint32_t id2, int64_t* byteCursor, uint32_t* indexCursor,
                      const AviIndexEntry** entry, int64_t* dataPos);
    int64_t NextChunkInMovie(ReadAheadBuffer& ahead, int64_t* byteCursor, uint32_t* id, uint32_t* size,
                             int64_t* dataPos);
    int64_t ReadNextPacket(MediaChunk* chunk);
    MediaFrame* ReadVideoData(int skip, MediaFrame** frame, bool allocate);
    MediaPacket* ReadAudioData(MediaPacket** packet, bool allocate);
    int32_t SeekVideo(int32_t frame, bool synchronised);
    uint32_t ChunkRoom(const MediaChunk& chunk) const;
    // Room of a chunk record the reader makes for at least size bytes.
    uint32_t NewChunkRoom(uint32_t size) const;
    void ReadUserDataBehind(int64_t pos, uint8_t* out);

    // The bytes ahead of the frames and packets (the video and packet cursors walk the file
    // together, chunk by chunk) and of the sound (a chunk a second, apart from the frames).
    ReadAheadBuffer m_ahead{1u << 20};
    ReadAheadBuffer m_audioAhead{ReadAheadBuffer::kFirstFill};
    bool m_readAhead = true;
};

}  // namespace kd
