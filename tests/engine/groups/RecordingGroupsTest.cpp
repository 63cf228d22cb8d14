/*
 * Checks how card clips become groups: the span of a clip from its frame count, which split
 * offsets are accepted, how JoinDiskClip pairs clips of the two channels, and how FinishGroups,
 * SortByCardDate and PartitionByType number, order and shift pairs. Clip writes a KDFileInfo block
 * by hand, and SetClipTimes derives its list start and end from it. Pair wraps one or two such
 * clips as a _channel_info, which is what each grouping function takes.
 */
#include "engine/groups/RecordingGroups.h"

#include <gtest/gtest.h>

#include "storage/container/MediaTime.h"

namespace kd::groups {
namespace {

// A clip of 2016-01-06 12:mm:ss with its frames at 30 per second.
KDFileInfo Clip(int channel, int second, int frames = 30, uint16_t type = 0, uint8_t lock = 0, bool empty = false) {
    // The second is split into minute and second, so 75 gives 12:01:15; SetClipTimes must run
    // last, after every field it reads is filled.
    KDFileInfo c;
    const uint8_t date[6] = {16, 1, 6, 12, static_cast<uint8_t>(second / 60), static_cast<uint8_t>(second % 60)};
    std::memcpy(c.block + KDFileInfo::kCardDateAt, date, 6);
    c.block[KDFileInfo::kFpsAt] = 30;
    std::memcpy(c.block + KDFileInfo::kTotalFramesAt, &frames, 4);
    c.SetTypeValue(type);
    c.SetLockFlags(lock);
    c.block[KDFileInfo::kEmptyAt] = empty ? 1 : 0;
    c.SetSizeMiB(10);
    c.list.size = 10;
    c.list.channel = channel;
    SetClipTimes(&c);
    return c;
}

// Presence bit 1 marks channel 0 and bit 2 channel 1; the pair's times come from channel 0's clip
// when given, else channel 1's, so at least one pointer must be non-null.
_channel_info Pair(const KDFileInfo* c0, const KDFileInfo* c1) {
    _channel_info p;
    if (c0) p.clip[0] = *c0, p.presence |= 1;
    if (c1) p.clip[1] = *c1, p.presence |= 2;
    const KDFileInfo& f = c0 ? *c0 : *c1;
    p.start = f.list.start;
    p.end = f.list.end;
    return p;
}

TEST(RecordingGroups, SpanRoundsHalfUpAndSplitOffsetsMustLieInTheSlotOnASector) {
    struct {
        uint32_t frames, fps;
        int64_t span;
    } spans[] = {{1800, 30, 60}, {45, 30, 2}, {44, 30, 1}, {0, 30, 0}, {10, 0, 0}};
    // 45 frames at 30 fps are 1.5 s and round up to 2, 44 are 1.47 s and give 1; an fps of 0 gives
    // a span of 0.
    for (const auto& c : spans) EXPECT_EQ(ClipSpan(c.frames, c.fps), c.span) << c.frames << "/" << c.fps;
    struct {
        uint32_t split;
        bool ok;
    } splits[] = {{0, false},        {512, true},        {0x3000000, true},  {0x3000001, false},
                  {0x7FFFE00, true}, {0x8000000, false}, {0xFFFFFE00, false}};
    // By these rows an offset must be nonzero, a multiple of 512 (0x3000001 fails) and below
    // 0x8000000 (0x7FFFE00 is the last accepted).
    for (const auto& c : splits) EXPECT_EQ(ValidSplitOffset(c.split), c.ok) << std::hex << c.split;
}

TEST(RecordingGroups, DiskClipsPairWhenLessThanFiveSecondsApartAndOfAnotherChannel) {
    struct Case {
        int channel2, second2;
        size_t pairs;
    } cases[] = {{1, 4, 1}, {1, 5, 2}, {1, -4, 1}, {0, 1, 2}};
    // Channel 1 four seconds after or before joins channel 0's pair; five seconds apart, or the
    // same channel, makes a second entry.
    for (const Case& c : cases) {
        std::vector<_channel_info> pairs;
        JoinDiskClip(&pairs, Clip(0, 10));
        JoinDiskClip(&pairs, Clip(c.channel2, 10 + c.second2));
        EXPECT_EQ(pairs.size(), c.pairs) << c.channel2 << " " << c.second2;
        if (c.pairs == 1) {
            EXPECT_EQ(pairs[0].presence, 3);
            // The pair's size is the sum of both clips' size of 10.
            EXPECT_EQ(pairs[0].size, 20);
        }
    }
}

TEST(RecordingGroups, GroupIdsFollowPresenceGapTypeLockAndEmptyClips) {
    // Each row: the clip of pair i (channel 0 unless said), and the group id it must get.
    struct Row {
        int second;
        bool both;
        uint16_t type;
        uint8_t lock;
        bool empty;
        int group;
    } rows[] = {
        {0, true, 0, 0, false, 0},   {1, true, 0, 0, false, 0},  // starts where the previous ends
        {3, true, 0, 0, false, 0},                               // 1 s gap: same group
        {6, true, 0, 0, false, 1},                               // 2 s gap: a new group
        {7, true, 0, 1, false, 2},                               // lock differs
        {8, false, 0, 1, false, 3},                              // presence differs
        {9, false, 0, 1, true, 4},                               // an empty clip starts a group
        {10, false, 0, 1, false, 4},
    };
    std::vector<_channel_info> pairs;
    for (const Row& r : rows) {
        KDFileInfo a = Clip(0, r.second, 30, r.type, r.lock, r.empty), b = Clip(1, r.second, 30, r.type, r.lock);
        pairs.push_back(Pair(&a, r.both ? &b : nullptr));
    }
    // Each clip lasts 1 s, so second 3 follows a clip ending at 2 (a 1 s gap) and second 6 one
    // ending at 4 (2 s); the answer 4 equals the last id in the rows.
    EXPECT_EQ(FinishGroups(&pairs), 4);
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].groupId, rows[i].group) << "pair " << i;
        EXPECT_EQ(pairs[i].clip[0].list.groupId, rows[i].group);
        // Every pair has a channel 0 clip, so its index counts up with the pair.
        EXPECT_EQ(pairs[i].clipIndex[0], static_cast<int>(i));
    }
    // Channel 1 is missing from pair 5 on: they carry the index its next clip would have.
    EXPECT_EQ(pairs[4].clipIndex[1], 4);
    EXPECT_EQ(pairs[7].clipIndex[1], 5);
}

TEST(RecordingGroups, SortsByCardDateAndPartitionsByTypeValue) {
    // a and c are type 7, b and d type 5; by card date the order is b, c, a, d.
    KDFileInfo a = Clip(0, 20, 30, 7), b = Clip(0, 0, 30, 5), c = Clip(0, 10, 30, 7), d = Clip(1, 30, 30, 5);
    std::vector<_channel_info> pairs{Pair(&a, nullptr), Pair(&b, nullptr), Pair(&c, nullptr), Pair(nullptr, &d)};
    SortByCardDate(&pairs);
    EXPECT_EQ(pairs[0].start, b.list.start);
    EXPECT_EQ(pairs[3].start, d.list.start);
    PartitionByType(&pairs);
    // Round 1 takes type 5 of channel 0 (b); round 2 type 7 (c, a); round 3 channel 1's d.
    std::vector<int64_t> starts;
    for (const auto& p : pairs) starts.push_back(p.start);
    EXPECT_EQ(starts, (std::vector<int64_t>{b.list.start, c.list.start, a.list.start, d.list.start}));
}

TEST(RecordingGroups, ContinuingClipsThatOverlapAreMovedLater) {
    KDFileInfo a = Clip(0, 0, 45), b = Clip(0, 1), c = Clip(1, 0, 45), d = Clip(1, 1);  // a ends at 2 s
    std::vector<_channel_info> pairs{Pair(&a, &c), Pair(&b, &d)};
    // b starts at 1 s inside a's 0 to 2 s span, so it is shifted to start at a's end, keeping its
    // 1 s length; d moves after c the same way.
    FinishGroups(&pairs);
    ASSERT_EQ(pairs[1].groupId, 0);
    EXPECT_EQ(pairs[1].clip[0].list.start, a.list.end);
    EXPECT_EQ(pairs[1].clip[0].list.end, a.list.end + 1);
    EXPECT_EQ(pairs[1].start, a.list.end) << "channel 0 moves the pair";
    EXPECT_EQ(pairs[1].clip[1].list.start, c.list.end);
}

}  // namespace
}  // namespace kd::groups
