/*
 * Checks the video and audio frame queues' put/get rules. Each queue needs Alloc and then Arm
 * before Put accepts headers, and a new Alloc empties and disarms it. The video queue counts only
 * types 8 and 16 and empties itself past its limit. The audio queue hands a header out repeatedly
 * according to the taker's request and drops everything past 120 headers.
 */
#include <gtest/gtest.h>

#include "engine/playback/CABuffer2.h"
#include "engine/playback/CVBuffer2.h"

namespace kd {
namespace {

// Only data, type and size are set. The default size of 100 lets a test see whether a put cleared
// it.
_frame_t Header(uint8_t* data, int32_t type, uint32_t size = 100) {
    _frame_t h;
    h.data = data;
    h.type = type;
    h.size = size;
    return h;
}

TEST(FrameQueue, PutsAreRefusedUntilArmedAndAllocDisarmsAgain) {
    CVBuffer2 video;
    CABuffer2 audio;
    ASSERT_TRUE(video.Alloc(3145728, 262144, false));
    ASSERT_TRUE(audio.Alloc(441000, 262144, false));
    uint8_t byte = 0;
    _frame_t h = Header(&byte, 16);
    EXPECT_FALSE(video.Put(&h));
    EXPECT_FALSE(audio.Put(&h));
    EXPECT_EQ(video.Count() + audio.Count(), 0u);

    _frame_t out;
    out.size = 5;
    out.request = 9;
    // Arm points the caller's header at the data area with size 0 and leaves request as it was;
    // puts succeed only after it.
    ASSERT_TRUE(video.Arm(&out));
    EXPECT_EQ(out.data, video.DataArea());
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.request, 9) << "the fifth field is kept";
    ASSERT_TRUE(audio.Arm(&out));
    EXPECT_TRUE(video.Put(&h));
    EXPECT_TRUE(audio.Put(&h));
    // An accepted audio put sets the caller's size to 0.
    EXPECT_EQ(h.size, 0u) << "the audio put clears the caller's size";
    EXPECT_EQ(video.Count(), 1u);

    // Allocating again empties the queue, and puts are refused until the next Arm.
    ASSERT_TRUE(video.Alloc(1024, 16, false));
    EXPECT_EQ(video.Count(), 0u);
    EXPECT_FALSE(video.Put(&h));
}

TEST(FrameQueue, VideoQueuesOnlyItsTypesAndEmptiesPastTheLimit) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Alloc(1024, 16, false));
    _frame_t out;
    video.Arm(&out);
    uint8_t byte = 0;
    for (int32_t type : {8, 16, 32, 0}) {
        _frame_t h = Header(&byte, type);
        EXPECT_TRUE(video.Put(&h));
    }
    // Types 32 and 0 make Put return true but are not counted, so only 8 and 16 are queued.
    EXPECT_EQ(video.Count(), 2u);
    for (uint32_t i = 2; i < CVBuffer2::kDefaultLimit; ++i) {
        _frame_t h = Header(&byte, 16);
        video.Put(&h);
    }
    EXPECT_EQ(video.Count(), 3600u);
    _frame_t h = Header(&byte, 16);
    video.Put(&h);
    // Count 3600 shows that kDefaultLimit is 3600; the 3601st header empties the queue rather than
    // being refused.
    EXPECT_EQ(video.Count(), 0u) << "3601 headers empty the queue";

    video.Put(&h);
    _frame_t got;
    EXPECT_TRUE(video.Get(&got));
    EXPECT_EQ(got.data, &byte);
    EXPECT_FALSE(video.Get(&got));
    // A Get on an empty queue returns false and sets data to null.
    EXPECT_EQ(got.data, nullptr);
}

TEST(FrameQueue, AudioTakeHandsAHeaderOutAsOftenAsRequested) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Alloc(1024, 16, false));
    _frame_t out;
    audio.Arm(&out);
    uint8_t a = 0, b = 0;
    _frame_t ha = Header(&a, 48), hb = Header(&b, 48);
    audio.Put(&ha);
    audio.Put(&hb);
    // A request of 8 hands the first header out 8 - 4 = 4 times.
    for (int i = 0; i < 4; ++i) {
        _frame_t got;
        // A request of 8 gives 8 - 4 = 4 takes of the same header before the next one comes out.
        got.request = 8;
        ASSERT_TRUE(audio.Get(&got));
        EXPECT_EQ(got.data, &a) << i;
    }
    _frame_t got;
    got.request = 0;  // below 6: one take each
    ASSERT_TRUE(audio.Get(&got));
    EXPECT_EQ(got.data, &b);
    EXPECT_FALSE(audio.Get(&got));
}

TEST(FrameQueue, AudioQueueDropsEverythingAt120Headers) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Alloc(1024, 16, false));
    _frame_t out;
    audio.Arm(&out);
    uint8_t a = 0;
    for (uint32_t i = 0; i < CABuffer2::kMaxHeaders; ++i) {
        _frame_t h = Header(&a, 48);
        audio.Put(&h);
    }
    EXPECT_EQ(audio.Count(), 120u);
    _frame_t h = Header(&a, 48);
    EXPECT_TRUE(audio.Put(&h));
    EXPECT_EQ(audio.Count(), 0u);
    // The overflowing put returns true and empties the queue, yet leaves its own size at 100,
    // unlike an accepted put.
    EXPECT_EQ(h.size, 100u) << "the dropped header keeps its size";
}

}  // namespace
}  // namespace kd
