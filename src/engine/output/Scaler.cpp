/*
 * Wraps sws_getCachedContext so that full-range YUVJ formats reach libswscale as their plain YUV
 * counterparts. The scaler's source or destination range is then set to full through its
 * colourspace details. PlainFormat maps the format and reports which sides were full-range.
 */
#include "engine/output/Scaler.h"

#include "platform/libraries/FFmpegCalls.h"

namespace kd {
namespace {

// The plain format of a full-range one (fullRange set), or the format itself.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* fullRange) {
    *fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: *fullRange = false; return format;
    }
}

}  // namespace

SwsContext* CachedScaler(SwsContext* scaler, int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth,
                         int dstHeight, AVPixelFormat dstFormat) {
    bool srcFull = false, dstFull = false;
    const AVPixelFormat src = PlainFormat(srcFormat, &srcFull);
    const AVPixelFormat dst = PlainFormat(dstFormat, &dstFull);
    scaler = sws_getCachedContext(scaler, srcWidth, srcHeight, src, dstWidth, dstHeight, dst, SWS_BICUBIC, nullptr,
                                  nullptr, nullptr);
    // With neither side full-range, the ranges stay as libswscale set them. If reading the details
    // fails, the scaler is returned without its range set.
    if (!scaler || (!srcFull && !dstFull)) return scaler;
    int *invTable = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) <
        0)
        return scaler;
    // Only a full-range side is forced to 1; the other side keeps the range read back.
    const int wantSrc = srcFull ? 1 : srcRange, wantDst = dstFull ? 1 : dstRange;
    // A scaler that sws_getCachedContext kept has its ranges set already.
    if (wantSrc != srcRange || wantDst != dstRange)
        sws_setColorspaceDetails(scaler, invTable, wantSrc, table, wantDst, brightness, contrast, saturation);
    return scaler;
}

}  // namespace kd
