#pragma once
// Wiping secrets (keys, passwords, their narrow forms) from memory with a write the compiler
// may not leave out as dead.
#include <cstddef>

namespace kd::platform {

void SecureZero(void* data, size_t count);

}  // namespace kd::platform
