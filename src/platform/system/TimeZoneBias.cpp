#include "platform/system/TimeZoneBias.h"

#include <ctime>
#include <mutex>

namespace kd::platform {

int StandardTimeBiasMinutes() {
    // tzset() and the global it sets are shared by the whole process.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    tzset();
    return static_cast<int>(timezone / 60);  // seconds west of UTC
}

}  // namespace kd::platform
