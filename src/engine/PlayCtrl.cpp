/*
 * Plays a list of clips on one channel with three decoder slots used in rotation: the current
 * clip's decoder plus a next and a previous clip prepared by the prefetch thread. The reader
 * thread reads audio and video of the reader decoder into two circular byte areas and queues the
 * packets in two entry rings (PutAudio, PutVideo). When the reader reaches the end of a clip, it
 * moves on to the prefetched next slot. The output thread (ProcessMultiMode) takes packets from
 * the rings, paces them against the shared SyncTimer, skips late frames, and switches m_current
 * when the first frame of another decoder arrives. Play group and repeat range limit which list
 * entries play. State, list index, rotation and the slot-to-clip map are atomics shared by the
 * three threads. The list is guarded by m_listMutex, the rings by their own locks, and decoder
 * reads and the clip switch by m_decoderLock.
 */
#include "engine/PlayCtrl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "storage/AviFormat.h"

namespace kd {
namespace {

// Play-group value meaning no group limit, so clips of any group may play.
constexpr int kNoGroup = -1;
// Speed index of normal play. At any other speed, audio is handed over as silence and no drift
// correction is made.
constexpr int kNormalSpeed = 4;

// Sleeps ms milliseconds in steps of at most 10 ms; false when the thread was asked to stop.
template <typename T>
bool SleepUnless(const MoxThread<T>& thread, uint32_t ms) {
    // Sleeping in steps of at most 10 ms bounds how long a stop request waits; for example, 25 ms
    // is slept as 10, 10 and 5.
    while (ms > 0) {
        if (thread.IsStopRequested()) return false;
        uint32_t step = std::min<uint32_t>(ms, 10);
        platform::SleepMs(step);
        ms -= step;
    }
    return !thread.IsStopRequested();
}

// SyncTimer::Now() scaled by one million. ReadClip divides the elapsed value back by one million
// and by the speed's interval to get play time.
uint64_t NowNs() { return SyncTimer::Now() * 1000000ull; }

// The rings grow with the speed above normal: m = speed index - 3, at least 1.
uint32_t RingFactor(int speedIndex) { return speedIndex > 3 ? static_cast<uint32_t>(speedIndex - 3) : 1u; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and set-up

PlayCtrl::PlayCtrl(void* /*owner*/, int channel) : m_channel(channel) {
    // Allocated without throwing. When either allocation fails, the reader thread refuses to run
    // instead of the constructor failing.
    m_videoArea.reset(new (std::nothrow) uint8_t[kVideoAreaBytes]);
    m_audioArea.reset(new (std::nothrow) uint8_t[kAudioAreaBytes]);
    if (!m_videoArea || !m_audioArea) {
        platform::DebugOutput("PlayCtrl::PlayCtrl - ch-%d data areas not allocated\n", m_channel);
    }
    // The rings hold kVideoRingEntries and kAudioRingEntries slots, but how many are in use at
    // once is limited by the speed-dependent capacities of VideoRingCapacity and
    // AudioRingCapacity.
    m_videoRing = std::make_unique<MediaFrame[]>(kVideoRingEntries);
    m_audioRing = std::make_unique<MediaPacket[]>(kAudioRingEntries);
    m_audioLock.Init("");
    m_videoLock.Init("");
    m_decoderLock.Init("");
}

PlayCtrl::~PlayCtrl() {
    // The derived class has stopped everything (Shutdown); these only catch a forgotten stop.
    OutputThreadBase::StopAndWait();
    ReaderThreadBase::StopAndWait();
    PrefetchThreadBase::StopAndWait();
    m_audioLock.Destroy();
    m_videoLock.Destroy();
    m_decoderLock.Destroy();
}

void PlayCtrl::Shutdown() {
    // Stops playback first, then the output and prefetch threads, then the reader (which
    // StopThreads leaves running), and only then closes the decoders.
    StopPlaybackIfPlaying();
    StopThreads();
    ReaderThreadBase::StopAndWait();
    CloseDecoders();
}

bool PlayCtrl::StopPlaybackIfPlaying() {
    if (m_state.load() != kPlaying) return false;
    Stop();
    return true;
}

void PlayCtrl::SetDecoders(MediaDecoderInstance* d0, MediaDecoderInstance* d1, MediaDecoderInstance* d2) {
    // Any run is stopped and the old decoders are closed before the slots change. The prefetch
    // thread is waited for because it opens and closes slots.
    StopPlaybackIfPlaying();
    if (m_current.load()) CloseDecoders();
    PrefetchThreadBase::StopAndWait();
    m_slots[0] = d0;
    m_slots[1] = d1;
    m_slots[2] = d2;
    // Every slot is marked as holding no clip, and slot 0 becomes both the output's and the
    // reader's decoder. The state is kStopped until a clip is opened.
    for (auto& c : m_slotClip) c.store(-1);
    m_rotation.store(0);
    m_current.store(d0);
    m_reader.store(d0);
    m_state.store(kStopped);
}

void PlayCtrl::CloseDecoders() {
    StopPlaybackIfPlaying();
    StopThreads();
    // Afterwards every slot is empty and IsOpened is false until SetDecoders supplies new
    // decoders.
    for (int s = 0; s < 3; ++s) {
        if (m_slots[s] && m_slots[s]->IsOpen()) m_slots[s]->Close();
        m_slots[s] = nullptr;
        m_slotClip[s].store(-1);
    }
    m_current.store(nullptr);
    m_reader.store(nullptr);
    m_state.store(kClosed);
}

void PlayCtrl::AddToList(const ListFileInfo& entry) {
    // The list is shared with the reader, prefetch and output threads, so every access holds
    // m_listMutex.
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_list.push_back(entry);
}

void PlayCtrl::ClearList() {
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_list.clear();
}

size_t PlayCtrl::GetListSize() const {
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_list.size();
}

ListFileInfo PlayCtrl::GetListEntry(int index) const {
    // An index outside the list gives a default-constructed entry.
    ListFileInfo e;
    EntryAt(index, &e);
    return e;
}

bool PlayCtrl::EntryAt(int index, ListFileInfo* out) const {
    // The entry is copied out under the lock, so no caller keeps a reference into a vector another
    // thread may change.
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (index < 0 || static_cast<size_t>(index) >= m_list.size()) return false;
    *out = m_list[static_cast<size_t>(index)];
    return true;
}

int PlayCtrl::CurrentGroup() const {
    ListFileInfo e;
    // Returns kNoGroup when the list index lies outside the list, for example after the list was
    // cleared.
    return EntryAt(m_listIndex.load(), &e) ? e.groupId : kNoGroup;
}

// Opening by path always fails with -1; clips are opened through SeekList and COpenFile.
int PlayCtrl::OpenFile(const std::string& /*path*/) { return -1; }

int PlayCtrl::SetRepeatRange(int first, int last) {
    // Both ends must lie in 0 .. size − 1. For example, with 5 entries, (1, 3) turns repeat on and
    // returns 1, while (1, 5) turns it off and returns 0.
    if (first < 0 || static_cast<size_t>(last) >= GetListSize() || last < 0) {
        m_repeat.store(false);
        return 0;
    }
    m_repeatFirst.store(first);
    m_repeatLast.store(last);
    m_repeat.store(true);
    return 1;
}

void PlayCtrl::EnableAudio(bool on) {
    if (m_audioEnabled.load() == on) return;
    m_audioEnabled.store(on);
    // Only a running output is affected. Turning audio on asks for a resync so the next packet is
    // placed against the clock; turning it off stops audio at once.
    if (m_state.load() != kPlaying) return;
    if (on) {
        m_audioResync.store(true);
    } else {
        OnEvent(kEvStopAudio, nullptr);
    }
}

bool PlayCtrl::IsOpened() const {
    MediaDecoderInstance* dec = m_current.load();
    return dec && dec->IsOpen();
}

int PlayCtrl::CheckClip(MediaDecoderInstance* dec) {
    const MediaVideoFormat* vf = dec->GetVideoFormat();
    // Only MJPEG clips play; any other video format gives -2.
    if (!vf || vf->formatId != kVideoMjpeg) return -2;
    // A rate of 0 or frames shorter than a millisecond would divide by zero in the pacing.
    if (dec->GetFps() == 0 || dec->GetFrameTime() / 1000000 <= 0) return -3;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Opening a clip

int PlayCtrl::SeekList(int index) {
    size_t size = GetListSize();
    // For an index outside the list, the picture is cleared if a clip is open, -1 is returned, and
    // nothing else changes.
    if (size == 0 || index < 0 || static_cast<size_t>(index) >= size) {
        if (IsOpened()) OnEvent(kEvClearPicture, nullptr);
        platform::DebugOutput("PlayCtrl::SeekList Seek %d failed \n", index);
        return -1;
    }
    StopPlaybackIfPlaying();
    PrefetchThreadBase::StopAndWait();  // it opens and closes the other slots
    // List mode 2 marks list playback; GetFrameTime, SeekTime and the reader's chaining of clips
    // work only in this mode.
    m_listMode.store(2);
    m_listIndex.store(index);
    // A seek outside the repeat range cancels repeating.
    if (m_repeat.load() && (index < m_repeatFirst.load() || index > m_repeatLast.load())) m_repeat.store(false);

    // A clip already open in a slot (prefetched) is reused by rotating to that slot. Otherwise the
    // current slot is reused: its clip is closed, and the slot is marked with the new index.
    int slot = -1;
    for (int s = 0; s < 3; ++s) {
        if (m_slots[s] && m_slotClip[s].load() == index && m_slots[s]->IsOpen()) {
            slot = s;
            break;
        }
    }
    if (slot >= 0) {
        m_rotation.store(slot);
        m_current.store(m_slots[slot]);
    } else {
        slot = m_rotation.load();
        m_slotClip[slot].store(index);
        m_current.store(m_slots[slot]);
        if (IsOpened()) Close();
    }
    m_reader.store(m_current.load());
    int r = COpenFile(GetListEntry(index).path);
    // A failed open leaves the state kClosed and marks the slot empty, so it is never taken for a
    // prefetched clip.
    if (r != 0) {
        m_state.store(kClosed);
        m_slotClip[slot].store(-1);
    } else {
        m_state.store(kStopped);
    }
    return r;
}

int PlayCtrl::COpenFile(const std::string& path) {
    MediaDecoderInstance* dec = m_current.load();
    if (!dec) return -1;
    StopPlaybackIfPlaying();
    // The prefetch state goes back to kPrefetchBadClip, the value a failed or ended prefetch also
    // leaves.
    m_prefetchState.store(kPrefetchBadClip);
    // An already open (prefetched) decoder is rewound to its first frame instead of being
    // reopened.
    if (dec->IsOpen()) {
        dec->Seek(0);
    } else {
        int r = dec->Open(path, 1);
        if (r != 0) return r;
    }
    ListFileInfo entry;
    bool listed = m_listMode.load() == 2 && EntryAt(m_listIndex.load(), &entry);
    // A listed clip's frame times are offset by its list entry's start.
    if (listed) dec->SetTimeOffset(entry.start);
    int check = CheckClip(dec);
    // A clip that fails CheckClip is closed, and CheckClip's code (-2 or -3) is returned.
    if (check != 0) {
        dec->Close();
        return check;
    }
    OnEvent(kEvClipOpened, dec);
    int total = static_cast<int>(dec->GetTotalFrames());
    OnEvent(kEvFrameCount, &total);
    platform::DebugOutput("PlayCtrl::COpenFile list index %d , group seq %d play group %d audio en %d \n",
                          m_listIndex.load(), listed ? entry.groupId : -1, m_playGroup.load(),
                          m_audioEnabled.load() ? 1 : 0);
    int playGroup = m_playGroup.load();
    // Outside the play group the clip stays open, but the picture is cleared instead of showing
    // its first frame, and 0 is still returned.
    if (playGroup != kNoGroup && (m_listMode.load() != 2 || entry.groupId != playGroup)) {
        OnEvent(kEvClearPicture, nullptr);
        return 0;
    }
    ShowCurrentFrame();
    return 0;
}

void PlayCtrl::ShowCurrentFrame() {
    MediaDecoderInstance* dec = m_current.load();
    if (!dec) return;
    MediaFrame* frame = nullptr;
    // One frame is read and shown unless it has no data, and it is freed here either way.
    if (dec->ReadVideoFrame(&frame) && frame) {
        if (frame->dataSize > 0) OnVideoFrame(frame);
        dec->FreeVideoFrame(frame);
    }
}

int PlayCtrl::Close() {
    MediaDecoderInstance* dec = m_current.load();
    if (!dec) return -1;
    StopPlaybackIfPlaying();
    dec->Close();
    OnEvent(kEvClipClosed, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Play controls

int PlayCtrl::Play(bool countDown) {
    bool open = IsOpened();
    int group = CurrentGroup();
    int playGroup = m_playGroup.load();
    // A run starts only on an open clip that is not already playing and, in list mode with a play
    // group, only on a clip of that group.
    bool startable = open && m_state.load() != kPlaying &&
                     (playGroup == kNoGroup || m_listMode.load() != 2 || group == playGroup);
    if (startable) {
        // A run that is only finishing (end of data) is let finish; a run cannot restart itself.
        if (OutputThreadBase::IsAlive()) OutputThreadBase::StopAndWait();
        if (OutputThreadBase::IsAlive()) startable = false;
    }
    if (startable) {
        // The previous state is restored when the output thread does not start.
        int before = m_state.exchange(kPlaying);
        if (OutputThreadBase::Start()) return 0;
        m_state.store(before);
    } else if (m_listMode.load() == 2 && playGroup != kNoGroup && group > playGroup) {
        m_playGroup.store(group);
    }
    // A started run counts down in the output thread. Every other path counts down here, so a
    // partner channel waiting on SyncTimer is not held up.
    if (countDown) SyncTimer::DecWaitCount();
    if (open) OnEvent(kEvClearPicture, nullptr);
    return 1;
}

int PlayCtrl::Pause() {
    if (!IsOpened() || m_state.load() != kPlaying) return 1;
    // The state changes before the thread is stopped, so EndRun sees kPaused and seeks the decoder
    // to the point where playback resumes.
    m_state.store(kPaused);
    OutputThreadBase::StopAndWait();
    return 0;
}

int PlayCtrl::Stop() {
    if (!IsOpened()) return 1;
    int state = m_state.load();
    if (state == kPlaying) {
        // Setting kStopped first makes EndRun report kEvEndStop and go back to frame 0.
        m_state.store(kStopped);
        OutputThreadBase::StopAndWait();
        PrefetchThreadBase::StopAndWait();
        return 0;
    }
    if (state == kPaused) {
        // A paused clip has no output thread running, so the end event and the rewind happen here.
        m_state.store(kStopped);
        OnEvent(kEvEndStop, nullptr);
        SeekFrame(0);
    }
    return 0;
}

void PlayCtrl::StopThreads() {
    OutputThreadBase::StopAndWait();
    PrefetchThreadBase::StopAndWait();
}

int PlayCtrl::SetSpeed(int index) {
    // Valid indexes are 0..8. An invalid or unchanged index changes nothing, and the index is
    // returned in every case.
    if (index < 0 || index > 8 || index == m_speedIndex.load()) return index;
    m_speedIndex.store(index);
    // The output thread picks up m_speedChanged, while the reader compares m_speedIndex itself on
    // each pass.
    m_speedChanged.store(true);
    if (m_audioEnabled.load()) {
        platform::DebugOutput(" ProcessMultiMode() - -------------------   SetSpeed %d \n", index);
    }
    return index;
}

int PlayCtrl::SeekFrame(int frame) {
    MediaDecoderInstance* dec = m_current.load();
    if (!dec || !dec->IsOpen()) return 1;
    // While an earlier request is still pending, a further seek returns 0.
    if (m_seekRequest.load()) return 0;
    if (m_listMode.load() == 2) {
        int playGroup = m_playGroup.load();
        if (playGroup != kNoGroup && CurrentGroup() != playGroup) return 0;
    }
    // While playing, only the target is recorded, for the output thread to take.
    if (m_state.load() == kPlaying) {
        m_seekTarget.store(frame);
        m_seekRequest.store(true);
        return frame;
    }
    // Otherwise the decoder seeks directly, with negative frames clamped to 0. The reached frame
    // is reported and shown, and the clip is left paused even when the seek fails.
    int reached = dec->Seek(std::max(frame, 0));
    if (reached != -1) {
        OnEvent(kEvSeekFrame, &reached);
        ShowCurrentFrame();
    }
    m_state.store(kPaused);
    return reached;
}

int64_t PlayCtrl::GetFrameTime(int frame) {
    MediaDecoderInstance* dec = m_current.load();
    ListFileInfo entry;
    if (!dec || !dec->IsOpen() || m_listMode.load() != 2 || frame < 0 ||
        static_cast<uint32_t>(frame) >= dec->GetTotalFrames() || !EntryAt(m_listIndex.load(), &entry)) {
        return 0;
    }
    // The result is in milliseconds: whole-ms frame time × frame + entry start × 1000. For
    // example, 33 ms, frame 30 and start 100 give 100990.
    return (dec->GetFrameTime() / 1000000) * frame + entry.start * 1000;
}

int PlayCtrl::SeekTime(int64_t t, bool moveFrame, int group) {
    if (m_listMode.load() != 2 || !IsOpened()) return -1;
    // t is in GetFrameTime's units; after division by 1000 it is compared with list entry starts
    // and ends.
    int64_t ts = t / 1000;
    if (group < 0) group = m_playGroup.load();
    // Converts t to a frame index of entry e. For example, t = 100500, start 100 and a frame time
    // of 33.33 ms give 500 / 33.33 = 15.
    auto frameIn = [&](const ListFileInfo& e) {
        MediaDecoderInstance* dec = m_current.load();
        double frameMs = dec ? static_cast<double>(dec->GetFrameTime()) / 1000000.0 : 0.0;
        if (frameMs <= 0.0) return 0;
        return static_cast<int>(static_cast<double>(t - e.start * 1000) / frameMs);
    };

    ListFileInfo cur;
    // Inside the current clip and group only the frame moves, and only when it differs from the
    // decoder's current frame.
    if (EntryAt(m_listIndex.load(), &cur) && ts >= cur.start && ts <= cur.end && group == cur.groupId) {
        if (moveFrame) {
            int f = frameIn(cur);
            MediaDecoderInstance* dec = m_current.load();
            if (dec && static_cast<uint32_t>(f) != dec->GetCurrentFrame()) SeekFrame(f);
        }
        return 0;
    }

    // A copy of the list lets SeekList and SeekFrame below run without m_listMutex held.
    std::vector<ListFileInfo> list;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        list = m_list;
    }
    const int n = static_cast<int>(list.size());
    auto seekTo = [&](int i) {
        if (i != m_listIndex.load()) SeekList(i);
    };
    auto lastFrame = [&] {
        MediaDecoderInstance* dec = m_current.load();
        int total = dec && dec->IsOpen() ? static_cast<int>(dec->GetTotalFrames()) : 0;
        if (total > 0) SeekFrame(total - 1);
    };
    // Walks the list in order. The clip of the group that contains ts is opened. A time before a
    // group clip opens that clip with a cleared picture. A time after the group's last clip shows
    // that clip's last frame. Reaching a later group makes that group the play group and clears
    // the picture.
    for (int i = 0; i < n; ++i) {
        const ListFileInfo& e = list[static_cast<size_t>(i)];
        if (e.groupId == group) {
            m_playGroup.store(group);
            if (ts >= e.start && ts <= e.end) {
                SeekList(i);
                if (moveFrame) SeekFrame(frameIn(e));
                return 0;
            }
            if (ts < e.start) {
                seekTo(i);
                OnEvent(kEvClearPicture, nullptr);
                return -1;
            }
            if (i + 1 < n && list[static_cast<size_t>(i + 1)].groupId > group) {
                seekTo(i);
                lastFrame();
                return -1;
            }
        } else if (e.groupId > group) {
            m_playGroup.store(e.groupId);
            seekTo(i);
            OnEvent(kEvClearPicture, nullptr);
            return -1;
        }
    }
    // A time past every entry ends on the last entry's last frame, making its group the play
    // group.
    if (n > 0) {
        if (m_listIndex.load() != n - 1) {
            m_playGroup.store(list[static_cast<size_t>(n - 1)].groupId);
            SeekList(n - 1);
        }
        lastFrame();
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Rings

uint32_t PlayCtrl::VideoRingCapacity(int speedIndex) { return 300u * RingFactor(speedIndex); }

// For example, speed 6 gives factor 3, so the audio ring holds up to 30 packets and the video ring
// up to 900 frames.
uint32_t PlayCtrl::AudioRingCapacity(int speedIndex) { return 10u * RingFactor(speedIndex); }

int PlayCtrl::PutVideo(const MediaFrame& entry, int32_t* skipOut) {
    int speed = m_speedIndex.load();
    EventMutexLock lock(&m_videoLock);
    // Rate measurement restarts once the ring holds fewer than half its capacity (150 × factor)
    // and stops when the ring is full.
    if (!m_measure.load() && m_videoCount < 150 * RingFactor(speed)) m_measure.store(true);
    // A full ring refuses with 1, and the caller keeps the entry to offer again.
    if (m_videoCount >= VideoRingCapacity(speed)) {
        m_measure.store(false);
        return 1;
    }
    m_videoRing[m_videoWrite] = entry;
    m_videoWrite = (m_videoWrite + 1) % kVideoRingEntries;
    m_videoCount++;
    // The caller learns how many frames the output skipped since the last accepted frame, and the
    // count restarts at 0.
    if (skipOut) *skipOut = m_skipFeedback.load();
    m_skipFeedback.store(0);
    return 0;
}

int PlayCtrl::PutAudio(const MediaPacket& entry) {
    EventMutexLock lock(&m_audioLock);
    // A full ring refuses with 1, and the caller keeps the packet pending.
    if (m_audioCount >= AudioRingCapacity(m_speedIndex.load())) return 1;
    m_audioRing[m_audioWrite] = entry;
    m_audioWrite = (m_audioWrite + 1) % kAudioRingEntries;
    m_audioCount++;
    return 0;
}

MediaFrame* PlayCtrl::GetVideo(MediaFrame* out, int n) {
    EventMutexLock lock(&m_videoLock);
    if (m_videoCount == 0) return nullptr;
    const uint8_t* area = m_videoArea.get();
    // n + 1 entries are taken and the last one is returned, so n frames are dropped. For example,
    // n = 2 with frames 10, 11 and 12 queued returns 12.
    for (int taken = 0; taken < n + 1 && m_videoCount > 0; ++taken) {
        *out = m_videoRing[m_videoRead];
        m_videoRead = (m_videoRead + 1) % kVideoRingEntries;
        m_videoCount--;
        // The read position moves to the end of the last taken frame's data, which frees that part
        // of the area for the reader.
        if (area && out->buffer >= area && out->buffer < area + kVideoAreaBytes) {
            m_videoReadPos.store(static_cast<uint64_t>(out->buffer - area) + out->dataSize);
        }
        if (out->frameNumber == 0) break;  // a clip's first frame is never dropped
    }
    // The requested n is added even when a first frame stopped the loop early.
    m_skipFeedback.fetch_add(n);
    return out;
}

MediaPacket* PlayCtrl::GetAudio(MediaPacket* out) {
    EventMutexLock lock(&m_audioLock);
    if (m_audioCount == 0) return nullptr;
    *out = m_audioRing[m_audioRead];
    m_audioRead = (m_audioRead + 1) % kAudioRingEntries;
    m_audioCount--;
    const uint8_t* area = m_audioArea.get();
    // The read position covers the farther of the sound's end and the user data's end, the same
    // way the reader advanced the write position.
    if (area && out->data >= area && out->data < area + kAudioAreaBytes) {
        uint64_t end = static_cast<uint64_t>(out->data - area) + out->length;
        if (out->userData && out->userDataLength > 0 && out->userData >= area && out->userData < area + kAudioAreaBytes) {
            end = std::max<uint64_t>(end, static_cast<uint64_t>(out->userData - area) +
                                              static_cast<uint64_t>(out->userDataLength));
        }
        m_audioReadPos.store(end);
    }
    return out;
}

void PlayCtrl::ResetRings() {
    // Takes both locks, video before audio, so neither ring is read while half reset.
    EventMutexLock video(&m_videoLock);
    EventMutexLock audio(&m_audioLock);
    m_videoCount = m_videoWrite = m_videoRead = 0;
    m_audioCount = m_audioWrite = m_audioRead = 0;
    m_videoWritePos.store(0);
    m_videoReadPos.store(0);
    m_audioWritePos.store(0);
    m_audioReadPos.store(0);
    m_skipFeedback.store(0);
}

uint32_t PlayCtrl::VideoCount() const {
    EventMutexLock lock(&m_videoLock);
    return m_videoCount;
}

uint32_t PlayCtrl::AudioCount() const {
    EventMutexLock lock(&m_audioLock);
    return m_audioCount;
}

// For example, with an area of 1000, read 300 and write 700 give 300 bytes, while read 300 and
// write 100 give 199.
uint32_t PlayCtrl::Room(uint64_t read, uint64_t write, uint32_t areaSize) {
    // Unread data lies in [read, write) when read <= write; otherwise the writer has wrapped and
    // may fill only up to (not onto) the read position.
    return static_cast<uint32_t>(read <= write ? areaSize - write : read - write - 1);
}

bool PlayCtrl::WrapWhenNeeded(std::atomic<uint64_t>& write, const std::atomic<uint64_t>& read, uint32_t margin,
                              uint32_t areaSize) {
    uint64_t w = write.load();
    // When a margin still fits before the end, the write position stays where it is.
    if (w + margin < areaSize) return true;
    // Back to the start once the output side has left the first margin bytes and is no longer
    // reading data written after an earlier wrap.
    for (;;) {
        uint64_t r = read.load();
        // For example, with an area of 1000, a margin of 100 and write at 950, this waits until
        // the read position lies in 101..950.
        if (r <= w && r > margin) break;
        if (ReaderThreadBase::IsStopRequested()) return false;
        platform::SleepMs(1);
    }
    write.store(0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reader thread

void PlayCtrl::RequestPrefetch(bool wait) {
    // A failed start sets kPrefetchBadClip, so the reader's wait for the prefetch ends.
    m_prefetchState.store(kPrefetchRequested);
    bool started = wait ? PrefetchThreadBase::Start() : PrefetchThreadBase::StartNoWait();
    if (!started) m_prefetchState.store(kPrefetchBadClip);
}

int PlayCtrl::ReaderThread() {
    // Every packet carries, as its stamp, the list index it was read under.
    int stamp = m_listIndex.load();
    MediaDecoderInstance* dec = m_reader.load();
    if (!dec || !m_videoArea || !m_audioArea) {
        platform::DebugOutput("PlayCtrl::ThreadFunction - ch-%d no decoder\n", m_channel);
        // readerState 2 means ended; the output loop keeps running only while the state is 1.
        m_readerState.store(2);
        return 0;
    }
    ResetRings();
    // The first prefetch is started without waiting for the thread, so reading begins at once.
    if (m_listMode.load() == 2) RequestPrefetch(false);

    bool awaitingSwitch = false;
    for (;;) {
        if (!ReadClip(dec, stamp, &awaitingSwitch)) break;
        if (awaitingSwitch) {
            // The reader is a clip ahead: the next prefetch must wait for the output's switch.
            while (!m_clipSwitched.load() && !ReaderThreadBase::IsStopRequested()) platform::SleepMs(10);
            if (ReaderThreadBase::IsStopRequested()) break;
            m_clipSwitched.store(false);
            awaitingSwitch = false;
            RequestPrefetch(true);
        }
        // Outside list mode exactly one clip is read.
        if (ReaderThreadBase::IsStopRequested() || m_listMode.load() != 2) break;

        bool next = false;
        for (;;) {
            // Waits until the prefetch started at a switch has produced its result.
            while (m_prefetchState.load() >= kPrefetchRequested && !ReaderThreadBase::IsStopRequested()) {
                platform::SleepMs(10);
            }
            if (ReaderThreadBase::IsStopRequested()) break;
            int slot = (m_rotation.load() + 1) % 3;
            MediaDecoderInstance* nd = m_slots[slot];
            // A prefetched next slot hands its decoder to the reader. The next prefetch must then
            // wait for the output's switch, because m_rotation moves only in SwitchClip.
            if (nd && nd->IsOpen() && m_slotClip[slot].load() >= 0) {
                m_prefetchState.store(kPrefetchBadClip);
                // A prefetched clip with no frames ends reading.
                if (nd->GetTotalFrames() == 0) {
                    platform::DebugOutput("PlayCtrl::ThreadFunction ProcessBufferMode TotalVideoFrames() = 0 \n");
                    break;
                }
                dec = nd;
                m_reader.store(nd);
                stamp = m_slotClip[slot].load();
                awaitingSwitch = true;
                next = true;
                break;
            }
            int index = m_listIndex.load();
            int last = static_cast<int>(GetListSize()) - 1;
            // Short of the list's end but with nothing prefetched, kEvReseek is sent and reading
            // ends.
            if (index < last) {
                OnEvent(kEvReseek, nullptr);
                break;
            }
            if (!m_repeat.load()) break;
            int first = m_repeatFirst.load(), rangeLast = m_repeatLast.load();
            // Repeat wraps only once both rings are drained, and a one-clip range ends instead.
            // For example, range 2..4 at index 4 continues with 2.
            if (first == rangeLast || !WaitRingsEmpty()) break;
            index = index < rangeLast ? index + 1 : first;
            m_listIndex.store(index);
            int zero = 0;
            OnEvent(kEvFrameCount, &zero);
            int value = index;
            OnEvent(kEvListIndex, &value);
            RequestPrefetch(true);
        }
        if (!next) break;
    }
    FinishReader();
    return 0;
}

bool PlayCtrl::WaitRingsEmpty() {
    // Polls every millisecond; false when a stop is requested first.
    while (VideoCount() > 0 || AudioCount() > 0) {
        if (ReaderThreadBase::IsStopRequested()) return false;
        platform::SleepMs(1);
    }
    return !ReaderThreadBase::IsStopRequested();
}

void PlayCtrl::FinishReader() {
    // The rings are drained before readerState becomes 2, so the output shows every packet already
    // read.
    WaitRingsEmpty();
    PrefetchThreadBase::StopAndWait();
    m_prefetchState.store(kPrefetchBadClip);
    m_readerState.store(2);
}

bool PlayCtrl::ReadClip(MediaDecoderInstance* dec, int stamp, bool* awaitingSwitch) {
    const ReaderThreadBase& self = *this;
    const MediaVideoFormat* vf = dec->GetVideoFormat();
    const MediaAudioFormat* af = dec->GetAudioFormat();
    const AviWaveFormat* wf = dec->GetWaveFormat();
    const uint32_t waveTag = wf ? wf->formatTag : 0;
    const uint32_t sampleRate = af ? af->sampleRate : 0;
    int speed = m_speedIndex.load();
    // The rate control restarts for each clip with its fps, size and the current speed.
    m_rate.StartClip(static_cast<int32_t>(dec->GetFps()), vf ? static_cast<int32_t>(vf->width) : 0,
                     vf ? static_cast<int32_t>(vf->height) : 0, speed);

    uint64_t windowStart = NowNs();
    int32_t windowFrame = 0;
    bool windowFrameSet = false;
    int32_t frameNow = 0;
    // A clip without an audio format counts as having audio ended from the start.
    bool audioEnded = af == nullptr;
    bool videoEnded = false;
    MediaPacket audio{};
    bool audioPending = false;
    MediaFrame video{};
    bool videoPending = false;
    int32_t skip = 0;
    uint8_t* const audioArea = m_audioArea.get();
    uint8_t* const videoArea = m_videoArea.get();

    while (!self.IsStopRequested() && !(audioEnded && videoEnded)) {
        bool moved = false;
        // A speed change restarts the measurement window.
        if (m_speedIndex.load() != speed) {
            speed = m_speedIndex.load();
            m_rate.SpeedChanged(speed);
            windowStart = NowNs();
        }

        // Audio into the data area, where it fits.
        if (!audioPending && !audioEnded) {
            uint64_t r = m_audioReadPos.load(), w = m_audioWritePos.load();
            // Reads only when the writer is ahead of the output, or when after a wrap it is more
            // than the margin behind the read position.
            if (r <= w || r - w > kAudioMargin) {
                MediaPacket head{};
                head.formatId = waveTag;
                head.sampleRate = sampleRate;
                head.data = audioArea + w;
                // kUserDataPacketRoom is kept free beyond the sound for the user data the decoder
                // places after it.
                head.capacity = Room(r, w, kAudioAreaBytes) - kUserDataPacketRoom;
                MediaPacket* got;
                {
                    EventMutexLock lock(&m_decoderLock);
                    got = dec->ReadAudio(&head);
                }
                if (!got) {
                    audioEnded = true;
                } else {
                    moved = true;
                    // The write position covers the user data too when it ends beyond the sound.
                    uint64_t end = w + head.length;
                    if (head.userData && head.userDataLength > 0) {
                        end = std::max<uint64_t>(end, static_cast<uint64_t>(head.userData - audioArea) +
                                                          static_cast<uint64_t>(head.userDataLength));
                    }
                    m_audioWritePos.store(end);
                    // A stop while waiting for room to wrap ends this clip's read.
                    if (!WrapWhenNeeded(m_audioWritePos, m_audioReadPos, kAudioMargin, kAudioAreaBytes)) break;
                    if (head.length > 0 || head.userDataLength > 0) {  // a packet that did not fit is dropped
                        head.listIndex = stamp;
                        head.decoder = dec;
                        audio = head;
                        audioPending = true;
                    }
                }
            }
        }

        // Video into the data area; a frame that does not fit comes back with no data (skipped).
        if (!videoPending && !videoEnded) {
            uint64_t r = m_videoReadPos.load(), w = m_videoWritePos.load();
            // The same room rule as for audio, with the video margin.
            if (r <= w || r - w > kVideoMargin) {
                MediaFrame frame{};
                frame.buffer = videoArea + w;
                frame.capacity = Room(r, w, kVideoAreaBytes);
                MediaFrame* got;
                {
                    EventMutexLock lock(&m_decoderLock);
                    // skip comes from the previous pass's NextSkip and tells the decoder how many
                    // frames to pass over.
                    got = dec->ReadVideoFrame(&frame, skip);
                }
                if (!got) {
                    videoEnded = true;
                } else {
                    moved = true;
                    frameNow = frame.frameNumber;
                    if (!windowFrameSet) {
                        windowFrame = frameNow;
                        windowFrameSet = true;
                    }
                    m_videoWritePos.store(w + frame.dataSize);
                    if (!WrapWhenNeeded(m_videoWritePos, m_videoReadPos, kVideoMargin, kVideoAreaBytes)) break;
                    frame.listIndex = stamp;
                    frame.decoder = dec;
                    video = frame;
                    videoPending = true;
                }
            }
        }

        // Audio is offered before the measurement; a refused packet stays pending for the next
        // pass.
        if (audioPending && PutAudio(audio) == 0) {
            audioPending = false;
            moved = true;
        }

        // Read-rate measurement over windows of one second of play time.
        if (!m_measure.load()) {
            windowStart = NowNs();
            windowFrame = frameNow;
        } else {
            // Elapsed time divided by the speed's interval and one million. Above 1000, the window
            // is complete, and the frames read in it are measured against the ring fill.
            int64_t scaled = static_cast<int64_t>(static_cast<double>(NowNs() - windowStart) /
                                                  ReadRateControl::Interval(speed) / 1000000.0);
            if (scaled > 1000) {
                m_rate.Measure(frameNow - windowFrame, scaled, VideoCount());
                windowStart = NowNs();
                windowFrame = frameNow;
            }
        }

        int32_t branch = 0;
        int32_t feedback = 0;
        if (videoPending && PutVideo(video, &feedback) == 0) {
            videoPending = false;
            moved = true;
            branch = m_rate.BranchSkip(true, speed);
        }

        // readerState 1 releases the output thread's start wait.
        m_readerState.store(1);
        // The output switched while this clip was still being read, so the prefetch is requested
        // here and ReaderThread need not wait for the switch.
        if (m_clipSwitched.load()) {
            if (m_listMode.load() == 2) RequestPrefetch(true);
            m_clipSwitched.store(false);
            *awaitingSwitch = false;
        }

        uint32_t count = VideoCount();
        skip = m_rate.NextSkip(branch, count, feedback, speed);
        // Sleeps a millisecond when the ring holds more than the target rate or nothing moved this
        // pass.
        if (count > static_cast<uint32_t>(m_rate.TargetRate()) || !moved) platform::SleepMs(1);
    }
    // False only when a stop was requested.
    return !self.IsStopRequested();
}

// ---------------------------------------------------------------------------------------------
// Prefetch thread

int PlayCtrl::PrefetchThread() {
    const PrefetchThreadBase& self = *this;
    // The rotation is read once: the next slot is rotation + 1 and the previous is rotation + 2.
    // For example, rotation 2 gives slots 0 and 1.
    int rotation = m_rotation.load();
    int nextSlot = (rotation + 1) % 3, prevSlot = (rotation + 2) % 3;
    // A stop within the first 500 ms abandons the prefetch.
    if (!SleepUnless(self, 500)) {
        m_prefetchState.store(kPrefetchBadClip);
        return 0;
    }
    m_prefetchState.store(kPrefetchRunning);

    int index = m_listIndex.load();
    int last = static_cast<int>(GetListSize()) - 1;
    int next, prev;
    // With repeat, the range wraps both ways. For example, in range 3..6, index 6 has next 3, and
    // index 3 has previous 6.
    if (m_repeat.load()) {
        int first = m_repeatFirst.load(), rangeLast = m_repeatLast.load();
        next = index < rangeLast ? index + 1 : first;
        prev = first < index ? index - 1 : rangeLast;
    } else {
        // Without repeat, the list's ends give -1, which closes that slot.
        next = index < last ? index + 1 : -1;
        prev = index > 0 ? index - 1 : -1;
    }
    int result = PrepareSlot(nextSlot, next);
    // The previous slot is prepared only when no stop came, and only the next slot's result is
    // published.
    if (!self.IsStopRequested()) PrepareSlot(prevSlot, prev);
    m_prefetchState.store(result);
    return 0;
}

int PlayCtrl::PrepareSlot(int slot, int index) {
    MediaDecoderInstance* dec = m_slots[slot];
    // Without a decoder, success is reported only when nothing was to be opened.
    if (!dec) return index < 0 ? kPrefetchDone : kPrefetchOpenFailed;
    if (index < 0) {
        if (dec->IsOpen()) dec->Close();
        m_slotClip[slot].store(-1);
        return kPrefetchDone;
    }
    // A slot that already holds the clip is just rewound.
    if (m_slotClip[slot].load() == index && dec->IsOpen()) {
        dec->Seek(0);
        return kPrefetchDone;
    }
    if (dec->IsOpen()) dec->Close();
    // The slot is marked empty before opening, so any failure leaves it empty.
    m_slotClip[slot].store(-1);
    ListFileInfo entry;
    if (!EntryAt(index, &entry) || dec->Open(entry.path, 1) != 0) return kPrefetchOpenFailed;
    dec->SetTimeOffset(entry.start);
    if (CheckClip(dec) != 0 || dec->GetTotalFrames() < 1) {
        dec->Close();
        return kPrefetchBadClip;
    }
    // The clip is recorded only after it passed every check.
    m_slotClip[slot].store(index);
    return kPrefetchDone;
}

// ---------------------------------------------------------------------------------------------
// Output thread

struct PlayCtrl::OutputRun {
    MediaPacket audio{};
    bool audioPending = false;
    MediaFrame frame{};  // the last frame taken from the ring, pending or shown
    bool videoPending = false;
    bool haveFrame = false;
    // Frames the next GetVideo drops; VideoStep sets this from the current frame's lateness.
    int skip = 0;
    // Frame time in milliseconds, at least 1, used as the divisor for lateness.
    int64_t frameTimeMs = 1;
    int32_t total = 0;
    int speed = kNormalSpeed;
    // The next clip's early sound was already handed over once; SwitchClip resets this.
    bool firstAudio = false;
    // The audio output refused the last packet, so a not-yet-due packet waits.
    bool hold = false;
    // A long wait clears the picture only once, until a frame is shown again.
    bool pictureCleared = false;
};

// Only streaming mode runs an output loop; other modes return at once.
int PlayCtrl::ProcessMode() { return m_playMode == kPlayModeStreaming ? ProcessMultiMode() : 0; }

int PlayCtrl::ProcessMultiMode() {
    const OutputThreadBase& self = *this;
    MediaDecoderInstance* dec = m_current.load();
    if (!dec) {
        // The wait count goes down even without a decoder, so the partner channel is not held.
        SyncTimer::DecWaitCount();
        m_state.store(kStopped);
        return 0;
    }
    OnEvent(kEvThreadStart, nullptr);
    m_reader.store(dec);
    m_clipSwitched.store(false);
    m_audioResync.store(false);
    m_readerState.store(0);
    // Start handshake: wait until the reader reports reading, wait 200 ms more, count down, then
    // wait for the shared SyncTimer event in 10 ms steps.
    bool ready = ReaderThreadBase::Start();
    while (ready && m_readerState.load() == 0 && !self.IsStopRequested()) platform::SleepMs(10);
    ready = ready && SleepUnless(self, 200);
    SyncTimer::DecWaitCount();  // also when the channel cannot start, so the other is not held up
    while (ready && !SyncTimer::WaitEventFor(10)) ready = !self.IsStopRequested();
    ready = ready && !self.IsStopRequested();

    OutputRun run;
    run.speed = m_speedIndex.load();
    if (ready) {
        // The clock starts, and the first queued frame is shown through BeginClip.
        SyncTimer::Run();
        if (GetVideo(&run.frame, 0)) run.videoPending = run.haveFrame = true;
        BeginClip(run);
        // A frame still pending when the reader has ended is the clip's last: it is shown too.
        while ((m_readerState.load() == 1 || run.videoPending) && !self.IsStopRequested() &&
               m_state.load() == kPlaying) {
            // A seek request made while playing is logged and cleared here.
            if (m_seekRequest.load()) {
                platform::DebugOutput("ProcessMultiMode() Seek to %d \n", m_seekTarget.load());
                m_seekRequest.store(false);
            }
            // A speed change is reported, and any speed other than normal asks for an audio
            // resync.
            if (m_speedChanged.exchange(false)) {
                run.speed = m_speedIndex.load();
                int speed = run.speed;
                OnEvent(kEvSpeed, &speed);
                if (run.speed != kNormalSpeed) m_audioResync.store(true);
            }
            if (!run.audioPending && GetAudio(&run.audio)) run.audioPending = true;
            if (!run.videoPending && GetVideo(&run.frame, run.skip)) run.videoPending = run.haveFrame = true;

            MediaDecoderInstance* current = m_current.load();
            // A switch is due at the first frame (number 0) of a decoder other than the current
            // one, once the reader has moved on and no switch is still unacknowledged.
            if (run.videoPending && run.frame.frameNumber == 0 && !m_clipSwitched.load() &&
                m_reader.load() != current && run.frame.decoder != current) {
                if (!SwitchClip(run)) break;
                BeginClip(run);
                continue;
            }
            if (!run.audioPending) {
                if (!run.videoPending) platform::SleepMs(0);
                if (m_audioEnabled.load()) OnEvent(kEvAudioState, nullptr);
            } else {
                AudioStep(run);
            }
            VideoStep(run);
            // Both packets waiting: yield before the next pass.
            if (run.audioPending && run.videoPending) platform::SleepMs(0);
        }
    }
    EndRun(run);
    return 0;
}

void PlayCtrl::BeginClip(OutputRun& run) {
    MediaDecoderInstance* dec = m_current.load();
    // At least 1 ms, so lateness division never divides by zero.
    run.frameTimeMs = std::max<int64_t>(1, dec->GetFrameTime() / 1000000);
    run.total = static_cast<int32_t>(dec->GetTotalFrames());
    if (const MediaVideoFormat* vf = dec->GetVideoFormat()) m_videoFormat = *vf;
    ListFileInfo entry;
    // Clip start is the entry start × 1000 in list mode, otherwise 0; packet times are measured
    // from it.
    int64_t start = m_listMode.load() == 2 && EntryAt(m_listIndex.load(), &entry) ? entry.start * 1000 : 0;
    m_clipStart.store(start);
    platform::DebugOutput(
        "ProcessMultiMode() Play Start ch-%d Clip Index %d .. now: %lld , clip start time: %lld \n", m_channel,
        m_listIndex.load(), static_cast<long long>(SyncTimer::GetTime()), static_cast<long long>(start));
    // A frame taken before the clip began is shown now unless it has no data.
    if (run.videoPending) {
        if (run.frame.dataSize > 0) OnVideoFrame(&run.frame);
        run.videoPending = false;
    }
}

bool PlayCtrl::SwitchClip(OutputRun& run) {
    OnEvent(kEvBeforeSwitch, nullptr);
    OnEvent(kEvClipClosed, nullptr);
    // A repeat run ends as a group end at the range's last clip.
    if (m_repeat.load() && m_listIndex.load() == m_repeatLast.load()) {
        m_state.store(kGroupEnd);
        return false;
    }
    int nextSlot = (m_rotation.load() + 1) % 3;
    int clip = m_slotClip[nextSlot].load();
    ListFileInfo entry;
    bool listed = EntryAt(clip, &entry);
    int playGroup = m_playGroup.load();
    // A next clip outside the play group ends the run as a group end.
    if (playGroup != kNoGroup && (!listed || entry.groupId != playGroup)) {
        m_state.store(kGroupEnd);
        return false;
    }
    {
        // Under m_decoderLock the switch cannot interleave with a reader's decoder read.
        EventMutexLock lock(&m_decoderLock);
        m_listIndex.store(clip);
        MediaDecoderInstance* dec = m_reader.load();
        // The output takes over the decoder the reader moved to, and the rotation advances to its
        // slot.
        m_current.store(dec);
        m_rotation.store(nextSlot);
        OnEvent(kEvClipOpened, dec);
        int total = static_cast<int>(dec->GetTotalFrames());
        OnEvent(kEvFrameCount, &total);
        int groupListIndex = listed ? entry.groupListIndex : 0;
        OnEvent(kEvListIndex, &groupListIndex);
    }
    // Tells the reader it may start the next prefetch.
    m_clipSwitched.store(true);
    run.firstAudio = false;
    return true;
}

int PlayCtrl::HandAudio(MediaPacket* packet, int* latency) {
    *latency = 0;
    return OnAudioFrame(packet, latency);
}

void PlayCtrl::AudioStep(OutputRun& run) {
    // Positive when the packet is not yet due. For example, clip start 100000, packet time 500 and
    // clock 100300 give 200 ms early.
    const int64_t delay = m_clipStart.load() + run.audio.time - SyncTimer::GetTime();
    auto atItsTime = [&] {  // kept while due, dropped once late
        if (delay < 0) run.audioPending = false;
    };
    if (!m_audioEnabled.load()) {
        atItsTime();
        return;
    }
    if (run.haveFrame && run.audio.decoder != run.frame.decoder) {
        // The next clip's sound has come before its pictures. Judged before a resync: its time
        // belongs to the next clip's start, so against this clip's it would count as late.
        if (run.speed != kNormalSpeed) run.audio.data = nullptr;
        if (run.firstAudio) return;
        int latency;
        if (HandAudio(&run.audio, &latency) != 0) return;
        int64_t left = static_cast<int64_t>(run.total - run.frame.frameNumber) * run.frameTimeMs;
        platform::DebugOutput(latency > left - 500
                                  ? "ProcessMultiMode() MyAudio first audio ok, latency %d ,video time left %d , tf %d , vf %d \n"
                                  : "ProcessMultiMode() MyAudio first audio wait, latency %d ,video time left %d , tf %d , vf %d \n",
                              latency, static_cast<int>(left), run.total, run.frame.frameNumber);
        run.audioPending = false;  // taken: it is not handed over a second time
        run.firstAudio = true;
        return;
    }
    if (m_audioResync.load()) {
        int state = OnEvent(kEvAudioState, nullptr);
        // A resync hands over only a packet within 200 ms of its time; a farther one is kept, or
        // dropped once late.
        if (std::llabs(delay) >= 200) {
            atItsTime();
            return;
        }
        if (state != -1) OnEvent(kEvStopAudio, nullptr);
        if (run.speed != kNormalSpeed) run.audio.data = nullptr;  // silence; its user data still counts
        int latency;
        HandAudio(&run.audio, &latency);
        run.audioPending = false;
        m_audioResync.store(false);
        return;
    }
    // Packets more than 2.5 s early stay pending.
    if (delay >= 2500) return;
    if (run.hold && delay > 0) return;  // not yet due while the output refuses: kept
    if (run.speed != kNormalSpeed) run.audio.data = nullptr;
    int latency;
    int r = HandAudio(&run.audio, &latency);
    if (r == 0) {
        run.audioPending = false;
        run.hold = false;
        if (run.speed == kNormalSpeed) {
            // For example, latency 120 with delay 100 gives drift 20, so the clock is moved by
            // −20; a drift beyond 500 asks for a resync instead.
            int64_t drift = latency - delay;
            if (std::llabs(drift) > 500) {
                platform::DebugOutput(
                    "ProcessMultiMode() Audio drift ~~~~~~~~ %d , latency %d , a_delay %d , sync a/v \n",
                    static_cast<int>(drift), latency, static_cast<int>(delay));
                m_audioResync.store(true);
            } else {
                SyncTimer::Add(-drift);
            }
        }
    } else if (r == -1) {
        // A refusal keeps the packet until it is late and holds back not-yet-due packets.
        atItsTime();
        run.hold = true;
    }
}

void PlayCtrl::VideoStep(OutputRun& run) {
    const OutputThreadBase& self = *this;
    int64_t now = SyncTimer::GetTime();
    double interval = ReadRateControl::Interval(run.speed);
    if (!run.videoPending) {
        platform::DebugOutput("ProcessMultiMode() no video data ch-%d \n", m_channel);
        SleepUnless(self, static_cast<uint32_t>(static_cast<double>(run.frameTimeMs) * interval));
        return;
    }
    // Milliseconds until the frame is due on the clock; negative when late.
    int64_t left = run.frame.time + m_clipStart.load() - now;
    if (left >= 0) {
        run.skip = 0;
    } else {
        // Skip is the number of whole frames late, capped at 1 + 1/interval. For example, 100 ms
        // late at 33 ms with interval 0.5 gives min(3, 3) = 3.
        int64_t cap = 1 + static_cast<int64_t>(1.0 / interval);
        run.skip = static_cast<int>(std::min<int64_t>(-left / run.frameTimeMs, cap));
    }
    auto show = [&] {
        if (run.frame.dataSize == 0) {  // a frame to skip (no data, or it did not fit)
            run.videoPending = false;
            return;
        }
        if (OnVideoFrame(&run.frame) == 0) {
            run.videoPending = false;
            run.pictureCleared = false;
        }
    };
    // Due within 1 ms: shown now. Within 100 ms: sleeps half the wait, then shown. More than 3 s
    // away: the picture is cleared once. Otherwise it waits for a later pass.
    if (left <= 1) {
        show();
    } else if (left <= 100) {
        platform::SleepMs(static_cast<uint32_t>(left / 2));
        show();
    } else if (left > 3000) {
        if (!run.pictureCleared) {
            OnEvent(kEvClearPicture, nullptr);
            run.pictureCleared = true;
        }
        platform::SleepMs(1);
    } else {
        platform::SleepMs(1);
    }
}

void PlayCtrl::EndRun(OutputRun& run) {
    MediaDecoderInstance* dec = m_current.load();
    // A paused run stops the reader first, so its decoder can be repositioned for resuming.
    if (m_state.load() == kPaused) {
        ReaderThreadBase::StopAndWait();
        if (dec && run.haveFrame && run.frame.decoder == dec) {
            // Resume after the last frame shown (a frame taken but not yet shown comes next).
            dec->Seek(run.frame.frameNumber + (run.videoPending ? 0 : 1));
        }
    }
    // Stopping a reader that already ended returns at once.
    ReaderThreadBase::StopAndWait();
    m_readerState.store(0);
    m_speedChanged.store(false);
    switch (m_state.load()) {
        // Still kPlaying here means the reader ran out of data: the end is reported and the clip
        // goes back to frame 0.
        case kPlaying:
            m_state.store(kStopped);
            OnEvent(kEvEndData, nullptr);
            SeekFrame(0);
            platform::DebugOutput("ProcessMultiMode() END \n");
            break;
        case kPaused:
            OnEvent(kEvEndPause, nullptr);
            platform::DebugOutput("ProcessMultiMode() PAUSE \n");
            break;
        case kStopped:
            OnEvent(kEvEndStop, nullptr);
            SeekFrame(0);
            platform::DebugOutput("ProcessMultiMode() STOP \n");
            break;
        case kGroupEnd: {
            int playGroup = m_playGroup.load();
            OnEvent(kEvGroupEnd, &playGroup);
            int group = CurrentGroup();
            // When the current clip is in the next group, that group becomes the play group and
            // shows its first frame. When the clip is further ahead, the play group advances by
            // one only. For example, play group 2 with a clip in group 3 gives 3 and a rewind,
            // while a clip in group 5 gives 3.
            if (group == playGroup + 1) {
                m_playGroup.store(group);
                SeekFrame(0);
            } else if (playGroup < group) {
                m_playGroup.store(playGroup + 1);
            }
            platform::DebugOutput("ProcessMultiMode() GROUP END\n");
            break;
        }
        default:
            break;
    }
}

}  // namespace kd
