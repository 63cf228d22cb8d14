#pragma once
// MD5 message digest (RFC 1321) over libavutil's implementation: the platform's hash service.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kd::platform {

using Md5Digest = std::array<uint8_t, 16>;

Md5Digest Md5(const void* data, size_t size);

}  // namespace kd::platform
