#pragma once
// Holders of one MJPEG decoder and one MJPEG encoder (FFmpeg's send/receive API). FFCodec pairs
// them for the users that decode a frame, change it (captions, line doubling) and encode it
// again; the video context holds a decoder of its own. Codec ids are the system's own:
// 8 = MJPEG, the only codec present; any other id finds no codec.
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kd {

constexpr int kCodecMjpeg = 8;

// The FFmpeg codec id for a system codec id (AV_CODEC_ID_NONE for all but MJPEG).
AVCodecID ToAvCodecId(int codecId);

// What the decoder and the encoder share: the codec, its context, the frame and the packet.
class FFCodecBase {
public:
    FFCodecBase(const FFCodecBase&) = delete;
    FFCodecBase& operator=(const FFCodecBase&) = delete;

    // Closes an open codec, finds the codec and returns a fresh context for the caller to fill
    // before Open; null when the codec is not there.
    AVCodecContext* Create(int codecId);
    // 0, or -1 when there is no codec or it does not open.
    int Open();
    void Close();
    bool IsOpen() const { return m_open; }
    AVCodecContext* Context() { return m_context; }

protected:
    using Finder = const AVCodec* (*)(AVCodecID);
    explicit FFCodecBase(Finder find);
    ~FFCodecBase();

    Finder m_find;
    const AVCodec* m_codec = nullptr;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;    // allocated when the codec opens
    AVPacket* m_packet = nullptr;  // made by the first Create that finds the codec, then kept
    bool m_open = false;
};

class FFDecoder : public FFCodecBase {
public:
    FFDecoder();
    // The embedded packet, for the caller to point at the compressed frame (null before the
    // first Create that found the codec).
    AVPacket* GetPacket() { return m_packet; }
    // Decodes one packet; the picture (the last one is let go), or null when none was finished.
    AVFrame* Decode(AVPacket* packet);
};

class FFEncoder : public FFCodecBase {
public:
    FFEncoder();
    // Encodes one picture into buffer; the bytes written, or -1 when encoding fails or the
    // result does not fit into size bytes.
    int Encode(const AVFrame* frame, uint8_t* buffer, int size);
    // The encoder's own frame, allocated when it opens.
    AVFrame* Frame() { return m_frame; }
};

// Both codecs of one user; each also closes itself when it is destroyed (the encoder first).
class FFCodec {
public:
    FFDecoder decoder;
    FFEncoder encoder;
    void Close() {
        encoder.Close();
        decoder.Close();
    }
};

// The encoder settings of the snapshot and the backup job: MJPEG at a fixed quantiser
// (minimum = maximum = q) for a picture of width x height in pixFmt.
void SetMjpegEncoderParams(AVCodecContext* c, int width, int height, AVPixelFormat pixFmt, int q);

}  // namespace kd
