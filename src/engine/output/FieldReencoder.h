#pragma once
// Re-encoding of a half-height frame (one video field: 720 x 240 or 720 x 288) as the snapshot
// and the save job make it: JPEG decode (libjpeg where it takes the frame, FFmpeg otherwise), a
// caption stamped into the decoded planes (white with a black outline at width / 2 + 70,
// height - 17), bicubic doubling of the height and MJPEG encode at a fixed quantiser (libjpeg
// with FFmpeg's tables where it takes the picture, FFmpeg otherwise). The codecs, the scalers and
// the doubled picture are kept between frames of the same size and format.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/FFCodec.h"
#include "engine/output/JpegPlaneDecoder.h"
#include "engine/output/JpegPlaneEncoder.h"

struct AVFrame;
struct SwsContext;

namespace kd {

class FieldReencoder {
public:
    enum class Status {
        kOk,
        kNotDecoded,  // the decoder gave no picture for the data
        kFailed,      // a codec, a buffer or the encoding failed (logged)
    };

    // quantiser: minimum and maximum of the encoder. logPrefix names the caller in the debug log.
    FieldReencoder(int quantiser, std::string logPrefix);
    ~FieldReencoder();
    FieldReencoder(const FieldReencoder&) = delete;
    FieldReencoder& operator=(const FieldReencoder&) = delete;

    // Decodes data, stamps caption, doubles and encodes into *out, which grows to the room of
    // the doubled picture (3 bytes a pixel) and is offered to the encoder less 8 bytes; *written
    // := the encoded bytes on kOk. The decoded size is the picture's own, whatever the caller
    // expects. A buffer kept by the caller is allocated once.
    Status Reencode(const uint8_t* data, uint32_t size, const std::string& caption, std::vector<uint8_t>* out,
                    int* written);

private:
    struct FrameDeleter {
        void operator()(AVFrame* f) const;
    };
    using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

    bool OpenDecoder();
    // Scales src into dst (bicubic) with *scaler, made again only when the sizes or formats
    // change; false when no scaler could be made.
    static bool Scale(SwsContext** scaler, const AVFrame* src, AVFrame* dst);
    // The encoder and the doubled picture for a decoded picture of w x h in format fmt.
    bool PrepareEncoder(int w, int h, int fmt);

    int m_quantiser;
    std::string m_who;
    JpegPlaneDecoder m_planeDecoder;               // the camera's frames
    JpegPlaneEncoder m_planeEncoder;               // the doubled pictures
    FFCodec m_codec;                               // the codecs for the pictures libjpeg does not take
    FramePtr m_planar;                             // a decoded picture converted to planar 4:2:2 when it is not
    FramePtr m_doubled;                            // the encoder's input
    SwsContext* m_toPlanar = nullptr;              // decoded picture to planar 4:2:2
    SwsContext* m_doubler = nullptr;               // planar picture to the doubled one
    int m_width = 0, m_height = 0, m_format = -1;  // of the prepared encoder
    bool m_withLibjpeg = false;                    // m_planeEncoder encodes, else m_codec.encoder
};

}  // namespace kd
