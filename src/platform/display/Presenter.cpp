/*
 * Holds a surface the size of the client area, and fills and blits given in screen coordinates are
 * drawn onto it. A single mutex guards the surface, the rectangles and the update count. Every
 * drawing call raises the update count and then calls the change callback outside the lock.
 * Readers either take a copy (Snapshot) or get a view of the locked pixels (ViewFront), the latter
 * only once something has been drawn. MemoryPresenter keeps its client area at the screen origin
 * and saves its snapshot as PNG through SavePng, which encodes one RGB24 frame with FFmpeg.
 */
#include "platform/display/Presenter.h"

#include <cstdio>

#include "platform/libraries/FFmpegCalls.h"

namespace kd::platform {

// A negative width or height gives an empty surface.
Presenter::Presenter(const Rect& clientOnScreen, int screenWidth, int screenHeight, PixelFormat format)
    : m_format(format),
      m_client(clientOnScreen),
      m_screenWidth(screenWidth),
      m_screenHeight(screenHeight),
      m_front(std::make_unique<Surface>(std::max(0, clientOnScreen.Width()), std::max(0, clientOnScreen.Height()),
                                        format)) {}

Rect Presenter::ClientRect() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client;
}

int Presenter::ScreenWidth() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screenWidth;
}

int Presenter::ScreenHeight() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screenHeight;
}

void Presenter::SetClientRect(const Rect& clientOnScreen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a change of size replaces the surface, which drops what was drawn; a move keeps the
    // pixels.
    if (clientOnScreen.Width() != m_client.Width() || clientOnScreen.Height() != m_client.Height())
        m_front = std::make_unique<Surface>(std::max(0, clientOnScreen.Width()), std::max(0, clientOnScreen.Height()),
                                            m_format);
    m_client = clientOnScreen;
}

void Presenter::SetScreenSize(int width, int height) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screenWidth = width;
    m_screenHeight = height;
}

void Presenter::Fill(uint32_t colour) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_front->Fill(colour);
        // Counts every drawing call; ViewFront uses it to tell a surface never drawn on.
        ++m_updates;
    }
    Changed();
}

void Presenter::Blit(const Surface& src, const Rect& srcRect, const Rect& dstOnScreen, Mirror mirror) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Screen to client coordinates, e.g. client left/top 100,50 turns screen rectangle
        // 110,60–130,80 into 10,10–30,30.
        Rect dst{dstOnScreen.left - m_client.left, dstOnScreen.top - m_client.top, dstOnScreen.right - m_client.left,
                 dstOnScreen.bottom - m_client.top};
        m_front->Blit(dst, src, srcRect, mirror);
        ++m_updates;
    }
    Changed();
}

std::unique_ptr<Surface> Presenter::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made under the lock, so a blit on another thread cannot land halfway through it.
    auto copy = std::make_unique<Surface>(m_front->Width(), m_front->Height(), m_format);
    copy->Blit(copy->Bounds(), *m_front, m_front->Bounds(), Mirror::None);
    return copy;
}

bool Presenter::ViewFront(const FrontView& view) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Before the first fill or blit, view is not called.
    if (m_updates == 0) return false;
    int pitch = 0, bits = 0;
    // view runs with the mutex held, so it must not call this presenter; std::mutex is not
    // recursive.
    const uint8_t* pixels = m_front->Lock(&pitch, &bits);
    view(pixels, m_front->Width(), m_front->Height(), pitch, bits);
    m_front->Unlock();
    return true;
}

uint64_t Presenter::Updates() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updates;
}

void Presenter::SetChangeCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed = std::move(callback);
}

void Presenter::Changed() {
    // The callback is copied under the lock and called outside it, so it may call back into the
    // presenter.
    std::function<void()> cb;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cb = m_changed;
    }
    if (cb) cb();
}

MemoryPresenter::MemoryPresenter(int width, int height, int screenWidth, int screenHeight, PixelFormat format)
    : Presenter(Rect{0, 0, width, height}, screenWidth, screenHeight, format) {}

bool MemoryPresenter::SavePng(const std::string& path, const OutputRules& rules) const {
    return platform::SavePng(*Snapshot(), path, rules);
}

void DefaultScreenSize(int* width, int* height) {
    *width = 1920;
    *height = 1080;
}

bool SavePng(const Surface& surface, const std::string& path, const OutputRules& rules) {
    const int w = surface.Width(), h = surface.Height();
    // An empty surface gives false without touching FFmpeg.
    if (w <= 0 || h <= 0) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool ok = false;
    if (ctx && frame && pkt) {
        ctx->width = w;
        ctx->height = h;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = AVRational{1, 25};
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = w;
        frame->height = h;
        if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            // Converting to BGRA first means the loop below reads one known byte order.
            Surface rgb32(w, h, PixelFormat::BGRA);
            rgb32.Blit(rgb32.Bounds(), surface, surface.Bounds(), Mirror::None);
            const std::vector<uint8_t> px = rgb32.CopyPixels();
            for (int y = 0; y < h; ++y) {
                uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
                const uint8_t* src = px.data() + static_cast<size_t>(y) * w * 4;
                for (int x = 0; x < w; ++x) {
                    // BGRA bytes 0x10,0x20,0x30 pack to 0x302010, which is written out as R 0x30,
                    // G 0x20, B 0x10.
                    uint32_t rgb = (uint32_t(src[4 * x + 2]) << 16) | (uint32_t(src[4 * x + 1]) << 8) | src[4 * x];
                    row[3 * x] = uint8_t(rgb >> 16);
                    row[3 * x + 1] = uint8_t(rgb >> 8);
                    row[3 * x + 2] = uint8_t(rgb);
                }
            }
            // Sending a null frame after the one picture drains the encoder, so the picture's
            // packet can be received.
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
                avcodec_receive_packet(ctx, pkt) == 0) {
                OutputFile file;
                // ok is true only when the open, the write and the commit all succeed.
                ok = file.Open(path, rules) && file.Write(pkt->data, static_cast<size_t>(pkt->size)) && file.Commit();
            }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}

}  // namespace kd::platform
