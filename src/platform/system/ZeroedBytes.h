#pragma once
// Zeroed memory from calloc: a large block comes from the system as fresh pages, zeroed as each
// is first touched, so memory made ready and never used costs nothing (filling it would touch
// every page).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kd::platform {

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

using ZeroedBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// bytes zeroed bytes (one when bytes is 0), or null when the memory cannot be had.
inline ZeroedBytes AllocateZeroed(size_t bytes) {
    return ZeroedBytes(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
}

}  // namespace kd::platform
