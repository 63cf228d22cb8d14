#include "platform/libraries/MediaLibraries.h"

#include <atomic>
#include <iterator>

// Every entry of the table declared against its library's header, even one that no caller uses
// yet; the sonames come from the same headers' version macros.
#include "platform/libraries/FFmpegCalls.h"
#include "platform/libraries/FreeTypeCalls.h"
#include "platform/libraries/JpegCalls.h"
#include "platform/libraries/Sdl2Calls.h"

namespace kd::platform {

LazyLibrary& MediaLibraries::AvUtil() {
    static constinit LazyLibrary library("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    return library;
}

LazyLibrary& MediaLibraries::AvCodec() {
    static constinit LazyLibrary library("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    return library;
}

LazyLibrary& MediaLibraries::SwScale() {
    static constinit LazyLibrary library("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
    return library;
}

LazyLibrary& MediaLibraries::Jpeg() {
    static constinit LazyLibrary library("libjpeg.so." AV_STRINGIFY(JPEG_LIB_VERSION));
    return library;
}

LazyLibrary& MediaLibraries::Sdl2() {
    static constinit LazyLibrary library("libSDL2-2.0.so.0");
    return library;
}

LazyLibrary& MediaLibraries::FreeType() {
    // FreeType 2's soname counts its own interface versions, not FREETYPE_MAJOR.
    static constinit LazyLibrary library("libfreetype.so.6");
    return library;
}

namespace {

constexpr MediaLibraries::EntryPoint kEntryPoints[] = {
#define KD_ENTRY_POINT(library, name) {&MediaLibraries::library, #name},
    KD_MEDIA_CALLS(KD_ENTRY_POINT)
#undef KD_ENTRY_POINT
};

// Null until the entry's first call. Trivially destructible, so that a destructor that runs at
// exit may still call through the table.
constinit std::atomic<void*> g_addresses[std::size(kEntryPoints)] = {};

}  // namespace

std::span<const MediaLibraries::EntryPoint> MediaLibraries::EntryPoints() { return kEntryPoints; }

void* MediaAddress(MediaEntry entry) {
    const auto index = static_cast<size_t>(entry);
    void* address = g_addresses[index].load(std::memory_order_acquire);
    if (!address) {
        // Two first calls at once both look it up and find the same address.
        const MediaLibraries::EntryPoint& point = kEntryPoints[index];
        address = point.library().Symbol(point.name);
        g_addresses[index].store(address, std::memory_order_release);
    }
    return address;
}

}  // namespace kd::platform
