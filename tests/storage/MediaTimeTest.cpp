/*
 * Tests card date conversion and ordering and the tick helpers. ScopedTz sets TZ and calls tzset
 * for one scope, then restores the old value, so CardDateToTime, which reads a date as local time,
 * can be checked in fixed zones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "storage/MediaTime.h"

namespace kd {
namespace {

// Sets TZ for the length of a test.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(CardDate, ConvertsAsLocalTime) {
    // The year byte counts from 2000: {16, 1, 6} is 2016-01-06, and its UTC midnight is
    // 1452038400.
    const uint8_t date[6] = {16, 1, 6, 0, 0, 0};  // 6 January 2016, 00:00:00
    {
        ScopedTz tz("UTC0");
        EXPECT_EQ(CardDateToTime(date), 1452038400);
    }
    {
        ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
        // CET is one hour east of UTC, so local midnight comes 3600 seconds earlier; in July,
        // summer time makes the difference 7200.
        EXPECT_EQ(CardDateToTime(date), 1452038400 - 3600);
        const uint8_t summer[6] = {16, 7, 1, 12, 0, 0};  // daylight saving applies in July
        EXPECT_EQ(CardDateToTime(summer), 1467374400 - 7200);
    }
}

TEST(CardDate, OrderIsStrictAndByTime) {
    ScopedTz tz("UTC0");
    struct Case {
        CardDate a, b;
        bool before;
    } cases[] = {
        {{16, 1, 6, 0, 0, 0}, {16, 1, 6, 0, 0, 0}, false},    // equal dates are not ordered
        {{16, 1, 31, 23, 59, 59}, {16, 2, 1, 0, 0, 0}, true},
        {{17, 1, 1, 0, 0, 0}, {16, 12, 31, 23, 59, 59}, false},
        {{16, 12, 32, 0, 0, 0}, {17, 1, 1, 0, 0, 1}, true},   // day 32 rolls into the next year
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardDateLess{}(c.a, c.b), c.before) << int(c.a.year) << "-" << int(c.a.month) << "-" << int(c.a.day);
    }
}

TEST(Ticks, SixtyFourBitAndInStep) {
    // 5000 ms is 5 × 10^9 ns, which is above 2^32 (about 4.29 × 10^9), so a 32-bit result would
    // wrap.
    EXPECT_EQ(TickMsToNs(5000), 5000000000ull);  // past 2^32 nanoseconds
    uint64_t ms = GetTickMs();
    uint64_t ns = GetTickNs();
    // ns is a whole number of milliseconds and is read after ms, so ns / 10^6 must be at least ms;
    // the 1000 ms bound allows for scheduling delay.
    EXPECT_EQ(ns % 1000000u, 0u);
    EXPECT_GE(ns / 1000000u, ms);
    EXPECT_LE(ns / 1000000u, ms + 1000);
}

}  // namespace
}  // namespace kd
