#include "engine/playback/PlayCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "engine/playback/PlayCtrlDetail.h"
#include "platform/files/DebugLog.h"
#include "platform/system/Clock.h"
#include "platform/system/TickSource.h"
#include "storage/container/AviFormat.h"

namespace kd {
using namespace playctrl;

namespace {
// A frame due further ahead than this clears the picture (once, until a frame is shown).
constexpr int64_t kClearPictureAheadMs = 3000;
// The output thread's waits end on what they wait for (the due time on the tick source, a
// change of the clock or the speed, a stop); this is only how often they look again anyway.
constexpr uint32_t kRecheckMs = 100;
// A sound output that was busy is offered the packet again after this long (tick ms).
constexpr uint64_t kBusyRetryMs = 10;
// Clock time that may pass while a sound packet is handed over for its drift to be measured.
constexpr int64_t kDriftMeasureSlackMs = 20;

// Clock milliseconds until the handling of a sound packet due in `delay` can change: its delay
// crosses one of the limits the audio step compares it with (2500 ahead, the 200 either side
// of a resync, 0). 0 when there is none ahead.
int64_t UntilAudioChange(int64_t delay) {
    int64_t until = 0;
    for (int64_t limit : {int64_t{2500}, int64_t{200}, int64_t{0}, int64_t{-200}}) {
        // delay >= limit becomes delay < limit once delay - d < limit: d = delay - limit + 1;
        // delay > limit becomes delay <= limit at d = delay - limit.
        for (int64_t d : {delay - limit, delay - limit + 1})
            if (d > 0 && (until == 0 || d < until)) until = d;
    }
    return until;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Output thread

struct PlayCtrl::OutputRun {
    MediaPacket audio{};
    bool audioPending = false;
    int64_t audioStart = 0;  // the clock time the pending packet's clip starts at
    bool audioHeld = false;  // the pending packet's clip is not played in this run
    MediaFrame frame{};      // the last frame taken from the ring, pending or shown
    bool videoPending = false;
    bool haveFrame = false;
    int skip = 0;
    int64_t frameTimeMs = 1;
    int32_t total = 0;
    int speed = kNormalSpeed;
    bool hold = false;
    bool audioBusy = false;  // the sound output was busy: the packet is offered again soon
    bool pictureCleared = false;
};

int PlayCtrl::ProcessMode() { return m_playMode == kPlayModeStreaming ? ProcessMultiMode() : 0; }

int PlayCtrl::ProcessMultiMode() {
    const OutputThreadBase& self = *this;
    MediaDecoderInstance* dec = m_current.load();
    if (!dec) {
        SyncTimer::DecWaitCount();
        m_state.store(kStopped);
        return 0;
    }
    OnEvent(kEvThreadStart, nullptr);
    // Every change of the clock (and the start event) wakes this thread's waits.
    SyncTimer::ChangeWatch watch(OutputThreadBase::WakeEvent());
    m_reader.store(dec);
    m_clipSwitched.store(false);
    m_audioResync.store(false);
    m_readerState.store(0);
    bool ready = ReaderThreadBase::Start();
    // The reader wakes this thread when it has begun (or ended).
    while (ready && m_readerState.load() == 0 && OutputThreadBase::WaitForWake(kRecheckMs)) {
    }
    ready = ready && OutputThreadBase::SleepUnlessStopped(200);
    SyncTimer::DecWaitCount();  // also when the channel cannot start, so the other is not held up
    while (ready && !SyncTimer::IsEventSet()) ready = OutputThreadBase::WaitForWake(kRecheckMs);
    ready = ready && !self.IsStopRequested();

    OutputRun run;
    run.speed = m_speedIndex.load();
    if (ready) {
        SyncTimer::Run();  // the clock of a channel started alone; one already running goes on
        if (GetVideo(&run.frame, 0)) run.videoPending = run.haveFrame = true;
        BeginClip(run);
        // A frame still pending when the reader has ended is the clip's last: it is shown too.
        while ((m_readerState.load() == 1 || run.videoPending) && !self.IsStopRequested() &&
               m_state.load() == kPlaying) {
            if (m_seekRequest.load()) {
                platform::DebugOutput("ProcessMultiMode() Seek to %d \n", m_seekTarget.load());
                m_seekRequest.store(false);
            }
            if (m_speedChanged.exchange(false)) {
                run.speed = m_speedIndex.load();
                int speed = run.speed;
                OnEvent(kEvSpeed, &speed);
                if (run.speed != kNormalSpeed) m_audioResync.store(true);
            }
            if (!run.audioPending && GetAudio(&run.audio)) TakeAudio(run);
            if (!run.videoPending && GetVideo(&run.frame, run.skip)) run.videoPending = run.haveFrame = true;

            MediaDecoderInstance* current = m_current.load();
            if (run.videoPending && run.frame.frameNumber == 0 && !m_clipSwitched.load() &&
                m_reader.load() != current && run.frame.decoder != current) {
                if (!SwitchClip()) break;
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
            if (run.audioPending && run.videoPending) platform::SleepMs(0);
        }
    }
    EndRun(run);
    return 0;
}

void PlayCtrl::BeginClip(OutputRun& run) {
    MediaDecoderInstance* dec = m_current.load();
    run.frameTimeMs = std::max<int64_t>(1, dec->GetFrameTime() / 1000000);
    run.total = static_cast<int32_t>(dec->GetTotalFrames());
    if (const MediaVideoFormat* vf = dec->GetVideoFormat()) m_videoFormat = *vf;
    ListFileInfo entry;
    int64_t start = m_listMode.load() == 2 && EntryAt(m_listIndex.load(), &entry) ? entry.start * 1000 : 0;
    m_clipStart.store(start);
    platform::DebugOutput("ProcessMultiMode() Play Start ch-%d Clip Index %d .. now: %lld , clip start time: %lld \n",
                          m_channel, m_listIndex.load(), static_cast<long long>(SyncTimer::GetTime()),
                          static_cast<long long>(start));
    // A frame already pending (the run's first, or the clip's frame 0 after a switch) stays
    // pending: the video step shows it at its due time like every other frame. The run's first
    // is the frame the channel showed while positioning (the decoder stays on it), and the clock
    // starts at its time: it is shown at once.
}

bool PlayCtrl::EndsRunBefore(int index) const {
    if (m_repeat.load() && m_listIndex.load() == m_repeatLast.load()) return true;
    const int playGroup = m_playGroup.load();
    ListFileInfo entry;
    return playGroup != kNoGroup && (!EntryAt(index, &entry) || entry.groupId != playGroup);
}

void PlayCtrl::TakeAudio(OutputRun& run) {
    run.audioPending = true;
    run.audioStart = ClipStartMs(run.audio.listIndex);
    // The reader a clip ahead reads the clip in the next slot; sound of one the run ends before
    // (the next group's, or the start of the repeat range again) waits in vain.
    MediaDecoderInstance* reader = m_reader.load();
    run.audioHeld = run.audio.decoder == reader && reader != m_current.load() && EndsRunBefore(run.audio.listIndex);
}

bool PlayCtrl::SwitchClip() {
    OnEvent(kEvBeforeSwitch, nullptr);
    OnEvent(kEvClipClosed, nullptr);
    int nextSlot = (m_rotation.load() + 1) % 3;
    int clip = m_slotClip[nextSlot].load();
    if (EndsRunBefore(clip)) {
        m_state.store(kGroupEnd);
        return false;
    }
    ListFileInfo entry;
    bool listed = EntryAt(clip, &entry);
    {
        EventMutexLock lock(&m_decoderLock);
        m_listIndex.store(clip);
        MediaDecoderInstance* dec = m_reader.load();
        m_current.store(dec);
        m_rotation.store(nextSlot);
        OnEvent(kEvClipOpened, dec);
        int total = static_cast<int>(dec->GetTotalFrames());
        OnEvent(kEvFrameCount, &total);
        int groupListIndex = listed ? entry.groupListIndex : 0;
        OnEvent(kEvListIndex, &groupListIndex);
    }
    m_clipSwitched.store(true);
    ReaderThreadBase::Wake();  // a reader a clip ahead waits for the switch
    return true;
}

int PlayCtrl::HandAudio(MediaPacket* packet, int* latency) {
    *latency = 0;
    return OnAudioFrame(packet, latency);
}

int64_t PlayCtrl::AudioDelay(const OutputRun& run, int64_t now) { return run.audioStart + run.audio.time - now; }

void PlayCtrl::AudioStep(OutputRun& run) {
    // Every packet is timed on its own clip's start: the next clip's sound, read ahead of its
    // pictures, is handed over at its time as the clip's own is, and the end of the clip
    // switched away from after the switch.
    if (run.audioHeld) return;
    const int64_t now = SyncTimer::GetTime();
    const int64_t delay = AudioDelay(run, now);
    auto atItsTime = [&] {  // kept while due, dropped once late
        if (delay < 0) run.audioPending = false;
    };
    if (!m_audioEnabled.load()) {
        atItsTime();
        return;
    }
    if (m_audioResync.load()) {
        int state = OnEvent(kEvAudioState, nullptr);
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
    if (delay >= 2500) return;
    if (run.hold && delay > 0) return;  // not yet due while the output refuses: kept
    if (run.speed != kNormalSpeed) run.audio.data = nullptr;
    int latency;
    int r = HandAudio(&run.audio, &latency);
    run.audioBusy = r != 0 && r != -1;
    if (r == 0) {
        run.audioPending = false;
        run.hold = false;
        // The device's latency is measured while the packet is handed over, the delay before: a
        // clock that moved meanwhile (the thread was held up) would count as drift.
        if (run.speed == kNormalSpeed && SyncTimer::GetTime() - now <= kDriftMeasureSlackMs) {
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
        atItsTime();
        run.hold = true;
    }
}

void PlayCtrl::VideoStep(OutputRun& run) {
    const OutputThreadBase& self = *this;
    const uint64_t changes = SyncTimer::Changes();  // a change from here on ends the wait below
    int64_t now = SyncTimer::GetTime();
    double interval = ReadRateControl::Interval(run.speed);
    if (!run.videoPending) {
        platform::DebugOutput("ProcessMultiMode() no video data ch-%d \n", m_channel);
        OutputThreadBase::SleepUnlessStopped(static_cast<uint32_t>(static_cast<double>(run.frameTimeMs) * interval));
        return;
    }
    int64_t left = run.frame.time + m_clipStart.load() - now;
    if (left >= 0) {
        run.skip = 0;
    } else {
        int64_t cap = 1 + static_cast<int64_t>(1.0 / interval);
        run.skip = static_cast<int>(std::min<int64_t>(-left / run.frameTimeMs, cap));
    }
    if (left > 0) {
        if (left > kClearPictureAheadMs && !run.pictureCleared) {
            OnEvent(kEvClearPicture, nullptr);
            run.pictureCleared = true;
        }
        // Sound the audio step has not looked at yet is looked at first; sound held back has no
        // time to wait for.
        if (!run.audioPending && AudioCount() > 0) return;
        // Not yet due: wait on the tick source until the clock reaches the due time, or the
        // pending sound's next limit (whichever comes first). A stop, a speed change, a seek
        // request or any move of the clock ends the wait at once, and the next pass looks again; the frame is
        // shown by the pass that finds it due, never before.
        int64_t until = left;
        if (run.audioPending && !run.audioHeld) {
            const int64_t sound = UntilAudioChange(AudioDelay(run, now));
            if (sound > 0) until = std::min(until, sound);
        }
        uint64_t deadline = SyncTimer::TickWhen(now + until);
        if (run.audioPending && !run.audioHeld && run.audioBusy)
            deadline = std::min(deadline, SyncTimer::Now() + kBusyRetryMs);
        platform::WaitForTick(
            deadline, kRecheckMs,
            [&] {
                return self.IsStopRequested() || m_speedChanged.load() || m_seekRequest.load() ||
                       SyncTimer::Changes() != changes;
            },
            OutputThreadBase::WakeEvent());
        return;
    }
    if (run.frame.dataSize == 0) {  // a frame to skip (no data, or it did not fit)
        run.videoPending = false;
    } else if (OnVideoFrame(&run.frame) == 0) {
        run.videoPending = false;
        run.pictureCleared = false;
    }
}

void PlayCtrl::EndRun(OutputRun& run) {
    MediaDecoderInstance* dec = m_current.load();
    if (m_state.load() == kPaused) {
        ReaderThreadBase::StopAndWait();
        if (dec && run.haveFrame && run.frame.decoder == dec) {
            // Resume after the last frame shown (a frame taken but not yet shown comes next).
            dec->Seek(run.frame.frameNumber + (run.videoPending ? 0 : 1));
        }
    }
    ReaderThreadBase::StopAndWait();
    m_readerState.store(0);
    m_speedChanged.store(false);
    switch (m_state.load()) {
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
        if (group == playGroup + 1) {
            m_playGroup.store(group);
            SeekFrame(0);
        } else if (playGroup < group) {
            m_playGroup.store(playGroup + 1);
        }
        platform::DebugOutput("ProcessMultiMode() GROUP END\n");
        break;
    }
    default: break;
    }
}

}  // namespace kd
