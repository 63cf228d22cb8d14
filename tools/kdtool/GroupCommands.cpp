// Recording-group commands over the real controller, manager and both media channels:
// groups (the directory and the clip pairs as the groups see them, and each channel's play
// list), play-groups (playback on the real clock into headless windows, one JSON line per
// notification, then a summary), play-bench (the picture path of playback timed as fast as it
// goes), gps-frames (per frame of the main channel, the GPS tag and
// position that playback hands to the window) and snapshot-group (the controller's snapshot).
// SOURCE is a card (drive letter or image), a folder, or recording files.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "SourceLetter.h"
#include "engine/messages/EngineMessages.h"
#include "engine/output/CAudioOut.h"
#include "engine/output/CVideoCtx.h"
#include "engine/playback/GSensorValEntry.h"
#include "engine/playback/SyncTimer.h"
#include "fixtures/JumpingClock.h"
#include "fixtures/TwoChannelPlayer.h"
#include "platform/system/Clock.h"
#include "storage/card/QDiskSystem.h"

namespace kd::tool {
namespace {

using nlohmann::json;

// The source opened in the player; the card (when one) closed again at the end.
class GroupSource {
public:
    // Sound goes to the silent device (made with the first channel).
    GroupSource() { setenv("KDPLAY_SOUND", "silent", 0); }
    ~GroupSource() {
        if (m_card) g_pQDiskSystem->Close();
    }
    // The number of clip pairs, or -1 after why not on standard error.
    int Open(test::TwoChannelPlayer& player, const Args& sources) {
        if (sources.empty()) return Fail("no SOURCE"), -1;
        std::error_code ec;
        if (sources.size() == 1 && std::filesystem::is_directory(sources[0], ec)) {
            kind = "folder";
            player.manager->SetSourceType(MediaPlayCtrl::kSourceFiles);
            return player.manager->LoadFolder(&sources[0]);
        }
        if (IsRecordingFile(sources[0])) {
            kind = "files";
            player.manager->SetSourceType(MediaPlayCtrl::kSourceFiles);
            return player.manager->LoadFiles(sources);
        }
        kind = "card";
        const char letter = SourceLetter(sources[0]);
        if (!letter) return -1;
        const int pairs = player.OpenCard(letter);
        if (pairs < 0) return Fail("card not opened"), -1;
        m_card = true;
        return pairs;
    }
    std::string kind;

private:
    bool m_card = false;
};

json ClipJson(const _channel_info& p, int ch) {
    if (!p.Has(ch)) return nullptr;
    const KDFileInfo& c = p.clip[ch];
    return {{"name", c.list.path}, {"frames", c.TotalFrames()}, {"fps", c.Fps()},    {"lock", c.LockFlags()},
            {"empty", c.Empty()},  {"start", c.list.start},     {"end", c.list.end}, {"dir_index", c.DirIndex()}};
}

json PairsJson(const PlayCtrlManager& manager) {
    json pairs = json::array();
    const auto& list = manager.GetGroupList();
    for (size_t i = 0; i < list.size(); ++i) {
        const _channel_info& p = list[i];
        pairs.push_back({{"index", i},
                         {"group", p.groupId},
                         {"presence", p.presence},
                         {"start", p.start},
                         {"end", p.end},
                         {"size_mib", p.size},
                         {"clip_index", {p.clipIndex[0], p.clipIndex[1]}},
                         {"ch0", ClipJson(p, 0)},
                         {"ch1", ClipJson(p, 1)}});
    }
    return pairs;
}

int Groups(const Args& args) {
    if (args.empty()) return Usage();
    GroupSource source;
    test::TwoChannelPlayer player;
    const int n = source.Open(player, args);
    if (n < 0) return 1;
    json out = {{"source", source.kind}, {"pairs", PairsJson(*player.manager)}};
    if (source.kind == "card") {
        json dir = json::array();
        for (const DirFileEntry& e : g_pQDiskSystem->GetFileEntries()) {
            dir.push_back({{"name", std::string(e.name, 8)},
                           {"size", e.size},
                           {"offset", e.HeaderOffset()},
                           {"index", e.index},
                           {"lock", e.attribute},
                           {"number", e.writeTime}});
        }
        out["directory"] = dir;
    }
    json lists = json::array();
    for (const auto& ch : player.channels) {
        json names = json::array();
        for (size_t i = 0; i < ch->GetListSize(); ++i) names.push_back(ch->GetListEntry(static_cast<int>(i)).path);
        lists.push_back(names);
    }
    out["play_lists"] = lists;
    // What could not be listed as it is: the listing says so and is no success.
    const std::vector<std::string> problems = player.manager->ListingProblems();
    if (problems.empty()) return PrintResult(out);
    std::string why = "the listing is not whole: ";
    for (size_t i = 0; i < problems.size(); ++i) why += (i ? "; " : "") + problems[i];
    out["listing_problems"] = problems;
    out["error"] = why;
    Fail(why);
    return PrintResult(out, 1);
}

// The JSON of one notification's payload.
json PayloadJson(const platform::Notification& n) {
    json j;
    switch (n.message) {
    case WM_GPS_POSITION: {
        _GpsValEntry g{};
        if (n.Record(&g)) {
            j = {{"valid", g.valid},
                 {"time", static_cast<int32_t>(g.time)},
                 {"latitude", static_cast<double>(g.latitude)},
                 {"longitude", static_cast<double>(g.longitude)},
                 {"speed", static_cast<double>(g.speed)}};
        }
        break;
    }
    case WM_GSENSOR_HEADER: {
        GSensorHeader h{};
        if (n.Record(&h))
            j = {{"byte_size", static_cast<uint32_t>(h.byteSize)}, {"gain", {h.gain[0], h.gain[1], h.gain[2]}}};
        break;
    }
    case WM_GSENSOR_DATA: j = {{"samples", n.payload.size() / sizeof(GSENSOR_VALENTRY)}}; break;
    case WM_PLAY_TICK: j = {{"bytes", n.payload.size()}}; break;
    default: break;
    }
    return j;
}

struct ShownFrame {
    int pair;
    int64_t due;
    int64_t late;
    uint64_t wall;
};

int PlayGroups(const Args& args) {
    ArgReader reader(args);
    long long group = 0, speed = 4, wraps = 1, seconds = 0, first = -1, last = -1;
    std::vector<std::string> repeat;
    const bool repeatOn = reader.OptionValues("--repeat", 2, &repeat);
    if (!ParseInt(reader.Option("--group", "0"), &group, 0, INT32_MAX) ||
        !ParseInt(reader.Option("--speed", "4"), &speed, 0, 8) ||
        !ParseInt(reader.Option("--wraps", "1"), &wraps, 1, 1000) ||
        !ParseInt(reader.Option("--seconds", "0"), &seconds, 0, 86400))
        return Usage("--group: a group list index; --speed: 0 to 8; --wraps: 1 to 1000; --seconds: 0 to 86400");
    if (repeatOn && (!ParseInt(repeat[0], &first, 0, INT32_MAX) || !ParseInt(repeat[1], &last, first, INT32_MAX)))
        return Usage("--repeat FIRST LAST: group list indexes, FIRST not after LAST");
    if (reader.Positional().empty()) return Usage();

    std::mutex mutex;  // the output lines and the records
    const uint64_t wall0 = platform::MonotonicMs();
    int wrapsSeen = 0;
    bool listEnd = false, summarised = false;
    GroupSource source;
    test::TwoChannelPlayer player([&](const platform::Notification& n) {
        json line = {{"msg", n.message},
                     {"value", n.value},
                     {"clock_ms", SyncTimer::GetTime()},
                     {"wall_ms", platform::MonotonicMs() - wall0}};
        json payload = PayloadJson(n);
        if (!payload.is_null()) line.update(payload);
        std::lock_guard<std::mutex> lock(mutex);
        if (summarised) return;  // the summary is the last line
        if (n.message == WM_PLAY_LIST_END) listEnd = true;
        if (repeatOn && n.message == WM_PLAY_NEXT && n.value == first) ++wrapsSeen;
        PrintJson(line);
    });
    const int pairs = source.Open(player, reader.Positional());
    if (pairs < 0) return 1;
    if (group >= pairs) return Fail("--group: no such group list index");
    PlayCtrlManager& m = *player.manager;

    std::vector<ShownFrame> shown[2];
    for (int ch = 0; ch < 2; ++ch) {
        player.channels[ch]->SetFrameObserver([&, ch](const MediaPlayCtrl& c, const MediaFrame& f, const FrameDesc&) {
            if (c.GetState() != PlayCtrl::kPlaying) return;
            const ListFileInfo e = c.GetListEntry(c.GetListIndex());
            const int64_t due = e.start * 1000 + f.time;
            std::lock_guard<std::mutex> lock(mutex);
            shown[ch].push_back(ShownFrame{e.groupListIndex, due, SyncTimer::GetTime() - due, platform::MonotonicMs()});
        });
    }
    if (m.SeekList(static_cast<int>(group)) != 0) return Fail("the group cannot be opened");
    m.SetSpeed(static_cast<int>(speed));
    if (repeatOn) {
        m.SetRepeatRange(static_cast<int>(first), static_cast<int>(last));
        if (!m.IsRepeating()) return Fail("--repeat: the range is not within one group");
    }
    const uint64_t start = platform::MonotonicMs();
    if (m.Play() == 0) return Fail("no channel started");
    const char* end = "seconds";
    const uint64_t limit = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 3600000;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (listEnd) {
                end = "list_end";
                break;
            }
            // Each wrap posts the range's first index once more.
            if (repeatOn && wrapsSeen >= wraps + 1) {
                end = "wraps";
                break;
            }
        }
        if (platform::MonotonicMs() - start >= limit) break;
        platform::SleepMs(5);
    }
    const uint64_t wallMs = platform::MonotonicMs() - start;
    m.StopPlay();
    for (auto& c : player.channels) c->SetFrameObserver(nullptr);

    std::lock_guard<std::mutex> lock(mutex);
    summarised = true;
    json framesShown = {shown[0].size(), shown[1].size()};
    std::map<int, std::pair<int, int>> perPair;
    int64_t maxLate = 0, minLate = INT64_MAX;
    bool inOrder = true;  // each channel's frames in the order of their times
    for (int ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < shown[ch].size(); ++i) {
            const ShownFrame& s = shown[ch][i];
            (ch == 0 ? perPair[s.pair].first : perPair[s.pair].second)++;
            maxLate = std::max(maxLate, s.late);
            minLate = std::min(minLate, s.late);
            if (i > 0 && s.due < shown[ch][i - 1].due) inOrder = false;
        }
    }
    json framesPerPair = json::object();
    for (const auto& [pair, counts] : perPair) framesPerPair[std::to_string(pair)] = {counts.first, counts.second};
    // Skew: at each shown frame (in the order they were shown), the due times of the two
    // channels' last shown frames, when both belong to the same pair.
    int64_t maxSkew = 0;
    {
        size_t i = 0, j = 0;
        const ShownFrame* lastOf[2] = {nullptr, nullptr};
        while (i < shown[0].size() || j < shown[1].size()) {
            const bool takeFirst =
                j >= shown[1].size() || (i < shown[0].size() && shown[0][i].wall <= shown[1][j].wall);
            const ShownFrame& s = takeFirst ? shown[0][i++] : shown[1][j++];
            lastOf[takeFirst ? 0 : 1] = &s;
            const ShownFrame* other = lastOf[takeFirst ? 1 : 0];
            if (other && other->pair == s.pair) maxSkew = std::max<int64_t>(maxSkew, std::llabs(s.due - other->due));
        }
    }
    // Media time: per pair, the span of due times shown on the channel that showed more.
    int64_t mediaMs = 0;
    for (const auto& [pair, counts] : perPair) {
        const int ch = counts.first >= counts.second ? 0 : 1;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const ShownFrame& s : shown[ch])
            if (s.pair == pair) lo = std::min(lo, s.due), hi = std::max(hi, s.due);
        if (lo <= hi) mediaMs += hi - lo;
    }
    json summary = {{"frames_shown", framesShown},
                    {"frames_per_pair", framesPerPair},
                    {"max_skew_ms", maxSkew},
                    {"max_late_ms", maxLate},
                    {"min_late_ms", minLate == INT64_MAX ? 0 : minLate},
                    {"in_order", inOrder},
                    {"groups_started", 1 + m.GetGroupChanges()},
                    {"end", end},
                    {"wall_ms", wallMs},
                    {"media_ms", mediaMs}};
    return PrintResult(summary);
}

// The picture path of playback as fast as it goes: one recording without sound played by the
// engine's player (the reader thread into the rings, the output thread, the channel's copy into
// its frame queue, the video context's decode, scale and blit into a memory window of --window's
// size) on a clock that jumps to each frame's due time once the output waits for it, so every
// frame is shown, none early or late.
int PlayBench(const Args& args) {
    ArgReader reader(args);
    int w = 0, h = 0;
    if (!ParseSize(reader.Option("--window"), &w, &h)) return Usage("--window: WxH, each side 1 to 8192");
    if (reader.Positional().size() != 1) return Usage();
    const std::string& path = reader.Positional()[0];
    uint32_t total = 0;
    {
        // The sound output's pacer would wait on the jumping clock too.
        DiskRecording probe;
        if (!OpenRecording(probe.dec, path)) return 1;
        if (probe.dec.GetAudioFormat()) return Fail(path + ": has sound; the picture path plays a recording without");
        total = probe.dec.GetTotalFrames();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool listEnd = false;
    test::JumpingClock clock;  // installed before the player's threads start, and outliving them
    GroupSource source;
    test::TwoChannelPlayer player(
        [&](const platform::Notification& n) {
            if (n.message != WM_PLAY_LIST_END) return;
            std::lock_guard<std::mutex> lock(mutex);
            listEnd = true;
            changed.notify_all();
        },
        w, h);
    if (source.Open(player, reader.Positional()) < 1) return Fail(path + ": no clip pair to play");
    PlayCtrlManager& m = *player.manager;
    if (m.SeekList(0) != 0) return Fail(path + ": cannot be opened");
    std::atomic<int> shown{0};
    for (MediaPlayCtrl* c : player.channels) {
        c->SetFrameObserver([&](const MediaPlayCtrl& ch, const MediaFrame&, const FrameDesc&) {
            if (ch.GetState() == PlayCtrl::kPlaying) ++shown;
        });
    }
    const uint64_t start = platform::MonotonicNs();
    if (m.Play() == 0) return Fail("no channel started");
    bool ended;
    {
        // A bound far above any frame's work, in case the list never ends.
        std::unique_lock<std::mutex> lock(mutex);
        ended = changed.wait_for(lock, std::chrono::seconds(30 + total / 10), [&] { return listEnd; });
    }
    if (!ended) return Fail("playback did not reach the list's end");
    const double seconds = static_cast<double>(platform::MonotonicNs() - start) / 1e9;
    m.StopPlay();
    for (MediaPlayCtrl* c : player.channels) c->SetFrameObserver(nullptr);
    int scaled[2] = {0, 0};
    for (int ch = 0; ch < 2; ++ch) {
        if (const CVideoCtx* v = player.ctrl.GetVideoCtx(ch); v && v->ScaledWidth() > 0) {
            scaled[0] = v->ScaledWidth();
            scaled[1] = v->ScaledHeight();
        }
    }
    const int frames = shown.load();
    json out = {{"frames", frames},
                {"seconds", seconds},
                {"fps", seconds > 0 ? frames / seconds : 0.0},
                {"scaled", json::array({scaled[0], scaled[1]})}};
    if (frames == 0) out["error"] = "no frame shown";
    return PrintResult(out, frames > 0 ? 0 : 1);
}

// A channel whose frames can be handed over one by one, as its output thread hands them.
class FrameStepper : public MediaPlayCtrl {
public:
    using MediaPlayCtrl::MediaPlayCtrl;
    int Hand(MediaFrame* frame) { return OnVideoFrame(frame); }
};

int GpsFrames(const Args& args) {
    ArgReader reader(args);
    long long group = 0;
    if (!ParseInt(reader.Option("--group", "0"), &group, 0, INT32_MAX)) return Usage("--group: a group list index");
    if (reader.Positional().empty()) return Usage();
    GroupSource source;
    test::TwoChannelPlayer player;
    const int pairs = source.Open(player, reader.Positional());
    if (pairs < 0) return 1;
    if (group >= pairs) return Fail("--group: no such group list index");
    const auto& list = player.manager->GetGroupList();
    const _channel_info& head = list[static_cast<size_t>(group)];
    const int ch = head.FirstChannel();
    // The main channel of the group, on its own: the same clips, opened and handed their frames
    // in playback order (opening shows frame 0, playback begins with it again).
    KDCtrl ctrl;
    platform::RecordingNotifySink sink;
    ctrl.SetNotifySink(&sink);
    FrameStepper stepper(&ctrl, ch, nullptr);
    stepper.SetSourceType(player.manager->GetSourceType());
    for (const auto& f : player.channels[ch]->Files()) stepper.AddFile(f);
    stepper.SetMainChannel(true);
    stepper.SetFrameObserver([&](const MediaPlayCtrl&, const MediaFrame& f, const FrameDesc& d) {
        json line = {{"pair", stepper.GetListEntry(stepper.GetListIndex()).groupListIndex},
                     {"frame", f.frameNumber},
                     {"tag", static_cast<int>(d.gpsTag)}};
        if (d.gpsTag == kGpsTagValid) {
            line["latitude"] = static_cast<double>(d.latitude);
            line["longitude"] = static_cast<double>(d.longitude);
            line["speed"] = static_cast<double>(d.speed);
        }
        PrintJson(line);
    });
    for (size_t i = static_cast<size_t>(group); i < list.size() && list[i].groupId == head.groupId; ++i) {
        if (!list[i].Has(ch)) continue;
        if (stepper.SeekList(list[i].clipIndex[ch]) != 0)
            return Fail("clip " + list[i].clip[ch].list.path + " not opened");
        MediaDecoderInstance* dec = stepper.GetCurrentDecoder();
        MediaFrame* frame = nullptr;
        while (dec->ReadVideoFrame(&frame, 0) && frame) {
            if (frame->dataSize > 0) stepper.Hand(frame);
        }
        if (frame) dec->FreeVideoFrame(frame);
    }
    stepper.SetFrameObserver(nullptr);
    return PrintResult(json::object());
}

int SnapshotGroup(const Args& args) {
    ArgReader reader(args);
    long long group = 0, frame = 0, view = 0;
    if (!ParseInt(reader.Option("--group", "0"), &group, 0, INT32_MAX) ||
        !ParseInt(reader.Option("--frame", "0"), &frame, 0, INT32_MAX) ||
        !ParseInt(reader.Option("--view", "0"), &view, 0, 2))
        return Usage("--group: a group list index; --frame: a frame number; --view: 0 to 2");
    const bool overwrite = reader.Flag("--overwrite");
    if (reader.Positional().size() < 2) return Usage();
    Args positional = reader.Positional();
    const std::string path = positional.back();
    positional.pop_back();
    // The controller replaces a file of the name (the window asks first): here only when told.
    // What it never writes over (a recording, a card, a link to either) it refuses itself.
    const std::vector<int> requests = view == 0 ? std::vector<int>{2, 3} : std::vector<int>{1};
    std::error_code ec;
    for (int request : requests) {
        const std::string file = KDCtrl::SnapshotPath(path, request);
        if (!overwrite && (std::filesystem::exists(file, ec) || std::filesystem::is_symlink(file, ec)))
            return Fail(file + ": exists; not replaced (--overwrite replaces it)");
    }
    GroupSource source;
    test::TwoChannelPlayer player({}, 1280, 720);
    const int pairs = source.Open(player, positional);
    if (pairs < 0) return 1;
    if (group >= pairs) return Fail("--group: no such group list index");
    PlayCtrlManager& m = *player.manager;
    if (m.SeekList(static_cast<int>(group)) != 0) return Fail("the group cannot be opened");
    if (frame > 0) m.SeekFrame(static_cast<int>(frame));
    player.ctrl.SetChannelView(static_cast<int>(view));
    const int shot = player.ctrl.SnapShot(0, 0, 255, path);
    if (shot == KDCtrl::kSnapshotFailed) return Fail(path + ": the snapshot was not written");
    if (shot != 1) return Fail("no snapshot path");
    json files = json::array();
    for (int request : {1, 2, 3}) {
        const std::string file = KDCtrl::SnapshotPath(path, request);
        std::error_code ec;
        if (std::filesystem::exists(file, ec) && std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    return PrintResult(json{{"files", files}});
}

KdCommand groups("groups", "groups SOURCE...  (the card directory, clip pairs and play lists as the groups see them)",
                 Groups);
KdCommand playGroups("play-groups",
                     "play-groups SOURCE... [--group I] [--speed 0..8] [--repeat FIRST LAST --wraps N] [--seconds S]",
                     PlayGroups);
KdCommand playBench("play-bench", "play-bench FILE --window WxH  (FILE: a recording without sound)", PlayBench);
KdCommand gpsFrames("gps-frames", "gps-frames SOURCE... --group I", GpsFrames);
KdCommand snapshotGroup("snapshot-group", "snapshot-group SOURCE... --group I --frame F --view V [--overwrite] PATH",
                        SnapshotGroup);

}  // namespace
}  // namespace kd::tool
