#pragma once
// Random bytes from the system's secure generator (getrandom), for values that must not be guessed.
#include <cstddef>

namespace kd::platform {

// Fills all size bytes; false when the generator could not deliver them (the buffer is then
// not to be used).
bool SecureRandomBytes(void* buffer, size_t size);

}  // namespace kd::platform
