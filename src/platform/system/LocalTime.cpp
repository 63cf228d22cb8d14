/*
 * Converts epoch seconds to local time with the reentrant localtime_r and formats it with
 * strftime.
 */
#include "platform/system/LocalTime.h"

namespace kd::platform {

std::optional<std::tm> LocalTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

std::string FormatLocalTime(const char* format, int64_t seconds) {
    const std::optional<std::tm> tm = LocalTime(seconds);
    if (!tm) return {};
    char text[128];
    // strftime returns 0 when the text does not fit in the buffer, which gives an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &*tm));
}

}  // namespace kd::platform
