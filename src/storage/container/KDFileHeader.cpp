/*
 * Maps a picture size to its resolution code through its frame class.
 */
#include "storage/container/KDFileHeader.h"

#include "storage/container/FrameClass.h"

namespace kd {

uint8_t KDResolutionCode(uint32_t width, uint32_t height) { return ResolutionCode(ClassOfFrame(width, height)); }

}  // namespace kd
