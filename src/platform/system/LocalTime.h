#pragma once
// Local time of the C library's zone rules (TZ or the system zone): broken down, or as text.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace kd::platform {

// Seconds since the epoch as local time; nothing when they have none (out of range).
std::optional<std::tm> LocalTime(int64_t seconds);
// The local time formatted by strftime's format; empty when there is none or the text would pass
// 127 bytes.
std::string FormatLocalTime(const char* format, int64_t seconds);

}  // namespace kd::platform
