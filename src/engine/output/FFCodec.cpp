#include "engine/output/FFCodec.h"

#include <cstring>

#include "platform/libraries/FFmpegCalls.h"

namespace kd {

AVCodecID ToAvCodecId(int codecId) { return codecId == kCodecMjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_NONE; }

FFCodecBase::FFCodecBase(Finder find) : m_find(find) {}

FFCodecBase::~FFCodecBase() {
    Close();
    if (m_packet) av_packet_free(&m_packet);
}

AVCodecContext* FFCodecBase::Create(int codecId) {
    Close();
    AVCodecID id = ToAvCodecId(codecId);
    m_codec = id == AV_CODEC_ID_NONE ? nullptr : m_find(id);
    if (!m_codec) return nullptr;
    if (!m_packet) m_packet = av_packet_alloc();
    if (!m_packet) {
        m_codec = nullptr;
        return nullptr;
    }
    m_context = avcodec_alloc_context3(m_codec);
    if (m_context) m_context->thread_count = 1;
    return m_context;
}

int FFCodecBase::Open() {
    if (!m_codec || !m_context) return -1;
    if (avcodec_open2(m_context, m_codec, nullptr) < 0) return -1;
    m_open = true;
    if (!m_frame) m_frame = av_frame_alloc();
    return m_frame ? 0 : -1;  // the packet was made by Create
}

void FFCodecBase::Close() {
    if (m_context) {
        avcodec_free_context(&m_context);  // closes it when open
        m_open = false;
    }
    m_codec = nullptr;
    if (m_frame) av_frame_free(&m_frame);
}

FFDecoder::FFDecoder() : FFCodecBase(avcodec_find_decoder) {}

AVFrame* FFDecoder::Decode(AVPacket* packet) {
    if (!m_open || !packet || !packet->data || packet->size <= 0) return nullptr;
    // The last picture is let go first: the decoder (which decodes as the packet is sent) then
    // takes the same pooled buffer again, still in the cache, instead of the pool's second.
    av_frame_unref(m_frame);
    if (avcodec_send_packet(m_context, packet) < 0) return nullptr;
    if (avcodec_receive_frame(m_context, m_frame) < 0) return nullptr;
    return m_frame;
}

FFEncoder::FFEncoder() : FFCodecBase(avcodec_find_encoder) {}

int FFEncoder::Encode(const AVFrame* frame, uint8_t* buffer, int size) {
    if (!m_open || !frame || !buffer || size <= 0) return -1;
    AVFrame* f = av_frame_clone(frame);
    if (!f) return -1;
    // A fixed quantiser takes the picture's quality.
    if (m_context->flags & AV_CODEC_FLAG_QSCALE) f->quality = m_context->global_quality;
    f->pict_type = AV_PICTURE_TYPE_NONE;
    int rc = avcodec_send_frame(m_context, f);
    av_frame_free(&f);
    if (rc < 0) return -1;
    av_packet_unref(m_packet);
    if (avcodec_receive_packet(m_context, m_packet) < 0) return -1;
    int n = m_packet->size;
    if (n > size) n = -1;
    else std::memcpy(buffer, m_packet->data, static_cast<size_t>(n));
    av_packet_unref(m_packet);
    return n;
}

void SetMjpegEncoderParams(AVCodecContext* c, int width, int height, AVPixelFormat pixFmt, int q) {
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = AV_CODEC_ID_MJPEG;
    c->bit_rate = 0;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->bits_per_coded_sample = 24;
    c->pix_fmt = pixFmt;
    c->gop_size = 12;
    c->time_base = AVRational{33333, 1000000};
    c->global_quality = 32767;
    c->qmin = q;
    c->qmax = q;
    c->width = width;
    c->height = height;
    // The full-range formats are what the camera's MJPEG uses; other formats need this.
    c->color_range = AVCOL_RANGE_JPEG;
    // The standard Huffman tables, as the system's encoder wrote them: a fifth faster than
    // tables made for each picture (a second pass over its coefficients), at the same quality.
    if (c->priv_data) av_opt_set_int(c->priv_data, "huffman", 0, 0);
}

}  // namespace kd
