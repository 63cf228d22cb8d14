#pragma once
// The one way the engine asks libswscale for a scaler: JPEG pictures come in FFmpeg's full-range
// ("J") formats, which libswscale takes only with a warning on standard error; the scaler gets
// the plain format with its range set to full instead, so that it converts the same colours
// without the warning.
extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace kd {

// A bicubic scaler from srcWidth x srcHeight in srcFormat to dstWidth x dstHeight in dstFormat:
// scaler itself when it already is one (null or another scaler is freed and a new one is
// made, as sws_getCachedContext does); null when libswscale cannot make one.
SwsContext* CachedScaler(SwsContext* scaler, int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth,
                         int dstHeight, AVPixelFormat dstFormat);

}  // namespace kd
