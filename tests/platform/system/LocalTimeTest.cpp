// Local time of the zone rules, broken down and as strftime text.
#include "platform/system/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fixtures/ScopedTz.h"

namespace kd::platform {
namespace {

TEST(LocalTime, FormatsInTheZoneOrGivesNothing) {
    const std::string long200(200, 'x');
    // 1452038400 is midnight UTC and 1467374400 noon UTC, so offsets show directly: CST-8 is eight
    // hours east, turning 00:00 into 08:00, and EDT in July is four hours west, turning 12:00 into
    // 08:00.
    const struct {
        const char* tz;
        const char* format;
        int64_t seconds;
        std::string text;
    } cases[] = {
        {"UTC0", "%Y/%m/%d %H:%M:%S", 1452038400, "2016/01/06 00:00:00"},
        {"CST-8", "%Y/%m/%d  %H:%M:%S", 1452038400, "2016/01/06  08:00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "%Y-%m-%d-%H-%M-%S", 1467374400, "2016-07-01-08-00-00"},  // daylight saving
        {"UTC0", "%Y/%m/%d %H:%M:%S", -1, "1969/12/31 23:59:59"},
        {"UTC0", "%Y/%m/%d", 0, "1970/01/01"},
        {"UTC0", "", 0, ""},
        {"UTC0", long200.c_str(), 0, ""},  // past 127 bytes
        {"UTC0", "%Y", INT64_MAX, ""},     // no year holds it
    };
    for (const auto& c : cases) {
        test::ScopedTz tz(c.tz);
        // An empty string stands both for an empty format and for a failure, so the last three
        // cases all expect the same text.
        EXPECT_EQ(FormatLocalTime(c.format, c.seconds), c.text) << c.tz << " " << c.seconds;
    }
}

TEST(LocalTime, BrokenDown) {
    // CEST in summer is two hours east of UTC, so 12:00 UTC on 1 July is 14:00; tm_year counts
    // from 1900 and tm_mon from zero, giving 116 and 6.
    test::ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto summer = LocalTime(1467374400);  // 1 July 2016, 12:00 UTC
    ASSERT_TRUE(summer);
    EXPECT_EQ(summer->tm_year, 116);
    EXPECT_EQ(summer->tm_mon, 6);
    EXPECT_EQ(summer->tm_mday, 1);
    EXPECT_EQ(summer->tm_hour, 14);
    EXPECT_GT(summer->tm_isdst, 0);
    // An instant that no broken-down year can hold gives no result.
    EXPECT_FALSE(LocalTime(INT64_MAX));
}

}  // namespace
}  // namespace kd::platform
