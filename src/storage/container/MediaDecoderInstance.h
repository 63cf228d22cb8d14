#pragma once
// The decoder interface through which playback, the media channel and the group jobs take
// video frames, audio packets and timing from a recording. AVIDec implements it.
#include <cstdint>
#include <string>

#include "storage/container/AviFormat.h"
#include "storage/container/MediaChunk.h"
#include "storage/container/MediaFormat.h"
#include "storage/container/MediaFrame.h"
#include "storage/container/MediaPacket.h"

namespace kd {

class MediaDecoderInstance {
public:
    virtual ~MediaDecoderInstance() = default;

    // Closes an open file first. parse 0 only checks the magic. 0 success, 1 failure.
    virtual int Open(const std::string& path, int parse) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    // Null when not open; GetAudioFormat also when the file has no usable audio stream.
    virtual const MediaVideoFormat* GetVideoFormat() const = 0;
    virtual const MediaAudioFormat* GetAudioFormat() const = 0;
    virtual const AviWaveFormat* GetWaveFormat() const = 0;

    // The next video or audio chunk in file order; allocates the record when *chunk is null.
    virtual MediaChunk* ReadPacket(MediaChunk** chunk) = 0;
    // The chunk of idx1 entry `index`; allocates the record when *chunk is null.
    virtual MediaChunk* ReadPacketByIndex(MediaChunk** chunk, uint32_t index) = 0;
    virtual void FreePacket(MediaChunk* chunk) = 0;

    // The next video frame after skipping `skip` frames, into the caller's frame (with buffer).
    virtual MediaFrame* ReadVideoFrame(MediaFrame* frame, int skip) = 0;
    // As above, allocating the frame when *frame is null.
    virtual MediaFrame* ReadVideoFrame(MediaFrame** frame, int skip) = 0;
    // Moves past `count` video chunks without reading them; returns how many it passed.
    virtual int SkipVideo(int count) = 0;
    virtual MediaFrame* ReadVideoFrame(MediaFrame** frame) = 0;

    // The next audio packet into the caller's packet (its data pointer set), no allocation.
    virtual MediaPacket* ReadAudio(MediaPacket* packet) = 0;
    // As above, allocating the packet when *packet is null, or growing it when too small (then
    // *packet must be a packet made by MediaPacket_Create, e.g. by an earlier read).
    virtual MediaPacket* ReadAudio(MediaPacket** packet) = 0;
    // Moves past one audio chunk; 0, or -1 when there is none.
    virtual int SkipAudio() = 0;

    virtual void FreeVideoFrame(MediaFrame* frame) = 0;  // releases one reference
    virtual void FreeAudio(MediaPacket* packet) = 0;

    virtual int64_t GetFrameTime() const = 0;  // frame duration in nanoseconds
    virtual uint32_t GetFps() const = 0;       // rate / scale, whole frames
    virtual uint32_t GetTotalFrames() const = 0;
    // Lands on frame n; the synchronised form on the first frame of the second that holds n.
    // The frame reached, or -1.
    virtual int32_t Seek(int32_t frame) = 0;
    virtual int32_t SeekSync(int32_t frame) = 0;
    virtual int64_t GetCurrentTime() const = 0;  // nanoseconds of the next frame
    virtual uint32_t GetCurrentFrame() const = 0;
    virtual int64_t SetTimeOffset(int64_t offset) = 0;
};

}  // namespace kd
