#include "platform/libraries/MediaLibraries.h"

#include <atomic>
#include <cstdarg>
#include <iterator>
#include <mutex>

// Every entry of the table declared against its library's header, even one that no caller uses
// yet; the sonames come from the same headers' version macros.
#include "platform/files/DebugLog.h"
#include "platform/libraries/AlsaCalls.h"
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

LazyLibrary& MediaLibraries::Alsa() {
    static constinit LazyLibrary library("libasound.so.2");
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

// The entry's address, looked up at its first call (two first calls at once both look it up and
// find the same address).
void* Lookup(MediaEntry entry) {
    const auto index = static_cast<size_t>(entry);
    void* address = g_addresses[index].load(std::memory_order_acquire);
    if (!address) {
        const MediaLibraries::EntryPoint& point = kEntryPoints[index];
        address = point.library().Symbol(point.name);
        g_addresses[index].store(address, std::memory_order_release);
    }
    return address;
}

bool IsFFmpeg(MediaEntry entry) {
    LazyLibrary& (*library)() = kEntryPoints[static_cast<size_t>(entry)].library;
    return library == &MediaLibraries::AvUtil || library == &MediaLibraries::AvCodec ||
           library == &MediaLibraries::SwScale;
}

// FFmpeg's messages (warnings and errors) as debug output, not straight on standard error.
void FFmpegLog(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char line[512];
    int prefix = 1;
    if (av_log_format_line2(context, level, format, args, line, sizeof line, &prefix) < 0) return;
    DebugOutput("%s", line);
}

}  // namespace

std::span<const MediaLibraries::EntryPoint> MediaLibraries::EntryPoints() { return kEntryPoints; }

void* MediaAddress(MediaEntry entry) {
    // Before the first call into any FFmpeg library (each logs through libavutil) its log goes
    // to the debug output; other threads' first calls wait for it.
    static std::once_flag routed;
    if (IsFFmpeg(entry))
        std::call_once(routed, [] {
            reinterpret_cast<decltype(&::av_log_set_callback)>(Lookup(MediaEntry::av_log_set_callback))(&FFmpegLog);
        });
    return Lookup(entry);
}

}  // namespace kd::platform
