/*
 * Hashes a byte range with libavutil's MD5.
 */
#include "platform/system/Md5.h"

#include "platform/libraries/FFmpegCalls.h"

namespace kd::platform {

Md5Digest Md5(const void* data, size_t size) {
    Md5Digest digest{};
    static const uint8_t kNothing = 0;
    // For size 0 the address of a static byte is passed instead of data, so a null data pointer
    // never reaches av_md5_sum.
    av_md5_sum(digest.data(), size ? static_cast<const uint8_t*>(data) : &kNothing, size);
    return digest;
}

}  // namespace kd::platform
