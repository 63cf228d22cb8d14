#pragma once
// Writer of a recording: an AVI file ("RIFF", or "KDFF" through OpenKDFF) with one compressed
// video stream and one PCM audio stream, idx1, the user-data records behind the audio chunks,
// and "AVIX" segments once a segment grows past the segment threshold.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/container/AviFormat.h"
#include "storage/container/FileIOInstance.h"
#include "storage/container/MediaEncoderInstance.h"

namespace kd {

// Writer context of an open file. Positions are 64-bit; the sizes stored in one RIFF segment
// stay below the segment threshold.
struct AviWriteContext {
    std::string fileName;
    MediaVideoFormat videoFormat = {};
    MediaAudioFormat audioFormat = {};

    uint8_t mainHeaderBlock[88] = {};
    uint8_t segmentHeader[24] = {};
    uint8_t odmlList[24] = {};
    uint8_t audioStreamList[92] = {};
    uint8_t videoStreamList[116] = {};
    uint8_t movieListHeader[12] = {};

    uint32_t firstSegmentFrames = 0;
    uint32_t headerLength = 0;  // file offset of the movi list header
    uint64_t firstSegmentAudioBytes = 0;
    uint32_t firstSegmentMovieSize = 0;  // "movi" (4) plus every chunk of the first segment
    int32_t segmentNumber = 0;           // 0 in the first RIFF segment, n in the n-th "AVIX" one
    int64_t segmentStart = 0;
    uint32_t segmentSize = 0;
    bool segmentClosed = false;  // the last "AVIX" segment got its sizes
    uint32_t totalFrames = 0;
    std::vector<AviIndexEntry> index;
    int64_t nextChunkPos = 0;
    uint32_t indexBytes = 0;
    uint16_t blockAlign = 0;
    bool trailing = false;  // chunks follow the recording: no more video or audio

    AviMainHeader* MainHeader() { return reinterpret_cast<AviMainHeader*>(mainHeaderBlock + 32); }
};

class AVIEnc : public MediaEncoderInstance {
public:
    // A segment that grows past this starts the next "AVIX" segment.
    static constexpr uint32_t kSegmentThreshold = 0x7D000000;

    explicit AVIEnc(FileIOInstance* writer);
    ~AVIEnc() override;
    AVIEnc(const AVIEnc&) = delete;
    AVIEnc& operator=(const AVIEnc&) = delete;

    int Open(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
             const MediaAudioFormat* audio, const AVIProtectInfo* protect) override;
    // As Open, the file starting with "KDFF".
    int OpenKDFF(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                 const MediaAudioFormat* audio, const AVIProtectInfo* protect);
    int WriteVideo(const MediaFrame* frame) override;
    // As WriteVideo of a frame whose size bytes lie in source at offset (read with no more
    // than them, straight into the write).
    int WriteVideoFrom(FileIOInstance& source, int64_t offset, uint32_t size);
    int WriteAudio(const MediaPacket* packet) override;
    int WriteIndex() override;
    // Rewrites the headers and closes the file; an "AVIX" segment still open (a save that ended
    // on an error, before WriteIndex) is closed with its sizes first. -1 when any write or seek
    // of the file failed, the header rewrite did or the close did (LastError says which); the
    // file is then abandoned (FileIOInstance::Abandon: a file made anew is not kept).
    int Close() override;
    // Closes the file without finishing it, keeping nothing of it (a file made anew is removed).
    void Abandon();
    bool IsOpen() const override { return m_ctx != nullptr; }

    // Counts the most recent video chunk once more (a repeated idx1 entry); -1 when there is
    // none yet, or in an "AVIX" segment (which has no index to repeat an entry in).
    int RepeatVideoFrame();

    // Lowers (or raises) the segment threshold; takes effect for the next chunk.
    void SetSegmentThreshold(uint32_t bytes) { m_segmentThreshold = bytes; }
    const AviWriteContext* GetContext() const { return m_ctx.get(); }
    // Why the last Open, write or Close failed, or why the file could not be protected (empty
    // when nothing did).
    const std::string& LastError() const { return m_error; }

protected:
    // Protection of the header range, around the header writes of Finish; nothing for a plain
    // file. AcceptProtection decides at open whether the block can be honoured (setting
    // m_error when not). Once the file holds a chunk, the last Finish writes the headers with the
    // shifted magic, enciphers the range behind the first 8 bytes in place and appends the
    // "cryp" chunk; when that cannot be done, m_error says why (the file is then not protected
    // or not whole).
    virtual bool AcceptProtection(const AVIProtectInfo& info);
    // Appends a chunk {id, size, data} at the end of the file, behind the recording: its index
    // (or the close of its last "AVIX" segment) is written first when it is not yet. No video or
    // audio chunk can be written after it. 0, or -1 when not open or the write fails.
    int AppendTrailingChunk(uint32_t id, const void* data, uint32_t size);
    virtual void ProtectBeforeHeaders();
    virtual void ProtectAfterHeaders();

    FileIOInstance* m_writer;  // not owned
    AVIProtectInfo m_protect = {};
    bool m_ownFormat = false;
    std::unique_ptr<AviWriteContext> m_ctx;
    std::string m_error;

private:
    int OpenAs(bool ownFormat, const char* who, const std::string& path, const MediaVideoFormat* video,
               const MediaCodecInfo* codec, int fps, const MediaAudioFormat* audio, const AVIProtectInfo* protect);
    int OpenWrite(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                  const MediaAudioFormat* audio, const AVIProtectInfo* protect);
    bool WriteAll(const void* data, uint32_t count);
    bool SeekTo(int64_t pos);
    // Records a failed step of the open file (error: errno, or 0): the first is the reason.
    void Failed(const char* what, int error);
    bool CopyAll(FileIOInstance& source, int64_t offset, uint32_t count);
    // A video chunk of size data bytes, written by writeData between its head and its padding.
    int WriteVideoChunk(uint32_t size, const std::function<bool()>& writeData);
    int WriteAudioChunk(const MediaPacket& packet);
    bool NextSegment(bool final);
    // Gives the last "AVIX" segment its sizes, once.
    bool CloseLastSegment();
    bool WriteIdx1();
    // The header blocks in file order: main header, video list, audio list, odml list (with
    // video), movi list head. False at the first failed write.
    bool WriteHeaders();
    bool Finish();

    uint32_t m_segmentThreshold = kSegmentThreshold;
    uint8_t m_shift = 0;       // shift of the magic while the headers go out protected
    bool m_protected = false;  // the file got its enciphered range and "cryp" chunk
    bool m_failed = false;     // a write of the open file failed
};

}  // namespace kd
