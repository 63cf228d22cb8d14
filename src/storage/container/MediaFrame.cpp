/*
 * Creates reference-counted video frames whose buffer is sized from the picture, and hands each
 * frame to its own release function once the last holder lets go. The count is changed through
 * atomic_ref, so holders on several threads can add and drop references.
 */
#include "storage/container/MediaFrame.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace kd {

namespace {

constexpr uint64_t kMaxFrameBytes = 8192ull * 8192ull * 3ull;

void DefaultFrameRelease(MediaFrame* frame) {
    delete[] frame->buffer;
    delete frame;
}

}  // namespace

uint32_t DefaultFrameRoom(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return 0;
    // For example, 320 x 240 gives 230400 bytes, while 64 x 64 gives 12288, which is raised to
    // kMinFrameRoom.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3u;
    if (bytes > kMaxFrameBytes) return 0;
    return static_cast<uint32_t>(std::max<uint64_t>(bytes, kMinFrameRoom));
}

MediaFrame* MediaFrame_Create(const MediaVideoFormat& format, uint32_t dataSize) {
    const uint32_t bytes = DefaultFrameRoom(format.width, format.height);
    if (bytes == 0) return nullptr;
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
    frame->capacity = bytes;
    frame->refCount = 1;
    frame->release = DefaultFrameRelease;
    return frame;
}

void MediaFrame_AddRef(MediaFrame* frame) {
    if (frame) std::atomic_ref<int32_t>(frame->refCount).fetch_add(1);
}

void MediaFrame_Release(MediaFrame* frame) {
    if (!frame) return;
    // fetch_sub returns the count before the decrement, so only the holder that takes it from 1 to
    // 0 releases the frame.
    if (std::atomic_ref<int32_t>(frame->refCount).fetch_sub(1) == 1 && frame->release) frame->release(frame);
}

uint32_t MediaFrame_Capacity(const MediaFrame& frame) {
    return frame.capacity ? frame.capacity : DefaultFrameRoom(frame.width, frame.height);
}

}  // namespace kd
