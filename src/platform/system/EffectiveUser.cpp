/*
 * Checks the effective user id, not the real one, for zero.
 */
#include "platform/system/EffectiveUser.h"

#include <unistd.h>

namespace kd::platform {

bool EffectiveUserIsRoot() { return geteuid() == 0; }

}  // namespace kd::platform
