/*
 * Maps a frame size to the one-byte resolution code of the file header. 720x480 and 720x240 share
 * 3, 720x576 and 720x288 share 4, and any other size gives 0.
 */
#include "storage/KDFileHeader.h"

namespace kd {

uint8_t KDResolutionCode(uint32_t width, uint32_t height) {
    if (width == 1280 && height == 720) return 1;
    if (width == 640 && height == 480) return 2;
    if (width == 720 && (height == 480 || height == 240)) return 3;
    if (width == 720 && (height == 576 || height == 288)) return 4;
    if (width == 1280 && height == 480) return 5;
    if (width == 640 && (height == 360 || height == 390)) return 6;
    return 0;
}

}  // namespace kd
