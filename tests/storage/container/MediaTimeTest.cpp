#include <gtest/gtest.h>

#include "fixtures/ScopedTz.h"
#include "fixtures/Ticks.h"
#include "storage/container/MediaTime.h"

namespace kd {
namespace {

using test::ScopedTz;

TEST(CardDate, ConvertsAsLocalTime) {
    const uint8_t date[6] = {16, 1, 6, 0, 0, 0};  // 6 January 2016, 00:00:00
    {
        ScopedTz tz("UTC0");
        EXPECT_EQ(CardDateToTime(date), 1452038400);
    }
    {
        ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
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
        {{16, 1, 6, 0, 0, 0}, {16, 1, 6, 0, 0, 0}, false},  // equal dates are not ordered
        {{16, 1, 31, 23, 59, 59}, {16, 2, 1, 0, 0, 0}, true},
        {{17, 1, 1, 0, 0, 0}, {16, 12, 31, 23, 59, 59}, false},
        {{16, 12, 32, 0, 0, 0}, {17, 1, 1, 0, 0, 1}, true},  // day 32 rolls into the next year
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardDateLess{}(c.a, c.b), c.before) << int(c.a.year) << "-" << int(c.a.month) << "-" << int(c.a.day);
    }
}

TEST(CardDate, CalendarDatesOnly) {
    const struct {
        uint8_t date[6];
        bool valid;
    } cases[] = {
        {{16, 1, 6, 0, 0, 0}, true},    {{16, 12, 31, 23, 59, 59}, true},
        {{0, 2, 29, 0, 0, 0}, true},  // 2000: a leap year by the 400-year rule
        {{24, 2, 29, 0, 0, 0}, true},   {{23, 2, 29, 0, 0, 0}, false},
        {{100, 2, 29, 0, 0, 0}, false},  // 2100: no leap year
        {{16, 4, 30, 0, 0, 0}, true},   {{16, 4, 31, 0, 0, 0}, false},
        {{16, 0, 1, 0, 0, 0}, false},   {{16, 13, 1, 0, 0, 0}, false},
        {{16, 1, 0, 0, 0, 0}, false},   {{16, 1, 32, 0, 0, 0}, false},
        {{16, 1, 1, 24, 0, 0}, false},  {{16, 1, 1, 0, 60, 0}, false},
        {{16, 1, 1, 0, 0, 60}, false},  {{255, 255, 255, 255, 255, 255}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCalendarCardDate(c.date), c.valid)
            << int(c.date[0]) << "-" << int(c.date[1]) << "-" << int(c.date[2]) << " " << int(c.date[3]) << ":"
            << int(c.date[4]) << ":" << int(c.date[5]);
    }
}

// The converter of many dates gives what the conversion of each date gives, in a zone with
// daylight saving: dates in one minute, the same date twice, the hour that the spring change
// skips and the one the autumn change repeats, and seconds out of range.
TEST(CardDate, ManyDatesConvertAsEachAlone) {
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin", "America/St_Johns"}) {
        ScopedTz tz(zone);
        const CardDate dates[] = {
            {16, 3, 27, 1, 59, 0},   {16, 3, 27, 1, 59, 59},  // the last minute before the change
            {16, 3, 27, 2, 0, 0},    {16, 3, 27, 2, 30, 15},   {16, 3, 27, 2, 30, 15},  // skipped, twice
            {16, 3, 27, 2, 30, 45},  {16, 3, 27, 3, 0, 1},     {16, 10, 30, 1, 59, 30},
            {16, 10, 30, 2, 0, 0},   {16, 10, 30, 2, 30, 10},  // repeated
            {16, 10, 30, 2, 59, 59}, {16, 10, 30, 3, 0, 0},    {10, 3, 14, 0, 0, 59},
            {10, 3, 14, 0, 1, 30},   {10, 11, 7, 0, 1, 0},                             // St. John's: 00:01
            {16, 3, 27, 1, 59, 90},  {16, 10, 30, 2, 59, 255}, {16, 3, 27, 1, 59, 0},  // seconds past 59
        };
        CardDateTimes times;
        for (const CardDate& d : dates) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&d);
            EXPECT_EQ(times(bytes), CardDateToTime(d)) << zone << " " << int(d.month) << "-" << int(d.day) << " "
                                                       << int(d.hour) << ":" << int(d.minute) << ":" << int(d.second);
        }
    }
}

TEST(Ticks, SixtyFourBitAndInStep) {
    using namespace test;
    EXPECT_EQ(TickMsToNs(5000), 5000000000ull);  // past 2^32 nanoseconds
    uint64_t ms = GetTickMs();
    uint64_t ns = GetTickNs();
    EXPECT_EQ(ns % 1000000u, 0u);
    EXPECT_GE(ns / 1000000u, ms);
    EXPECT_LE(ns / 1000000u, ms + 1000);
}

}  // namespace
}  // namespace kd
