#pragma once
// ALSA's header with its function of the table (MediaLibraries.h) declared in namespace kd: code
// in kd calls it by its own name and the first call loads the library.
#include <alsa/asoundlib.h>

#include "platform/libraries/MediaLibraries.h"

namespace kd {
KD_ALSA_CALLS(KD_MEDIA_CALL)
}  // namespace kd
