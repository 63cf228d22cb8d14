#pragma once
// FFmpeg (libavutil, libavcodec, libswscale), libjpeg, SDL2 and FreeType, loaded at the first
// call into them rather than at process start. MediaLibraries.cpp defines every function of
// theirs that the project calls, under its own name and with the type its header declares, as a
// forwarder to the library's definition: callers include the libraries' headers and call them as
// usual, and nothing links the libraries themselves. A library that cannot be loaded ends the
// process with one line that names it (LazyLibrary::Symbol); SoundDevice asks Sdl2().Available()
// first and plays silently without it, and JpegPlaneDecoder asks Jpeg() and leaves every frame
// to FFmpeg without it.
#include <span>

#include "platform/LazyLibrary.h"

namespace kd::platform {

class MediaLibraries {
public:
    static LazyLibrary& AvUtil();
    static LazyLibrary& AvCodec();
    static LazyLibrary& SwScale();
    static LazyLibrary& Jpeg();
    static LazyLibrary& Sdl2();
    static LazyLibrary& FreeType();

    struct EntryPoint {
        LazyLibrary& (*library)();
        const char* name;
    };
    // Every forwarded function with the library that defines it.
    static std::span<const EntryPoint> EntryPoints();
};

}  // namespace kd::platform
