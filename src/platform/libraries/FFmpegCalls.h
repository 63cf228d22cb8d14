#pragma once
// FFmpeg's headers (libavutil, libavcodec, libswscale) with its functions of the table
// (MediaLibraries.h) declared in namespace kd: code in kd calls them by their own names and the
// call loads the library that defines them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/libraries/MediaLibraries.h"

namespace kd {
KD_FFMPEG_CALLS(KD_MEDIA_CALL)
}  // namespace kd
