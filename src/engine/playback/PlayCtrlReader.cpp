/*
 * Feeds the output thread with decoded data. The reader thread decodes one clip at a time into the
 * audio and video data areas and queues each packet or frame in the rings, tagged with the list
 * index it was read for. In list mode 2, a prefetch thread keeps clips open in the slots either
 * side of the current one: rotation + 1 holds the next clip and rotation + 2 the previous. When
 * both streams of a clip end, the reader carries on into the next slot's decoder, a clip ahead of
 * the output, and waits for the output's switch (m_clipSwitched) before asking for another
 * prefetch. m_readerState tells the output whether reading has begun (1) or ended (2).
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
// Reader thread

void PlayCtrl::RequestPrefetch(bool wait) {
    // Set before the thread starts, so a reader that checks right after this call already sees a
    // pass pending.
    m_prefetchState.store(kPrefetchRequested);
    bool started = wait ? PrefetchThreadBase::Start() : PrefetchThreadBase::StartNoWait();
    if (!started) m_prefetchState.store(kPrefetchBadClip);
}

// The stamp starts as the current list index and follows each slot the reader moves into, so every
// queued entry names the clip it came from.
int PlayCtrl::ReaderThread() {
    int stamp = m_listIndex.load();
    MediaDecoderInstance* dec = m_reader.load();
    // With no decoder or no data area there is nothing to read; state 2 and the wake let the
    // output's start-up wait end at once instead of running out its interval.
    if (!dec || !m_videoArea || !m_audioArea) {
        platform::DebugOutput("PlayCtrl::ThreadFunction - ch-%d no decoder\n", m_channel);
        m_readerState.store(2);
        OutputThreadBase::Wake();
        return 0;
    }
    // Counts and data-area positions restart at 0, so nothing left from an earlier run is taken.
    ResetRings();
    // This start does not wait, so the first clip is read while its neighbours are being opened.
    if (m_listMode.load() == 2) RequestPrefetch(false);

    bool awaitingSwitch = false;
    for (;;) {
        if (!ReadClip(dec, stamp, &awaitingSwitch)) break;
        // Before the switch, m_rotation and m_listIndex still name the old clip. A prefetch then
        // would prepare the very slot this reader is reading and seek its decoder back to 0.
        if (awaitingSwitch) {
            // The reader is a clip ahead: the next prefetch must wait for the output's switch.
            while (!m_clipSwitched.load() && ReaderThreadBase::WaitForWake(kReaderRecheckMs)) {
            }
            if (ReaderThreadBase::IsStopRequested()) break;
            // Consumed here so that the next clip does not take this same switch as its own.
            m_clipSwitched.store(false);
            awaitingSwitch = false;
            RequestPrefetch(true);
        }
        // Only list mode 2 moves on from clip to clip; in any other mode the reader ends after one
        // clip.
        if (ReaderThreadBase::IsStopRequested() || m_listMode.load() != 2) break;

        bool next = false;
        for (;;) {
            // Waits for the prefetch pass to end; the pass stores its result and wakes this
            // thread.
            while (m_prefetchState.load() >= kPrefetchRequested && ReaderThreadBase::WaitForWake(kReaderRecheckMs)) {
            }
            if (ReaderThreadBase::IsStopRequested()) break;
            // After the switch, m_rotation already names the slot just read, so this is the clip
            // after it.
            int slot = (m_rotation.load() + 1) % 3;
            MediaDecoderInstance* nd = m_slots[slot];
            // A slot clip below 0 marks a slot that PrepareSlot closed or is reopening.
            if (nd && nd->IsOpen() && m_slotClip[slot].load() >= 0) {
                // The pass's result is used up; the state stays like this until the next
                // RequestPrefetch.
                m_prefetchState.store(kPrefetchBadClip);
                // A clip with no frames ends the reader, because next stays false.
                if (nd->GetTotalFrames() == 0) {
                    platform::DebugOutput("PlayCtrl::ThreadFunction ProcessBufferMode TotalVideoFrames() = 0 \n");
                    break;
                }
                dec = nd;
                m_reader.store(nd);
                stamp = m_slotClip[slot].load();
                // The reader is now a clip ahead while the output still plays the current clip
                // from the rings.
                awaitingSwitch = true;
                next = true;
                break;
            }
            int index = m_listIndex.load();
            int last = static_cast<int>(GetListSize()) - 1;
            // Clips remain in the list but none is ready in the next slot, so the reader raises
            // kEvReseek and ends.
            if (index < last) {
                OnEvent(kEvReseek, nullptr);
                break;
            }
            if (!m_repeat.load()) break;
            int first = m_repeatFirst.load(), rangeLast = m_repeatLast.load();
            // A repeat range of one clip has nowhere to move. Otherwise the list index moves only
            // once the output has taken everything queued.
            if (first == rangeLast || !WaitRingsEmpty()) break;
            // Steps through the repeat range and wraps at its end: with first 2 and last 4, index
            // 4 goes to 2.
            index = index < rangeLast ? index + 1 : first;
            m_listIndex.store(index);
            int zero = 0;
            OnEvent(kEvFrameCount, &zero);
            int value = GetListEntry(index).groupListIndex;  // as a clip switch reports it
            OnEvent(kEvListIndex, &value);
            // The loop then waits for this pass and looks at the next slot again.
            RequestPrefetch(true);
        }
        if (!next) break;
    }
    FinishReader();
    return 0;
}

// True once both rings are empty. False when a wait fails or a stop is requested; each take by the
// output wakes this thread.
bool PlayCtrl::WaitRingsEmpty() {
    while (VideoCount() > 0 || AudioCount() > 0) {
        if (!ReaderThreadBase::WaitForWake(kReaderRecheckMs)) return false;
    }
    return !ReaderThreadBase::IsStopRequested();
}

// The output's loop runs until m_readerState is 2, so everything queued is played out first. The
// prefetch thread is stopped so that no slot changes after the reader has gone.
void PlayCtrl::FinishReader() {
    WaitRingsEmpty();
    PrefetchThreadBase::StopAndWait();
    m_prefetchState.store(kPrefetchBadClip);
    m_readerState.store(2);
    OutputThreadBase::Wake();
}

// What one clip's read loop carries from step to step.
struct PlayCtrl::ReadRun {
    MediaDecoderInstance* dec = nullptr;
    // List index tagged on every packet and frame of this clip.
    int stamp = 0;
    // Copied into each audio packet header before the read.
    uint32_t waveTag = 0;
    uint32_t sampleRate = 0;
    // Frame number of the latest frame read; minus windowFrame, it gives the frames read in a
    // measuring window.
    int32_t frameNow = 0;
    int32_t windowFrame = 0;
    bool windowFrameSet = false;
    bool audioEnded = false;
    bool videoEnded = false;
    MediaPacket audio{};
    bool audioPending = false;
    MediaFrame video{};
    bool videoPending = false;
    // Frames the decoder skips on the next video read, as set by the rate control.
    int32_t skip = 0;
    // Set when anything was read or queued in this pass; a pass without it waits for a wake.
    bool moved = false;
};

// Reads the next audio packet into the data area, where it fits; false when the area could
// not be wrapped.
bool PlayCtrl::ReadAudioStep(ReadRun& run) {
    // One packet at a time: a pending packet must be queued before another is read.
    if (run.audioPending || run.audioEnded) return true;
    uint8_t* const audioArea = m_audioArea.get();
    uint64_t r = m_audioReadPos.load(), w = m_audioWritePos.load();
    // After a wrap the writer sits behind the read position and must keep more than kAudioMargin
    // bytes away from it; otherwise nothing is read this pass.
    if (!(r <= w || r - w > kAudioMargin)) return true;
    MediaPacket head{};
    head.formatId = run.waveTag;
    head.sampleRate = run.sampleRate;
    head.data = audioArea + w;
    // kUserDataPacketRoom is held back because the packet's user data can end past its samples.
    head.capacity = Room(r, w, kAudioAreaBytes) - kUserDataPacketRoom;
    MediaPacket* got;
    {
        // SwitchClip holds this same lock while it hands a decoder over to the output.
        EventMutexLock lock(&m_decoderLock);
        got = run.dec->ReadAudio(&head);
    }
    if (!got) {
        run.audioEnded = true;
        return true;
    }
    run.moved = true;
    // The write position moves past whichever ends later, the samples or the user data.
    uint64_t end = w + head.length;
    if (head.userData && head.userDataLength > 0) {
        end = std::max<uint64_t>(
            end, static_cast<uint64_t>(head.userData - audioArea) + static_cast<uint64_t>(head.userDataLength));
    }
    m_audioWritePos.store(end);
    // Wraps before queuing, so the next read starts where there is room; false ends this clip's
    // read loop.
    if (!WrapWhenNeeded(m_audioWritePos, m_audioReadPos, kAudioMargin, kAudioAreaBytes)) return false;
    if (head.length > 0 || head.userDataLength > 0) {  // a packet that did not fit is dropped
        head.listIndex = run.stamp;
        head.decoder = run.dec;
        run.audio = head;
        run.audioPending = true;
    }
    return true;
}

// Reads the next video frame into the data area; a frame that does not fit comes back with no
// data (skipped). False when the area could not be wrapped.
bool PlayCtrl::ReadVideoStep(ReadRun& run) {
    if (run.videoPending || run.videoEnded) return true;
    uint64_t r = m_videoReadPos.load(), w = m_videoWritePos.load();
    // The same margin rule as for audio, with kVideoMargin.
    if (!(r <= w || r - w > kVideoMargin)) return true;
    MediaFrame frame{};
    frame.buffer = m_videoArea.get() + w;
    // Nothing is reserved here: a frame may use all the room.
    frame.capacity = Room(r, w, kVideoAreaBytes);
    MediaFrame* got;
    {
        EventMutexLock lock(&m_decoderLock);
        got = run.dec->ReadVideoFrame(&frame, run.skip);
    }
    if (!got) {
        run.videoEnded = true;
        return true;
    }
    run.moved = true;
    run.frameNow = frame.frameNumber;
    // The first frame read starts the first measuring window.
    if (!run.windowFrameSet) {
        run.windowFrame = run.frameNow;
        run.windowFrameSet = true;
    }
    // A frame that did not fit has dataSize 0 and leaves the position unchanged. It is still
    // queued, so the output steps past it.
    m_videoWritePos.store(w + frame.dataSize);
    if (!WrapWhenNeeded(m_videoWritePos, m_videoReadPos, kVideoMargin, kVideoAreaBytes)) return false;
    frame.listIndex = run.stamp;
    frame.decoder = run.dec;
    run.video = frame;
    run.videoPending = true;
    return true;
}

bool PlayCtrl::ReadClip(MediaDecoderInstance* dec, int stamp, bool* awaitingSwitch) {
    const ReaderThreadBase& self = *this;
    const MediaVideoFormat* vf = dec->GetVideoFormat();
    const MediaAudioFormat* af = dec->GetAudioFormat();
    const AviWaveFormat* wf = dec->GetWaveFormat();
    int speed = m_speedIndex.load();
    // The rate control starts each clip from its frame rate, picture size and the current speed.
    m_rate.StartClip(static_cast<int32_t>(dec->GetFps()), vf ? static_cast<int32_t>(vf->width) : 0,
                     vf ? static_cast<int32_t>(vf->height) : 0, speed);

    ReadRun run;
    run.dec = dec;
    run.stamp = stamp;
    run.waveTag = wf ? wf->formatTag : 0;
    run.sampleRate = af ? af->sampleRate : 0;
    // A clip without an audio format reads video alone.
    run.audioEnded = af == nullptr;
    uint64_t windowStart = NowNs();

    while (!self.IsStopRequested() && !(run.audioEnded && run.videoEnded)) {
        run.moved = false;
        // A new speed restarts the measuring window, so frames read at the old speed are not
        // measured at the new one.
        if (m_speedIndex.load() != speed) {
            speed = m_speedIndex.load();
            m_rate.SpeedChanged(speed);
            windowStart = NowNs();
        }

        if (!ReadAudioStep(run) || !ReadVideoStep(run)) break;

        // A full ring keeps the packet pending, and ReadAudioStep reads nothing more until it is
        // queued.
        if (run.audioPending && PutAudio(run.audio) == 0) {
            run.audioPending = false;
            run.moved = true;
        }

        // Read-rate measurement over windows of one second of play time.
        if (!m_measure.load()) {
            // While measuring is off (PutVideo turns it off when the ring is full), the window
            // keeps restarting.
            windowStart = NowNs();
            run.windowFrame = run.frameNow;
        } else {
            // Real time is divided by the speed's interval: with an interval of 0.5, 600 ms of
            // reading counts as 1200 and closes a window.
            int64_t scaled = static_cast<int64_t>(static_cast<double>(NowNs() - windowStart) /
                                                  ReadRateControl::Interval(speed) / 1000000.0);
            if (scaled > 1000) {
                m_rate.Measure(run.frameNow - run.windowFrame, scaled, VideoCount());
                windowStart = NowNs();
                run.windowFrame = run.frameNow;
            }
        }

        int32_t branch = 0;
        int32_t feedback = 0;
        // PutVideo hands back the frames the output has skipped since the last frame was queued.
        if (run.videoPending && PutVideo(run.video, &feedback) == 0) {
            run.videoPending = false;
            run.moved = true;
            branch = m_rate.BranchSkip(true, speed);
        }

        if (m_readerState.exchange(1) != 1) OutputThreadBase::Wake();  // the output waits for the first
        // The output has switched to the clip this reader ran ahead into. The neighbours of the
        // new rotation are prepared, and clearing the flag here means ReaderThread does not wait
        // for the switch.
        if (m_clipSwitched.load()) {
            if (m_listMode.load() == 2) RequestPrefetch(true);
            m_clipSwitched.store(false);
            *awaitingSwitch = false;
        }

        uint32_t count = VideoCount();
        // The next video read skips as many frames as the rate control picks from queue depth, the
        // output's skips and the speed.
        run.skip = m_rate.NextSkip(branch, count, feedback, speed);
        if (!run.moved) {
            // Nothing could move (rings full, no room in a data area): wait for the output
            // side's next take, which wakes this thread.
            ReaderThreadBase::WaitForWake(kReaderRecheckMs);
        } else if (count > static_cast<uint32_t>(m_rate.TargetRate())) {
            platform::SleepMs(1);  // more than a second of frames queued: read on at a gentle pace
        }
    }
    // True unless a stop was requested.
    return !self.IsStopRequested();
}

// ---------------------------------------------------------------------------------------------
// Prefetch thread

int PlayCtrl::PrefetchThread() {
    const PrefetchThreadBase& self = *this;
    // The slots are fixed from the rotation at the start of the pass; a switch during the pass
    // does not move them.
    int rotation = m_rotation.load();
    int nextSlot = (rotation + 1) % 3, prevSlot = (rotation + 2) % 3;
    // A stop cuts the 500 ms pause short and ends the pass as kPrefetchBadClip, and the wake keeps
    // a waiting reader from hanging on it.
    if (!PrefetchThreadBase::SleepUnlessStopped(500)) {
        m_prefetchState.store(kPrefetchBadClip);
        ReaderThreadBase::Wake();
        return 0;
    }
    m_prefetchState.store(kPrefetchRunning);

    int index = m_listIndex.load();
    int last = static_cast<int>(GetListSize()) - 1;
    int next, prev;
    // In a repeat range both neighbours wrap: with first 2, last 4 and index 4, next is 2 and prev
    // is 3; index 2 gives prev 4. Outside a range, -1 at the list's ends means no neighbour.
    if (m_repeat.load()) {
        int first = m_repeatFirst.load(), rangeLast = m_repeatLast.load();
        next = index < rangeLast ? index + 1 : first;
        prev = first < index ? index - 1 : rangeLast;
    } else {
        next = index < last ? index + 1 : -1;
        prev = index > 0 ? index - 1 : -1;
    }
    int result = PrepareSlot(nextSlot, next);
    if (!self.IsStopRequested()) PrepareSlot(prevSlot, prev);
    // Only the next slot's result is reported, because the reader moves into that slot alone.
    m_prefetchState.store(result);
    ReaderThreadBase::Wake();  // the reader waits for this pass to end
    return 0;
}

int PlayCtrl::PrepareSlot(int slot, int index) {
    MediaDecoderInstance* dec = m_slots[slot];
    // A slot without a decoder can hold nothing; that is only a failure when a clip is wanted.
    if (!dec) return index < 0 ? kPrefetchDone : kPrefetchOpenFailed;
    if (index < 0) {
        if (dec->IsOpen()) dec->Close();
        m_slotClip[slot].store(-1);
        return kPrefetchDone;
    }
    // The wanted clip is already open, so it is rewound to frame 0 instead of reopened.
    if (m_slotClip[slot].load() == index && dec->IsOpen()) {
        dec->Seek(0);
        return kPrefetchDone;
    }
    if (dec->IsOpen()) dec->Close();
    // Marked empty before the reopen, so the reader never takes the slot while it holds no clip.
    m_slotClip[slot].store(-1);
    ListFileInfo entry;
    if (!EntryAt(index, &entry) || dec->Open(entry.path, 1) != 0) return kPrefetchOpenFailed;
    dec->SetTimeOffset(entry.start);
    // A clip that fails CheckClip or has no frames is closed, and its slot stays marked empty.
    if (CheckClip(dec) != 0 || dec->GetTotalFrames() < 1) {
        dec->Close();
        return kPrefetchBadClip;
    }
    m_slotClip[slot].store(index);
    return kPrefetchDone;
}

}  // namespace kd
