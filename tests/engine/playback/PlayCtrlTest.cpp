// ctest-label: threads
// The channel core against made-up clips and a manual clock: the clock only moves when a test
// moves it, and a test moves it only once the channel has shown what is due, so what is shown
// does not depend on thread timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/playback/PlayCtrl.h"
#include "engine/playback/ReadRateControl.h"
#include "fixtures/FakeDecoder.h"
#include "fixtures/ManualClock.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestChannel.h"
#include "fixtures/WaitFor.h"
#include "platform/system/Clock.h"
#include "storage/container/AVIDec.h"
#include "storage/container/DiskFileIO.h"

namespace kd {
namespace {

using test::FakeClip;
using test::ShownFrame;
using test::TestChannel;

constexpr int64_t kFirstStart = 1700000000;  // seconds
constexpr bool kThinned = true;              // PlayUntil above normal speed

FakeClip Clip(uint32_t frames = 8, uint32_t fps = 4) {
    FakeClip c;
    c.frames = frames;
    c.fps = fps;
    return c;
}

class PlayRig {
public:
    PlayRig() { ch.SetDecoders(&d0, &d1, &d2); }
    // Plays recording files through the given decoders instead of made-up clips.
    explicit PlayRig(MediaDecoderInstance* (&&decoders)[3]) { ch.SetDecoders(decoders[0], decoders[1], decoders[2]); }

    // Appends a clip starting where the last one ends (its frames fill whole seconds).
    void Add(const FakeClip& clip, int group = 0) {
        int index = static_cast<int>(clips.size());
        std::string path = "clip" + std::to_string(index);
        media.Add(path, clip);
        ListFileInfo e;
        e.path = path;
        e.start = index == 0 ? kFirstStart : ch.GetListEntry(index - 1).end;
        e.end = e.start + (clip.fps ? clip.frames / clip.fps : 0);
        e.groupId = group;
        e.groupListIndex = 100 + index;
        ch.AddToList(e);
        clips.push_back(clip);
    }

    // Appends a recording file of `frames` frames at `fps`, lasting `seconds` in the list.
    void AddFile(const std::string& path, uint32_t frames, uint32_t fps, int64_t seconds) {
        int index = static_cast<int>(clips.size());
        ListFileInfo e;
        e.path = path;
        e.start = index == 0 ? kFirstStart : ch.GetListEntry(index - 1).end;
        e.end = e.start + seconds;
        e.groupListIndex = 100 + index;
        ch.AddToList(e);
        clips.push_back(Clip(frames, fps));
    }

    int64_t Due(int clip, int frame) const {
        return ch.GetListEntry(clip).start * 1000 + int64_t{frame} * 1000 / clips[clip].fps;
    }

    // Positions on clip `index` (frame `frame`) and starts playing at `speed`.
    bool Start(int index, int speed = 4, int frame = 0) {
        if (ch.SeekList(index) != 0) return false;
        if (frame > 0 && ch.SeekFrame(frame) != frame) return false;
        startClip = index;
        startFrame = frame;
        SyncTimer::Start(Due(index, frame));
        SyncTimer::SetRate(speed);
        ch.SetSpeed(speed);
        return Resume();
    }

    // Starts the channel from where it is with the clock left stopped, and waits until the
    // output thread has run the clock itself and shown what is due at once (a run begins with
    // the frame it stands on): the test's clock moves from then on count.
    bool Resume() {
        SyncTimer::Stop();
        if (!test::StartChannels({&ch}, 5000, false)) return false;
        return ch.WaitUntil([](const auto&, const auto&) { return SyncTimer::GetState() == ClockState::Running; }) &&
               CatchUp({});
    }

    // The frame that playback should show after (clip, frame), passing over those that are never
    // shown; false at the end of the list.
    bool Next(int clip, int frame, int* nc, int* nf) const {
        do {
            if (frame + 1 < static_cast<int>(clips[clip].frames)) {
                ++frame;
            } else {
                if (clip + 1 >= static_cast<int>(clips.size())) return false;
                ++clip;
                frame = 0;
            }
        } while (neverShown.count({clip, frame}));
        *nc = clip;
        *nf = frame;
        return true;
    }

    static bool Ended(const std::vector<test::RaisedEvent>& events, std::initializer_list<int> codes) {
        for (const auto& e : events) {
            if (std::find(codes.begin(), codes.end(), e.code) != codes.end()) return true;
        }
        return false;
    }

    // Waits until every frame due by the clock has been shown, and every sound packet of
    // audioDue that is due has been handed over, or the run has ended.
    bool CatchUp(std::initializer_list<int> endCodes) {
        if (!audioDue.empty()) {
            // Those due before the clock's next step too: the output hands sound over ahead of
            // its time, and one that came late would be corrected on the clock.
            const int64_t next = SyncTimer::GetTime() + kAudioLookAheadMs;
            const size_t due =
                static_cast<size_t>(std::upper_bound(audioDue.begin(), audioDue.end(), next) - audioDue.begin());
            ch.WaitUntilAudio([&](const std::vector<test::PlayedAudio>& audio) { return audio.size() >= due; });
        }
        return ch.WaitUntil([&](const std::vector<ShownFrame>& frames, const std::vector<test::RaisedEvent>& events) {
            if (Ended(events, endCodes)) return true;
            int clip = startClip, frame = startFrame - 1;
            for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
                if (!it->still) {
                    clip = it->listIndex;
                    frame = it->frameNumber;
                    break;
                }
            }
            int nc, nf;
            if (!Next(clip, frame, &nc, &nf)) return true;
            const int64_t now = SyncTimer::GetTime();
            if (Due(nc, nf) <= now) return false;
            // A frame passed over shows nothing: the output has passed it once it waits for the next.
            const bool passedOver = frame + 1 < static_cast<int>(clips[clip].frames)
                                        ? neverShown.count({clip, frame + 1}) && Due(clip, frame + 1) <= now
                                        : neverShown.count({clip + 1, 0}) && Due(clip + 1, 0) <= now;
            return !passedOver || clock.LastDeadline() == SyncTimer::TickWhen(Due(nc, nf));
        });
    }

    // Moves the clock on in steps until one of the end codes arrives; once the last frame of
    // the list is out, moves it well past the end and waits for the end. Above normal speed the
    // reader thins video out (thinned), so which frames come is not known: the output has caught
    // up once it waits on the clock for a time still ahead.
    bool PlayUntil(std::initializer_list<int> endCodes, int64_t step = 250, bool thinned = false, int maxSteps = 400) {
        auto ended = [&](const auto&, const auto& events) { return Ended(events, endCodes); };
        for (int i = 0; i < maxSteps; ++i) {
            if (thinned) {
                ch.WaitUntil([&](const auto&, const auto& events) {
                    return Ended(events, endCodes) || (clock.Waiting() > 0 && clock.LastDeadline() > clock.NowMs());
                });
            } else {
                // A thread starved on a loaded machine may take longer than one wait: the clock
                // moves on only once what is due has been shown (within a minute).
                for (int wait = 0; wait < 12 && !CatchUp(endCodes); ++wait) {
                }
            }
            if (ch.WaitUntil(ended, 0)) return true;
            if (AtLastFrame()) {
                clock.Advance(10000);
                return ch.WaitUntil(ended, 10000);
            }
            clock.Advance(static_cast<uint64_t>(step));
        }
        return false;
    }

    bool AtLastFrame() const {
        for (const ShownFrame& f : ch.Frames()) {
            int nc, nf;
            if (!f.still && !Next(f.listIndex, f.frameNumber, &nc, &nf)) return true;
        }
        return false;
    }

    std::vector<std::pair<int, int>> Played() const {
        std::vector<std::pair<int, int>> out;
        for (const ShownFrame& f : ch.Frames()) {
            if (!f.still) out.emplace_back(f.listIndex, f.frameNumber);
        }
        return out;
    }

    std::vector<std::pair<int, int>> AllFrames(int fromClip, int fromFrame) const {
        std::vector<std::pair<int, int>> out;
        for (int c = fromClip; c < static_cast<int>(clips.size()); ++c) {
            for (int f = c == fromClip ? fromFrame : 0; f < static_cast<int>(clips[c].frames); ++f)
                out.emplace_back(c, f);
        }
        return out;
    }

    test::FakeMedia media;
    test::FakeDecoder d0{&media}, d1{&media}, d2{&media};
    test::ManualClock clock;
    TestChannel ch;  // after the decoders and the clock: it goes first
    std::vector<FakeClip> clips;
    std::set<std::pair<int, int>> neverShown;  // (clip, frame) that playback passes over
    int startClip = 0;
    int startFrame = 0;  // the run's first: the frame shown while positioning
    // When set: the clock times at which the sound packets are due, in order; the clock moves
    // on only once those due within the next step (at most kAudioLookAheadMs) have been handed
    // over (each is handed over one pass of the output at a time, so a clock that ran ahead
    // would make them late).
    std::vector<int64_t> audioDue;
    static constexpr int64_t kAudioLookAheadMs = 250;
};

std::vector<int> Without(std::vector<int> codes, std::initializer_list<int> drop) {
    codes.erase(std::remove_if(codes.begin(), codes.end(),
                               [&](int c) { return std::find(drop.begin(), drop.end(), c) != drop.end(); }),
                codes.end());
    return codes;
}

// ---------------------------------------------------------------------------------------------
// Rings

TEST(PlayCtrlRings, CapacitiesFollowTheSpeed) {
    const uint32_t video[9] = {300, 300, 300, 300, 300, 600, 900, 1200, 1500};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(PlayCtrl::VideoRingCapacity(s), video[s]) << s;
        EXPECT_EQ(PlayCtrl::AudioRingCapacity(s), video[s] / 30) << s;
    }
}

TEST(PlayCtrlRings, AFullRingRefusesAndTheMeasureFlagFollowsTheFill) {
    TestChannel ch;
    ch.SetSpeed(8);
    MediaFrame f{};
    f.frameNumber = 1;
    for (uint32_t i = 0; i < 1500; ++i) ASSERT_EQ(ch.PutVideo(f, nullptr), 0) << i;
    EXPECT_EQ(ch.PutVideo(f, nullptr), 1);
    EXPECT_FALSE(ch.MeasureFlag());
    MediaFrame out{};
    while (ch.VideoCount() >= 750) ch.GetVideo(&out, 0);
    ch.PutVideo(f, nullptr);
    EXPECT_TRUE(ch.MeasureFlag()) << "set again once below half";

    MediaPacket p{};
    for (int i = 0; i < 50; ++i) ASSERT_EQ(ch.PutAudio(p), 0);
    EXPECT_EQ(ch.PutAudio(p), 1);
    ch.SetSpeed(4);
    ch.ResetRings();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(ch.PutAudio(p), 0);
    EXPECT_EQ(ch.PutAudio(p), 1);
}

TEST(PlayCtrlRings, ASkippingTakeStopsAtAClipsFirstFrameAndReportsTheSkip) {
    TestChannel ch;
    for (int n : {7, 8, 0, 1, 2, 3}) {
        MediaFrame f{};
        f.frameNumber = n;
        ASSERT_EQ(ch.PutVideo(f, nullptr), 0);
    }
    MediaFrame out{};
    ASSERT_NE(ch.GetVideo(&out, 5), nullptr);
    EXPECT_EQ(out.frameNumber, 0) << "two dropped, the first frame kept";
    EXPECT_EQ(ch.VideoCount(), 3u);
    ASSERT_NE(ch.GetVideo(&out, 1), nullptr);
    EXPECT_EQ(out.frameNumber, 2);
    int32_t feedback = -1;
    MediaFrame f{};
    ch.PutVideo(f, &feedback);
    EXPECT_EQ(feedback, 6) << "the frames asked for, however many were dropped";
    ch.PutVideo(f, &feedback);
    EXPECT_EQ(feedback, 0);
}

// ---------------------------------------------------------------------------------------------
// Skip arithmetic

TEST(ReadRateControl, BaseSkipBySpeedOnceMeasured) {
    const int32_t base[9] = {0, 0, 0, 0, 0, 1, 2, 3, 4};
    for (int s = 0; s < 9; ++s) {
        ReadRateControl rc;
        rc.StartClip(30, 320, 240, s);
        EXPECT_EQ(rc.NextSkip(0, 0, 0, s), 0) << "nothing before the first measurement";
        rc.Measure(30 * 2, 2000, 0);  // reads at the frame rate
        EXPECT_EQ(rc.NextSkip(0, 1000000, 0, s), 0) << "not computed while the ring is full";
        EXPECT_EQ(rc.NextSkip(0, 0, 0, s), base[s]) << s;
        rc.SpeedChanged(s);
        EXPECT_EQ(rc.BaseSkip(), 0);
    }
}

TEST(ReadRateControl, MeasuredRatesGiveTheSkipValues) {
    struct Case {
        int32_t rate;  // frames per second read, for all 20 windows
        uint32_t ring;
        int32_t skipA, skipB;
    } cases[] = {
        {30, 300, 0, 0},  // keeping up
        {20, 300, 0, 3},  // 30 / (30 - 20)
        {10, 300, 4, 0},  // below half: 30 / 10 + 1
        {2, 300, 4, 0},   // the rate counts as at least 10
        {30, 30, 0, 3},   // a short ring lowers the rate: 30 + 1 - 10 = 21 -> 30 / 9
    };
    for (const Case& c : cases) {
        ReadRateControl rc;
        rc.StartClip(30, 320, 240, 4);
        for (int i = 0; i < ReadRateControl::kHistory; ++i) rc.Measure(c.rate, 1000, c.ring);
        EXPECT_EQ(rc.SkipA(), c.skipA) << c.rate << "/" << c.ring;
        EXPECT_EQ(rc.SkipB(), c.skipB) << c.rate << "/" << c.ring;
    }
}

TEST(ReadRateControl, TargetRatesAndTheBranchCountdown) {
    ReadRateControl rc;
    rc.StartClip(30, 320, 240, 8);
    EXPECT_EQ(rc.TargetRate(), 150);
    rc.SpeedChanged(0);
    EXPECT_EQ(rc.TargetRate(), 30) << "slow speeds keep the frame rate";
    ReadRateControl one;
    one.StartClip(1, 320, 240, 0);
    EXPECT_EQ(one.TargetRate(), 1) << "never 0";

    rc.StartClip(30, 640, 480, 6);
    for (int i = 0; i < ReadRateControl::kHistory; ++i) rc.Measure(20, 1000, 900);
    ASSERT_EQ(rc.SkipB(), 3);
    std::vector<int32_t> branch;
    for (int i = 0; i < 7; ++i) branch.push_back(rc.BranchSkip(true, 6));
    EXPECT_EQ(branch, (std::vector<int32_t>{0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(rc.BranchSkip(false, 6), 0);
    EXPECT_EQ(rc.BranchSkip(true, 4), 0) << "skipA at normal speed";
}

// ---------------------------------------------------------------------------------------------
// Opening clips

TEST(PlayCtrlOpen, SeekListReusesASlotThatHoldsTheClip) {
    PlayRig rig;
    rig.Add(Clip());
    rig.Add(Clip());
    ASSERT_EQ(rig.ch.SeekList(0), 0);
    EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kStopped);
    ASSERT_EQ(rig.ch.SeekList(1), 0);
    EXPECT_EQ(rig.media.Opens("clip1"), 1);
    ASSERT_EQ(rig.ch.SeekList(1), 0);
    EXPECT_EQ(rig.media.Opens("clip1"), 1) << "not opened again";
    EXPECT_EQ(rig.d0.GetCurrentFrame(), 0u) << "sought to frame 0, which is shown and played first";
    std::vector<ShownFrame> f = rig.ch.Frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_TRUE(f.back().still);
    EXPECT_EQ(f.back().frameNumber, 0);

    size_t events = rig.ch.Events().size();
    EXPECT_EQ(rig.ch.SeekList(2), -1);
    EXPECT_EQ(rig.ch.EventCodes().back(), kEvClearPicture);
    EXPECT_EQ(rig.ch.Events().size(), events + 1);
    EXPECT_EQ(rig.ch.GetListIndex(), 1) << "an index outside the list changes nothing";
}

TEST(PlayCtrlOpen, ClipsThatCannotBePlayedAreRefused) {
    struct Case {
        const char* what;
        FakeClip clip;
        int result;
    };
    FakeClip raw = Clip(), noRate = Clip(), tooFast = Clip();
    raw.formatId = kVideoRgb24;
    noRate.fps = 0;
    noRate.frameTimeNs = 40000000;
    tooFast.fps = 2000;  // frames of half a millisecond
    Case cases[] = {{"raw video", raw, -2}, {"rate 0", noRate, -3}, {"under 1 ms", tooFast, -3}};
    for (const Case& c : cases) {
        PlayRig rig;
        rig.Add(c.clip);
        EXPECT_EQ(rig.ch.SeekList(0), c.result) << c.what;
        EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kClosed) << c.what;
        EXPECT_FALSE(rig.d0.IsOpen()) << c.what;
        EXPECT_EQ(rig.ch.Play(true), 1) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Playing

class PlayList : public testing::TestWithParam<TestChannel::Sound> {};

TEST_P(PlayList, ThreeClipsPlayEveryFrameInOrderWithTheSwitchEvents) {
    PlayRig rig;
    rig.ch.SetSound(GetParam());
    for (int i = 0; i < 3; ++i) rig.Add(Clip());
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}));
    ASSERT_TRUE(rig.ch.WaitForEvent(kEvSeekFrame));
    // The reposition raises its event before it shows frame 0 and pauses: wait for both.
    ASSERT_TRUE(rig.ch.WaitUntil(
        [](const std::vector<ShownFrame>& frames, const auto&) { return !frames.empty() && frames.back().still; }));
    ASSERT_TRUE(test::WaitFor([&] { return rig.ch.GetState() == PlayCtrl::kPaused; }));

    EXPECT_EQ(rig.Played(), rig.AllFrames(0, 0));
    std::vector<int> switchEvents = {kEvBeforeSwitch, kEvClipClosed, kEvClipOpened, kEvFrameCount, kEvListIndex};
    std::vector<int> expected = {kEvClipOpened, kEvFrameCount, kEvThreadStart};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), switchEvents.begin(), switchEvents.end());
    expected.insert(expected.end(), {kEvEndData, kEvSeekFrame});
    EXPECT_EQ(Without(rig.ch.EventCodes(), {kEvStopAudio}), expected);
    std::vector<int> listIndexes;
    for (const auto& e : rig.ch.Events()) {
        if (e.code == kEvListIndex) listIndexes.push_back(e.value);
    }
    EXPECT_EQ(listIndexes, (std::vector<int>{101, 102}));
    EXPECT_EQ(rig.ch.GetListIndex(), 2);
    EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kPaused) << "shows frame 0 after the end";
    EXPECT_TRUE(rig.ch.Frames().back().still);

    std::vector<test::PlayedAudio> audio = rig.ch.Audio();
    if (GetParam() == TestChannel::Sound::None) {
        EXPECT_TRUE(audio.empty());
    } else {
        std::vector<std::pair<int, int64_t>> packets;
        for (const auto& a : audio) {
            EXPECT_FALSE(a.silent);
            packets.emplace_back(a.listIndex, a.time);
        }
        EXPECT_EQ(packets,
                  (std::vector<std::pair<int, int64_t>>{{0, 0}, {0, 1000}, {1, 0}, {1, 1000}, {2, 0}, {2, 1000}}))
            << "every packet once, the next clip's first one too";
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, PlayList, testing::Values(TestChannel::Sound::None, TestChannel::Sound::Device));

TEST(PlayCtrlPlay, EveryFrameIsShownWhenDueAndNeverBefore) {
    // The clock moves in steps that do not meet the frame times, and stops 50 ms before the
    // second clip's first frame for a while: a frame shown before its time (the first of a clip
    // or of the run too) would carry a clock below its due time.
    PlayRig rig;
    rig.ch.SetSound(TestChannel::Sound::None);  // no drift corrections of the clock
    rig.Add(Clip());
    rig.Add(Clip());
    ASSERT_TRUE(rig.Start(0));
    constexpr int64_t kStep = 40;
    const int64_t hold = rig.Due(1, 0) - 50;
    while (SyncTimer::GetTime() < hold) {
        rig.CatchUp({});
        rig.clock.Advance(static_cast<uint64_t>(std::min(kStep, hold - SyncTimer::GetTime())));
    }
    rig.CatchUp({});
    // Once the output has taken the second clip's first frame (held, with the rest of the clip
    // in the ring; or shown), that frame must wait for its time.
    auto shownNext = [](const std::vector<ShownFrame>& frames, const auto&) { return frames.back().listIndex == 1; };
    ASSERT_TRUE(rig.ch.WaitUntil([&](const std::vector<ShownFrame>& frames, const auto& events) {
        return rig.ch.VideoCount() + 1 == rig.clips[1].frames || shownNext(frames, events);
    }));
    ASSERT_FALSE(rig.ch.WaitUntil(shownNext, 100));
    rig.clock.Advance(50);
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}, kStep));
    EXPECT_EQ(rig.Played(), rig.AllFrames(0, 0));
    for (const ShownFrame& f : rig.ch.Frames()) {
        if (f.still) continue;
        EXPECT_GE(f.clock, f.due) << f.listIndex << ":" << f.frameNumber;
        EXPECT_LT(f.clock, f.due + kStep) << f.listIndex << ":" << f.frameNumber;
    }
}

TEST(PlayCtrlPlay, AChannelPassingTheStartEventLateLeavesTheRunningClockWhereItIs) {
    // Two channels on the one clock; the second passes the start event (it stays signalled) only
    // once the first has played two frames. Restarting the clock then would take back the time
    // those frames were shown at.
    PlayRig rig;
    rig.ch.SetSound(TestChannel::Sound::None);
    rig.Add(Clip());
    test::FakeDecoder e0{&rig.media}, e1{&rig.media}, e2{&rig.media};
    TestChannel late(1);
    late.SetDecoders(&e0, &e1, &e2);
    late.SetSound(TestChannel::Sound::None);
    late.AddToList(rig.ch.GetListEntry(0));
    ASSERT_EQ(late.SeekList(0), 0);
    ASSERT_TRUE(rig.Start(0));
    for (int frame = 1; frame <= 2; ++frame) {
        rig.clock.Advance(250);
        ASSERT_TRUE(rig.CatchUp({}));
    }
    ASSERT_EQ(rig.Played(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
    const int64_t played = SyncTimer::GetTime();
    ASSERT_EQ(late.Play(true), 0);
    // Its first frame is due already: shown once its output runs.
    EXPECT_TRUE(late.WaitUntil([](const std::vector<ShownFrame>& frames, const auto&) {
        return std::any_of(frames.begin(), frames.end(), [](const ShownFrame& f) { return !f.still; });
    })) << "the late channel shows nothing";
    EXPECT_EQ(SyncTimer::GetTime(), played);
    late.Stop();
}

// Sound in several packets a second, as FFmpeg writes it: the end of a clip's sound may still
// wait in the ring when the next clip's first picture is taken. It keeps its own clip's time, and
// the list plays through and ends.
class SeveralPacketsASecond : public testing::TestWithParam<TestChannel::Sound> {};

TEST_P(SeveralPacketsASecond, AListPlaysThroughWithEveryPacketOnce) {
    PlayRig rig;
    rig.ch.SetSound(GetParam());
    rig.ch.SetPacketMs([](const MediaPacket&) { return int64_t{100}; });
    std::vector<std::pair<int, int64_t>> expected;
    for (int i = 0; i < 2; ++i) {
        FakeClip clip = Clip();
        clip.packetsPerSecond = 10;
        clip.audioBytes = 400;
        rig.Add(clip);
        for (int k = 0; k < 20; ++k) expected.emplace_back(i, k * 100);
    }
    if (GetParam() == TestChannel::Sound::Device)
        for (const auto& [clip, time] : expected) rig.audioDue.push_back(rig.Due(clip, 0) + time);
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}));
    EXPECT_EQ(rig.Played(), rig.AllFrames(0, 0));
    std::vector<std::pair<int, int64_t>> packets;
    for (const auto& a : rig.ch.Audio()) packets.emplace_back(a.listIndex, a.time);
    if (GetParam() == TestChannel::Sound::None) expected.clear();
    EXPECT_EQ(packets.size(), expected.size());
    for (size_t n = 0; n < std::min(packets.size(), expected.size()); ++n) {
        ASSERT_EQ(packets[n], expected[n]) << "packet " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, SeveralPacketsASecond,
                         testing::Values(TestChannel::Sound::None, TestChannel::Sound::Device));

// Two FFmpeg-made clips with sound, read by the container reader, play through as a list at
// every speed and end; at normal speed every sound packet is played once, in order.
TEST(PlayCtrlPlay, TwoFfmpegClipsWithSoundPlayThroughAtEverySpeed) {
    test::TempDir dir;
    const std::string paths[2] = {dir.file("a.avi"), dir.file("b.avi")};
    std::vector<int64_t> packetTimes;  // of each clip (both are alike), ms
    for (const std::string& path : paths) {
        ASSERT_TRUE(test::MakeFfmpegAvi(path, {.rate = 10, .seconds = 2}));
        packetTimes.clear();
        for (const auto& p : test::FfprobePackets(path))
            if (p.type == "audio") packetTimes.push_back(static_cast<int64_t>(p.ptsTime * 1000));
    }
    const size_t packetsPerClip = packetTimes.size();
    // The clips' sound format, for how long the sound model plays a packet.
    AviWaveFormat wave{};
    {
        DiskFileIO file;
        AVIDec probe(&file);
        ASSERT_EQ(probe.Open(paths[0], 1), 0);
        wave = *probe.GetWaveFormat();
    }
    ASSERT_GT(packetsPerClip, 8u);  // several a second
    constexpr int kNormal = 4;
    for (int speed = 0; speed <= 8; ++speed) {
        SCOPED_TRACE("speed index " + std::to_string(speed));
        DiskFileIO files[3];
        AVIDec decoders[3] = {AVIDec(&files[0]), AVIDec(&files[1]), AVIDec(&files[2])};
        PlayRig rig({&decoders[0], &decoders[1], &decoders[2]});
        for (const std::string& path : paths) rig.AddFile(path, 20, 10, 2);
        rig.ch.SetPacketMs([wave](const MediaPacket& p) {
            return static_cast<int64_t>(AudioSamplesInBytes(wave, p.length) * 1000 / wave.samplesPerSec);
        });
        if (speed == kNormal)
            for (int clip = 0; clip < 2; ++clip)
                for (int64_t t : packetTimes) rig.audioDue.push_back(rig.Due(clip, 0) + t);
        ASSERT_TRUE(rig.Start(0, speed));
        // Steps shorter than a frame, so that no frame is late; above normal speed the reader
        // thins video out: wall time between the clock's steps then.
        ASSERT_TRUE(speed > kNormal ? rig.PlayUntil({kEvEndData}, 250, kThinned) : rig.PlayUntil({kEvEndData}, 100));
        EXPECT_EQ(rig.ch.CountEvent(kEvListIndex), 1u) << "one switch";
        std::vector<std::pair<int, int>> played = rig.Played();
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.back().first, 1);
        if (speed <= kNormal) {
            EXPECT_EQ(played, rig.AllFrames(0, 0));
        }
        std::vector<test::PlayedAudio> audio = rig.ch.Audio();
        if (speed == kNormal) {
            ASSERT_EQ(audio.size(), 2 * packetsPerClip);
            for (size_t n = 0; n < audio.size(); ++n) {
                EXPECT_EQ(audio[n].listIndex, n < packetsPerClip ? 0 : 1) << n;
                EXPECT_FALSE(audio[n].silent) << n;
                if (n > 0 && audio[n].listIndex == audio[n - 1].listIndex) {
                    EXPECT_GT(audio[n].time, audio[n - 1].time) << n;
                }
            }
        } else {
            for (const auto& a : audio) EXPECT_TRUE(a.silent);
        }
    }
}

// A disk file that keeps where each of its reads put the bytes (the reader's and the prefetch's
// threads read through their decoders' files).
class PlacingFile : public DiskFileIO {
public:
    uint32_t ReadAt(int64_t pos, void* buffer, uint32_t count) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_placed.emplace(static_cast<const uint8_t*>(buffer), count);
        }
        return DiskFileIO::ReadAt(pos, buffer, count);
    }
    bool Placed(const uint8_t* at, uint32_t count) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_placed.count({at, count}) > 0;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::pair<const uint8_t*, uint32_t>> m_placed;
};

// The reader reads each frame from the file straight into the ring's data area: every frame the
// output hands to the channel lies where one read of the file put it, nothing copied between.
TEST(PlayCtrlPlay, EachFrameIsReadFromTheFileStraightIntoTheRing) {
    test::TempDir dir;
    const std::string path = dir.file("a.avi");
    ASSERT_TRUE(test::MakeFfmpegAvi(path, {.rate = 10, .seconds = 2}));
    PlacingFile files[3];
    AVIDec decoders[3] = {AVIDec(&files[0]), AVIDec(&files[1]), AVIDec(&files[2])};
    PlayRig rig({&decoders[0], &decoders[1], &decoders[2]});
    rig.AddFile(path, 20, 10, 2);
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}, 100));
    int played = 0;
    for (const ShownFrame& f : rig.ch.Frames()) {
        if (f.still) continue;
        ++played;
        EXPECT_TRUE(std::any_of(std::begin(files), std::end(files),
                                [&](const PlacingFile& file) { return file.Placed(f.data, f.size); }))
            << "frame " << f.frameNumber << " was not read where it was handed over";
    }
    EXPECT_EQ(played, 20);
}

TEST(PlayCtrlPlay, TheSoundDevicesDriftMovesTheClockButAClockMovedDuringTheHandOverDoesNot) {
    // Three packets of one second, handed over at once (all within the look-ahead): the third
    // carries the clock as the second's correction left it.
    struct Case {
        const char* what;
        int64_t packetMs;   // how long the sound model plays a packet
        uint64_t heldUpMs;  // clock moved while the second packet is handed over
        int64_t clock;      // the clock at the third packet, from the start
    } cases[] = {
        {"the device plays each packet 100 ms longer: the clock waits for it", 1100, 0, -100},
        {"the output held up for 100 ms of clock while handing over: no drift", 1000, 100, 100},
    };
    for (const Case& c : cases) {
        PlayRig rig;
        rig.ch.SetPacketMs([&c](const MediaPacket&) { return c.packetMs; });
        rig.ch.SetHandOverHook([&](const MediaPacket& p) {
            if (p.time == 1000) rig.clock.Advance(c.heldUpMs);
        });
        rig.Add(Clip(12));
        ASSERT_TRUE(rig.Start(0)) << c.what;
        ASSERT_TRUE(rig.ch.WaitUntilAudio([](const std::vector<test::PlayedAudio>& a) { return a.size() >= 3; }))
            << c.what;
        const test::PlayedAudio third = rig.ch.Audio()[2];
        EXPECT_EQ(third.time, 2000) << c.what;
        EXPECT_EQ(third.clock - rig.Due(0, 0), c.clock) << c.what;
    }
}

// The reader gets a clip ahead of the pictures: the next clip's sound is in the ring while this
// clip plays. It is handed over once, on its own clip's time (no sooner than the look-ahead of
// every packet, 2.5 s), in order after this clip's sound.
TEST(PlayCtrlPlay, TheNextClipsSoundIsHandedOverOnceOnItsOwnClipsTime) {
    PlayRig rig;
    rig.Add(Clip(16));
    rig.Add(Clip(16));
    std::vector<std::pair<int, int64_t>> expected;
    for (int clip = 0; clip < 2; ++clip)
        for (int64_t t = 0; t < 4000; t += 1000) {
            expected.emplace_back(clip, t);
            rig.audioDue.push_back(rig.Due(clip, 0) + t);
        }
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.ch.WaitUntil([&](const auto&, const auto&) {
        return rig.d1.IsOpen() && rig.ch.GetPrefetchState() == PlayCtrl::kPrefetchBadClip &&
               rig.d1.GetCurrentFrame() > 0;
    }));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}));
    EXPECT_EQ(rig.Played(), rig.AllFrames(0, 0));
    std::vector<std::pair<int, int64_t>> packets;
    for (const auto& a : rig.ch.Audio()) {
        packets.emplace_back(a.listIndex, a.time);
        EXPECT_GE(a.clock, rig.Due(a.listIndex, 0) + a.time - 2500) << a.listIndex << ":" << a.time << " early";
    }
    EXPECT_EQ(packets, expected);
}

// Sound of a clip the run ends before (the next group's, or the clip after the end of the repeat
// range) is never handed over, however soon its time comes: the clips here follow each other
// without a gap.
TEST(PlayCtrlPlay, SoundOfAClipTheRunEndsBeforeIsNeverHandedOver) {
    const struct {
        const char* what;
        int secondGroup;
        bool repeat;
    } cases[] = {{"the next group", 1, false}, {"past the repeat range", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayRig rig;
        rig.Add(Clip(16), 0);
        rig.Add(Clip(16), c.secondGroup);
        rig.ch.SetPlayGroup(0);
        if (c.repeat) {
            ASSERT_EQ(rig.ch.SetRepeatRange(0, 0), 1);
        }
        for (int64_t t = 0; t < 4000; t += 1000) rig.audioDue.push_back(rig.Due(0, 0) + t);
        ASSERT_TRUE(rig.Start(0));
        ASSERT_TRUE(rig.PlayUntil({kEvGroupEnd}));
        std::vector<std::pair<int, int64_t>> packets;
        for (const auto& a : rig.ch.Audio()) packets.emplace_back(a.listIndex, a.time);
        EXPECT_EQ(packets, (std::vector<std::pair<int, int64_t>>{{0, 0}, {0, 1000}, {0, 2000}, {0, 3000}}));
        std::vector<std::pair<int, int>> clip0 = rig.AllFrames(0, 0);
        clip0.resize(16);
        EXPECT_EQ(rig.Played(), clip0);
    }
}

TEST(PlayCtrlPlay, ANextClipThatIsNotMjpegEndsTheListWithAReseekRequest) {
    PlayRig rig;
    rig.Add(Clip());
    FakeClip raw = Clip();
    raw.formatId = kVideoRgb24;
    rig.Add(raw);
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}));
    EXPECT_EQ(rig.ch.CountEvent(kEvReseek), 1u);
    std::vector<std::pair<int, int>> clip0 = rig.AllFrames(0, 0);
    clip0.resize(8);
    EXPECT_EQ(rig.Played(), clip0);
    EXPECT_FALSE(rig.d1.IsOpen());
    EXPECT_EQ(rig.ch.GetPrefetchState(), PlayCtrl::kPrefetchBadClip);
}

TEST(PlayCtrlPlay, PauseAndResumeLoseNoFrameAndNoTime) {
    PlayRig rig;
    rig.ch.SetSound(TestChannel::Sound::None);  // no drift corrections of the clock
    rig.Add(Clip(16));
    ASSERT_TRUE(rig.Start(0));
    // Play until frame 5 has been shown.
    while (rig.Played().size() < 5) {
        rig.CatchUp({});
        rig.clock.Advance(250);
    }
    rig.CatchUp({});
    SyncTimer::Pause();
    ASSERT_EQ(rig.ch.Pause(), 0);
    EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kPaused);
    EXPECT_EQ(rig.ch.EventCodes().back(), kEvEndPause);
    int last = rig.Played().back().second;
    EXPECT_EQ(rig.d0.GetCurrentFrame(), static_cast<uint32_t>(last + 1)) << "positioned after the last frame shown";
    int64_t paused = SyncTimer::GetLastTime();

    rig.clock.Advance(60000);  // a minute of pause
    ASSERT_TRUE(rig.Resume());
    EXPECT_EQ(SyncTimer::GetTime(), paused) << "the pause is not counted";
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}));
    EXPECT_EQ(rig.Played(), rig.AllFrames(0, 0));
}

TEST(PlayCtrlPlay, SeekingByFrameWhilePlayingIsOnlyARequestAndWhilePausedShowsTheFrame) {
    PlayRig rig;
    rig.Add(Clip(16));
    ASSERT_TRUE(rig.Start(0));
    rig.CatchUp({});
    EXPECT_EQ(rig.ch.SeekFrame(12), 12);
    EXPECT_EQ(rig.ch.CountEvent(kEvSeekFrame), 0u);
    // Only logged by the output thread, which takes it up without waiting for the clock.
    ASSERT_TRUE(test::WaitFor([&] { return !rig.ch.IsSeekPending(); }));
    SyncTimer::Pause();
    rig.ch.Pause();
    rig.ch.ClearRecords();
    EXPECT_EQ(rig.ch.SeekFrame(12), 12);
    EXPECT_EQ(rig.ch.EventCodes(), (std::vector<int>{kEvSeekFrame}));
    ASSERT_EQ(rig.ch.Frames().size(), 1u);
    EXPECT_EQ(rig.ch.Frames()[0].frameNumber, 12);
    EXPECT_TRUE(rig.ch.Frames()[0].still);
    EXPECT_EQ(rig.ch.SeekFrame(16), -1) << "past the end";
    EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kPaused);

    rig.ch.SeekFrame(12);
    rig.startFrame = 12;
    SyncTimer::Seek(rig.Due(0, 12));
    ASSERT_TRUE(rig.Resume());
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}));
    EXPECT_EQ(rig.Played(), rig.AllFrames(0, 12)) << "from the frame shown while paused";
}

TEST(PlayCtrlPlay, SeekTimeFindsTheClipAndTheFrame) {
    PlayRig rig;
    rig.Add(Clip(8), 0);
    rig.Add(Clip(8), 0);
    rig.Add(Clip(8), 1);
    ASSERT_EQ(rig.ch.SeekList(0), 0);
    rig.ch.SetPlayGroup(0);
    struct Case {
        int64_t t;
        int group;
        int result, listIndex, frame;  // frame shown last
    } cases[] = {
        {rig.Due(0, 5), -1, 0, 0, 5},          // in the current clip
        {rig.Due(1, 5), 0, 0, 1, 5},           // in the next clip of the group
        {rig.Due(2, 1), 1, 0, 2, 1},           // in another group
        {rig.Due(0, 0) - 5000, 0, -1, 0, 0},   // before the group: the picture is cleared
        {rig.Due(2, 0) + 60000, 1, -1, 2, 7},  // past the end: the last frame
    };
    for (const Case& c : cases) {
        rig.ch.ClearRecords();
        EXPECT_EQ(rig.ch.SeekTime(c.t, true, c.group), c.result) << c.t;
        EXPECT_EQ(rig.ch.GetListIndex(), c.listIndex) << c.t;
        std::vector<ShownFrame> f = rig.ch.Frames();
        ASSERT_FALSE(f.empty()) << c.t;
        EXPECT_EQ(f.back().frameNumber, c.frame) << c.t;
        if (c.result == -1 && c.frame == 0) {
            EXPECT_EQ(rig.ch.EventCodes().back(), kEvClearPicture);
        }
    }
}

TEST(PlayCtrlPlay, ARepeatRangeEndingAtTheCurrentClipEndsTheRunAtTheSwitch) {
    PlayRig rig;
    for (int i = 0; i < 3; ++i) rig.Add(Clip());
    EXPECT_EQ(rig.ch.SetRepeatRange(0, 3), 0) << "past the list: off";
    EXPECT_EQ(rig.ch.SetRepeatRange(0, 1), 1);
    rig.ch.SetPlayGroup(0);
    ASSERT_TRUE(rig.Start(1));
    ASSERT_TRUE(rig.PlayUntil({kEvGroupEnd}));
    std::vector<std::pair<int, int>> clip1 = rig.AllFrames(1, 0);
    clip1.resize(8);
    EXPECT_EQ(rig.Played(), clip1);
    std::vector<int> codes = Without(rig.ch.EventCodes(), {kEvStopAudio});
    std::vector<int> tail(codes.end() - 3, codes.end());
    EXPECT_EQ(tail, (std::vector<int>{kEvBeforeSwitch, kEvClipClosed, kEvGroupEnd}));
    EXPECT_EQ(rig.ch.GetListIndex(), 1);
    EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kGroupEnd);
}

TEST(PlayCtrlPlay, ALateFrameDropsUpToTheCapAtTheNextTake) {
    PlayRig rig;
    rig.ch.SetSound(TestChannel::Sound::None);
    rig.Add(Clip(20));
    ASSERT_TRUE(rig.Start(0));
    for (int i = 0; i < 2; ++i) {
        rig.clock.Advance(250);
        rig.CatchUp({});  // frames 1 and 2 shown on time
    }
    rig.clock.Advance(1250);  // frame 3 is now 1000 ms (4 frames) late
    auto shown = [](int n) {
        return [n](const std::vector<ShownFrame>& frames, const auto&) {
            return !frames.empty() && frames.back().frameNumber >= n;
        };
    };
    bool got6 = rig.ch.WaitUntil(shown(6));
    ASSERT_TRUE(got6);
    std::vector<int> numbers;
    for (auto& p : rig.Played()) numbers.push_back(p.second);
    ASSERT_GE(numbers.size(), 4u);
    // 3 is shown late, then 2 frames (the cap at normal speed) are dropped.
    ASSERT_GE(numbers.size(), 5u) << ::testing::PrintToString(numbers);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + 5), (std::vector<int>{0, 1, 2, 3, 6}));
}

TEST(PlayCtrlPlay, AwayFromNormalSpeedTheSoundIsConsumedSilentlyAtItsTime) {
    PlayRig rig;
    rig.Add(Clip(16));
    ASSERT_TRUE(rig.Start(0, 5));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}, 250, kThinned));
    std::vector<test::PlayedAudio> audio = rig.ch.Audio();
    ASSERT_GE(audio.size(), 3u) << "the resync after the speed change may let the first pass";
    for (const auto& a : audio) {
        EXPECT_TRUE(a.silent);
        EXPECT_LE(a.clock, rig.Due(0, 0) + a.time + 2500);
    }
    std::vector<std::pair<int, int>> played = rig.Played();
    EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
    EXPECT_EQ(std::adjacent_find(played.begin(), played.end()), played.end());
}

TEST(PlayCtrlPlay, ASpeedChangeWhilePlayingIsReportedToTheChannel) {
    PlayRig rig;
    rig.Add(Clip(16));
    ASSERT_TRUE(rig.Start(0));
    rig.CatchUp({});
    EXPECT_EQ(rig.ch.SetSpeed(9), 9) << "ignored";
    SyncTimer::SetRate(6);
    rig.ch.SetSpeed(6);
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}, 250, kThinned));
    size_t n = 0;
    for (const auto& e : rig.ch.Events()) {
        if (e.code == kEvSpeed) {
            EXPECT_EQ(e.value, 6);
            ++n;
        }
    }
    EXPECT_EQ(n, 1u);
}

TEST(PlayCtrlPlay, AFrameFarAheadClearsThePictureOnceAndIsNotShownEarly) {
    PlayRig rig;
    rig.ch.SetSound(TestChannel::Sound::None);
    rig.Add(Clip(16));
    ASSERT_EQ(rig.ch.SeekList(0), 0);
    SyncTimer::Start(rig.Due(0, 0) - 4000);  // the run's first frame is 4 s ahead
    ASSERT_TRUE(rig.Resume());
    ASSERT_TRUE(rig.ch.WaitForEvent(kEvClearPicture));
    auto played = [](const auto& frames, const auto&) { return frames.size() > 1; };  // beside the still
    rig.clock.Advance(2000);  // 2 s ahead: neither cleared again nor shown
    ASSERT_FALSE(rig.ch.WaitUntil(played, 100));
    rig.clock.Advance(2000);
    ASSERT_TRUE(rig.ch.WaitUntil(played));
    EXPECT_EQ(rig.ch.Frames().back().frameNumber, 0);
    EXPECT_EQ(rig.ch.Frames().back().clock, rig.Due(0, 0)) << "shown when due";
    EXPECT_EQ(rig.ch.CountEvent(kEvClearPicture), 1u);
    rig.ch.Stop();
}

// The output thread waits for a frame that is not yet due on the tick source, until the tick at
// which the clock (at its rate) reaches the frame's time, in one wait rather than in steps; a
// move of the clock ends the wait at once: the frame is shown without the tick moving.
TEST(PlayCtrlPlay, AFrameNotYetDueIsWaitedForUntilItsTickAndAMoveOfTheClockEndsTheWait) {
    for (int speed : {4, 5}) {
        SCOPED_TRACE(speed);
        PlayRig rig;
        FakeClip clip = Clip(16);
        clip.audio = false;  // the pictures alone set the wait
        rig.Add(clip);
        ASSERT_EQ(rig.ch.SeekList(0), 0);
        SyncTimer::Start(rig.Due(0, 0) - 600);  // the run's first frame is 600 ms of the clock ahead
        SyncTimer::SetRate(speed);
        rig.ch.SetSpeed(speed);
        ASSERT_TRUE(rig.Resume());
        const uint64_t due = SyncTimer::TickWhen(rig.Due(0, 0));
        EXPECT_EQ(due, rig.clock.NowMs() + (speed == 4 ? 600 : 300));
        ASSERT_TRUE(test::WaitFor([&] { return rig.clock.LastDeadline() == due; })) << rig.clock.LastDeadline();
        auto played = [](const auto& frames, const auto&) { return frames.size() > 1; };  // beside the still
        EXPECT_EQ(rig.ch.Frames().size(), 1u);
        SyncTimer::Seek(rig.Due(0, 0));
        ASSERT_TRUE(rig.ch.WaitUntil(played)) << "the seek did not end the wait";
        EXPECT_EQ(rig.ch.Frames()[1].clock, rig.Due(0, 0));
        rig.ch.Stop();
    }
}

TEST(PlayCtrlPlay, WhatDoesNotFitTheDataAreasIsSkippedOrDropped) {
    PlayRig rig;
    FakeClip clip = Clip(8);
    clip.bigFrame = 3;
    clip.bigFrameBytes = PlayCtrl::kVideoAreaBytes;  // more than any room in the area
    clip.audioBytes = PlayCtrl::kAudioAreaBytes;
    rig.Add(clip);
    rig.neverShown = {{0, 3}};
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.PlayUntil({kEvEndData}, 250));
    std::vector<std::pair<int, int>> expected = rig.AllFrames(0, 0);
    expected.erase(expected.begin() + 3);  // frame 3
    EXPECT_EQ(rig.Played(), expected);
    EXPECT_TRUE(rig.ch.Audio().empty());
}

TEST(PlayCtrlPlay, AClipOfAnotherGroupDoesNotStartButCountsTheBarrierDown) {
    PlayRig rig;
    rig.Add(Clip(), 3);
    ASSERT_EQ(rig.ch.SeekList(0), 0);
    rig.ch.SetPlayGroup(2);
    SyncTimer::SetWaitCount(1);
    EXPECT_EQ(rig.ch.Play(true), 1);
    EXPECT_EQ(SyncTimer::GetWaitCount(), 0);
    EXPECT_EQ(rig.ch.EventCodes().back(), kEvClearPicture);
    EXPECT_EQ(rig.ch.GetPlayGroup(), 3) << "moved up to the clip's group";
    EXPECT_EQ(rig.ch.Play(true), 0);
    rig.ch.Stop();
    EXPECT_EQ(rig.ch.GetState(), PlayCtrl::kPaused);
}

// The decoders and the clock outlive the channel here: once its destructor has returned, none of
// its threads waits on the clock, and its decoders are closed.
TEST(PlayCtrlPlay, AChannelDestroyedWhilePlayingStopsItsThreadsFirst) {
    for (int i = 0; i < 3; ++i) {
        test::FakeMedia media;
        test::FakeDecoder d0{&media}, d1{&media}, d2{&media};
        test::ManualClock clock;
        auto ch = std::make_unique<TestChannel>();
        ch->SetDecoders(&d0, &d1, &d2);
        for (int c = 0; c < 2; ++c) {
            ListFileInfo e;
            e.path = "clip" + std::to_string(c);
            e.start = kFirstStart + 2 * c;  // 8 frames at 4 a second
            e.end = e.start + 2;
            e.groupListIndex = 100 + c;
            FakeClip clip = Clip();
            clip.audio = false;  // the pictures alone set the wait
            media.Add(e.path, clip);
            ch->AddToList(e);
        }
        ASSERT_EQ(ch->SeekList(0), 0);
        SyncTimer::Start(kFirstStart * 1000);
        SyncTimer::SetRate(4);
        ch->SetSpeed(4);
        SyncTimer::Stop();
        ASSERT_TRUE(test::StartChannels({ch.get()}, 5000, false));
        // Its run has begun with frame 0, shown at once beside the still.
        ASSERT_TRUE(ch->WaitUntil([](const auto& frames, const auto&) {
            return SyncTimer::GetState() == ClockState::Running && frames.size() > 1;
        }));
        clock.Advance(250);
        // Playing: frame 1 shown beside the still and frame 0, and a thread waiting on the clock
        // for frame 2.
        ASSERT_TRUE(ch->WaitUntil([](const auto& frames, const auto&) { return frames.size() > 2; }));
        ASSERT_TRUE(test::WaitFor([&] { return clock.Waiting() > 0; }));
        EXPECT_EQ(ch->GetState(), PlayCtrl::kPlaying);
        ch.reset();
        EXPECT_EQ(clock.Waiting(), 0);
        EXPECT_FALSE(d0.IsOpen() || d1.IsOpen() || d2.IsOpen());
    }
}

}  // namespace
}  // namespace kd
