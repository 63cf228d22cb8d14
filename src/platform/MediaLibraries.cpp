/*
 * Defines one LazyLibrary per library, each a constant-initialized function-local static named by
 * its soname, and forwards each listed C function to the real definition found through that
 * library. KD_MEDIA_ENTRY_POINTS is the single list. Expanded with KD_FORWARDER, it emits an
 * extern "C" function per entry, whose pointer is resolved by Symbol on the first call. Expanded
 * with KD_ENTRY_POINT, it builds the table that EntryPoints returns. A new function therefore
 * needs one X line, and the forwarders and the table stay in step. A failed load or lookup ends
 * the process inside Symbol.
 */
#include "platform/MediaLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/md5.h>
#include <libswscale/swscale.h>
}
#include <cstdio>  // jpeglib.h takes FILE and size_t as given
#include <jpeglib.h>
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace kd::platform {

LazyLibrary& MediaLibraries::AvUtil() {
    // constinit makes the object constant-initialized, so it exists before any dynamic
    // initialization. A forwarder called from another static's constructor still finds it, and
    // constructing it loads nothing. AV_STRINGIFY expands the header's major-version macro before
    // turning it into a string. The soname is therefore libavutil.so. followed by the major
    // version of the headers the forwarders' types come from, so the library opened matches the
    // declarations compiled against.
    static constinit LazyLibrary library("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    return library;
}

LazyLibrary& MediaLibraries::AvCodec() {
    // This uses the same scheme as AvUtil, with libavcodec's major version. The packet and
    // codec-context functions in the list are looked up through this handle.
    static constinit LazyLibrary library("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    return library;
}

LazyLibrary& MediaLibraries::SwScale() {
    // libswscale's major version completes this soname; sws_getContext, sws_scale and
    // sws_freeContext resolve through it.
    static constinit LazyLibrary library("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
    return library;
}

LazyLibrary& MediaLibraries::Jpeg() {
    // The suffix is JPEG_LIB_VERSION from jpeglib.h, turned into digits by the same stringizing
    // macro. Available() on this library only opens it and reports; only Symbol ends the process
    // when it is missing.
    static constinit LazyLibrary library("libjpeg.so." AV_STRINGIFY(JPEG_LIB_VERSION));
    return library;
}

LazyLibrary& MediaLibraries::Sdl2() {
    // A fixed soname; no SDL header macro takes part in building it.
    static constinit LazyLibrary library("libSDL2-2.0.so.0");
    return library;
}

LazyLibrary& MediaLibraries::FreeType() {
    // FreeType 2's soname counts its own interface versions, not FREETYPE_MAJOR.
    static constinit LazyLibrary library("libfreetype.so.6");
    // Each accessor returns the same object on every call. Open runs its load under call_once, so
    // each library is opened at most once, however many forwarders use it.
    return library;
}

}  // namespace kd::platform

// X(library, return type, name, parameters, arguments): every function of the libraries that the
// project calls. A definition whose type differs from the header's declaration does not compile
// (a C function cannot be overloaded).
#define KD_MEDIA_ENTRY_POINTS(X)                                                                   \
    X(AvUtil, AVBufferRef*, av_buffer_pool_get, (AVBufferPool* pool), (pool))                      \
    X(AvUtil, AVBufferPool*, av_buffer_pool_init, (size_t size, AVBufferRef* (*alloc)(size_t)),    \
      (size, alloc))                                                                               \
    X(AvUtil, void, av_buffer_pool_uninit, (AVBufferPool** pool), (pool))                          \
    X(AvUtil, AVBufferRef*, av_buffer_ref, (const AVBufferRef* buf), (buf))                        \
    X(AvUtil, void, av_buffer_unref, (AVBufferRef** buf), (buf))                                   \
    X(AvUtil, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src),     \
      (dst, src))                                                                                  \
    X(AvUtil, void, av_channel_layout_default, (AVChannelLayout* layout, int channels),            \
      (layout, channels))                                                                          \
    X(AvUtil, void, av_dict_free, (AVDictionary** m), (m))                                         \
    X(AvUtil, int, av_dict_set_int,                                                                \
      (AVDictionary** pm, const char* key, int64_t value, int flags),                              \
      (pm, key, value, flags))                                                                     \
    X(AvUtil, AVFrame*, av_frame_alloc, (void), ())                                                \
    X(AvUtil, AVFrame*, av_frame_clone, (const AVFrame* src), (src))                               \
    X(AvUtil, void, av_frame_free, (AVFrame** frame), (frame))                                     \
    X(AvUtil, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align))               \
    X(AvUtil, int, av_frame_make_writable, (AVFrame* frame), (frame))                              \
    X(AvUtil, void, av_frame_unref, (AVFrame* frame), (frame))                                     \
    X(AvUtil, void, av_log_set_level, (int level), (level))                                        \
    X(AvUtil, void, av_md5_sum, (uint8_t* dst, const uint8_t* src, size_t len), (dst, src, len))   \
    X(AvCodec, AVPacket*, av_packet_alloc, (void), ())                                             \
    X(AvCodec, void, av_packet_free, (AVPacket** pkt), (pkt))                                      \
    X(AvCodec, void, av_packet_unref, (AVPacket* pkt), (pkt))                                      \
    X(AvCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))           \
    X(AvCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))                    \
    X(AvCodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))                    \
    X(AvCodec, void, avcodec_free_context, (AVCodecContext** ctx), (ctx))                          \
    X(AvCodec, int, avcodec_open2,                                                                 \
      (AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options),                         \
      (ctx, codec, options))                                                                       \
    X(AvCodec, int, avcodec_receive_frame, (AVCodecContext* ctx, AVFrame* frame), (ctx, frame))    \
    X(AvCodec, int, avcodec_receive_packet, (AVCodecContext* ctx, AVPacket* pkt), (ctx, pkt))      \
    X(AvCodec, int, avcodec_send_frame,                                                            \
      (AVCodecContext* ctx, const AVFrame* frame), (ctx, frame))                                   \
    X(AvCodec, int, avcodec_send_packet, (AVCodecContext* ctx, const AVPacket* pkt), (ctx, pkt))   \
    X(SwScale, void, sws_freeContext, (SwsContext* c), (c))                                        \
    X(SwScale, SwsContext*, sws_getContext,                                                        \
      (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,                       \
       enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,        \
       const double* param),                                                                       \
      (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))          \
    X(SwScale, int, sws_scale,                                                                     \
      (SwsContext* c, const uint8_t* const src[], const int srcStride[], int y, int h,             \
       uint8_t* const dst[], const int dstStride[]),                                               \
      (c, src, srcStride, y, h, dst, dstStride))                                                   \
    X(Jpeg, void, jpeg_abort_decompress, (j_decompress_ptr cinfo), (cinfo))                        \
    X(Jpeg, void, jpeg_CreateDecompress, (j_decompress_ptr cinfo, int version, size_t structsize), \
      (cinfo, version, structsize))                                                                \
    X(Jpeg, void, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo))                      \
    X(Jpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr cinfo), (cinfo))                    \
    X(Jpeg, void, jpeg_mem_src,                                                                    \
      (j_decompress_ptr cinfo, const unsigned char* inbuffer, unsigned long insize),               \
      (cinfo, inbuffer, insize))                                                                   \
    X(Jpeg, JDIMENSION, jpeg_read_raw_data,                                                        \
      (j_decompress_ptr cinfo, JSAMPIMAGE data, JDIMENSION max_lines), (cinfo, data, max_lines))   \
    X(Jpeg, int, jpeg_read_header, (j_decompress_ptr cinfo, boolean require_image),                \
      (cinfo, require_image))                                                                      \
    X(Jpeg, boolean, jpeg_start_decompress, (j_decompress_ptr cinfo), (cinfo))                     \
    X(Jpeg, jpeg_error_mgr*, jpeg_std_error, (jpeg_error_mgr * err), (err))                        \
    X(Sdl2, void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                            \
    X(Sdl2, const char*, SDL_GetCurrentAudioDriver, (void), ())                                    \
    X(Sdl2, const char*, SDL_GetError, (void), ())                                                 \
    X(Sdl2, int, SDL_InitSubSystem, (Uint32 flags), (flags))                                       \
    X(Sdl2, SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                \
      (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,   \
       int allowedChanges),                                                                        \
      (device, iscapture, desired, obtained, allowedChanges))                                      \
    X(Sdl2, void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pauseOn), (dev, pauseOn))      \
    X(Sdl2, void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                      \
    X(FreeType, FT_Error, FT_Done_Face, (FT_Face face), (face))                                    \
    X(FreeType, FT_Error, FT_Done_FreeType, (FT_Library library), (library))                       \
    X(FreeType, void*, FT_Get_Sfnt_Table, (FT_Face face, FT_Sfnt_Tag tag), (face, tag))            \
    X(FreeType, FT_Error, FT_Init_FreeType, (FT_Library* library), (library))                      \
    X(FreeType, FT_Error, FT_Load_Char, (FT_Face face, FT_ULong code, FT_Int32 flags),             \
      (face, code, flags))                                                                         \
    X(FreeType, FT_Error, FT_New_Face,                                                             \
      (FT_Library library, const char* path, FT_Long index, FT_Face* face),                        \
      (library, path, index, face))                                                                \
    X(FreeType, FT_Error, FT_Set_Char_Size,                                                        \
      (FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt horizontal, FT_UInt vertical),   \
      (face, width, height, horizontal, vertical))

// The real definition is looked up once, on the forwarder's first call, through its library's
// own handle: in a build with shared project libraries the loaded libraries' calls to each other
// may bind to these forwarders, which then still reach the real function.
#define KD_FORWARDER(library, type, name, params, args)                                          \
    extern "C" type name params {                                                               \
        static const auto real = reinterpret_cast<decltype(&name)>(                              \
            kd::platform::MediaLibraries::library().Symbol(#name));                             \
        return real args;                                                                       \
    }
// Expands to one extern "C" definition per list entry. decltype(&name) takes the pointer type from
// the library header's own declaration, so the cast matches it exactly. The static real is
// initialized on the forwarder's first call, thread-safely under the language's rule for local
// statics. Symbol either returns a non-null address or ends the process, so real is never null
// when called, and later calls go straight through the cached pointer.
KD_MEDIA_ENTRY_POINTS(KD_FORWARDER)

namespace kd::platform {

std::span<const MediaLibraries::EntryPoint> MediaLibraries::EntryPoints() {
// Each entry becomes an initializer such as {&MediaLibraries::AvUtil, "av_buffer_pool_get"}. The
// address of a static member function is a plain function pointer, which matches the library
// field's type.
#define KD_ENTRY_POINT(library, type, name, params, args) {&MediaLibraries::library, #name},
    // Built from the same list in the same order as the forwarders, so the table names every
    // forwarded function and nothing else. It is built once, on the first call.
    static const EntryPoint kEntryPoints[] = {KD_MEDIA_ENTRY_POINTS(KD_ENTRY_POINT)};
#undef KD_ENTRY_POINT
    // The array has static storage, so the span stays valid for the whole run. Building the table
    // opens no library; only calling an entry's library accessor and then Symbol would.
    return kEntryPoints;
}

}  // namespace kd::platform
