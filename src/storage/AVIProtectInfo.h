#pragma once
// Protection block handed to the writer: cipher type (1 = RC5, 0 = none), key and hint.
#include <cstdint>

namespace kd {

struct AVIProtectInfo {
    int32_t type = 0;
    char key[64] = {};
    char16_t hint[128] = {};
};
static_assert(sizeof(AVIProtectInfo) == 324);

}  // namespace kd
