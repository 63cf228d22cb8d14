#pragma once
// FreeType's headers with its functions of the table (MediaLibraries.h) declared in namespace kd:
// code in kd calls them by their own names and the first call loads the library.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/libraries/MediaLibraries.h"

namespace kd {
KD_FREETYPE_CALLS(KD_MEDIA_CALL)
}  // namespace kd
