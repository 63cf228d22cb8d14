/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked.
 */
#include "platform/system/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace kd::platform {

bool SecureRandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            // An interrupted call is retried; any other error returns false with the buffer partly
            // filled.
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace kd::platform
