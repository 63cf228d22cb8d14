/*
 * Creates reference-counted frames whose buffer holds width x height x 3 bytes. It raises and
 * drops their counts atomically and frees each frame through its release hook when the last
 * reference goes.
 */
#include "storage/MediaFrame.h"

#include <atomic>
#include <new>


namespace kd {

namespace {

// The byte cap is 201326592, which fits in the uint32_t capacity field.
constexpr uint64_t kMaxFrameBytes = 8192ull * 8192ull * 3ull;

void DefaultFrameRelease(MediaFrame* frame) {
    delete[] frame->buffer;
    delete frame;
}

}  // namespace

MediaFrame* MediaFrame_Create(const MediaVideoFormat& format, uint32_t dataSize) {
    // Computed in 64 bits, e.g. 1280 x 720 x 3 = 2764800. A zero width or height gives 0 and is
    // refused, and dataSize does not size the buffer.
    uint64_t bytes = uint64_t{format.width} * format.height * 3u;
    if (bytes == 0 || bytes > kMaxFrameBytes) return nullptr;
    auto* frame = new (std::nothrow) MediaFrame{};
    if (!frame) return nullptr;
    frame->buffer = new (std::nothrow) uint8_t[bytes];
    if (!frame->buffer) {
        delete frame;
        return nullptr;
    }
    frame->formatId = format.formatId;
    frame->width = static_cast<int32_t>(format.width);
    frame->height = static_cast<int32_t>(format.height);
    frame->bytesPerLine = format.bytesPerLine;
    frame->dataSize = dataSize;
    frame->capacity = static_cast<uint32_t>(bytes);
    frame->refCount = 1;
    frame->release = DefaultFrameRelease;
    return frame;
}

void MediaFrame_AddRef(MediaFrame* frame) {
    if (frame) std::atomic_ref<int32_t>(frame->refCount).fetch_add(1);
}

void MediaFrame_Release(MediaFrame* frame) {
    if (!frame) return;
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference.
    if (std::atomic_ref<int32_t>(frame->refCount).fetch_sub(1) == 1 && frame->release) frame->release(frame);
}

uint32_t MediaFrame_Capacity(const MediaFrame& frame) {
    // A frame with capacity 0 gets its size worked out from width and height under the same cap.
    if (frame.capacity) return frame.capacity;
    if (frame.width <= 0 || frame.height <= 0) return 0;
    uint64_t bytes = uint64_t(frame.width) * uint64_t(frame.height) * 3u;
    return bytes > kMaxFrameBytes ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace kd
