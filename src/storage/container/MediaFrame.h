#pragma once
// One compressed video frame with its format and time, shared by reference count.
#include <cstdint>

#include "storage/container/MediaFormat.h"

namespace kd {

class MediaDecoderInstance;
struct MediaFrame;
using MediaFrameReleaseFn = void (*)(MediaFrame*);

struct MediaFrame {
    uint32_t formatId = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerLine = 0;
    uint32_t dataSize = 0;      // 0 marks a frame to skip (corrupt MJPEG data)
    uint8_t* buffer = nullptr;  // owned by the frame when made by MediaFrame_Create
    // Room in buffer; 0 means the default room: width x height x 3, at least kMinFrameRoom (the
    // size MediaFrame_Create allocates).
    uint32_t capacity = 0;
    uint32_t reserved1 = 0;
    int32_t listIndex = 0;  // stamps of the channel reader: play-list index and decoder
    const MediaDecoderInstance* decoder = nullptr;
    int64_t time = 0;  // milliseconds from the start of the recording
    int32_t frameNumber = 0;
    uint32_t reserved2 = 0;
    uint32_t indexFlags = 0;  // flags of the frame's idx1 entry
    uint8_t marker = 0;
    int32_t refCount = 0;  // changed atomically by MediaFrame_AddRef / MediaFrame_Release
    MediaFrameReleaseFn release = nullptr;
};

// The least default room of a frame: the JPEG headers of a small picture alone exceed
// width x height x 3.
constexpr uint32_t kMinFrameRoom = 64 * 1024;
// The default room of a frame or chunk of a picture of that size: width x height x 3, at least
// kMinFrameRoom; 0 for a picture without pixels or larger than 8192 x 8192.
uint32_t DefaultFrameRoom(int64_t width, int64_t height);

// A zeroed frame with the format's fields, data size := dataSize and a buffer of the default
// room (width x height x 3, at least kMinFrameRoom); reference count 1. Null when the buffer cannot be had (or the
// picture size is 0 or too large).
MediaFrame* MediaFrame_Create(const MediaVideoFormat& format, uint32_t dataSize);
// Count + 1, for handing a frame to another holder.
void MediaFrame_AddRef(MediaFrame* frame);
// Count - 1; the last release calls the frame's release function (the default one frees the
// buffer and the record). Null is accepted.
void MediaFrame_Release(MediaFrame* frame);
// The room a frame's buffer offers for data.
uint32_t MediaFrame_Capacity(const MediaFrame& frame);

}  // namespace kd
