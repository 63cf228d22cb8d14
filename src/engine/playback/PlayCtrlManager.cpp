/*
 * Turns a card directory or a set of files into a list of clip pairs, groups the pairs, and hands
 * each pair's clips to the up to two MediaPlayCtrl channels. It then drives those channels and
 * SyncTimer through seeks, play, pause and stop. Channel events go through the static callback
 * into OnChannelEvent, which only counts finishing channels down and records one request.
 * ThreadFunction takes that request under the command lock, and CarryOut stops the channels'
 * threads before it seeks, replays or posts. Commands that cancel a pending request rely on the
 * lock and the request field being cleared before the thread takes it.
 */
#include "engine/playback/PlayCtrlManager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/groups/RecordingGroups.h"
#include "engine/messages/EngineMessages.h"
#include "engine/playback/MediaPlayCtrl.h"
#include "engine/playback/SyncTimer.h"
#include "platform/files/DebugLog.h"
#include "platform/files/FileStatus.h"
#include "platform/system/Clock.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskSystem.h"
#include "storage/container/KDAVICodec.h"

namespace kd {

using platform::DebugOutput;

namespace {

// Lowercased last three characters, or the whole path when it is shorter; for example "Clip.AVI"
// gives "avi". The unsigned char cast keeps std::tolower defined for bytes above 127.
std::string Extension3(const std::string& path) {
    std::string e = path.size() >= 3 ? path.substr(path.size() - 3) : path;
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

// Start runs in the constructor, so the request loop exists before any channel is added; CarryOut
// skips empty slots.
PlayCtrlManager::PlayCtrlManager(EnginePoster* ctrl) : m_ctrl(ctrl) { Start(); }

// The wait comes before the pointers are cleared, so a CarryOut still running does not see the
// slots emptied. The channels are only forgotten, never deleted.
PlayCtrlManager::~PlayCtrlManager() {
    StopAndWait();
    m_channels[0] = m_channels[1] = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Channels

int PlayCtrlManager::AddChannel(MediaPlayCtrl* channel, int index) {
    // Fails with -1 on an index outside 0..1, a slot already filled, or a null channel. The
    // manager registers itself as the callback's user, which routes this channel's events to
    // OnChannelEvent.
    if (index < 0 || index > 1 || m_channels[index] || !channel) return -1;
    m_channels[index] = channel;
    channel->SetEventCallback(&PlayCtrlManager::MediaEventCallback, this);
    return 0;
}

// The number of filled slots, 0 to 2; PlayLocked uses it as the start barrier's count.
int PlayCtrlManager::ChannelCount() const { return (m_channels[0] ? 1 : 0) + (m_channels[1] ? 1 : 0); }

// m_main decides which channel SeekFrameLocked asks first and which one a reseek falls back to;
// every added channel learns whether it is now the main one.
int PlayCtrlManager::SelectChannel(int index) {
    if (index < 0 || index > 1 || !m_channels[index]) return -1;
    m_main.store(index);
    for (int ch = 0; ch < 2; ++ch)
        if (m_channels[ch]) m_channels[ch]->SetMainChannel(ch == index);
    return 0;
}

// LoadFolder and LoadFileList read this type to choose between card grouping and file parsing.
void PlayCtrlManager::SetSourceType(int type) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    m_sourceType.store(type);
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->SetSourceType(type);
}

// Messages are dropped when there is no poster.
void PlayCtrlManager::Post(uint32_t message, int64_t value) {
    if (m_ctrl) m_ctrl->PostValue(message, value);
}

// ---------------------------------------------------------------------------------------------
// Play controls

int PlayCtrlManager::SetSpeed(int index) {
    // Indices 0..8 are accepted, and 4 is normal speed. Outside that range nothing changes, but
    // the result is still 0. The stored index is copied into m_requestSpeed when a next-group
    // request is made.
    if (index < 0 || index > 8) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    m_speed.store(index);
    SyncTimer::SetRate(index);
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->SetSpeed(index);
    return 0;
}

int PlayCtrlManager::LoadFile(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->LoadFile(path);
    return 0;
}

int PlayCtrlManager::SeekList(int pairIndex) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    // Dropping a pending group change first means the thread cannot overwrite this seek with its
    // own.
    CancelRequest();
    return SeekListLocked(pairIndex);
}

int PlayCtrlManager::SeekListLocked(int pairIndex) {
    // An out-of-range index gives -1. kNextGroup relies on this, because IndexOfGroup returns
    // m_pairs.size() for a group that does not exist.
    if (pairIndex < 0 || static_cast<size_t>(pairIndex) >= m_pairs.size()) return -1;
    m_reported.store(pairIndex);
    // Seeking outside the repeat range switches repeat off. SetRepeatRange takes the same lock
    // again, which works because it is recursive.
    if (m_repeat.load() && (pairIndex < m_repeatFirst || pairIndex > m_repeatLast)) SetRepeatRange(-1, -1);
    const _channel_info pair = m_pairs[static_cast<size_t>(pairIndex)];
    bool first = true;
    int64_t groupStart = 0;
    for (int ch = 0; ch < 2; ++ch) {
        if (pair.Has(ch)) {
            const KDFileInfo& clip = pair.clip[ch];
            DebugOutput("PlayCtrlManager::SeekList ch%d %04d-%02d-%02d %02d:%02d:%02d start %lld end %lld \n", ch + 1,
                        2000 + clip.CardDate()[0], clip.CardDate()[1], clip.CardDate()[2], clip.CardDate()[3],
                        clip.CardDate()[4], clip.CardDate()[5], static_cast<long long>(clip.list.start),
                        static_cast<long long>(clip.list.end));
            // The first channel that has a clip becomes main, and its start becomes the group
            // start.
            if (first) {
                groupStart = clip.list.start;
                SelectChannel(ch);
                first = false;
            } else if (clip.list.start != groupStart) {
                DebugOutput("PlayCtrlManager::SeekList Channels have different start time \n");
                // When the channels disagree, the earlier start wins; for example, 1000 and 998
                // give 998.
                groupStart = std::min(groupStart, clip.list.start);
            }
        } else {
            DebugOutput("PlayCtrlManager::SeekList Channel %d has no pairIndex %d clip , real pairIndex %d \n", ch + 1,
                        pairIndex, pair.clipIndex[ch]);
        }
        // Every added channel is seeked and given the pair's group id, including one that has no
        // clip in this pair.
        if (MediaPlayCtrl* c = m_channels[ch]) {
            c->SetPlayGroup(pair.groupId);
            c->SeekList(pair.clipIndex[ch]);
        }
    }
    // current becomes the lowest non-negative play group among the channels, or -1 when none has
    // one.
    int current = -1;
    for (MediaPlayCtrl* c : m_channels) {
        if (!c) continue;
        const int g = c->GetPlayGroup();
        if (g >= 0 && (current < 0 || g < current)) current = g;
    }
    m_currentGroup.store(current);
    m_groupStart.store(groupStart);
    // List starts are multiplied by 1000 before reaching the timer, whereas frame times from
    // GetFrameTime are passed unscaled elsewhere.
    SyncTimer::Start(groupStart * 1000);
    return 0;
}

int PlayCtrlManager::SeekFrame(int frame) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    // While a group change is pending, a frame seek is ignored and still returns 0.
    if (m_request.load() != kNoRequest) return 0;  // a group change is pending
    return SeekFrameLocked(frame);
}

int PlayCtrlManager::SeekFrameLocked(int frame) {
    const int current = m_currentGroup.load();
    int lead = -1;
    int64_t t = 0;
    const int main = m_main.load();
    // The main channel is tried first; for example, main 1 gives the order {1, 0}.
    const int order[2] = {main, 1 - main};
    for (int ch : order) {
        MediaPlayCtrl* c = m_channels[ch];
        if (!c || c->GetPlayGroup() != current) continue;
        t = c->GetFrameTime(frame);
        // A time of 0 or below counts as no time, and the next channel is tried. If neither
        // channel gives a time, nothing moves.
        if (t > 0) {
            lead = ch;
            break;
        }
    }
    if (lead < 0) return 0;
    SyncTimer::Seek(t);
    MediaPlayCtrl* l = m_channels[lead];
    // The exact frame is set on the lead channel only after its time seek succeeds; the other
    // channel follows by time in the current group.
    if (l->SeekTime(t, false, l->GetPlayGroup()) == 0) l->SeekFrame(frame);
    for (int ch = 0; ch < 2; ++ch)
        if (ch != lead && m_channels[ch]) m_channels[ch]->SeekTime(t, true, current);
    return 0;
}

int PlayCtrlManager::Play() {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    return PlayLocked();
}

int PlayCtrlManager::PlayLocked() {
    // An already playing manager is not restarted.
    if (IsPlaying()) return 0;
    int g = -1;
    for (MediaPlayCtrl* c : m_channels) {
        if (!c) continue;
        const int pg = c->GetPlayGroup();
        if (pg >= 0 && (g < 0 || pg < g)) g = pg;
    }
    // The current group is only raised here, never lowered, by the lowest group the channels hold.
    if (g >= m_currentGroup.load()) m_currentGroup.store(g);
    // The barrier counts the added channels, not the ones that start. When fewer count down, the
    // wait below ends after kBarrierWaitMs (5000 ms) and the count is cleared.
    SyncTimer::SetWaitCount(ChannelCount());
    SyncTimer::ResetEvent();
    m_reseek.store(false);
    // Both counts are reset before any channel starts, so end events from this run count down from
    // the channels started here.
    m_playing.store(0);
    m_started.store(0);
    int first = -1;
    for (int ch = 0; ch < 2; ++ch) {
        MediaPlayCtrl* c = m_channels[ch];
        if (!c) continue;
        c->SetPlayGroup(m_currentGroup.load());
        if (c->Play(true) == 0) {
            m_playing.fetch_add(1);
            m_started.fetch_add(1);
            if (first < 0) first = ch;
        }
    }
    if (first >= 0) SelectChannel(first);
    // Each started channel counts down once its reader is ready; one that does not start at once.
    if (!SyncTimer::WaitForZeroCount(kBarrierWaitMs)) {
        DebugOutput("PlayCtrlManager::Play - start barrier not reached, %d left \n", SyncTimer::GetWaitCount());
        SyncTimer::SetWaitCount(0);
    }
    // The timer runs only after the barrier wait. The result is 1 when at least one channel
    // started.
    SyncTimer::Run();
    SyncTimer::SetEvent();
    return first >= 0 ? 1 : 0;
}

int PlayCtrlManager::Pause() {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->Pause();
    // Cancelling last drops a group end that was recorded during the pause.
    SyncTimer::Pause();
    CancelRequest();
    return 0;
}

int PlayCtrlManager::StopPlay() {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->Stop();
    CancelRequest();  // after the stop: a group end that raced with it is dropped too
    // The timer is put back to the first frame of a channel in the current group. When neither
    // channel has a positive time, the timer is left as it was.
    const int current = m_currentGroup.load();
    for (MediaPlayCtrl* c : m_channels) {
        if (!c || c->GetPlayGroup() != current) continue;
        const int64_t t = c->GetFrameTime(0);
        if (t > 0) {
            SyncTimer::Start(t);
            break;
        }
    }
    return 0;
}

// The channels' lists are cleared, but m_pairs is kept. Resetting the kind makes the next file
// load detect it again from an extension.
int PlayCtrlManager::CloseFile() {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    for (MediaPlayCtrl* c : m_channels) {
        if (!c) continue;
        c->Close();
        c->ClearList();
    }
    CancelRequest();
    m_sourceKind.store(kKindUnknown);
    return 0;
}

bool PlayCtrlManager::IsOpened() const {
    for (MediaPlayCtrl* c : m_channels)
        if (c && c->IsOpened()) return true;
    return false;
}

bool PlayCtrlManager::IsPlaying() const {
    for (MediaPlayCtrl* c : m_channels)
        if (c && c->GetState() == PlayCtrl::kPlaying) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Events and the group change

int PlayCtrlManager::MediaEventCallback(MediaPlayCtrl* channel, int code, void* arg, int, void* user) {
    // A null user ignores the event; the result is always 0.
    if (user) static_cast<PlayCtrlManager*>(user)->OnChannelEvent(channel, code, arg);
    return 0;
}

void PlayCtrlManager::OnChannelEvent(MediaPlayCtrl* channel, int code, void* arg) {
    // kEvEndData and kEvGroupEnd both count as a channel finishing; any other unlisted code is
    // ignored.
    switch (code) {
    case kEvListIndex:
        if (arg) m_reported.store(*static_cast<int*>(arg));
        return;
    case kEvReseek: m_reseek.store(true); return;
    case kEvEndData:
    case kEvGroupEnd: break;
    default: return;
    }
    // The last playing channel has finished: exactly once, at 0.
    int n = m_playing.load();
    // The loop decrements only while the count is positive, so end events after 0 do nothing. Only
    // the caller that moved the count from 1 to 0 goes on. With two channels playing, the first
    // end takes 2 to 1 and returns; the second takes 1 to 0 and acts.
    do {
        if (n <= 0) return;
    } while (!m_playing.compare_exchange_weak(n, n - 1));
    if (n != 1) return;
    SyncTimer::Stop();
    int request;
    // The order of precedence is repeat, then end of list (current group at or past the highest),
    // then reseek, then next group. Next group keeps the speed at this moment for the new group.
    if (m_repeat.load()) {
        request = kRepeat;
    } else if (m_currentGroup.load() >= m_highestGroup.load()) {
        request = kListEnd;
    } else if (m_reseek.load()) {
        request = kReseek;
        m_requestChannel.store(channel ? channel->GetChannelIndex() : m_main.load());
    } else {
        request = kNextGroup;
        m_requestSpeed.store(m_speed.load());
    }
    // No channel is called here, since this runs on a channel's thread and CarryOut stops those
    // threads.
    m_request.store(request);
    Wake();
}

int PlayCtrlManager::ThreadFunction() {
    // Woken by each request recorded (and by the stop); the bound only makes it look again.
    while (WaitForWake(kRequestRecheckMs)) {
        std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
        // The request is taken under the lock that commands hold while they cancel, so a request
        // cancelled before this point is never carried out. Taking it also clears it, so it runs
        // once.
        const int request = m_request.exchange(kNoRequest);
        if (request != kNoRequest) CarryOut(request);
    }
    return 0;
}

void PlayCtrlManager::CarryOut(int request) {
    // Each channel's threads are stopped before any seek, because the request came from their
    // events.
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->StopThreads();
    switch (request) {
    case kRepeat: {
        const int first = m_repeatFirst;
        // Seeking to the range's first pair keeps repeat on, since that pair lies inside the
        // range.
        SeekListLocked(first);
        SeekFrameLocked(0);
        SyncTimer::Start(ListStartTime(first) * 1000);
        SyncTimer::SetRate(m_speed.load());
        Post(WM_PLAY_NEXT, first);
        m_reported.store(first);
        DebugOutput("PlayCtrlManager::MediaEventCallback Play Recyclic index %d \n", first);
        m_groupChanges.fetch_add(1);
        PlayLocked();
        return;
    }
    case kListEnd:
        // The timer is left at the last pair's start, or at 0 for an empty list, and play does not
        // restart.
        SyncTimer::Start(m_pairs.empty() ? 0 : m_pairs.back().start * 1000);
        Post(WM_PLAY_LIST_END, 0);
        return;
    case kReseek: {
        MediaPlayCtrl* c = m_channels[m_requestChannel.load()];
        if (c) {
            // The channel's current list entry carries its pair index (set in LoadFileList), which
            // leads back to the pair. The channel is positioned at frame 0 of that pair, but play
            // is not restarted.
            const ListFileInfo entry = c->GetListEntry(c->GetListIndex());
            SeekListLocked(entry.groupListIndex);
            SeekFrameLocked(0);
            SyncTimer::Start(entry.start * 1000);
        }
        Post(WM_PLAY_LIST_END, 0);
        return;
    }
    case kNextGroup: {
        DebugOutput("PlayCtrlManager::ThreadFunction(PlayCtrlManager *data)  Play Next Group \n");
        const int group = m_currentGroup.load() + 1;
        // A group that does not exist yields m_pairs.size(); the seek then fails and list end is
        // posted.
        const int index = IndexOfGroup(group);
        if (SeekListLocked(index) != 0) {
            Post(WM_PLAY_LIST_END, 0);
            return;
        }
        // This is set explicitly because SeekListLocked stores the lowest group the channels
        // report.
        m_currentGroup.store(group);
        Post(WM_PLAY_NEXT, index);
        m_reported.store(index);
        SyncTimer::Start(GroupStartTime(group) * 1000);
        SyncTimer::SetRate(m_requestSpeed.load());
        m_groupChanges.fetch_add(1);
        PlayLocked();
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Recording groups

void PlayCtrlManager::CheckKDFileEntry() {
    // Without a process-wide card file system, nothing is rebuilt.
    if (g_pQDiskSystem) CheckKDFileEntry(*g_pQDiskSystem);
}

namespace {

// The clip of a recording whose reads failed: listed as damaged (no frames), with the entry's
// directory index and lock flags and no time of its own, so that it is neither left out nor
// mistaken for what it is not.
KDFileInfo UnreadableClip(const DirFileEntry& self, const DirFileEntry& entry, int channel) {
    // kEmptyAt set to 1 is the damaged, frameless marking. The directory index and lock flags come
    // from self, the path from entry's eight-character name.
    KDFileInfo clip;
    clip.block[KDFileInfo::kDirIndexAt] = self.index;
    clip.SetLockFlags(self.attribute);
    clip.block[KDFileInfo::kEmptyAt] = 1;
    clip.list.path = std::string(entry.name, 8);
    clip.list.channel = channel;
    groups::SetClipTimes(&clip);
    return clip;
}

std::string ReadFailedText(const std::string& name) { return name + ": a read of the card failed; listed as damaged"; }

}  // namespace

// A copy is returned, taken under the command lock.
std::vector<std::string> PlayCtrlManager::ListingProblems() const {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    return m_listingProblems;
}

void PlayCtrlManager::CheckKDFileEntry(QDiskSystem& disk) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    // The pairs and problems of any earlier load are discarded. A failed lock-map read is reported
    // but does not stop the listing.
    m_pairs.clear();
    m_listingProblems.clear();
    if (!disk.LockMapRead())
        m_listingProblems.push_back("a read of the card's lock map failed: every recording is shown locked");
    // A damaged directory may name two entries alike: the name is listed once (its first entry
    // that holds a clip), the other entries are left alone. Entries open by their position.
    std::set<std::string> listed;
    // The count is taken once, so the loop covers only the positions that existed when it began.
    const size_t count = disk.GetFileEntries().size();
    for (size_t n = 0; n < count; ++n) {
        DirFileEntry* entry = disk.FileEntryAt(n);
        if (!entry) break;
        entry->writeTime = static_cast<uint16_t>(n);  // the running number; writeDate keeps lock-map byte 2n
        // The rest of the loop reads this copy. The one write back after AddFileEntry goes through
        // a fresh FileEntryAt(n).
        const DirFileEntry self = *entry;
        const std::string name(self.name, 8);
        // Only names that produced a pair are marked, so a later entry of the same name is listed
        // when the first held no clip.
        if (listed.count(name)) {
            DebugOutput("CheckKDFileEntry() - %s listed once: directory position %d left alone \n", name.c_str(),
                        self.index);
            continue;
        }
        _channel_info pair;
        KDCardAVICodec codec;
        CameraStreamData sd{};
        uint32_t length = 0;
        KDDataPtr<KDFileHeader> header;
        // The read counts only when both the open and the stream data read return 0; the header is
        // read only then.
        const bool read = codec.AVIDec::Open(QDiskSystem::PositionedPath(name, self.index), 0) == 0 &&
                          codec.ReadStrd(reinterpret_cast<uint8_t*>(&sd)) == 0;
        if (read) header.reset(codec.ReadFileInfo(&length));
        // Failed reads are checked even when the open failed. Such a recording becomes a damaged
        // channel-0 pair, and no split is looked for.
        if (codec.ReaderFile().FailedReads() > 0) {  // not "no recording": one that could not be read
            DebugOutput("CheckKDFileEntry() - %s \n", ReadFailedText(name).c_str());
            m_listingProblems.push_back(ReadFailedText(name));
            pair.clip[0] = UnreadableClip(self, self, 0);
            pair.presence = _channel_info::kChannel0;
            pair.start = pair.clip[0].list.start;
            pair.end = pair.clip[0].list.end;
            m_pairs.push_back(pair);
            listed.insert(name);
            continue;
        }
        // A plain failure with no failed reads, such as an entry that is not a recording, is
        // skipped without a problem.
        if (!read) continue;
        // The directory index and lock flags are written into the header before SetBlock, so the
        // block carries them. A zero fps yields no clip.
        auto buildClip = [&](KDFileHeader& h, const DirFileEntry& e, int channel, KDFileInfo* out) {
            h.dirIndex = self.index;
            h.lockFlags = self.attribute;
            if (h.fps == 0) return false;  // no time span without a frame rate
            out->SetBlock(h);
            out->list.path = std::string(e.name, 8);
            out->list.size = out->SizeMiB();
            out->list.channel = channel;
            groups::SetClipTimes(out);
            return true;
        };
        if (header) {
            // Stream channels 1 and 3 go to channel 1 and all others to channel 0; for example,
            // sd.channel 3 gives ch 1.
            const int ch = sd.channel == 1 || sd.channel == 3 ? 1 : 0;
            KDFileInfo clip;
            if (buildClip(*header, self, ch, &clip)) {
                pair.clip[ch] = clip;
                pair.presence |= static_cast<uint8_t>(1 << ch);
                pair.size = clip.list.size;
                pair.start = clip.list.start;
                pair.end = clip.list.end;
            }
        }
        const uint32_t split = sd.splitOffset;
        if (sd.channel == card::kStreamChannelSplit && split != 0) {
            // A refused offset leaves the pair with one channel.
            if (!groups::ValidSplitOffset(split)) {
                DebugOutput("CheckKDFileEntry() - split offset 0x%x refused, One Channel \n", split);
            } else {
                // The slave entry is the master's entry with kSlavePrefix over its first four name
                // bytes, a header offset of split, and size kSlotBytes - split.
                DirFileEntry slave = self;
                std::memcpy(slave.name, card::kSlavePrefix, 4);
                slave.SetHeaderOffset(static_cast<int32_t>(split));
                slave.writeTime = static_cast<uint16_t>(n);
                slave.size = card::kSlotBytes - split;
                // The entry is added before the read, so it stays in the directory even when its
                // read fails.
                disk.AddFileEntry(slave);  // found by its name from now on, read or not
                KDCardAVICodec second;
                KDDataPtr<KDFileHeader> h2;
                if (second.AVIDec::Open(QDiskSystem::PositionedPath(std::string(slave.name, 8), slave.index), 0) == 0)
                    h2.reset(second.ReadFileInfo(&length));
                if (second.ReaderFile().FailedReads() > 0) {
                    // The second channel is listed as damaged, over the first one's time.
                    const std::string slaveName(slave.name, 8);
                    DebugOutput("CheckKDFileEntry() - %s \n", ReadFailedText(slaveName).c_str());
                    m_listingProblems.push_back(ReadFailedText(slaveName));
                    KDFileInfo clip = UnreadableClip(self, slave, 1);
                    // With a master present, the damaged slave takes the master's start and end.
                    if (pair.Has(0)) {
                        clip.list.start = pair.clip[0].list.start;
                        clip.list.end = pair.clip[0].list.end;
                    }
                    pair.clip[1] = clip;
                    pair.presence |= _channel_info::kChannel1;
                } else if (!h2) {
                    DebugOutput("CheckKDFileEntry() - One Channel \n");
                } else {
                    // The master entry shrinks to split while the slave holds kSlotBytes - split,
                    // so together they still cover one slot.
                    if (DirFileEntry* own = disk.FileEntryAt(n)) own->size = split;
                    KDFileInfo clip;
                    if (buildClip(*h2, slave, 1, &clip)) {
                        // The slave joins the pair when there is no master or when the two time
                        // spans overlap; its size adds to the pair's.
                        if (!pair.Has(0) || groups::SpansOverlap(pair.clip[0], clip)) {
                            pair.clip[1] = clip;
                            pair.presence |= _channel_info::kChannel1;
                            pair.size += clip.list.size;
                            if (pair.Has(0) && pair.clip[0].list.start != clip.list.start)
                                DebugOutput(
                                    "CheckKDFileEntry() -Start Time Inconsistency > %lld second between Master & "
                                    "Slave Clip  \n",
                                    static_cast<long long>(pair.clip[0].list.start - clip.list.start));
                            else
                                DebugOutput("CheckKDFileEntry() -Start Time consistency is OK between Master & Slave "
                                            "Clip  \n");
                        } else {
                            // A slave that does not overlap is stored without its presence bit, so
                            // Has(1) stays false and loaders and the cursor pass it by.
                            pair.clip[1] = clip;
                            DebugOutput("CheckKDFileEntry() -Start Time Inconsistency2 > %lld second between Master & "
                                        "Slave Clip  \n",
                                        static_cast<long long>(pair.clip[0].list.start - clip.list.start));
                        }
                    }
                }
            }
        }
        // A pair with only a slave takes its times from the slave.
        if (!pair.Has(0) && pair.Has(1)) {
            pair.start = pair.clip[1].list.start;
            pair.end = pair.clip[1].list.end;
        }
        // All card pairs start in group 0; LoadFileList groups them when LoadFolder calls it with
        // an empty list.
        pair.groupId = 0;
        // A pair with no channel present is dropped, and its name stays unlisted.
        if (pair.presence) {
            m_pairs.push_back(pair);
            listed.insert(name);
        }
    }
    // The paths playback and the save open: the name, and the position where the directory
    // (with its "SLAV" entries) names more than one entry alike.
    for (_channel_info& pair : m_pairs)
        for (KDFileInfo& clip : pair.clip)
            if (!clip.list.path.empty()) clip.list.path = disk.PathOf(clip.list.path, clip.DirIndex());
}

int PlayCtrlManager::LoadFolder(const std::string* folder) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    // For a card, the pairs are those CheckKDFileEntry built, so it has to run first. LoadFileList
    // with an empty list only groups them.
    if (m_sourceType.load() == MediaPlayCtrl::kSourceCard) {
        m_sourceKind.store(kKindCard);
        return LoadFileList({});
    }
    m_pairs.clear();
    m_listingProblems.clear();
    std::vector<ListFileInfo> files;
    if (folder) MediaPlayCtrl::ListFiles(*folder, &files, 3);
    // Nothing found returns 0 before LoadFileList runs.
    if (files.empty()) return 0;
    m_sourceKind.store(kKindUnknown);
    return LoadFileList(files);
}

int PlayCtrlManager::LoadFiles(const std::vector<std::string>& paths) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    m_pairs.clear();
    m_listingProblems.clear();
    // A single folder path goes to LoadFolder, re-entering the recursive lock.
    if (paths.size() == 1 && IsFolderPath(paths[0])) return LoadFolder(&paths[0]);
    std::vector<ListFileInfo> files;
    for (const std::string& p : paths) {
        const auto size = platform::RegularFileSize(p);
        // Paths without a regular-file size are skipped.
        if (!size) continue;
        ListFileInfo f;
        f.path = p;
        f.size = static_cast<int64_t>(*size);
        files.push_back(f);
    }
    if (files.empty()) return 0;
    m_sourceKind.store(kKindUnknown);
    return LoadFileList(files);
}

// For a card source, no files are parsed; the existing m_pairs are only grouped and handed to the
// channels.
int PlayCtrlManager::LoadFileList(const std::vector<ListFileInfo>& files) {
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    if (m_sourceType.load() != MediaPlayCtrl::kSourceCard) {
        for (const ListFileInfo& f : files) {
            // The first file with an avi or vlg extension fixes the kind, after which every later
            // file is opened whatever its extension. For example, a.txt, b.avi, c.vlg skips a and
            // opens b and c.
            if (m_sourceKind.load() == kKindUnknown) {
                const std::string ext = Extension3(f.path);
                if (ext == "avi") m_sourceKind.store(kKindAvi);
                else if (ext == "vlg") m_sourceKind.store(kKindVlg);
                else continue;
            }
            KDAVICodec codec;
            if (codec.AVIDec::Open(f.path, 0) != 0) {
                // A protected recording without its key is said, not passed over in silence.
                if (codec.AVIDec::LastError().rfind("protected file", 0) == 0)
                    m_listingProblems.push_back(f.path + ": " + codec.AVIDec::LastError() + "; not listed");
                continue;
            }
            uint32_t length = 0;
            KDDataPtr<KDFileHeader> header{codec.ReadFileInfo(&length)};
            if (!header) {
                DebugOutput("MediaPlayCtrl::LoadFileList - %s doesn't have KD AVI header \n", f.path.c_str());
                continue;
            }
            if (length < sizeof(KDFileHeader)) {
                DebugOutput("MediaPlayCtrl::LoadFileList - %s is Old KD AVI Header Format \n", f.path.c_str());
                continue;
            }
            // Only channels 0 and 1 with a nonzero frame rate are listed.
            if (header->channel >= 2 || header->fps == 0) continue;
            KDFileInfo clip;
            clip.SetBlock(*header);
            // The 16-bit field is clamped and list.size is not; for example, 71680 MiB stores
            // 65535 here while list.size keeps 71680.
            clip.SetSizeMiB(static_cast<uint16_t>(std::min<int64_t>(f.size / 1048576, 0xFFFF)));
            clip.SetTypeValue(0);
            clip.SetLockFlags(0);
            clip.list = f;
            clip.list.size = f.size / 1048576;
            clip.list.channel = header->channel;
            groups::SetClipTimes(&clip);
            groups::JoinDiskClip(&m_pairs, clip);
        }
    }
    // FinishGroups gives the highest group id, which OnChannelEvent compares against to choose
    // list end.
    m_highestGroup.store(groups::FinishGroups(&m_pairs));
    for (MediaPlayCtrl* c : m_channels)
        if (c) c->ClearList();
    // The channels are refilled in pair order, and each clip is tagged with its pair index for the
    // kReseek lookup.
    for (size_t i = 0; i < m_pairs.size(); ++i) {
        _channel_info& p = m_pairs[i];
        for (int ch = 0; ch < 2; ++ch) {
            if (!p.Has(ch)) continue;
            p.clip[ch].list.groupListIndex = static_cast<int32_t>(i);
            if (m_channels[ch]) m_channels[ch]->AddFile(p.clip[ch]);
        }
    }
    return static_cast<int>(m_pairs.size());
}

// Resets the cursor and returns the first pair's block.
const uint8_t* PlayCtrlManager::GetFirstClip(const _channel_info** pair) {
    m_cursor = 0;
    return GetNextClip(pair);
}

const uint8_t* PlayCtrlManager::GetNextClip(const _channel_info** pair) {
    if (m_cursor >= m_pairs.size()) return nullptr;
    const _channel_info& p = m_pairs[m_cursor];
    const int c = p.FirstChannel();
    // A pair with no channel returns null, which ends a caller's walk at that pair.
    if (c < 0) return nullptr;
    // The block is channel 0's, or channel 1's when channel 0 is absent. The pair's size is then
    // written over the 16-bit size field in native byte order. The pointer stays valid only until
    // the next call.
    std::memcpy(m_entryCopy, p.clip[c].block, sizeof m_entryCopy);
    const uint16_t size = static_cast<uint16_t>(p.size);
    std::memcpy(m_entryCopy + KDFileInfo::kSizeMiBAt, &size, 2);
    if (pair) *pair = &p;
    ++m_cursor;
    return m_entryCopy;
}

// When no pair has the group, the result is m_pairs.size(), which SeekListLocked refuses.
int PlayCtrlManager::IndexOfGroup(int groupId) const {
    for (size_t i = 0; i < m_pairs.size(); ++i)
        if (m_pairs[i].groupId == groupId) return static_cast<int>(i);
    return static_cast<int>(m_pairs.size());
}

// The start of the first pair of the group that has a channel, or 0 when there is none.
int64_t PlayCtrlManager::GroupStartTime(int groupId) const {
    for (const _channel_info& p : m_pairs)
        if (p.groupId == groupId && p.presence) return p.start;
    return 0;
}

// 0 for an index out of range or a pair with no channel.
int64_t PlayCtrlManager::ListStartTime(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_pairs.size() || !m_pairs[static_cast<size_t>(index)].presence)
        return 0;
    return m_pairs[static_cast<size_t>(index)].start;
}

int PlayCtrlManager::SetRepeatRange(int first, int last) {
    // A user's command, and the manager's thread switches the range off from its seeks.
    std::lock_guard<std::recursive_mutex> lock(m_commandMutex);
    // Both ends must lie in one group; for example, pairs 3..5 all in group 2 are valid, but 3 in
    // group 2 and 6 in group 3 switch repeat off. Each channel gets its own clip indices for the
    // two pairs.
    const bool valid = first >= 0 && last >= first && static_cast<size_t>(last) < m_pairs.size() &&
                       m_pairs[static_cast<size_t>(first)].groupId == m_pairs[static_cast<size_t>(last)].groupId;
    int channels = 0;
    for (int ch = 0; ch < 2; ++ch) {
        MediaPlayCtrl* c = m_channels[ch];
        if (!c) continue;
        ++channels;
        if (valid)
            c->SetRepeatRange(m_pairs[static_cast<size_t>(first)].clipIndex[ch],
                              m_pairs[static_cast<size_t>(last)].clipIndex[ch]);
        else c->SetRepeatRange(-1, -1);
    }
    // Repeat turns on only when the range is valid and at least one channel exists.
    if (valid && channels > 0) {
        m_repeatFirst = first;
        m_repeatLast = last;
        m_repeat.store(true);
    } else {
        m_repeat.store(false);
    }
    return 0;
}

bool PlayCtrlManager::GetGPSData(std::vector<_GpsValEntry>* out, int index, int count) {
    if (!out || index < 0 || count < 1 || static_cast<size_t>(index) + static_cast<size_t>(count) > m_pairs.size())
        return false;
    const _channel_info& p = m_pairs[static_cast<size_t>(index)];
    const int ch = p.FirstChannel();
    if (ch < 0 || !m_channels[ch]) return false;
    int clips = 1;
    while (clips < count && m_pairs[static_cast<size_t>(index + clips)].presence == p.presence) ++clips;
    *out = m_channels[ch]->GetGPSData(p.clipIndex[ch], clips);
    // An empty result counts as failure.
    return !out->empty();
}

}  // namespace kd
