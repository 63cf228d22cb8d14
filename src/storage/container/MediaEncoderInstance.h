#pragma once
// The encoder interface of the save job; AVIEnc implements it.
#include <cstdint>
#include <string>

#include "storage/cipher/AVIProtectInfo.h"
#include "storage/container/MediaFormat.h"
#include "storage/container/MediaFrame.h"
#include "storage/container/MediaPacket.h"

namespace kd {

class MediaEncoderInstance {
public:
    virtual ~MediaEncoderInstance() = default;

    // video or audio may be null (or id 0) for no such stream; protect may be null. 0 success,
    // 1 failure.
    virtual int Open(const std::string& path, const MediaVideoFormat* video, const MediaCodecInfo* codec, int fps,
                     const MediaAudioFormat* audio, const AVIProtectInfo* protect) = 0;
    virtual int WriteVideo(const MediaFrame* frame) = 0;    // 0, or -1 on a write error
    virtual int WriteAudio(const MediaPacket* packet) = 0;  // 0, or -1
    // 0, or -1 when the index (or the close of the last segment) could not be written.
    virtual int WriteIndex() = 0;
    // 0 when the file is whole and closed; -1 when a write of it failed (now or before) or the
    // file could not be closed. Either way the file is closed.
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
};

}  // namespace kd
