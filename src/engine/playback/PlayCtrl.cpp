/*
 * Sets up a channel's data areas and rings, rotates three decoder slots through the play list, and
 * drives opening, play, pause, stop, speed and positioning from the caller's thread. SeekList
 * picks a slot that already holds the clip, or reuses the slot at the rotation index. COpenFile
 * then opens or rewinds that slot's decoder, checks the clip, raises the open and frame-count
 * events and shows its first frame unless the play group excludes the clip. While playing,
 * SeekFrame and SetSpeed only set flags and wake the threads; while not playing they act at once.
 * Each entry point stops a running playback before it touches the decoders.
 */
#include "engine/playback/PlayCtrl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "engine/playback/PlayCtrlDetail.h"
#include "platform/files/DebugLog.h"
#include "platform/system/Clock.h"
#include "storage/container/AviFormat.h"

namespace kd {
using namespace playctrl;

// ---------------------------------------------------------------------------------------------
// Construction and set-up

PlayCtrl::PlayCtrl(void* /*owner*/, int channel) : m_channel(channel) {
    // A failed allocation leaves that area null and is only logged, so these two allocations never
    // throw.
    m_videoArea.reset(new (std::nothrow) uint8_t[kVideoAreaBytes]);
    m_audioArea.reset(new (std::nothrow) uint8_t[kAudioAreaBytes]);
    if (!m_videoArea || !m_audioArea) {
        platform::DebugOutput("PlayCtrl::PlayCtrl - ch-%d data areas not allocated\n", m_channel);
    }
    m_videoRing = std::make_unique<MediaFrame[]>(kVideoRingEntries);
    m_audioRing = std::make_unique<MediaPacket[]>(kAudioRingEntries);
    // The three locks are destroyed in the destructor only after every worker thread has been
    // joined.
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

// Stopping playback joins the output and prefetch threads only when playing, so StopThreads covers
// the paused and stopped cases. The reader is joined last, before the decoders close.
void PlayCtrl::Shutdown() {
    StopPlaybackIfPlaying();
    StopThreads();
    ReaderThreadBase::StopAndWait();
    CloseDecoders();
}

bool PlayCtrl::StopPlaybackIfPlaying() {
    // True only when it was playing; Stop then sets kStopped and joins the output and prefetch
    // threads.
    if (m_state.load() != kPlaying) return false;
    Stop();
    return true;
}

void PlayCtrl::SetDecoders(MediaDecoderInstance* d0, MediaDecoderInstance* d1, MediaDecoderInstance* d2) {
    StopPlaybackIfPlaying();
    if (m_current.load()) CloseDecoders();
    // The prefetch thread opens and closes the other slots, so it must end before they are
    // replaced.
    PrefetchThreadBase::StopAndWait();
    m_slots[0] = d0;
    m_slots[1] = d1;
    m_slots[2] = d2;
    // No slot counts as holding a clip until SeekList assigns one; d0 becomes both the current and
    // the reader decoder.
    for (auto& c : m_slotClip) c.store(-1);
    m_rotation.store(0);
    m_current.store(d0);
    m_reader.store(d0);
    m_state.store(kStopped);
}

void PlayCtrl::CloseDecoders() {
    StopPlaybackIfPlaying();
    StopThreads();
    for (int s = 0; s < 3; ++s) {
        // The decoders are closed but not freed: the caller owns them.
        if (m_slots[s] && m_slots[s]->IsOpen()) m_slots[s]->Close();
        m_slots[s] = nullptr;
        m_slotClip[s].store(-1);
    }
    m_current.store(nullptr);
    m_reader.store(nullptr);
    m_state.store(kClosed);
}

void PlayCtrl::AddToList(const ListFileInfo& entry) {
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
    ListFileInfo e;
    EntryAt(index, &e);
    return e;
}

bool PlayCtrl::EntryAt(int index, ListFileInfo* out) const {
    std::lock_guard<std::mutex> lock(m_listMutex);
    // On false *out is left as it was, so GetListEntry returns a default entry for an index
    // outside the list.
    if (index < 0 || static_cast<size_t>(index) >= m_list.size()) return false;
    *out = m_list[static_cast<size_t>(index)];
    return true;
}

int PlayCtrl::CurrentGroup() const {
    ListFileInfo e;
    return EntryAt(m_listIndex.load(), &e) ? e.groupId : kNoGroup;
}

int PlayCtrl::OpenFile(const std::string& /*path*/) { return -1; }

// Example with a list of 5: (1, 3) turns repeat on and returns 1; (2, 5) fails the size check,
// turns repeat off and returns 0.
int PlayCtrl::SetRepeatRange(int first, int last) {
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
    // While playing, switching on only flags a resync for the output thread; switching off raises
    // kEvStopAudio at once on this thread.
    if (m_audioEnabled.load() == on) return;
    m_audioEnabled.store(on);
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
    if (!vf || vf->formatId != kVideoMjpeg) return -2;
    // A rate of 0 or frames shorter than a millisecond would divide by zero in the pacing.
    if (dec->GetFps() == 0 || dec->GetFrameTime() / 1000000 <= 0) return -3;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Opening a clip

int PlayCtrl::SeekList(int clipIndex) {
    size_t size = GetListSize();
    // An empty list or a bad index leaves the list index and the slots unchanged.
    if (size == 0 || clipIndex < 0 || static_cast<size_t>(clipIndex) >= size) {
        if (IsOpened()) OnEvent(kEvClearPicture, nullptr);
        platform::DebugOutput("PlayCtrl::SeekList Seek %d failed \n", clipIndex);
        return -1;
    }
    StopPlaybackIfPlaying();
    PrefetchThreadBase::StopAndWait();  // it opens and closes the other slots
    m_listMode.store(2);
    m_listIndex.store(clipIndex);
    // Leaving the repeat range cancels the repeat.
    if (m_repeat.load() && (clipIndex < m_repeatFirst.load() || clipIndex > m_repeatLast.load())) m_repeat.store(false);

    int slot = -1;
    for (int s = 0; s < 3; ++s) {
        if (m_slots[s] && m_slotClip[s].load() == clipIndex && m_slots[s]->IsOpen()) {
            slot = s;
            break;
        }
    }
    // Example: if prefetch already opened clip 4 in slot 1, the rotation moves to 1 and the open
    // decoder is reused. Otherwise the slot at the rotation index is given the clip and its
    // decoder is closed first.
    if (slot >= 0) {
        m_rotation.store(slot);
        m_current.store(m_slots[slot]);
    } else {
        slot = m_rotation.load();
        m_slotClip[slot].store(clipIndex);
        m_current.store(m_slots[slot]);
        if (IsOpened()) Close();
    }
    m_reader.store(m_current.load());
    int r = COpenFile(GetListEntry(clipIndex).path);
    if (r != 0) {
        m_state.store(kClosed);
        // The slot is marked empty so a later SeekList does not pick it as holding this clip.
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
    m_prefetchState.store(kPrefetchBadClip);
    if (dec->IsOpen()) {
        // A slot the prefetch already opened is rewound instead of reopened.
        dec->Seek(0);
    } else {
        int r = dec->Open(path, 1);
        if (r != 0) return r;
    }
    ListFileInfo entry;
    bool listed = m_listMode.load() == 2 && EntryAt(m_listIndex.load(), &entry);
    // Only list mode 2 gives the decoder its entry's start, which frame and packet times count
    // from.
    if (listed) dec->SetTimeOffset(entry.start);
    int check = CheckClip(dec);
    // A failed check closes the decoder, and SeekList then marks the channel closed.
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
    // A clip outside the play group stays open, but only a cleared picture is shown, and the call
    // still returns 0.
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
    // The decoder stays on the frame shown: the next run begins with it.
    const uint32_t at = dec->GetCurrentFrame();
    MediaFrame* frame = nullptr;
    if (dec->ReadVideoFrame(&frame) && frame) {
        // An empty frame is freed without reaching OnVideoFrame.
        if (frame->dataSize > 0) OnVideoFrame(frame);
        dec->FreeVideoFrame(frame);
        dec->Seek(static_cast<int>(at));
    }
}

// The decoder stays in its slot; only its clip is closed, and kEvClipClosed follows.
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
    bool startable =
        open && m_state.load() != kPlaying && (playGroup == kNoGroup || m_listMode.load() != 2 || group == playGroup);
    if (startable) {
        // A run that is only finishing (end of data) is let finish; a run cannot restart itself.
        if (OutputThreadBase::IsAlive()) OutputThreadBase::StopAndWait();
        if (OutputThreadBase::IsAlive()) startable = false;
    }
    if (startable) {
        // The previous state is kept so that it can be restored if the output thread fails to
        // start.
        int before = m_state.exchange(kPlaying);
        if (OutputThreadBase::Start()) return 0;
        m_state.store(before);
    } else if (m_listMode.load() == 2 && playGroup != kNoGroup && group > playGroup) {
        // Example: play group 3 and a clip of group 5 moves the play group to 5, so a later Play
        // of this clip can start.
        m_playGroup.store(group);
    }
    // Counting down keeps the other channels from waiting on one that does not start.
    if (countDown) SyncTimer::DecWaitCount();
    if (open) OnEvent(kEvClearPicture, nullptr);
    // 0 only when the output thread was started.
    return 1;
}

int PlayCtrl::Pause() {
    if (!IsOpened() || m_state.load() != kPlaying) return 1;
    // The state changes before the join so that the output thread sees it and leaves its loop.
    m_state.store(kPaused);
    OutputThreadBase::StopAndWait();
    return 0;
}

int PlayCtrl::Stop() {
    if (!IsOpened()) return 1;
    int state = m_state.load();
    if (state == kPlaying) {
        m_state.store(kStopped);
        OutputThreadBase::StopAndWait();
        PrefetchThreadBase::StopAndWait();
        return 0;
    }
    // From pause, stopping raises kEvEndStop and rewinds to frame 0 through SeekFrame. Stopped or
    // closed channels are left as they are.
    if (state == kPaused) {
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
    // Indexes 0 to 8 (4 at start). An out-of-range or unchanged index returns at once without
    // waking anything.
    if (index < 0 || index > 8 || index == m_speedIndex.load()) return index;
    m_speedIndex.store(index);
    m_speedChanged.store(true);
    // The output thread takes it up at once; the reader's rings may hold more now.
    OutputThreadBase::Wake();
    ReaderThreadBase::Wake();
    if (m_audioEnabled.load()) {
        platform::DebugOutput(" ProcessMultiMode() - -------------------   SetSpeed %d \n", index);
    }
    return index;
}

int PlayCtrl::SeekFrame(int frame) {
    MediaDecoderInstance* dec = m_current.load();
    if (!dec || !dec->IsOpen()) return 1;
    // While a positioning is pending, and for a clip outside the play group, the call returns 0
    // and does nothing.
    if (m_seekRequest.load()) return 0;
    if (m_listMode.load() == 2) {
        int playGroup = m_playGroup.load();
        if (playGroup != kNoGroup && CurrentGroup() != playGroup) return 0;
    }
    // While playing the target is handed to the output thread and returned. Otherwise the decoder
    // seeks here (negative frames become 0) and the reached frame, or -1, is returned.
    if (m_state.load() == kPlaying) {
        m_seekTarget.store(frame);
        m_seekRequest.store(true);
        OutputThreadBase::Wake();  // taken up by the output thread's next pass, not its next frame
        return frame;
    }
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
    // Example: frame 30 at 33,366,666 ns is 1,000,999,980 / 10^6 = 1000 ms; with an entry start of
    // 120 s the result is 121,000.
    return frame * dec->GetFrameTime() / 1000000 + entry.start * 1000;
}

int64_t PlayCtrl::ClipStartMs(int listIndex) const {
    ListFileInfo entry;
    return m_listMode.load() == 2 && EntryAt(listIndex, &entry) ? entry.start * 1000 : 0;
}

int PlayCtrl::SeekTime(int64_t t, bool moveFrame, int group) {
    if (m_listMode.load() != 2 || !IsOpened()) return -1;
    // t is in milliseconds; entry start and end are compared in seconds.
    int64_t ts = t / 1000;
    if (group < 0) group = m_playGroup.load();
    // The last frame stamped at or before t: frame n is stamped n x the frame time (ns) / 10^6
    // ms, truncated (GetFrameTime), so it is the largest n with n x frame time < (ms + 1) x 10^6.
    auto frameIn = [&](const ListFileInfo& e) {
        MediaDecoderInstance* dec = m_current.load();
        const int64_t frameNs = dec ? dec->GetFrameTime() : 0;
        const int64_t ms = t - e.start * 1000;
        if (frameNs <= 0 || ms < 0) return 0;
        // Example at 40,000,000 ns: ms 79 gives 79,999,999 / 40,000,000 = frame 1, stamped at 40;
        // ms 80 gives frame 2, stamped at 80.
        return static_cast<int>(((ms + 1) * 1000000 - 1) / frameNs);
    };

    ListFileInfo cur;
    // When the current clip already covers the second in the group, only the frame moves, and only
    // if it differs.
    if (EntryAt(m_listIndex.load(), &cur) && ts >= cur.start && ts <= cur.end && group == cur.groupId) {
        if (moveFrame) {
            int f = frameIn(cur);
            MediaDecoderInstance* dec = m_current.load();
            if (dec && static_cast<uint32_t>(f) != dec->GetCurrentFrame()) SeekFrame(f);
        }
        return 0;
    }

    // The scan works on a copy because SeekList takes the list lock itself.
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
    // The first entry that decides ends the scan. An entry covering the time opens it at the
    // frame. A time before an entry's start opens that entry with a cleared picture. A time after
    // an entry whose successor starts a later group shows that entry's last frame. An entry of a
    // later group moves the play group to it.
    for (int i = 0; i < n; ++i) {
        const ListFileInfo& e = list[static_cast<size_t>(i)];
        if (e.groupId == group) {
            m_playGroup.store(group);
            if (ts >= e.start && ts <= e.end) {
                SeekList(i);
                // frameIn reads the frame time from the decoder SeekList just opened.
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
    // A time past every entry ends on the last clip's last frame, in that clip's group.
    if (n > 0) {
        if (m_listIndex.load() != n - 1) {
            m_playGroup.store(list[static_cast<size_t>(n - 1)].groupId);
            SeekList(n - 1);
        }
        lastFrame();
    }
    return -1;
}

}  // namespace kd
