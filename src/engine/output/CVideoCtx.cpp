/*
 * Decodes one channel's video frames and draws them in its window. RenderFrame, under the
 * context's lock, holds the frame, makes sure a decoder exists for its codec, and calls
 * ProcMJPEGVop2. That method posts the GPS record, decodes with the libjpeg plane decoder or else
 * FFmpeg, rebuilds the swscale pipeline when the window, picture, planes or surface depth change,
 * stamps date and speed captions into the decoded planes, and scales into the locked off-screen
 * surface. RenderFrame then passes the surface to the owner and blits it through the inherited
 * window output. The scalers, cached sizes and drawn area are shared between these steps and
 * change together.
 */
#include "engine/output/CVideoCtx.h"

#include <algorithm>
#include <cstring>

#include "engine/output/COverlayController.h"
#include "engine/output/DisplayRects.h"
#include "engine/output/FFCodec.h"
#include "engine/output/JpegSnapshot.h"
#include "engine/output/Scaler.h"
#include "engine/output/SnapshotWriter.h"
#include "platform/files/DebugLog.h"
#include "platform/libraries/FFmpegCalls.h"
#include "storage/container/FrameClass.h"

namespace kd {

using platform::DebugOutput;
using platform::Rect;

namespace {

const char* SpeedLabel(int code) {
    // Codes 0 to 9 index the labels; any other code gives an empty label.
    static const char* const kLabels[] = {"X0", "X1", "X2", "X3", "X4", "X5", "X1/2", "X1/3", "X1/4", "X1/5"};
    return code >= 0 && code <= 9 ? kLabels[code] : "";
}

bool Is422(int f) { return f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUV422P; }
bool Is420(int f) { return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUV420P; }

void Caption(AVFrame* pic, int width, int height, int rowShift, const std::string& text, int x, int y, int rotate,
             int style) {
    // The colours are YUV triples: full luma with neutral chroma for the white text, zero luma for
    // the black outline.
    static const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
    COverlayController* c = nullptr;
    OverlayCreate(&c);
    // Declared as 16-bit planar 4:2:2; the real plane strides and the 4:2:0 row shift are set next
    // from the frame.
    OverlaySetFormat(c, width, height, 16, kOverlayYUV422);
    OverlaySetStrides(c, pic->linesize[0], pic->linesize[1], rowShift);
    OverlaySetText(c, OverlayText(text), white, x, y, 1, black, rotate);
    OverlayStampAndDelete(c, pic->data[0], pic->data[1], pic->data[2], style);
}

}  // namespace

// FFmpeg is first called when the first frame opens its decoder: a context that never shows a
// frame (a listing's) loads none of its libraries.
CVideoCtx::CVideoCtx(VideoContextOwner* owner, int channel) : m_owner(owner), m_channel(channel) {}

int CVideoCtx::FlipSetting() const {
    // Reads the owner's flip setting for this channel's slot; without an owner nothing is flipped.
    return m_owner ? m_owner->flipMode[VideoContextOwner::FlipSettingOf(m_channel)].load() : 0;
}

CVideoCtx::~CVideoCtx() {
    // The thread is stopped first, then the surface, the window output and the decoder are
    // released under the lock.
    CMyThread::Stop(0xFFFFFFFFu);
    CCritSecsLock lock(*this);
    m_offscreen.Release();
    CDDraw7Ctx::Release();
    CloseDecoder();
}

void CVideoCtx::Stop(uint32_t ms) {
    m_running.store(false);
    CMyThread::Stop(ms);
}

bool CVideoCtx::Open(platform::Presenter* window, int a, int b) {
    m_openA = a;
    m_openB = b;
    // The thread starts only once the output and its surface exist.
    if (!InitDevice(window)) return false;
    return CMyThread::Start();
}

bool CVideoCtx::OpenDecoder(int codecId, const char* who) {
    m_codecId = codecId;
    // MJPEG frames go to libjpeg first: FFmpeg's decoder (and its library, slow to load) waits
    // for the first frame that libjpeg does not take.
    m_ffmpegDeferred = codecId == kCodecMjpeg && m_planeDecoder.Available();
    // With the deferral, the FFmpeg decoder is opened later in ProcMJPEGVop2, when libjpeg first
    // fails on a frame.
    return m_ffmpegDeferred || OpenFFmpegDecoder(who);
}

bool CVideoCtx::OpenFFmpegDecoder(const char* who) {
    AVCodecContext* context = m_decoder.Create(m_codecId);
    if (!context) {
        DebugOutput("%savcodec_find_decoder() Failed...\n", who);
        return false;
    }
    // A zero width and height let the decoder take the size from the stream.
    context->width = 0;
    context->height = 0;
    if (m_decoder.Open() < 0) {
        DebugOutput("%savcodec_open() Failed...\n", who);
        // A failed open closes the context, so IsOpen stays false and a later frame tries again.
        m_decoder.Close();
        return false;
    }
    return true;
}

bool CVideoCtx::HasDecoder() const { return m_ffmpegDeferred || m_decoder.IsOpen(); }

void CVideoCtx::FreeScaler() {
    if (m_scaler) sws_freeContext(m_scaler);
    m_scaler = nullptr;
    if (m_converter) sws_freeContext(m_converter);
    m_converter = nullptr;
    if (m_scaledPlanes) av_frame_free(&m_scaledPlanes);
}

void CVideoCtx::CloseDecoder() {
    FreeScaler();
    m_decoded = nullptr;
    m_pictureWidth = m_pictureHeight = 0;
    m_decoder.Close();
    m_ffmpegDeferred = false;
}

bool CVideoCtx::InitDevice(platform::Presenter* window) {
    CCritSecsLock lock(*this);
    // The output is rebuilt only when it is closed or has no surface.
    if (!IsOpen() || !m_offscreen.Get()) {
        if (!CreateDirectDraw(window)) return false;
    }
    // The decoder is set up with the first frame of its codec (RenderFrame).
    return true;
}

bool CVideoCtx::Init_FFM_Codec(int codecId) {
    CCritSecsLock lock(*this);
    CloseDecoder();
    // A zeroed cached size forces the scaler set-up on the next frame and turns off plane
    // reduction until then.
    m_cachedWidth = m_cachedHeight = 0;
    return OpenDecoder(codecId, "CVideoCtx::Init_FFM_Codec ");
}

bool CVideoCtx::CreateDirectDraw(platform::Presenter* window) {
    CCritSecsLock lock(*this);
    m_offscreen.Release();
    CDDraw7Ctx::Release();
    m_windowHandle = window;
    const int device = m_owner ? m_owner->displayAdapter.load() : 0;
    if (!CDDraw7Ctx::Open(window, device)) {
        DebugOutput("CVideoCtx: can't create DirectDraw Object...\n");
        return false;
    }
    // The surface takes the screen's size, not the window's.
    if (!m_offscreen.Create(*this, window->ScreenWidth(), window->ScreenHeight(), nullptr)) return false;
    // Resets the drawn area for the new surface.
    m_drawn = Rect{};                    // a new surface is black
    m_cachedWidth = m_cachedHeight = 0;  // the scaler is set up again for the new surface
    return true;
}

int CVideoCtx::RenderFrame(const FrameDesc& frame) {
    CCritSecsLock lock(*this);
    // A frame of another codec reopens the decoder and zeroes the cached picture size.
    if (frame.frameType != m_codecId) Init_FFM_Codec(frame.frameType);
    // The frame is held as it came: its bytes stay where the caller put them until its next frame.
    m_held = frame;
    if (!HasDecoder()) return 1;  // no decoder for this codec: the window keeps its picture
    int width = 0, height = 0;
    // A frame that does not decode leaves the window as it was and returns 1, as in the no-decoder
    // case.
    if (!ProcMJPEGVop2(m_held, &width, &height)) return 1;
    // The owner's reset countdown falls by one per decoded frame; while it is non-zero the scaler
    // is rebuilt on every frame and planes are not reduced.
    if (m_owner && m_owner->resetCountdown.load() > 0) m_owner->resetCountdown.fetch_sub(1);
    m_frameClassNow = ClassOfFrame(width, height);
    if (m_offscreen.Get()) {
        // exchange reads and clears the snapshot request in one step, so each request goes out
        // with exactly one frame.
        const int request = m_snapshotRequest.exchange(0);
        if (m_owner) m_owner->OnVideoFrame(m_offscreen.Get(), m_held, frame.speedCode, width, height, request);
    }
    const int aspect = m_owner ? m_owner->aspectMode.load() : 1;
    const int view = m_owner ? m_owner->channelView.load() : 0;
    // Only the scaled area counts as picture; Blit blackens the rest of the source rectangle on
    // the surface.
    Blit(m_offscreen, aspect, m_sourceRect, Rect{0, 0, m_scaledWidth, m_scaledHeight}, m_frameClassNow, view);
    return 0;
}

bool CVideoCtx::ProcMJPEGVop2(const FrameDesc& frame, int* width, int* height) {
    // 1. The GPS record of the frame.
    if (frame.gpsTag == kGpsTagValid) {
        m_gps.time = frame.frameIndex;
        m_gps.latitude = frame.latitude;
        m_gps.longitude = frame.longitude;
        m_gps.speed = frame.speed;
        m_gps.course = frame.course;
        m_gps.valid = 1;
        // Posted as a pointer to the member, so a receiver reads m_gps as it stands when it
        // handles the message.
        if (m_owner) m_owner->PostMessage(kMsgGpsPosition, reinterpret_cast<intptr_t>(&m_gps));
    } else if (frame.gpsTag == kGpsTagMissing) {
        // The frame's number all the same, so that what follows the frame shown (the map's
        // marker) follows it without a fix too; the position keeps its last values.
        m_gps.time = frame.frameIndex;
        m_gps.valid = 0;
        if (m_owner) m_owner->PostMessage(kMsgGpsPosition, reinterpret_cast<intptr_t>(&m_gps));
    }

    // 2. Decode.
    bool decodedOk = false;
    // Frames below the minimal JPEG size or above the frame limit are not decoded, but still
    // update the GPS, flip and aspect state below.
    if (frame.data && frame.size >= kMinJpegFrame && frame.size <= kMaxFrameBytes) {
        // The plane decoder may decode at 1/2, 1/4 or 1/8 size when the scaled picture is that
        // much smaller (DecodeReduction).
        m_decoded = m_planeDecoder.Decode(frame.data, frame.size, DecodeReduction(frame));
        if (m_decoded) {
            m_pictureWidth = m_planeDecoder.ImageWidth();
            m_pictureHeight = m_planeDecoder.ImageHeight();
        } else if (m_decoder.IsOpen() || OpenFFmpegDecoder("CVideoCtx: ")) {
            // Not reference-counted: the decoder takes its own padded copy of what it keeps.
            AVPacket* packet = m_decoder.GetPacket();
            packet->data = frame.data;
            packet->size = static_cast<int>(frame.size);
            // The packet points into the caller's bytes and is unreferenced right after decoding.
            m_decoded = m_decoder.Decode(packet);
            av_packet_unref(packet);
            m_pictureWidth = m_decoder.Context()->width;
            m_pictureHeight = m_decoder.Context()->height;
        }
        decodedOk = m_decoded && m_decoded->width > 0 && m_decoded->height > 0;
    }

    // 3. Flip (this channel's setting) and widescreen state on the decoder's picture size.
    const int pw = m_pictureWidth, ph = m_pictureHeight;
    // Judged on the last known picture size, which stays as it was when this frame did not decode.
    const bool wide = ClassOfFrame(pw, ph) == FrameClass::k1280x720;
    bool setup = false;
    SetFlipMode(FlipSetting());
    if (m_owner && wide) {
        // The aspect mode is reduced to on or off; a change forces the scaler set-up below.
        const uint8_t aspect = m_owner->aspectMode.load() != 0 ? 1 : 0;
        if (aspect != m_wideAspect) {
            m_wideAspect = aspect;
            setup = true;
        }
    }
    // Flip and aspect state are recorded before this return, so an undecodable frame still updates
    // them.
    if (!decodedOk) return false;
    // The picture's size; its planes may hold it reduced (DecodeReduction).
    const int dw = pw, dh = ph;

    // 4. A new frame size clears the window.
    if (m_surfaceWidth != dw && m_surfaceHeight != dh) ClearWindow();
    // Without a window there is no client area to size the scaler against.
    if (!m_windowHandle) return false;
    const Rect client = m_windowHandle->ClientRect();
    const int sw = m_windowHandle->ScreenWidth(), sh = m_windowHandle->ScreenHeight();
    const bool full = IsFullScreen(client, sw, sh);

    // 5. Scaler set-up when anything it depends on changed.
    platform::Surface* surface = m_offscreen.Get();
    const int bits = surface ? surface->Bits() : 0;
    // A change of window size, picture or plane size, plane format or surface depth, a pending
    // reset, or the aspect toggle rebuilds the scaler. The cached values are stored first, so a
    // failed set-up can zero the size and force another try on the next frame.
    if ((!m_scaler && !m_converter) || client.Width() != m_cachedWindow.Width() ||
        client.Height() != m_cachedWindow.Height() || dw != m_cachedWidth || dh != m_cachedHeight ||
        m_decoded->width != m_cachedPlaneWidth || m_decoded->height != m_cachedPlaneHeight ||
        m_decoded->format != m_cachedFormat || bits != m_cachedBits ||
        (m_owner && m_owner->resetCountdown.load() != 0) || setup) {
        DebugOutput("if (!Init_FFM_Buf())\n");
        // The area drawn under the old set-up is blacked, so its edges do not show beside a
        // smaller new picture.
        ClearDrawnArea();
        m_cachedWidth = dw;
        m_cachedHeight = dh;
        m_cachedPlaneWidth = m_decoded->width;
        m_cachedPlaneHeight = m_decoded->height;
        m_cachedFormat = m_decoded->format;
        m_cachedBits = bits;
        m_cachedWindow = client;
        if (!Init_FFM_Buf(dw, dh)) {
            m_cachedWidth = m_cachedHeight = 0;
            return false;
        }
    } else if (full && ClassOfFrame(dw, dh) != FrameClass::kOther) {
        // (a picture without a class keeps its set-up's)
        if (dw > sw || dh > sh) m_sourceRect = Rect{0, 0, sw - 8, sw / 16 * 9 - 8};
        else m_sourceRect = Rect{0, 0, dw, dh};
    }

    // 6. The surface.
    m_surfaceWidth = dw;
    // The picture size is stored here and shared with the owner after each decoded frame.
    m_surfaceHeight = dh;
    if (m_owner) {
        m_owner->surfaceWidth.store(dw);
        m_owner->surfaceHeight.store(dh);
    }
    // A lost surface is restored first; if that fails, the whole output and surface are built
    // again.
    if (!m_offscreen.Get() || (m_offscreen.IsLost() && !RestoreAll())) {
        if (!CreateDirectDraw(m_windowHandle)) return false;
    }

    // 7. Captions into the decoded planes, then the scale into the locked surface.
    int pitch = 0, depth = -1;
    // Lock returns null without a surface or when already locked; the Unlock below is still called
    // and does nothing on an unlocked surface.
    uint8_t* memory = m_offscreen.Lock(&pitch, &depth);
    surface = m_offscreen.Get();
    // Scales only into 16- or 32-bit surfaces that match the depth the scaler was built for and
    // are large enough for the scaled size; otherwise the surface keeps its old content.
    if (memory && (depth == 16 || depth == 32) && depth == m_cachedBits && m_scaledWidth <= surface->Width() &&
        m_scaledHeight <= surface->Height()) {
        // Captions are placed in picture pixels, so only full-size planes get them;
        // DecodeReduction does not reduce while captions are due.
        if (m_decoded->width == dw && m_decoded->height == dh) StampCaptions(frame, dw, dh);
        uint8_t* dst[4] = {memory, nullptr, nullptr, nullptr};
        int dstStride[4] = {pitch, 0, 0, 0};
        const int rows = m_decoded->height;
        // Planar YUV of another size takes two passes: a YUV scale into m_scaledPlanes, then the
        // RGB conversion. A single converter is used when the sizes already match, and a single
        // scaler for other formats.
        if (m_converter && m_scaler) {
            sws_scale(m_scaler, m_decoded->data, m_decoded->linesize, 0, rows, m_scaledPlanes->data,
                      m_scaledPlanes->linesize);
            sws_scale(m_converter, m_scaledPlanes->data, m_scaledPlanes->linesize, 0, m_scaledHeight, dst, dstStride);
        } else if (m_converter) {
            sws_scale(m_converter, m_decoded->data, m_decoded->linesize, 0, rows, dst, dstStride);
        } else {
            sws_scale(m_scaler, m_decoded->data, m_decoded->linesize, 0, rows, dst, dstStride);
        }
        // The drawn area grows to cover every scaled size drawn since the last clear.
        m_drawn = Union(m_drawn, Rect{0, 0, m_scaledWidth, m_scaledHeight});
    }
    m_offscreen.Unlock();
    *width = dw;
    *height = dh;
    return true;
}

void CVideoCtx::ClearDrawnArea() {
    m_offscreen.Fill(0, &m_drawn);
    m_drawn = Rect{};
}

bool CVideoCtx::Init_FFM_Buf(int dw, int dh) {
    const Rect client = m_windowHandle->ClientRect();
    const int sw = m_windowHandle->ScreenWidth(), sh = m_windowHandle->ScreenHeight();
    platform::Surface* surface = m_offscreen.Get();
    const int surfW = surface ? surface->Width() : sw;
    const int surfH = surface ? surface->Height() : sh;
    const int view = m_owner ? m_owner->channelView.load() : 0;
    ScalerFit fit = FitScaler(client, dw, dh, view, sw, sh, surfW, surfH);
    m_scaledWidth = fit.scaledWidth;
    m_scaledHeight = fit.scaledHeight;
    m_sourceRect = fit.source;
    FreeScaler();
    if (m_owner) {
        m_owner->scaledWidth.store(m_scaledWidth);
        m_owner->scaledHeight.store(m_scaledHeight);
        if (Is720Wide(ClassOfFrame(dw, dh))) {
            m_owner->scaledWidth2.store(m_scaledWidth);
            m_owner->scaledHeight2.store(m_scaledHeight);
        }
    }
    DebugOutput("sws_getContext sws_width = %d, sws_height = %d\n", m_scaledWidth, m_scaledHeight);
    const int bits = surface ? surface->Bits() : 0;
    if (m_scaledWidth > 0 && m_scaledHeight > 0 && (bits == 16 || bits == 32)) {
        const AVPixelFormat src = static_cast<AVPixelFormat>(m_decoded->format);
        const AVPixelFormat dst = bits == 16 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGRA;
        const int pw = m_decoded->width, ph = m_decoded->height;  // the planes' size
        const bool same = m_scaledWidth == pw && m_scaledHeight == ph;
        if (Is422(src) || Is420(src)) {
            if (!same) {
                m_scaledPlanes = av_frame_alloc();
                if (m_scaledPlanes) {
                    m_scaledPlanes->format = src;
                    m_scaledPlanes->width = m_scaledWidth;
                    m_scaledPlanes->height = m_scaledHeight;
                    if (av_frame_get_buffer(m_scaledPlanes, 0) < 0) av_frame_free(&m_scaledPlanes);
                }
                if (m_scaledPlanes) m_scaler = CachedScaler(nullptr, pw, ph, src, m_scaledWidth, m_scaledHeight, src);
            }
            if (same || m_scaler)
                m_converter =
                    CachedScaler(nullptr, m_scaledWidth, m_scaledHeight, src, m_scaledWidth, m_scaledHeight, dst);
            if (!m_converter) FreeScaler();
        } else {
            m_scaler = CachedScaler(nullptr, pw, ph, src, m_scaledWidth, m_scaledHeight, dst);
        }
    }
    if (!m_scaler && !m_converter) {
        DebugOutput("CVideoCtx: Cannot init context!\n");
        return false;
    }
    return true;
}

JpegPlaneDecoder::Reduction CVideoCtx::DecodeReduction(const FrameDesc& frame) const {
    // The default is no reduction (factor 1), with the full cached picture size as the target.
    JpegPlaneDecoder::Reduction reduction{1, m_cachedWidth, m_cachedHeight};
    // Reduces only once a set-up exists and the window still matches it; a resize, a reset or due
    // captions keep full-size planes, so the set-up check and the stamping see unreduced sizes.
    if (m_cachedWidth <= 0 || m_cachedHeight <= 0 || m_scaledWidth <= 0 || m_scaledHeight <= 0 || !m_windowHandle)
        return reduction;
    const Rect client = m_windowHandle->ClientRect();
    if (client.Width() != m_cachedWindow.Width() || client.Height() != m_cachedWindow.Height()) return reduction;
    if (m_owner && m_owner->resetCountdown.load() != 0) return reduction;
    if (HasCaptions(frame, ClassOfFrame(m_cachedWidth, m_cachedHeight))) return reduction;
    const auto reduced = [](int n, int by) { return (n + by - 1) / by; };
    // Doubles the factor, up to 8, while the halved picture still covers the scaled size; for
    // example 1280x720 scaled to 320x180 gives 4, since 1280 / 8 = 160 is below 320.
    while (reduction.by < 8 && reduced(m_cachedWidth, 2 * reduction.by) >= m_scaledWidth &&
           reduced(m_cachedHeight, 2 * reduction.by) >= m_scaledHeight)
        reduction.by *= 2;
    return reduction;
}

bool CVideoCtx::HasCaptions(const FrameDesc& frame, FrameClass frameClass) {
    // Half-height frames carry a date caption, and speed codes with a label carry a speed caption.
    return IsHalfHeight(frameClass) || HasSpeedLabel(frame.speedCode);
}

void CVideoCtx::StampCaptions(const FrameDesc& frame, int w, int h) {
    // The stamper writes planar 4:2:2 samples; 4:2:0 planes share each chroma row between two
    // picture rows. Other layouts get no captions.
    const int format = m_decoded->format;
    if (!Is422(format) && !Is420(format)) return;
    // A shift of 1 maps two picture rows to each chroma row of 4:2:0 planes.
    const int shift = Is420(format) ? 1 : 0;
    const FrameClass frameClass = ClassOfFrame(w, h);
    if (IsHalfHeight(frameClass))
        Caption(m_decoded, w, h, shift, CaptionDate(frame.time, true), w / 2 + 70, h - 17, 0, 0);
    const int code = frame.speedCode;
    if (!HasSpeedLabel(code)) return;
    const bool flip = FlipSetting() != 0;
    const int viewSize = m_owner ? m_owner->viewSizeMode.load() : 0;
    if (Is720Wide(frameClass)) {
        const bool field = IsHalfHeight(frameClass);
        int x = w - 100, y = 10;
        // When flipped, the label moves to the lower left and is stamped rotated, so it reads
        // upright once the display turns the picture by 180 degrees.
        if (flip) {
            x = field ? 50 : 45;
            y = field ? h - 29 : h - 45;
        }
        // Style 4 for pictures of 480 rows or more; otherwise 3 or 1 according to the view size
        // mode.
        const int style = h > 479 ? 4 : (viewSize != 0 ? 3 : 1);
        Caption(m_decoded, w, h, shift, SpeedLabel(code), x, y, flip ? 1 : 0, style);
    } else {
        const int x = flip ? 67 : w - 150, y = flip ? h - 120 : 50;
        Caption(m_decoded, w, h, shift, SpeedLabel(code), x, y, flip ? 1 : 0, 2);
    }
}

void CVideoCtx::Repaint(platform::Presenter* dc) {
    // TryEnter rather than a blocking lock: a repaint that arrives while the lock is held is
    // skipped.
    if (!TryEnter()) return;
    if (m_held.size > 0 && m_held.data) {
        // The held picture at the speed of now: a pause at a fast speed, which returns to
        // normal speed, shows it without the speed label.
        FrameDesc held = m_held;
        if (m_owner) held.speedCode = m_owner->speedCode.load();
        // Rendering the held frame again redraws the window from its bytes.
        RenderFrame(held);
        Leave();
        return;
    }
    if (m_offscreen.Get()) {
        if (!IsOpen()) {
            if (dc) dc->Fill(0);
            Leave();
            return;
        }
        // A lost surface that cannot be restored triggers a rebuild, and the window is filled
        // black until the next frame.
        if (m_offscreen.IsLost() && !RestoreAll()) {
            DebugOutput("CVideoCtx: DirectDraw Restore() Failed...\n");
            CreateDirectDraw(m_windowHandle);
        }
    }
    if (dc) dc->Fill(0);
    Leave();
}

void CVideoCtx::ClearFrame() {
    CCritSecsLock lock(*this);
    // A zero size makes Repaint fill the window black instead of rendering the held frame again.
    m_held.size = 0;
}

bool CVideoCtx::SaveJPEG(const uint8_t* data, uint32_t size, const std::string& path) {
    return WriteJpegBehindHeader(data, size, path, "SaveJPEG");
}

bool CVideoCtx::SaveJPEG2(const uint8_t* data, uint32_t size, const std::string& path) {
    return WriteJpegUnchanged(data, size, path, "SaveJPEG2");
}

}  // namespace kd
