/*
 * Checks that a 20 ms sleep moves the monotonic millisecond clock forward by at least 20.
 */
#include <gtest/gtest.h>

#include "platform/system/Clock.h"

TEST(Clock, SleepAdvancesTheMonotonicClock) {
    uint64_t a = kd::platform::MonotonicMs();
    kd::platform::SleepMs(20);
    uint64_t b = kd::platform::MonotonicMs();
    EXPECT_GE(b - a, 20u);
    // Read after b, MonotonicNs in whole milliseconds must not fall behind it.
    EXPECT_GE(kd::platform::MonotonicNs() / 1000000u, b);
}
