/*
 * Writes one JPEG frame to a file as a snapshot. WriteFrameSnapshot rejects frames that have no
 * data or are shorter than kMinJpegFrame bytes, then picks a writer from the frame size and
 * whether the frame carries a real position. Half-height frames take a longer path: they are
 * decoded, brought to planar 4:2:2 if needed, stamped with a date caption, scaled to twice the
 * height and re-encoded before being written. CaptionDate builds the caption text from a seconds
 * count in local time.
 */
#include "engine/SnapshotWriter.h"

#include <ctime>
#include <memory>
#include <vector>

#include "engine/COverlayController.h"
#include "engine/FFCodec.h"
#include "engine/JpegSnapshot.h"
#include "platform/DebugLog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kd {
namespace {

using platform::DebugOutput;

struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Gives the frame its own pixel buffer; on either failure it returns nullptr, and the deleter
// frees any frame already allocated.
FramePtr AllocPicture(int w, int h, AVPixelFormat fmt) {
    FramePtr f(av_frame_alloc());
    if (!f) return nullptr;
    f->width = w;
    f->height = h;
    f->format = fmt;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    return f;
}

bool Is422(int fmt) { return fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUV422P; }

// Scales src into dst (bicubic); false when no scaler could be made.
bool Scale(const AVFrame* src, AVFrame* dst) {
    std::unique_ptr<SwsContext, SwsDeleter> sws(sws_getContext(
        src->width, src->height, static_cast<AVPixelFormat>(src->format), dst->width, dst->height,
        static_cast<AVPixelFormat>(dst->format), SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) return false;
    sws_scale(sws.get(), src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    return true;
}

bool ReencodeHalfHeight(const FrameDesc& frame, const std::string& path, const char* who) {
    FFCodec codec;  // closed when it goes out of scope, on every way out
    AVCodecContext* dc = codec.decoder.Create(kCodecMjpeg);
    if (!dc) {
        DebugOutput("%s Init FFDecoder Failed \n", who);
        return false;
    }
    dc->width = 0;
    dc->height = 0;
    if (codec.decoder.Open() < 0) {
        DebugOutput("%s Open FFDecoder Failed \n", who);
        return false;
    }
    AVPacket* pkt = codec.decoder.GetPacket();
    pkt->data = frame.data;
    pkt->size = static_cast<int>(frame.size);
    AVFrame* decoded = codec.decoder.Decode(pkt);
    // The packet borrowed the caller's buffer only for the decode, so it is cleared and no longer
    // points at that buffer afterwards.
    pkt->data = nullptr;
    pkt->size = 0;
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) {
        DebugOutput("%s - ffcodec.DecodeVideo failed \n", who);
        return false;
    }
    // The picture as decoded, in the planar 4:2:2 layout the stamper writes.
    const int w = decoded->width, h = decoded->height;
    FramePtr planar;
    AVFrame* pic = decoded;
    // Only non-4:2:2 pictures are converted; otherwise pic is the decoder's own frame, and the
    // caption is stamped straight into its planes.
    if (!Is422(decoded->format)) {
        planar = AllocPicture(w, h, AV_PIX_FMT_YUVJ422P);
        if (!planar || !Scale(decoded, planar.get())) {
            DebugOutput("CVideoCtx: buffer malloc failed!\n");
            return false;
        }
        pic = planar.get();
    }
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(pic->format);

    AVCodecContext* ec = codec.encoder.Create(kCodecMjpeg);
    if (!ec) {
        DebugOutput("%s Init FFEncoder Failed \n", who);
        return false;
    }
    // The encoder gets twice the decoded height. At this point pic is always one of the two 4:2:2
    // formats, and plain YUV422P is handed to the encoder as its YUVJ form.
    SetMjpegEncoderParams(ec, w, 2 * h, fmt == AV_PIX_FMT_YUV422P ? AV_PIX_FMT_YUVJ422P : fmt, 1);
    if (codec.encoder.Open() < 0) {
        DebugOutput("%s Open FFEncoder Failed \n", who);
        return false;
    }
    FramePtr doubled = AllocPicture(w, 2 * h, ec->pix_fmt);
    if (!doubled) {
        DebugOutput("CVideoCtx: buffer malloc failed!\n");
        return false;
    }

    // The date caption, into the decoded planes before the doubling.
    const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
    COverlayController* caption = nullptr;
    OverlayCreate(&caption);
    OverlaySetFormat(caption, w, h, 16, kOverlayYUV422);
    OverlaySetStrides(caption, pic->linesize[0], pic->linesize[1]);
    // The caption is placed for the half-height picture, for example w=720 and h=240 put it at
    // x=430, y=223.
    OverlaySetText(caption, OverlayText(CaptionDate(frame.time, false)), white, w / 2 + 70, h - 17, 1, black, 0);
    OverlayStampAndDelete(caption, pic->data[0], pic->data[1], pic->data[2], 0);

    // The doubling is a bicubic scale of the whole picture, so the caption is stretched to twice
    // its height as well.
    if (!Scale(pic, doubled.get())) {
        DebugOutput("%s - ffcodec.EncodeVideo failed \n", who);
        return false;
    }
    std::vector<uint8_t> out;
    try {
        // Room for w*2h*3 bytes, e.g. 720x240 gives 1,036,800; an allocation failure returns false
        // without a log line.
        out.resize(static_cast<size_t>(w) * 2 * h * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int n = codec.encoder.Encode(doubled.get(), out.data(), static_cast<int>(out.size()) - 8);
    // Closed here before the file is written; leaving the function would close the codec as well.
    codec.Close();
    if (n < 0) {
        DebugOutput("%s - ffcodec.EncodeVideo failed \n", who);
        return false;
    }
    // The copy keeps the caller's time and position but points at the local buffer, which is valid
    // only until this function returns.
    FrameDesc encoded = frame;
    encoded.data = out.data();
    encoded.size = static_cast<uint32_t>(n);
    if (HasRealPosition(frame)) SaveJPEGWithGPS(encoded, path);
    else WriteJpegUnchanged(encoded.data, encoded.size, path, "SaveJPEG2");
    return true;
}

}  // namespace

std::string CaptionDate(int64_t seconds, bool twoBlanks) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A time that cannot be converted yields an empty caption.
    if (!localtime_r(&t, &tm)) return std::string();
    char text[64];
    // twoBlanks puts two spaces between the date and the time instead of one.
    std::strftime(text, sizeof text, twoBlanks ? "%Y/%m/%d  %H:%M:%S" : "%Y/%m/%d %H:%M:%S", &tm);
    return text;
}

bool WriteFrameSnapshot(const FrameDesc& frame, int width, int height, const std::string& path,
                        const char* logPrefix) {
    if (!frame.data || frame.size < kMinJpegFrame) {
        DebugOutput("%s - frame of %u bytes is no picture \n", logPrefix, frame.size);
        return false;
    }
    // Half-height frames are checked first, so they are re-encoded even when they carry a
    // position. Other frames are written unchanged only at 720x480 or 720x576; every other size
    // goes behind a header.
    if (IsHalfHeightFrame(width, height)) return ReencodeHalfHeight(frame, path, logPrefix);
    if (HasRealPosition(frame)) SaveJPEGWithGPS(frame, path);
    else if (width == 720 && (height == 480 || height == 576)) WriteJpegUnchanged(frame.data, frame.size, path);
    else WriteJpegBehindHeader(frame.data, frame.size, path);
    return true;
}

}  // namespace kd
