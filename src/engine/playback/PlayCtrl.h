#pragma once
// The playback core of one channel: a play list of clips, three decoder slots that rotate
// through it, two packet rings (video frames and audio packets, their data in two large areas),
// and three worker threads:
//   - the output thread (ProcessMode -> ProcessMultiMode) takes packets out of the rings at their
//     time on the shared clock and hands them to OnVideoFrame / OnAudioFrame;
//   - the reader thread (ReaderThread), started by the output thread, fills the rings from the
//     reader decoder, thinning video out at high speeds;
//   - the prefetch thread (PrefetchThread), started by the reader, opens the next and previous
//     clip in the two other slots.
// Frames, sound and events go to three pure virtual operations that the channel class
// implements. A derived class must call Shutdown() in its destructor: the threads call its
// operations, so they must end before its part of the object goes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/groups/ListFileInfo.h"
#include "engine/playback/ReadRateControl.h"
#include "engine/playback/SyncTimer.h"
#include "storage/container/MediaDecoderInstance.h"
#include "storage/threads/EventMutex.h"
#include "storage/threads/MoxThread.h"

namespace kd {

class PlayCtrl;

// One thread base each, so that each thread has its own body (a single override of
// ThreadFunction would serve all three bases).
class PlayCtrlOutputThread : public MoxThread<PlayCtrl> {
protected:
    int ThreadFunction() final { return ProcessMode(); }
    virtual int ProcessMode() = 0;
};
class PlayCtrlPrefetchThread : public MoxThread<int> {
protected:
    int ThreadFunction() final { return PrefetchThread(); }
    virtual int PrefetchThread() = 0;
};
class PlayCtrlReaderThread : public MoxThread<char> {
protected:
    int ThreadFunction() final { return ReaderThread(); }
    virtual int ReaderThread() = 0;
};

// Channel event codes (OnEvent).
enum PlayEvent : int {
    kEvClipOpened = 1,  // arg: the decoder
    kEvClipClosed = 2,  // a clip was closed, or a clip switch begins
    kEvThreadStart = 3,
    kEvEndPause = 4,
    kEvEndStop = 5,
    kEvEndData = 6,
    kEvSeekFrame = 7,   // arg: int* frame reached
    kEvFrameCount = 8,  // arg: int* total frames (0 when the reader moved the list index)
    kEvBeforeSwitch = 9,
    kEvListIndex = 10,  // arg: int* group list index (or the list index, from the reader)
    kEvStopAudio = 12,
    kEvAudioState = 13,  // answer: 0 not playing, 1 in the part being played, -1 not
    kEvSpeed = 14,       // arg: int* speed index
    kEvGroupEnd = 15,    // arg: int* play group
    kEvClearPicture = 16,
    kEvReseek = 17,
};

class PlayCtrl : public PlayCtrlOutputThread,
                 public PlayCtrlPrefetchThread,
                 public PlayCtrlReaderThread,
                 public SyncTimer {
public:
    using OutputThreadBase = MoxThread<PlayCtrl>;
    using PrefetchThreadBase = MoxThread<int>;
    using ReaderThreadBase = MoxThread<char>;

    static constexpr uint32_t kVideoRingEntries = 1500;
    static constexpr uint32_t kAudioRingEntries = 50;
    static constexpr uint32_t kVideoAreaBytes = 52428800;
    static constexpr uint32_t kAudioAreaBytes = 2646000;
    static constexpr uint32_t kVideoMargin = 0x240000;  // 2,359,296
    static constexpr uint32_t kAudioMargin = 88712;
    static constexpr int kPlayModeStreaming = 4;

    // Channel states.
    enum State : int { kClosed = 0, kPlaying = 1, kPaused = 2, kStopped = 3, kGroupEnd = 4 };
    // Prefetch states.
    enum Prefetch : int {
        kPrefetchBadClip = -1,
        kPrefetchOpenFailed = -2,
        kPrefetchDone = 0,
        kPrefetchRequested = 1,
        kPrefetchRunning = 2
    };

    PlayCtrl(void* owner, int channel);
    ~PlayCtrl() override;
    PlayCtrl(const PlayCtrl&) = delete;
    PlayCtrl& operator=(const PlayCtrl&) = delete;

    // Stops playback and every thread and closes the decoders, without touching the derived
    // class afterwards. Derived classes call it in their destructor.
    void Shutdown();

    // --- set-up (user-interface thread)
    // The three decoders the slots rotate through; owned by the caller.
    void SetDecoders(MediaDecoderInstance* d0, MediaDecoderInstance* d1, MediaDecoderInstance* d2);
    void CloseDecoders();
    void AddToList(const ListFileInfo& entry);
    void ClearList();
    int OpenFile(const std::string& path);
    int SetRepeatRange(int first, int last);
    void EnableAudio(bool on);

    // --- opening a clip
    int SeekList(int clipIndex);
    int COpenFile(const std::string& path);
    int Close();

    // --- play controls
    // countDown: count the clock's start barrier down when the channel cannot start.
    int Play(bool countDown);
    int Pause();
    int Stop();
    void StopThreads();
    int SetSpeed(int index);
    int SeekFrame(int frame);
    int SeekTime(int64_t t, bool moveFrame, int group);
    // The clock time of a frame of the current clip: entry start x 1000 + frame x the frame
    // time (ms, not rounded), the time the reader stamps on it; 0 outside list mode 2.
    int64_t GetFrameTime(int frame);
    // The clock time (ms) that the frame and packet times of the list's clip at listIndex count
    // from: its entry's start in list mode 2, 0 otherwise.
    int64_t ClipStartMs(int listIndex) const;

    // --- accessors
    bool IsOpened() const;
    int GetListIndex() const { return m_listIndex.load(); }
    int GetPlayGroup() const { return m_playGroup.load(); }
    void SetPlayGroup(int group) { m_playGroup.store(group); }
    int GetSpeed() const { return m_speedIndex.load(); }
    int GetState() const { return m_state.load(); }
    int GetPrefetchState() const { return m_prefetchState.load(); }
    MediaDecoderInstance* GetCurrentDecoder() const { return m_current.load(); }
    size_t GetListSize() const;
    ListFileInfo GetListEntry(int index) const;
    // A positioning asked for while playing, not yet taken up by the output thread.
    bool IsSeekPending() const { return m_seekRequest.load(); }

    // --- rings (reader and output thread; each takes its ring's lock)
    static uint32_t VideoRingCapacity(int speedIndex);
    static uint32_t AudioRingCapacity(int speedIndex);
    int PutVideo(const MediaFrame& entry, int32_t* skipOut);
    int PutAudio(const MediaPacket& entry);
    MediaFrame* GetVideo(MediaFrame* out, int n);
    MediaPacket* GetAudio(MediaPacket* out);
    void ResetRings();
    uint32_t VideoCount() const;
    uint32_t AudioCount() const;
    bool MeasureFlag() const { return m_measure.load(); }

protected:
    // Video output: 0 when the frame was taken.
    virtual int OnVideoFrame(MediaFrame* frame) = 0;
    // Audio output: 0 taken (latency in ms in *latency), 1 busy, -1 cannot be played.
    virtual int OnAudioFrame(MediaPacket* packet, int* latency) = 0;
    // Channel event; the answer depends on the code.
    virtual int OnEvent(int code, void* arg) = 0;

    int ProcessMode() override;
    int PrefetchThread() override;
    int ReaderThread() override;

    int ProcessMultiMode();

private:
    struct OutputRun;

    // Output thread pieces.
    void BeginClip(OutputRun& run);
    bool SwitchClip();
    // Whether the run ends at the switch to the list's clip at index (the clip in the next slot)
    // instead of playing it: the repeat range ends with the current clip, or the clip is not
    // of the play group.
    bool EndsRunBefore(int index) const;
    // A sound packet just taken: its clip's start, and whether it belongs to a clip the run ends
    // before (it is never handed over).
    void TakeAudio(OutputRun& run);
    void AudioStep(OutputRun& run);
    void VideoStep(OutputRun& run);
    void EndRun(OutputRun& run);
    int HandAudio(MediaPacket* packet, int* latency);
    // Clock milliseconds until the pending sound packet is due on its own clip's start
    // (negative: late).
    static int64_t AudioDelay(const OutputRun& run, int64_t now);

    // Reader pieces.
    struct ReadRun;
    bool ReadAudioStep(ReadRun& run);
    bool ReadVideoStep(ReadRun& run);
    bool ReadClip(MediaDecoderInstance* dec, int stamp, bool* awaitingSwitch);
    void FinishReader();
    bool WaitRingsEmpty();
    void RequestPrefetch(bool wait);

    // Prefetch pieces. A slot that already holds the clip is sought back to its start.
    int PrepareSlot(int slot, int index);

    // Whether a decoder's clip can be played: MJPEG, frames, a usable frame rate.
    static int CheckClip(MediaDecoderInstance* dec);
    bool EntryAt(int index, ListFileInfo* out) const;
    int CurrentGroup() const;
    void ShowCurrentFrame();
    bool StopPlaybackIfPlaying();

    // Data-area room for the next write (contiguous bytes at the write position).
    static uint32_t Room(uint64_t read, uint64_t write, uint32_t areaSize);
    bool WrapWhenNeeded(std::atomic<uint64_t>& write, const std::atomic<uint64_t>& read, uint32_t margin,
                        uint32_t areaSize);

    const int m_channel;
    const int m_playMode = kPlayModeStreaming;

    // Decoders.
    std::atomic<MediaDecoderInstance*> m_current{nullptr};
    std::atomic<MediaDecoderInstance*> m_reader{nullptr};
    MediaDecoderInstance* m_slots[3] = {nullptr, nullptr, nullptr};
    std::atomic<int> m_slotClip[3] = {-1, -1, -1};
    std::atomic<int> m_rotation{0};
    MediaVideoFormat m_videoFormat{};

    // Play list.
    mutable std::mutex m_listMutex;  // the list vector (added to on the user-interface thread)
    std::vector<ListFileInfo> m_list;
    std::atomic<int> m_listMode{1};
    std::atomic<int> m_listIndex{0};
    std::atomic<int> m_playGroup{-1};
    std::atomic<bool> m_repeat{false};
    std::atomic<int> m_repeatFirst{0};
    std::atomic<int> m_repeatLast{0};
    std::atomic<int64_t> m_clipStart{0};

    // Play control.
    std::atomic<int> m_state{kClosed};
    std::atomic<int> m_speedIndex{4};
    std::atomic<bool> m_speedChanged{false};
    std::atomic<bool> m_seekRequest{false};
    std::atomic<int> m_seekTarget{0};

    // Threads.
    std::atomic<int> m_readerState{0};
    std::atomic<bool> m_clipSwitched{false};
    std::atomic<int> m_prefetchState{kPrefetchBadClip};
    std::atomic<int32_t> m_skipFeedback{0};  // under the video-ring lock
    std::atomic<bool> m_audioEnabled{true};
    std::atomic<bool> m_audioResync{false};
    ReadRateControl m_rate;  // the reader's

    // Rings.
    std::atomic<bool> m_measure{true};
    std::unique_ptr<MediaFrame[]> m_videoRing;
    uint32_t m_videoCount = 0, m_videoWrite = 0, m_videoRead = 0;
    std::unique_ptr<uint8_t[]> m_videoArea;
    std::atomic<uint64_t> m_videoWritePos{0};
    std::atomic<uint64_t> m_videoReadPos{0};
    std::unique_ptr<MediaPacket[]> m_audioRing;
    uint32_t m_audioCount = 0, m_audioWrite = 0, m_audioRead = 0;
    std::unique_ptr<uint8_t[]> m_audioArea;
    std::atomic<uint64_t> m_audioWritePos{0};
    std::atomic<uint64_t> m_audioReadPos{0};

    // Locks.
    mutable EventMutex m_audioLock;
    mutable EventMutex m_videoLock;
    EventMutex m_decoderLock;
};

}  // namespace kd
