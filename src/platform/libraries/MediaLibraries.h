#pragma once
// FFmpeg (libavutil, libavcodec, libswscale), libjpeg, SDL2, ALSA and FreeType, loaded at the first
// call into them rather than at process start, through one table of their functions that the
// project calls. Nothing links these libraries and nothing of ours defines or references a
// function of theirs by its name: the headers FFmpegCalls.h, JpegCalls.h, Sdl2Calls.h,
// AlsaCalls.h and FreeTypeCalls.h include a library's own headers and declare, in namespace kd, an object of the
// same name for each of its functions in the table. Code in namespace kd calls them as usual
// (the object hides the global declaration, and argument-dependent lookup does not add it back);
// the call goes through MediaAddress to the library's definition, with the type that the
// library's header declares. A call of a function that is not in the table reaches the global
// declaration and fails to link.
//
// A library that cannot be loaded ends the process with one line that names it
// (LazyLibrary::Symbol); SoundDevice asks Sdl2().Available() first and plays silently without it
// (and Alsa() before it hands ALSA its error handler), JpegPlaneDecoder and JpegPlaneEncoder ask
// Jpeg() and leave every frame to FFmpeg without it. FFmpeg's log goes to the debug output
// (DebugLog.h) from the first call into any of its libraries on.
#include <span>

#include "platform/libraries/LazyLibrary.h"

// X(library, name): every function of the libraries that the project calls, with the
// MediaLibraries accessor of the library that defines it (its first call loads that library).
#define KD_FFMPEG_CALLS(X)               \
    X(AvUtil, av_buffer_pool_get)        \
    X(AvUtil, av_buffer_pool_init)       \
    X(AvUtil, av_buffer_pool_uninit)     \
    X(AvUtil, av_buffer_ref)             \
    X(AvUtil, av_buffer_unref)           \
    X(AvUtil, av_channel_layout_copy)    \
    X(AvUtil, av_channel_layout_default) \
    X(AvUtil, av_dict_free)              \
    X(AvUtil, av_dict_set_int)           \
    X(AvUtil, av_frame_alloc)            \
    X(AvUtil, av_frame_clone)            \
    X(AvUtil, av_frame_free)             \
    X(AvUtil, av_frame_get_buffer)       \
    X(AvUtil, av_frame_make_writable)    \
    X(AvUtil, av_frame_unref)            \
    X(AvUtil, av_log_format_line2)       \
    X(AvUtil, av_log_set_callback)       \
    X(AvUtil, av_md5_sum)                \
    X(AvUtil, av_opt_set_int)            \
    X(AvCodec, av_packet_alloc)          \
    X(AvCodec, av_packet_free)           \
    X(AvCodec, av_packet_unref)          \
    X(AvCodec, avcodec_alloc_context3)   \
    X(AvCodec, avcodec_find_decoder)     \
    X(AvCodec, avcodec_find_encoder)     \
    X(AvCodec, avcodec_free_context)     \
    X(AvCodec, avcodec_open2)            \
    X(AvCodec, avcodec_receive_frame)    \
    X(AvCodec, avcodec_receive_packet)   \
    X(AvCodec, avcodec_send_frame)       \
    X(AvCodec, avcodec_send_packet)      \
    X(SwScale, sws_freeContext)          \
    X(SwScale, sws_getCachedContext)     \
    X(SwScale, sws_getColorspaceDetails) \
    X(SwScale, sws_getContext)           \
    X(SwScale, sws_scale)                \
    X(SwScale, sws_setColorspaceDetails)

#define KD_JPEG_CALLS(X)             \
    X(Jpeg, jpeg_abort_compress)     \
    X(Jpeg, jpeg_abort_decompress)   \
    X(Jpeg, jpeg_add_quant_table)    \
    X(Jpeg, jpeg_CreateCompress)     \
    X(Jpeg, jpeg_CreateDecompress)   \
    X(Jpeg, jpeg_destroy_compress)   \
    X(Jpeg, jpeg_destroy_decompress) \
    X(Jpeg, jpeg_finish_compress)    \
    X(Jpeg, jpeg_finish_decompress)  \
    X(Jpeg, jpeg_mem_src)            \
    X(Jpeg, jpeg_read_raw_data)      \
    X(Jpeg, jpeg_read_header)        \
    X(Jpeg, jpeg_set_defaults)       \
    X(Jpeg, jpeg_start_compress)     \
    X(Jpeg, jpeg_start_decompress)   \
    X(Jpeg, jpeg_std_error)          \
    X(Jpeg, jpeg_write_raw_data)

#define KD_SDL2_CALLS(X)               \
    X(Sdl2, SDL_CloseAudioDevice)      \
    X(Sdl2, SDL_GetCurrentAudioDriver) \
    X(Sdl2, SDL_GetError)              \
    X(Sdl2, SDL_InitSubSystem)         \
    X(Sdl2, SDL_OpenAudioDevice)       \
    X(Sdl2, SDL_PauseAudioDevice)      \
    X(Sdl2, SDL_QuitSubSystem)

// ALSA (below SDL2's sound on Linux): only its error handler, so that its messages go to the
// debug output.
#define KD_ALSA_CALLS(X) X(Alsa, snd_lib_error_set_handler)

#define KD_FREETYPE_CALLS(X)       \
    X(FreeType, FT_Done_Face)      \
    X(FreeType, FT_Done_FreeType)  \
    X(FreeType, FT_Get_Sfnt_Table) \
    X(FreeType, FT_Init_FreeType)  \
    X(FreeType, FT_Load_Char)      \
    X(FreeType, FT_New_Face)       \
    X(FreeType, FT_Set_Char_Size)

#define KD_MEDIA_CALLS(X) KD_FFMPEG_CALLS(X) KD_JPEG_CALLS(X) KD_SDL2_CALLS(X) KD_ALSA_CALLS(X) KD_FREETYPE_CALLS(X)

namespace kd::platform {

class MediaLibraries {
public:
    static LazyLibrary& AvUtil();
    static LazyLibrary& AvCodec();
    static LazyLibrary& SwScale();
    static LazyLibrary& Jpeg();
    static LazyLibrary& Sdl2();
    static LazyLibrary& Alsa();
    static LazyLibrary& FreeType();

    struct EntryPoint {
        LazyLibrary& (*library)();
        const char* name;
    };
    // Every function of the table with the library that defines it, in the order of MediaEntry.
    static std::span<const EntryPoint> EntryPoints();
};

// One entry of the table per function, named as the function.
enum class MediaEntry : unsigned short {
#define KD_MEDIA_ENTRY(library, name) name,
    KD_MEDIA_CALLS(KD_MEDIA_ENTRY)
#undef KD_MEDIA_ENTRY
};

// The library's definition of the entry's function: looked up through its library's own handle
// at the first call (which loads the library), then kept. Safe on several threads at once.
void* MediaAddress(MediaEntry entry);

// The callable object that stands for one function of the table: Function is the type of the
// library's declaration. Hidden, so that no shared library of ours exports one.
template <MediaEntry Entry, typename Function>
class MediaCall;

template <MediaEntry Entry, typename Result, typename... Args>
class [[gnu::visibility("hidden")]] MediaCall<Entry, Result (*)(Args...)> {
public:
    using Pointer = Result (*)(Args...);

    static Result Call(Args... args) { return reinterpret_cast<Pointer>(MediaAddress(Entry))(args...); }
    Result operator()(Args... args) const { return Call(args...); }
    // Where the function is passed on as a pointer: the library still loads at the first call.
    constexpr operator Pointer() const { return &Call; }
};

}  // namespace kd::platform

// For the headers of the calls, inside namespace kd: the object of one function of the table.
#define KD_MEDIA_CALL(library, name) \
    inline constexpr platform::MediaCall<platform::MediaEntry::name, decltype(&::name)> name{};
