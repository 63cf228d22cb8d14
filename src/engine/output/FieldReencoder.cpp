/*
 * Runs one field frame through decoding, conversion to planar 4:2:2 where needed, caption
 * stamping, height doubling and encoding, keeping the codecs, scalers and frames as members
 * between calls. Reencode drives the path: m_planeDecoder first, and the FFmpeg decoder only for
 * frames it declines. PrepareEncoder rebuilds the encoder and the doubled frame only when the
 * decoded size or format changes, and picks either m_planeEncoder or the FFmpeg encoder once for
 * that size.
 */
#include "engine/output/FieldReencoder.h"

#include <memory>
#include <new>

#include "engine/output/COverlayController.h"
#include "engine/output/Scaler.h"
#include "platform/files/DebugLog.h"
#include "platform/libraries/FFmpegCalls.h"

namespace kd {
namespace {

using platform::DebugOutput;

// Both the limited-range and the full-range planar 4:2:2 formats are stamped as decoded; any other
// format goes through m_toPlanar first.
bool Is422(int fmt) { return fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUV422P; }

}  // namespace

void FieldReencoder::FrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }

FieldReencoder::FieldReencoder(int quantiser, std::string logPrefix)
    : m_quantiser(quantiser), m_who(std::move(logPrefix)) {}

FieldReencoder::~FieldReencoder() {
    m_codec.Close();
    // Nothing to free, nothing loaded: a save that copies its frames never loads libswscale.
    if (m_toPlanar) sws_freeContext(m_toPlanar);
    if (m_doubler) sws_freeContext(m_doubler);
}

// CachedScaler's result is stored back so the next frame of the same sizes reuses it; a null
// result leaves *scaler null and fails the call.
bool FieldReencoder::Scale(SwsContext** scaler, const AVFrame* src, AVFrame* dst) {
    *scaler = CachedScaler(*scaler, src->width, src->height, static_cast<AVPixelFormat>(src->format), dst->width,
                           dst->height, static_cast<AVPixelFormat>(dst->format));
    if (!*scaler) return false;
    sws_scale(*scaler, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    return true;
}

bool FieldReencoder::OpenDecoder() {
    // Opened lazily, only for the first frame libjpeg declines, and then kept.
    if (m_codec.decoder.IsOpen()) return true;
    AVCodecContext* dc = m_codec.decoder.Create(kCodecMjpeg);
    if (!dc) {
        DebugOutput("%s Init FFDecoder Failed \n", m_who.c_str());
        return false;
    }
    // Zero size, so the decoder takes each picture's size from the frame itself.
    dc->width = 0;
    dc->height = 0;
    if (m_codec.decoder.Open() < 0) {
        DebugOutput("%s Open FFDecoder Failed \n", m_who.c_str());
        return false;
    }
    return true;
}

bool FieldReencoder::PrepareEncoder(int w, int h, int fmt) {
    // Nothing is rebuilt while the decoded size and format match the prepared ones and the doubled
    // frame exists.
    if (m_doubled && m_width == w && m_height == h && m_format == fmt) return true;
    m_codec.encoder.Close();
    m_doubled.reset();
    // Cleared first so that any failure below leaves no prepared state and the next call starts
    // over.
    m_width = m_height = 0;
    m_format = -1;
    // The encoder gets the full-range 4:2:2 format for limited-range input, while m_format keeps
    // fmt as decoded so the check above still matches next time.
    const AVPixelFormat pixFmt = fmt == AV_PIX_FMT_YUV422P ? AV_PIX_FMT_YUVJ422P : static_cast<AVPixelFormat>(fmt);
    // The check is on the doubled size: 720 x 240 becomes 720 x 480, both multiples of 16, so
    // libjpeg can take it.
    m_withLibjpeg = m_planeEncoder.Takes(w, 2 * h, pixFmt);
    if (!m_withLibjpeg) {
        AVCodecContext* ec = m_codec.encoder.Create(kCodecMjpeg);
        if (!ec) {
            DebugOutput("%s Init FFEncoder Failed \n", m_who.c_str());
            return false;
        }
        SetMjpegEncoderParams(ec, w, 2 * h, pixFmt, m_quantiser);
        if (m_codec.encoder.Open() < 0) {
            DebugOutput("%s Open FFEncoder Failed \n", m_who.c_str());
            return false;
        }
    }
    m_doubled.reset(av_frame_alloc());
    if (m_doubled) {
        m_doubled->width = w;
        m_doubled->height = 2 * h;
        m_doubled->format = pixFmt;
    }
    // A failed frame or buffer also closes the encoder, so a half-prepared encoder is never kept.
    if (!m_doubled || av_frame_get_buffer(m_doubled.get(), 0) < 0) {
        m_doubled.reset();
        m_codec.encoder.Close();
        DebugOutput("CVideoCtx: buffer malloc failed!\n");
        return false;
    }
    m_width = w;
    m_height = h;
    m_format = fmt;
    return true;
}

FieldReencoder::Status FieldReencoder::Reencode(const uint8_t* data, uint32_t size, const std::string& caption,
                                                std::vector<uint8_t>* out, int* written) {
    // libjpeg takes the camera's frames (faster than FFmpeg's decoder); FFmpeg the rest.
    AVFrame* decoded = data && size > 0 ? m_planeDecoder.Decode(data, size) : nullptr;
    if (!decoded) {
        // OpenDecoder succeeding means Create found the codec, so the packet below exists.
        if (!OpenDecoder()) return Status::kFailed;
        AVPacket* pkt = m_codec.decoder.GetPacket();
        pkt->data = const_cast<uint8_t*>(data);
        pkt->size = static_cast<int>(size);
        decoded = m_codec.decoder.Decode(pkt);
        // The packet stops pointing at the caller's bytes once the decode is done.
        pkt->data = nullptr;
        pkt->size = 0;
    }
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return Status::kNotDecoded;

    // The picture as decoded, in the planar 4:2:2 layout the stamper writes.
    const int w = decoded->width, h = decoded->height;
    AVFrame* pic = decoded;
    if (!Is422(decoded->format)) {
        // m_planar is reallocated only when the size changes; its format is always YUVJ422P.
        if (!m_planar || m_planar->width != w || m_planar->height != h) {
            m_planar.reset(av_frame_alloc());
            if (m_planar) {
                m_planar->width = w;
                m_planar->height = h;
                m_planar->format = AV_PIX_FMT_YUVJ422P;
            }
            if (!m_planar || av_frame_get_buffer(m_planar.get(), 0) < 0) {
                m_planar.reset();
                DebugOutput("CVideoCtx: buffer malloc failed!\n");
                return Status::kFailed;
            }
        }
        if (av_frame_make_writable(m_planar.get()) < 0 || !Scale(&m_toPlanar, decoded, m_planar.get())) {
            DebugOutput("CVideoCtx: buffer malloc failed!\n");
            return Status::kFailed;
        }
        pic = m_planar.get();
    }
    // pic->format is now the decoded 4:2:2 format or YUVJ422P.
    if (!PrepareEncoder(w, h, pic->format)) return Status::kFailed;

    // Luma 255 or 0 with neutral chroma (128, 128) gives white and black.
    const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
    COverlayController* stamp = nullptr;
    OverlayCreate(&stamp);
    OverlaySetFormat(stamp, w, h, 16, kOverlayYUV422);
    OverlaySetStrides(stamp, pic->linesize[0], pic->linesize[1]);
    OverlaySetText(stamp, OverlayText(caption), white, w / 2 + 70, h - 17, 1, black, 0);
    OverlayStampAndDelete(stamp, pic->data[0], pic->data[1], pic->data[2], 0);

    // The height is doubled from the stamped planes, so the caption is doubled with the picture.
    if (av_frame_make_writable(m_doubled.get()) < 0 || !Scale(&m_doubler, pic, m_doubled.get())) {
        DebugOutput("%s - ffcodec.EncodeVideo failed \n", m_who.c_str());
        return Status::kFailed;
    }
    // Example: 720 x 240 gives 720 * 480 * 3 = 1,036,800 bytes; the vector only grows, never
    // shrinks.
    const size_t room = static_cast<size_t>(w) * 2 * h * 3;
    try {
        if (out->size() < room) out->resize(room);
    } catch (const std::bad_alloc&) {
        DebugOutput("CVideoCtx: buffer malloc failed!\n");
        return Status::kFailed;
    }
    const int offered = static_cast<int>(out->size()) - 8;
    // m_withLibjpeg was fixed by PrepareEncoder for this size, so only the encoder prepared for it
    // is used.
    const int n = m_withLibjpeg ? m_planeEncoder.Encode(m_doubled.get(), m_quantiser, out->data(), size_t(offered))
                                : m_codec.encoder.Encode(m_doubled.get(), out->data(), offered);
    if (n < 0) {
        DebugOutput("%s - ffcodec.EncodeVideo failed \n", m_who.c_str());
        return Status::kFailed;
    }
    *written = n;
    return Status::kOk;
}

}  // namespace kd
