// ctest-label: threads
#include "engine/playback/PlayCtrlManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "engine/messages/EngineMessages.h"
#include "engine/output/CAudioOut.h"
#include "engine/playback/GSensorValEntry.h"
#include "engine/playback/MediaPlayCtrl.h"
#include "engine/playback/SyncTimer.h"
#include "fixtures/CardImageBuilder.h"
#include "fixtures/ManualClock.h"
#include "fixtures/MemoryDisk.h"
#include "fixtures/RecordingMaker.h"
#include "fixtures/SilentSound.h"
#include "fixtures/TempDir.h"
#include "fixtures/TwoChannelPlayer.h"
#include "fixtures/WaitFor.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/system/Clock.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskSystem.h"
#include "storage/container/MediaTime.h"

namespace kd {
namespace {

using test::CardRecording;
using test::CardSpec;

CardRecording Rec(int channel, const char* date, int frames = 30) {
    CardRecording r;
    r.channel = channel;
    r.date = date;
    r.frames = frames;
    return r;
}
CardRecording Split(const char* date, uint8_t lock = 0) {
    CardRecording r = Rec(0, date);
    r.split = 0x3000000;
    r.lock = lock;
    return r;
}

// A camera card on a memory disk of the drive catalogue, opened by the player.
class CardPlayer : public ::testing::Test {
public:
    void Open(const CardSpec& spec,
              const std::function<void(platform::BlockDevice&, const test::CardImageInfo&)>& damage = {}) {
        disk = test::MemoryDisk::Create(spec.sizeMiB << 20);
        auto dev = disk->Open(platform::DeviceAccess::kReadWrite, nullptr);
        test::CardImageBuilder builder(spec);
        ASSERT_TRUE(builder.WriteTo(*dev)) << builder.Error();
        if (damage) damage(*dev, builder.Info());
        dev.reset();
        letter = platform::DriveCatalogue::Instance().AddDisk(disk)->letter;
        pairs = player.OpenCard(letter);
        ASSERT_GT(pairs, 0);
    }
    void TearDown() override {
        player.manager->StopPlay();
        g_pQDiskSystem->Close();
        if (disk) platform::DriveCatalogue::Instance().RemoveDisk(disk);
    }

    test::TwoChannelPlayer player;
    std::shared_ptr<test::MemoryDisk> disk;
    char letter = 0;
    int pairs = 0;
};

std::vector<std::string> PlayList(const MediaPlayCtrl& ch) {
    std::vector<std::string> names;
    for (size_t i = 0; i < ch.GetListSize(); ++i) names.push_back(ch.GetListEntry(static_cast<int>(i)).path);
    return names;
}

// Pairs 0 and 1 one group, pair 2 another: played from pair 0 with the range (0, last) set.
void PlayRepeating(CardPlayer& t, int last) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Split("2016-01-06 12:00:00"), Split("2016-01-06 12:00:01"), Split("2016-01-06 12:00:04")};
    t.Open(spec);
    ASSERT_EQ(t.player.manager->SeekList(0), 0);
    t.player.manager->SetRepeatRange(0, last);
    ASSERT_TRUE(t.player.manager->IsRepeating());
    t.player.sink.Clear();
    ASSERT_EQ(t.player.manager->Play(), 1);
}

// Waits until the range has started again from pair 0 `times` times.
bool WaitForRepeats(const CardPlayer& t, int times, uint32_t timeoutMs) {
    return t.player.sink.WaitUntil(
        [times](const std::vector<platform::Notification>& all) {
            return std::count_if(all.begin(), all.end(),
                                 [](const auto& n) { return n.message == WM_PLAY_NEXT && n.value == 0; }) >= times;
        },
        timeoutMs);
}

// No list end, and every next-group message within pairs 0 and 1.
void ExpectStayedInTheRange(const CardPlayer& t) {
    EXPECT_EQ(t.player.sink.Count(WM_PLAY_LIST_END), 0u);
    for (const auto& n : t.player.sink.Notifications())
        if (n.message == WM_PLAY_NEXT) {
            EXPECT_LE(n.value, 1) << "the range never leaves pairs 0 and 1";
        }
}

TEST_F(CardPlayer, SplitSlotsGapsLocksAndAOneChannelRecordingGiveThePairsAndPlayLists) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {
        Split("2016-01-06 12:00:00"),     // PICT0001: both channels
        Split("2016-01-06 12:00:01"),     // follows without a gap: same group
        Split("2016-01-06 12:00:04"),     // two seconds after the end: a new group
        Split("2016-01-06 12:00:05", 1),  // follows, but locked: a new group
        Rec(1, "2016-01-06 12:00:06"),    // channel 1 only
        Split("2016-01-06 12:00:20"),     // its split offset is damaged below: channel 0 only
    };
    Open(spec, [](platform::BlockDevice& dev, const test::CardImageInfo& info) {
        const uint32_t bad = 0x3000001;  // not on a sector
        dev.WriteAt(info.slots[5].offset + card::kSlotStreamDataAt + card::kStreamSplitOffsetAt, &bad, 4);
    });
    ASSERT_EQ(pairs, 6);
    const auto& groups = player.manager->GetGroupList();
    struct Want {
        int presence, group, index0, index1;
        const char* name0;
        const char* name1;
    } want[] = {
        {3, 0, 0, 0, "PICT0001", "SLAV0001"}, {3, 0, 1, 1, "PICT0002", "SLAV0002"},
        {3, 1, 2, 2, "PICT0003", "SLAV0003"}, {3, 2, 3, 3, "PICT0004", "SLAV0004"},
        {2, 3, 4, 4, nullptr, "PICT0005"},    {1, 4, 4, 5, "PICT0006", nullptr},
    };
    for (size_t i = 0; i < 6; ++i) {
        const _channel_info& p = groups[i];
        SCOPED_TRACE("pair " + std::to_string(i));
        EXPECT_EQ(p.presence, want[i].presence);
        EXPECT_EQ(p.groupId, want[i].group);
        EXPECT_EQ(p.clipIndex[0], want[i].index0);
        EXPECT_EQ(p.clipIndex[1], want[i].index1);
        if (want[i].name0) {
            EXPECT_EQ(p.clip[0].list.path, want[i].name0);
        }
        if (want[i].name1) {
            EXPECT_EQ(p.clip[1].list.path, want[i].name1);
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (!p.Has(ch)) continue;
            EXPECT_EQ(p.clip[ch].list.groupListIndex, static_cast<int>(i));
            EXPECT_EQ(p.clip[ch].TotalFrames(), 30u);
            EXPECT_EQ(p.clip[ch].list.end - p.clip[ch].list.start, 1);
        }
    }
    EXPECT_EQ(groups[3].clip[0].LockFlags(), 1);
    EXPECT_EQ(player.manager->GetHighestGroupId(), 4);
    EXPECT_EQ(PlayList(*player.channels[0]),
              (std::vector<std::string>{"PICT0001", "PICT0002", "PICT0003", "PICT0004", "PICT0006"}));
    EXPECT_EQ(PlayList(*player.channels[1]),
              (std::vector<std::string>{"SLAV0001", "SLAV0002", "SLAV0003", "SLAV0004", "PICT0005"}));

    // The directory: four "SLAV" entries, the first parts cut at the split offset.
    int slaves = 0;
    for (const DirFileEntry& e : g_pQDiskSystem->GetFileEntries()) {
        const std::string name(e.name, 8);
        if (name.compare(0, 4, "SLAV") == 0) {
            ++slaves;
            EXPECT_EQ(e.size, 0x5000000u) << name;
            EXPECT_EQ(e.HeaderOffset(), 0x3000000) << name;
        } else if (name == "PICT0001") {
            EXPECT_EQ(e.size, 0x3000000u);
        }
    }
    EXPECT_EQ(slaves, 4);

    // The clip cursor hands out channel 0's block, or channel 1's, with the pair's size.
    const _channel_info* pair = nullptr;
    const uint8_t* block = player.manager->GetFirstClip(&pair);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pair, &groups[0]);
    int n = 1;
    while (player.manager->GetNextClip(nullptr)) ++n;
    EXPECT_EQ(n, 6);
    EXPECT_EQ(player.manager->GetNextClip(nullptr), nullptr);

    // Queries and the repeat range's validity.
    EXPECT_EQ(player.manager->IndexOfGroup(3), 4);
    EXPECT_EQ(player.manager->IndexOfGroup(9), 6);
    EXPECT_EQ(player.manager->SeekList(6), -1);
    player.manager->SetRepeatRange(0, 1);
    EXPECT_TRUE(player.manager->IsRepeating());
    player.manager->SetRepeatRange(1, 2);  // two groups: off
    EXPECT_FALSE(player.manager->IsRepeating());
}

// A damaged directory that names three entries alike, the first of them a slot whose first sector
// holds what it held before (no recording): the name is listed once, from the first entry that
// holds a recording, by a path with its directory position, so that playback and the jobs open
// that entry's slot; the third entry is left alone.
TEST_F(CardPlayer, ADuplicatedNameIsListedOnceFromTheEntryThatHoldsARecording) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Rec(0, "2016-01-06 12:00:00"), Rec(0, "2016-01-06 12:05:00"), Rec(0, "2016-01-06 12:10:00")};
    spec.names = {{2, "PICT0001"}, {3, "PICT0001"}};
    Open(spec, [](platform::BlockDevice& dev, const test::CardImageInfo& info) {
        dev.WriteAt(info.slots[0].offset, "JUNK", 4);
    });
    ASSERT_EQ(pairs, 1);
    const _channel_info& p = player.manager->GetGroupList()[0];
    EXPECT_EQ(p.clip[0].list.path, "PICT0001@1");
    EXPECT_EQ(p.clip[0].DirIndex(), 1);
    uint8_t date[6];
    ASSERT_TRUE(test::CardImageBuilder::ParseDate("2016-01-06 12:05:00", date));
    EXPECT_EQ(p.start, CardDateToTime(date));
    EXPECT_EQ(PlayList(*player.channels[0]), std::vector<std::string>{"PICT0001@1"});
    KDCardAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open(p.clip[0].list.path, 1), 0);
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> header{codec.ReadFileInfo(&length)};
    ASSERT_TRUE(header);
    EXPECT_EQ(std::memcmp(header->cardDate, date, 6), 0) << "read from the second slot";
}

// The group builder's running number goes into the entry's 16-bit field at byte 22; byte 24 keeps
// lock-map byte 2n that loading the directory put there, in the "SLAV" entry too.
TEST_F(CardPlayer, TheRunningNumberLeavesTheLockMapByteInPlace) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Split("2016-01-06 12:00:00"), Rec(0, "2016-01-06 12:00:10")};
    Open(spec, [](platform::BlockDevice& dev, const test::CardImageInfo& info) {
        for (uint8_t n = 0; n < 3; ++n) {
            const uint8_t byte = uint8_t(0xA0 + n);
            dev.WriteAt(info.dataOffset + card::kLockMapOffset + 2 * n, &byte, 1);
        }
    });
    const auto& entries = g_pQDiskSystem->GetFileEntries();
    int slaves = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t raw[32];
        std::memcpy(raw, &entries[i], sizeof raw);
        const std::string name(entries[i].name, 8);
        if (name.compare(0, 4, card::kSlavePrefix) == 0) {
            ++slaves;
            EXPECT_EQ(card::Get16(raw + 22), 0) << name;  // the running number of its slot's entry
            EXPECT_EQ(card::Get16(raw + 24), 0xA0) << name;
        } else if (i < 3) {
            EXPECT_EQ(card::Get16(raw + 22), i) << name;
            EXPECT_EQ(card::Get16(raw + 24), 0xA0 + i) << name;
        }
    }
    EXPECT_EQ(slaves, 1);
}

// What a run of the player shows, channel by channel: the frame, its due time and the time of
// the playback clock when it was shown; a still is a frame shown while positioning, before the run.
struct Shown {
    int groupListIndex;
    int frame;
    int64_t due;
    int64_t at;
    bool still;
};

// A sound chunk's user-data record (8045) as the player posted it: the second of its recording
// the card builder wrote into it, and the frame that posted it (each is posted by the first frame
// that has reached its time).
struct Posted {
    int second;
    int groupListIndex;
    int frame;
    int64_t due;  // the frame's
};

class Recorder {
public:
    explicit Recorder(test::TwoChannelPlayer& player) : m_player(player) {
        for (int ch = 0; ch < 2; ++ch) {
            player.channels[ch]->SetFrameObserver(
                [this, ch](const MediaPlayCtrl& c, const MediaFrame& f, const FrameDesc&) {
                    const ListFileInfo e = c.GetListEntry(c.GetListIndex());
                    const bool still = c.GetState() != PlayCtrl::kPlaying;
                    const int64_t due = e.start * 1000 + f.time;
                    std::lock_guard<std::mutex> lock(m);
                    shown[ch].push_back(Shown{e.groupListIndex, f.frameNumber, due, SyncTimer::GetTime(), still});
                    // The main channel posts a record before it shows the frame.
                    if (!c.IsMainChannel()) return;
                    const std::vector<platform::Notification> all = m_player.sink.Notifications();
                    size_t records = 0;
                    for (const auto& n : all) {
                        if (n.message != WM_PLAY_TICK) continue;
                        if (++records <= m_records) continue;
                        posted.push_back(Posted{SecondOf(n.payload), e.groupListIndex, f.frameNumber, due});
                    }
                    m_records = records;
                });
        }
    }
    ~Recorder() {
        for (auto& c : m_player.channels) c->SetFrameObserver(nullptr);
    }
    // Frames channel ch has shown in its runs that were due at or before t.
    size_t ShownBy(int ch, int64_t t) {
        std::lock_guard<std::mutex> lock(m);
        return static_cast<size_t>(
            std::count_if(shown[ch].begin(), shown[ch].end(), [&](const Shown& s) { return !s.still && s.due <= t; }));
    }
    std::mutex m;
    std::vector<Shown> shown[2];
    std::vector<Posted> posted;

private:
    // The second in the card builder's record: the first 32-bit value of its payload, behind the
    // 12-byte head the reader puts before it.
    static int SecondOf(const std::vector<uint8_t>& record) {
        return record.size() >= 16 ? static_cast<int>(card::Get32(record.data() + 12)) : -1;
    }
    test::TwoChannelPlayer& m_player;
    size_t m_records = 0;
};

// Frames of a channel's list due at or before t on the playback clock: clips of ten frames a
// second, 100 ms apart, from their start.
size_t FramesDueBy(const MediaPlayCtrl& c, int64_t t) {
    size_t n = 0;
    for (size_t i = 0; i < c.GetListSize(); ++i) {
        const ListFileInfo e = c.GetListEntry(static_cast<int>(i));
        for (int64_t k = 0; k < 10 * (e.end - e.start); ++k) n += e.start * 1000 + 100 * k <= t ? 1 : 0;
    }
    return n;
}

// Whether t is where a group of the channel's list begins on the playback clock.
bool AtGroupStart(const MediaPlayCtrl& c, int64_t t) {
    for (size_t i = 0; i < c.GetListSize(); ++i) {
        const ListFileInfo e = c.GetListEntry(static_cast<int>(i));
        if (e.start * 1000 == t && (i == 0 || c.GetListEntry(static_cast<int>(i) - 1).groupId != e.groupId))
            return true;
    }
    return false;
}

// The run is on the manual clock: the time moves 10 ms at a time, each time once both channels
// have shown every frame due by then, so a loaded machine cannot make a frame late; what is
// checked is where the player puts each frame and each sound chunk's record on its clock. The
// last group begins a second after the one before ends: its first sound chunk is due within the
// look-ahead (2.5 s) of the sound handed over while that one plays.
TEST_F(CardPlayer, PlayingThreeGroupsKeepsTheChannelsInStepAndEndsTheListOnce) {
    test::ManualClock clock;
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Split("2016-01-06 12:00:00"), Split("2016-01-06 12:00:03"), Split("2016-01-06 12:00:07"),
                       Split("2016-01-06 12:00:10", 1)};
    const int seconds[4] = {3, 2, 2, 1};  // each second of a recording ends with its sound chunk
    for (size_t i = 0; i < 4; ++i) {
        spec.recordings[i].fps = 10;  // one frame interval: 100 ms
        spec.recordings[i].frames = 10 * seconds[i];
    }
    spec.recordings[2].audioRate = 16160;  // the second group's sound at the higher rate
    spec.recordings[3].audioRate = 16160;
    Open(spec);
    ASSERT_EQ(pairs, 4);
    Recorder rec(player);
    ASSERT_EQ(player.manager->SeekList(0), 0);
    // The sound block follows each clip's own rate (one second of 16-bit PCM).
    EXPECT_EQ(CAudioOut::Instance().BytesPerSecond(), 8080u * 2);
    player.sink.Clear();
    CAudioOut::Instance().Stop();
    ASSERT_EQ(player.manager->Play(), 1);
    // (A bound for a broken build only. Past the last frame the clock runs free until the list
    // ends: the sound still due is taken or dropped, and the readers end.)
    const uint64_t giveUp = platform::MonotonicMs() + 120000;
    while (player.sink.Count(WM_PLAY_LIST_END) == 0) {
        ASSERT_LT(platform::MonotonicMs(), giveUp) << "the list does not end";
        // Ready to move: the clock runs (between groups it stands until the channels start it
        // again) and both channels have shown every frame due by its time, which the sound's
        // drift correction may also have moved. At a group's start the first frames are the
        // stills of its positioning: there the main channel's output must have begun too, which
        // its sound shows. Sound handed over after the clock moved on would be late, and its
        // drift correction would move the clock back under frames the other channel has shown.
        int64_t now = 0;
        ASSERT_TRUE(test::WaitFor(
            [&] {
                if (player.sink.Count(WM_PLAY_LIST_END) > 0) return true;
                now = SyncTimer::GetTime();
                return SyncTimer::GetState() == ClockState::Running &&
                       (!AtGroupStart(*player.channels[0], now) || CAudioOut::Instance().IsPlaying()) &&
                       rec.ShownBy(0, now) >= FramesDueBy(*player.channels[0], now) &&
                       rec.ShownBy(1, now) >= FramesDueBy(*player.channels[1], now);
            },
            30000))
            << "the frames due by " << now << " are not shown: " << rec.ShownBy(0, now) << " and "
            << rec.ShownBy(1, now) << " of " << FramesDueBy(*player.channels[0], now);
        clock.Advance(10);
    }
    EXPECT_EQ(CAudioOut::Instance().BytesPerSecond(), 16160u * 2);
    EXPECT_GT(CAudioOut::Instance().BytesPlayed(), 0u);
    player.manager->StopPlay();

    // 8027 for every clip and group that starts, in order; 8024 once, at the end.
    std::vector<int64_t> next;
    for (const auto& n : player.sink.Notifications())
        if (n.message == WM_PLAY_NEXT) next.push_back(n.value);
    EXPECT_EQ(next, (std::vector<int64_t>{1, 2, 3})) << "clip switch to 1, then groups at 2 and 3";
    EXPECT_EQ(player.sink.Count(WM_PLAY_LIST_END), 1u);
    EXPECT_EQ(player.manager->GetGroupChanges(), 2);

    std::lock_guard<std::mutex> lock(rec.m);
    for (int ch = 0; ch < 2; ++ch) {
        // Every frame of every pair, each once in the run (a group's first frame also as the
        // still of its positioning, and the last group's again once the list has ended).
        std::map<int, std::set<int>> perPair;
        std::set<std::pair<int, int>> inRun;
        for (const Shown& s : rec.shown[ch]) {
            if (s.still) continue;
            perPair[s.groupListIndex].insert(s.frame);
            EXPECT_TRUE(inRun.insert({s.groupListIndex, s.frame}).second)
                << "channel " << ch << " pair " << s.groupListIndex << " frame " << s.frame << " twice";
            // Each frame is shown once it is due and before the next one is.
            EXPECT_GE(s.at, s.due) << "channel " << ch << " pair " << s.groupListIndex << " frame " << s.frame;
            EXPECT_LT(s.at, s.due + 100) << "channel " << ch << " pair " << s.groupListIndex << " frame " << s.frame;
        }
        for (int p = 0; p < 4; ++p) EXPECT_EQ(perPair[p].size(), 10u * seconds[p]) << "channel " << ch << " pair " << p;
    }
    // Each chunk's record once, posted by its own pair's frame at the pair's start + its second.
    std::vector<std::tuple<int, int, int>> posted, expected;  // pair, second, frame that posted it
    for (const Posted& p : rec.posted) posted.emplace_back(p.groupListIndex, p.second, p.frame);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < seconds[p]; ++k) expected.emplace_back(p, k, 10 * k);
    EXPECT_EQ(posted, expected) << "(pair, second, frame)";
    // In step: whenever both channels have shown a frame of the same pair, their due times lie
    // within one frame interval.
    size_t j = 0;
    int64_t maxSkew = 0;
    for (const Shown& a : rec.shown[0]) {
        if (a.still) continue;
        while (j + 1 < rec.shown[1].size() && rec.shown[1][j + 1].at <= a.at) ++j;
        const Shown& b = rec.shown[1][j];
        if (!b.still && b.groupListIndex == a.groupListIndex && b.at <= a.at)
            maxSkew = std::max<int64_t>(maxSkew, std::llabs(a.due - b.due));
    }
    EXPECT_LE(maxSkew, 100);
}

// A seek (the slider's) puts the main channel on the frame and the other on the frame of the
// same time: at 30 frames a second a frame lasts 33.3 ms, and each channel's frame n is stamped
// n x 33.333 ms (truncated), so the two land on the same frame.
TEST_F(CardPlayer, AfterASeekBothChannelsShowTheSameFrame) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.stillPictures = true;
    spec.recordings = {Split("2016-01-06 12:00:00")};
    spec.recordings[0].frames = 60;
    Open(spec);
    Recorder rec(player);
    ASSERT_EQ(player.manager->SeekList(0), 0);
    for (int frame : {1, 2, 27, 31, 59}) {
        ASSERT_EQ(player.manager->SeekFrame(frame), 0);
        std::lock_guard<std::mutex> lock(rec.m);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_FALSE(rec.shown[ch].empty());
            EXPECT_EQ(rec.shown[ch].back().frame, frame) << "channel " << ch;
        }
    }
}

TEST_F(CardPlayer, ARepeatRangeStartsItsFirstPairAgainEachTime) {
    ASSERT_NO_FATAL_FAILURE(PlayRepeating(*this, 1));
    ASSERT_TRUE(WaitForRepeats(*this, 2, 30000));
    player.manager->StopPlay();
    ExpectStayedInTheRange(*this);
    EXPECT_EQ(player.manager->GetPendingRequest(), PlayCtrlManager::kNoRequest);
}

// The window's repeat button sets the range on the user-interface thread while the manager's
// thread starts the range again from its first pair (and switches it off from its seeks): each
// change is whole, before or after the other's.
TEST_F(CardPlayer, TheRangeChangesWhileTheManagersThreadRepeatsIt) {
    ASSERT_NO_FATAL_FAILURE(PlayRepeating(*this, 0));
    std::atomic<bool> stop{false};
    std::thread user([&] {
        for (int i = 0; !stop.load(); ++i) {
            player.manager->SetRepeatRange(0, i % 2);
            std::this_thread::yield();
        }
    });
    const bool repeated = WaitForRepeats(*this, 3, 60000);
    stop.store(true);
    user.join();
    player.manager->StopPlay();
    ASSERT_TRUE(repeated);
    EXPECT_TRUE(player.manager->IsRepeating());
    ExpectStayedInTheRange(*this);
}

TEST_F(CardPlayer, TheLastChannelToEndItsGroupMakesTheManagersThreadChangeGroupOnce) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    spec.recordings = {Split("2016-01-06 12:00:00"), Split("2016-01-06 12:00:04")};
    Open(spec);
    ASSERT_EQ(player.manager->SeekList(0), 0);
    ASSERT_EQ(player.manager->Play(), 1);
    player.manager->Pause();
    ASSERT_EQ(player.manager->GetPlayingCount(), 2);
    player.sink.Clear();
    // The channels' group ends, as their output threads report them: only the last one acts,
    // and only once however often it is reported.
    int group = 0;
    PlayCtrlManager::MediaEventCallback(player.channels[0], kEvGroupEnd, &group, 0, player.manager);
    EXPECT_EQ(player.manager->GetPendingRequest(), PlayCtrlManager::kNoRequest) << "one channel still plays";
    for (int i = 0; i < 3; ++i)
        PlayCtrlManager::MediaEventCallback(player.channels[1], kEvGroupEnd, &group, 1, player.manager);
    EXPECT_EQ(player.manager->GetPlayingCount(), 0) << "never below 0";
    ASSERT_TRUE(player.sink.WaitForCount(WM_PLAY_NEXT, 1));
    for (const auto& n : player.sink.Notifications()) {
        if (n.message == WM_PLAY_NEXT) {
            EXPECT_EQ(n.value, 1);
        }
    }
    ASSERT_TRUE(player.sink.WaitForCount(WM_PLAY_LIST_END, 1, 30000)) << "the next group plays to the end";
    EXPECT_EQ(player.manager->GetGroupChanges(), 1);
    EXPECT_EQ(player.sink.Count(WM_PLAY_NEXT), 1u);
    EXPECT_EQ(player.manager->GetCurrentGroup(), 1);
}

TEST_F(CardPlayer, GpsTagsFollowTheFramesAndTheGSensorValuesAreScaled) {
    CardSpec spec;
    spec.sizeMiB = 2048;
    CardRecording r = Rec(0, "2016-01-06 12:00:00", 30);
    r.fps = 10;
    r.gps = true;
    r.gsensor = true;
    spec.recordings = {r};
    Open(spec);
    player.sink.Clear();
    ASSERT_EQ(player.manager->SeekList(0), 0);
    MediaPlayCtrl& ch = *player.channels[0];
    const auto gps = ch.GpsList();
    ASSERT_EQ(gps.size(), 3u);
    const int valid0 = gps[0].valid, time1 = gps[1].time, valid2 = gps[2].valid;
    EXPECT_EQ(valid0, 0);  // the first second has no fix
    EXPECT_EQ(time1, 10);
    EXPECT_EQ(valid2, 1);

    // Opening posted the G-sensor header before its samples, scaled by the gain (2: x 1.1).
    const auto all = player.sink.Notifications();
    auto at = [&](uint32_t m) {
        return std::find_if(all.begin(), all.end(), [m](const auto& n) { return n.message == m; }) - all.begin();
    };
    ASSERT_LT(at(WM_GSENSOR_HEADER), at(WM_GSENSOR_DATA));
    GSensorHeader header{};
    ASSERT_TRUE(all[at(WM_GSENSOR_HEADER)].Record(&header));
    const auto samples = all[at(WM_GSENSOR_DATA)].Array<GSENSOR_VALENTRY>();
    const size_t byteSize = header.byteSize;
    EXPECT_EQ(byteSize, samples.size() * 8);
    ASSERT_EQ(samples.size(), 30u);
    // Sample 1 off a route: raw x = round(60 sin 0.3) = 18 and z = 400 + 1, scaled 22/20 and
    // truncated: 19 (19.8) and 441 (441.1).
    const auto raw = test::CardImageBuilder::DriveGSensorRecord(r, 1);
    const int x = samples[1].x, z = samples[1].z, rawX = raw.x, rawZ = raw.z;
    ASSERT_EQ(rawX, 18);
    ASSERT_EQ(rawZ, 401);
    EXPECT_EQ(x, 19);
    EXPECT_EQ(z, 441);
    EXPECT_LT(at(WM_SLIDER_RANGE), at(WM_SLIDER_REDRAW));

    // Per frame: the sample once its time has come, nothing in between, and after a seek the
    // sample at or before the frame.
    std::vector<int> tags;
    ch.SetFrameObserver([&](const MediaPlayCtrl&, const MediaFrame&, const FrameDesc& d) {
        tags.push_back(static_cast<int>(d.gpsTag));
    });
    for (int f : {1, 10, 15, 25}) ch.SeekFrame(f);
    ch.SetFrameObserver(nullptr);
    EXPECT_EQ(tags, (std::vector<int>{kGpsTagMissing, kGpsTagValid, kGpsTagValid, kGpsTagValid}));
    const double latitude = ch.VideoDesc().latitude, want = gps[2].latitude;
    EXPECT_DOUBLE_EQ(latitude, want);
}

TEST(MediaPlayCtrlRules, GpsRecordsAndGSensorScaling) {
    auto record = [](char status, uint16_t lat, uint16_t latFrac, uint8_t latDigits, char ns, uint16_t lon,
                     uint16_t lonFrac, uint8_t lonDigits, char ew) {
        GpsRecord r{};
        r.time = 7;
        r.status = status;
        r.latitude = lat, r.latitudeFraction = latFrac, r.latitudeDigits = latDigits, r.northSouth = ns;
        r.longitude = lon, r.longitudeFraction = lonFrac, r.longitudeDigits = lonDigits, r.eastWest = ew;
        r.speed = 22, r.speedFraction = 4, r.speedDigits = 1;
        r.course = 123;
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        return bytes;
    };
    struct Sample {  // the packed sample's fields, aligned
        int valid;
        double latitude, longitude, speed, course;
    };
    auto sample = [](const std::vector<uint8_t>& r, const _GpsValEntry& previous, bool map) {
        const _GpsValEntry e = MediaPlayCtrl::GpsSample(r.data(), previous, map);
        return Sample{e.valid, e.latitude, e.longitude, e.speed, e.course};
    };
    const _GpsValEntry none{};
    const auto aRecord = record('A', 4807, 38, 3, 'N', 1131, 0, 0, 'W');
    const Sample a = sample(aRecord, none, false);
    EXPECT_NEAR(a.latitude, 48.1173, 1e-9);
    EXPECT_NEAR(a.longitude, -11.516666666, 1e-8);
    EXPECT_NEAR(a.speed, 41.4848, 1e-9);
    EXPECT_EQ(a.course, 123);
    EXPECT_EQ(a.valid, 1);
    const auto b = record('B', 48, 1173, 4, 'S', 11, 5, 1, 'E');
    EXPECT_NEAR(sample(b, none, false).latitude, -48.1173, 1e-9);
    EXPECT_NEAR(sample(b, none, true).latitude, 48.1173, 1e-9) << "the map track";
    const _GpsValEntry aEntry = MediaPlayCtrl::GpsSample(aRecord.data(), none, false);
    const Sample v = sample(record('V', 0, 0, 0, 'N', 0, 0, 0, 'E'), aEntry, false);
    EXPECT_EQ(v.valid, 0);
    EXPECT_EQ(v.latitude, a.latitude);
    const auto c = record('C', 4807, 38, 3, 'N', 1131, 0, 0, 'E');
    EXPECT_NEAR(sample(c, none, false).speed, 22.4, 1e-9);
    EXPECT_EQ(sample(c, aEntry, true).longitude, a.longitude) << "a copy in the map track";

    struct {
        int16_t raw;
        uint8_t gain;
        int16_t value;
    } cases[] = {{1000, 4, 1024},
                 {-100, 0, -100},
                 {-1000, 4, -1024},
                 {3000, 255, 1024},
                 {15, 10, 22},
                 // worked out by hand: 1.15 x 800 = 920 exactly, 1.35 x 3 = 4.05, 13.75 x 4 = 55
                 {-800, 3, -920},
                 {800, 3, 920},
                 {-880, 3, -1012},
                 {-3, 7, -4},
                 {4, 255, 55}};
    for (const auto& k : cases) EXPECT_EQ(MediaPlayCtrl::ScaleGSensor(k.raw, k.gain), k.value) << k.raw;
}

// Every gain against every raw value the sensor gives: the result r is the exact product
// p = (20 + gain) x raw / 20 truncated toward zero, that is 20|r| <= |20p| < 20(|r| + 1) with the
// sign of raw, unless |p| exceeds 1024, which gives +-1024.
TEST(MediaPlayCtrlRules, GSensorScalingIsExactForEveryGainAndRawValue) {
    int wrong = 0;
    for (int gain = 0; gain <= 255; ++gain) {
        for (int raw = -1024; raw <= 1024; ++raw) {
            const int r = MediaPlayCtrl::ScaleGSensor(static_cast<int16_t>(raw), static_cast<uint8_t>(gain));
            const int64_t twenty = int64_t{20 + gain} * raw;  // 20 x the exact product
            const int64_t magnitude = twenty < 0 ? -twenty : twenty;
            bool right;
            if (magnitude > 20 * 1024) right = r == (raw < 0 ? -1024 : 1024);
            else
                right = (r == 0 || (r < 0) == (raw < 0)) && 20 * int64_t{std::abs(r)} <= magnitude &&
                        magnitude < 20 * (int64_t{std::abs(r)} + 1);
            if (!right && ++wrong <= 5) ADD_FAILURE() << "gain " << gain << ", raw " << raw << ": " << r;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(MediaPlayCtrlRules, FolderPathsAndTheFolderScan) {
    struct {
        const char* path;
        bool folder;
    } cases[] = {{"/a/b", true},       {"/a/b.avi", false}, {"/a.d/b", true},
                 {"C:\\rec\\x", true}, {"name", false},     {"a/", true}};
    for (const auto& c : cases) EXPECT_EQ(IsFolderPath(c.path), c.folder) << c.path;

    test::TempDir dir;
    // A path that exists is what the file system says, whatever dots its name holds.
    std::filesystem::create_directory(dir.path() / "trip.2016");
    test::WriteFileBytes(dir.file("recording"), {1});
    const struct {
        std::string path;
        bool folder;
    } existing[] = {{dir.file("trip.2016"), true},
                    {dir.file("trip.2016") + "/", true},
                    {dir.file("recording"), false},
                    {dir.file("gone.2016"), false},
                    {dir.file("gone"), true}};
    for (const auto& c : existing) EXPECT_EQ(IsFolderPath(c.path), c.folder) << c.path;

    for (const char* name : {"b.avi", "a.AVI", "c.vlg", "d.txt"}) test::WriteFileBytes(dir.file(name), {1});
    std::filesystem::create_directory(dir.path() / "e.avi");
    std::vector<ListFileInfo> found;
    EXPECT_EQ(MediaPlayCtrl::ListFiles(dir.path().string(), &found, 3), 3);
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(std::filesystem::path(f.path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"c.vlg", "a.AVI", "b.avi"}));
    EXPECT_EQ(found[0].size, 1);
    EXPECT_EQ(MediaPlayCtrl::ListFiles(dir.path().string(), &found, 2), 0) << "an unknown scan type";
    EXPECT_EQ(found.size(), 3u);
}

}  // namespace
}  // namespace kd
