#pragma once
// SDL2's header with its functions of the table (MediaLibraries.h) declared in namespace kd:
// code in kd calls them by their own names and the first call loads the library.
#include <SDL.h>

#include "platform/libraries/MediaLibraries.h"

namespace kd {
KD_SDL2_CALLS(KD_MEDIA_CALL)
}  // namespace kd
