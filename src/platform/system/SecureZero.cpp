/*
 * Wipes memory with explicit_bzero and does nothing for null or zero-length input.
 */
#include "platform/system/SecureZero.h"

#include <cstring>

namespace kd::platform {

void SecureZero(void* data, size_t count) {
    if (data && count) explicit_bzero(data, count);
}

}  // namespace kd::platform
