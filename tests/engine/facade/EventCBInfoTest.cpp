/*
 * Checks the event-callback registry and the frame pacer. Registering an id again replaces its
 * callback and user pointer in the same entry, whose address survives later registrations.
 * CFpsCtrl's interval is 1000 divided by its rate, with a rate of 0 taken as 30.
 */
#include <gtest/gtest.h>

#include "engine/facade/EventCBInfo.h"
#include "engine/playback/CFpsCtrl.h"

namespace kd {
namespace {

// Two distinct functions, so a replacement shows up as a changed pointer; neither is called here.
void* First(int32_t, void*, void*) { return nullptr; }
void* Second(int32_t id, void* request, void*) { return id == 0 ? request : nullptr; }

TEST(EventCBInfo, RegisteringAnIdTwiceKeepsOneEntryWithTheSecondCallback) {
    EXPECT_EQ(FindEventCallback(0), nullptr);
    int userA = 0, userB = 0;
    EXPECT_EQ(RegisterEventCallback(0, &First, &userA), 0);
    EventCBInfo* e = FindEventCallback(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(RegisterEventCallback(0, &Second, &userB), 0);
    // Ids 1 to 99 are added after id 0 so that the registry grows past the first entry.
    for (int id = 1; id < 100; ++id) RegisterEventCallback(id, &First, nullptr);
    EXPECT_EQ(FindEventCallback(0), e) << "entries keep their address";
    EXPECT_EQ(e->callback, &Second);
    EXPECT_EQ(e->user, &userB);
    EXPECT_EQ(FindEventCallback(100), nullptr);
    EXPECT_EQ(FindEventCallback(42)->id, 42);
}

// A rate of 25 gives 40 ms, a rate of 0 gives 1000/30 ms, and a new pacer's due time is 0.
TEST(CFpsCtrl, IntervalOfTheRateAndARateOfZeroTakenAs30) {
    EXPECT_DOUBLE_EQ(CFpsCtrl(25.0).IntervalMs(), 40.0);
    EXPECT_DOUBLE_EQ(CFpsCtrl(0.0).IntervalMs(), 1000.0 / 30.0);
    EXPECT_DOUBLE_EQ(CFpsCtrl(30.0).DueTime(), 0.0);
}

}  // namespace
}  // namespace kd
