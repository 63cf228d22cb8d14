#pragma once
// libjpeg's header with its functions of the table (MediaLibraries.h) declared in namespace kd:
// code in kd calls them by their own names (jpeg_create_decompress included, a macro of
// jpeg_CreateDecompress) and the first call loads the library.
#include <cstdio>  // jpeglib.h takes FILE and size_t as given

extern "C" {
#include <jpeglib.h>
}

#include "platform/libraries/MediaLibraries.h"

namespace kd {
KD_JPEG_CALLS(KD_MEDIA_CALL)
}  // namespace kd
