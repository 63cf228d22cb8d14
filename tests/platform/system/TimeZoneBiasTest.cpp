/*
 * Checks that StandardTimeBiasMinutes reads the zone from TZ and returns minutes west of UTC
 * without daylight saving; for example "IST-5:30" gives -(5 × 60 + 30) = -330.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/system/TimeZoneBias.h"

TEST(TimeZoneBias, StandardBiasFromTheZoneRules) {
    struct Case {
        const char* tz;
        int bias;
    };
    // POSIX zones: the offset is west of UTC; daylight saving is not applied.
    const Case cases[] = {
        {"UTC0", 0}, {"CST-8", -480}, {"NST3:30NDT", 210}, {"IST-5:30", -330}, {"EST5EDT,M3.2.0,M11.1.0", 300}};
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(kd::platform::StandardTimeBiasMinutes(), c.bias) << c.tz;
    }
    // The old TZ is put back so later tests in the same process do not see the last case's zone.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
