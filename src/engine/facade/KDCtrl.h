#pragma once
// The engine's controller: everything that belongs to one source and to the two display panels.
// It owns per channel a frame-rate counter, a video and an audio frame queue and a video and an
// audio context, the group-job worker and the card-maintenance object; it holds the settings
// that the windows change and the engine's threads read (VideoContextOwner), serves snapshot
// requests from inside the video context's rendering, and carries every engine notification to
// the notify sink (in place of the notify window). The first controller opens the debug log.
//
// Threads: the user-interface thread calls the setters, Open, Stop, SnapShot and
// BackupFATByGroup; the output threads read the settings and call OnVideoFrame; every engine
// thread posts through it. Settings are atomics written whole.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/jobs/CSourceBoxCtx.h"
#include "engine/jobs/GroupJob.h"
#include "engine/jobs/GroupJobOwner.h"
#include "engine/output/FrameDesc.h"
#include "engine/output/VideoContextOwner.h"
#include "engine/playback/ChannelOwner.h"
#include "platform/display/Rect.h"
#include "platform/system/NotifySink.h"
#include "storage/maintenance/CDiskSystem.h"

namespace kd::platform {
class Presenter;
}

namespace kd {

class CFpsCtrl;
class CVideoCtx;
class CAudioCtx;
class CVBuffer2;
class CABuffer2;

class KDCtrl : public VideoContextOwner, public ChannelOwner, public GroupJobOwner {
public:
    static constexpr int kChannels = 2;
    static constexpr uint32_t kQueueCapacity = 262144;
    static constexpr uint32_t kVideoQueueLimit = 3600;

    // Play states (the facade's play, pause and stop); -1 until the first of them.
    enum PlayState : int { kPlayNone = -1, kPlayStopped = 0, kPlayPlaying = 1, kPlayPaused = 2 };

    KDCtrl();
    ~KDCtrl() override;
    KDCtrl(const KDCtrl&) = delete;
    KDCtrl& operator=(const KDCtrl&) = delete;

    // --- windows
    // Where the notifications go (not owned; null drops them).
    void SetNotifySink(platform::NotifySink* sink) { m_sink.store(sink); }
    void SetVideoWindows(platform::Presenter* channel0, platform::Presenter* channel1);
    platform::Presenter* VideoWindow(int channel) const;

    // --- source
    // How long Stop waits for a job thread to end by itself before it stops it.
    static constexpr uint32_t kStopGraceMs = 100;
    // Play state stopped; waits at most kStopGraceMs for the group-job thread to end (not at all
    // when none runs), then closes the worker (which stops a thread still running).
    void Stop();
    // Stop; keep the locator (blanks around it removed) and parse it. 1 for a camera card.
    int Open(const std::string& locator);
    // The scheme before "://" (compared in lower case) and the rest behind it; 1 for "car2".
    int ParseSource();
    bool IsCardSource() const override { return m_cardSource.load() != 0; }
    std::string LocatorRest() const;
    // The physical drive number of a card locator ("car2://12" is 12), -1 when the locator is
    // not a card or its rest is not a whole decimal number.
    int CardDriveNumber() const override;
    // Parses a locator rest as a drive number: digits only, -1 otherwise.
    static int ParseDriveNumber(const std::string& rest);

    // --- settings
    void SetCardDrive(const std::string& volume);
    void SetSpeedCode(int code) { speedCode.store(code); }
    // Hundredths of a decibel (0 full, -10000 silent); also set on the shared sound output.
    void SetVolume(int channel, int32_t volume);
    int32_t GetVolume(int channel) const;
    void SetChannelView(int view);
    void SetViewSize(int mode);
    // setting: VideoContextOwner::FlipSettingOf(the channel whose pictures turn).
    void SetFlipMode(int setting, int mode);
    void SetAspectMode(int mode) { aspectMode.store(mode); }
    void Redraw();
    void SetDisplayOptions(int a, int b);
    void SetSourceMode(char mode) { m_sourceMode.store(mode); }
    void SetPlayState(int state) { m_playState.store(state); }
    int GetPlayState() const { return m_playState.load(); }

    // --- notifications (dropped without a sink)
    // The video context's post: WM_GPS_POSITION carries the record's address, which is copied
    // here; any other message is posted with lParam as its value.
    void PostMessage(uint32_t message, intptr_t lParam) override;
    // Every notification goes out with this controller as its sender.
    bool Post(platform::Notification notification) override;
    platform::SendResult SendMessage(uint32_t message, int64_t value, const platform::StopTest& stop = {}) override;
    // What the channels read.
    int SpeedCode() const override { return speedCode.load(); }
    const void* SoundWindow() const override { return VideoWindow(0); }

    // --- contexts (CreateContexts makes what is missing, channel 0 first; false at the first
    // failure, leaving the rest null)
    bool CreateContexts();
    CFpsCtrl* GetFpsCtrl(int channel) const;
    CVideoCtx* GetVideoCtx(int channel) const;
    CAudioCtx* GetAudioCtx(int channel) const;
    CVBuffer2* GetVideoQueue(int channel) const override;
    CABuffer2* GetAudioQueue(int channel) const override;

    // --- group jobs
    // Hands the job to the worker and starts it. False, with nothing started, for no entries or
    // an empty first output path; false without touching the worker when it
    // still holds a job; false, after closing the worker and posting WM_JOB_ERROR (kJobFailed,
    // after kJobCardBusy when another program holds the card, or kJobCardReadOnly when a job that
    // changes the card meets one that may only be read), when the job cannot start. A replace allowed for the job (SetReplaceOutputs) ends with the
    // call in every case.
    bool BackupFATByGroup(GroupJobRequest request);
    CSourceBoxCtx& GetJobWorker() { return *m_jobWorker; }
    // Jobs go to this worker from now on (not owned); null restores the controller's own.
    void UseJobWorker(CSourceBoxCtx* worker) { m_jobWorker = worker ? worker : &m_sourceBox; }
    CSourceBoxCtx* GetCurrentJob() const { return m_currentJob; }
    CDiskSystem& GetDiskSystem() { return m_disk; }

    // --- snapshots
    // The area the captions may use on the current surface.
    platform::Rect GetOverlayRect() const;
    // SnapShot's result when a file of the command could not be written by the time it returns.
    static constexpr int kSnapshotFailed = -1;
    // Arms a snapshot request in the shown channels' video contexts and repaints them, which
    // writes each file at once where the context can render its held frame again (else with the
    // next frame it renders). 0 for a null or empty path (nothing armed); kSnapshotFailed when a
    // file failed already (WM_SNAPSHOT_ERROR is posted as well); else 1. An existing file of the
    // name is replaced (the window asks first); one of the loaded recordings, a card, or a link
    // to either never is.
    int SnapShot(int mode, int b, int c, const std::string& path);
    // The video context's per-frame hook: serves a pending request.
    void OnVideoFrame(platform::Surface* surface, const FrameDesc& frame, int speedCode, int width, int height,
                      int request) override;
    // Writes one snapshot file for the request; false (after posting WM_SNAPSHOT_ERROR once for
    // the command) when it was not written. A frame without a position of its own (the second
    // channel's) carries the main channel's last one.
    bool OnSnapShoting(const FrameDesc& frame, int width, int height, int request);
    // The file of a request (2: channel 0 in the two-channel view, 3: channel 1) for path: the
    // last ".jpg" of the file name (not of a folder) becomes "-ch2.jpg" / "-ch1.jpg"; without
    // one (or with the name being only ".jpg" at the path's start) the suffix is added.
    static std::string SnapshotPath(const std::string& path, int request);
    std::string GetSnapshotPath() const;

private:
    CSourceBoxCtx m_sourceBox{this};
    CSourceBoxCtx* m_jobWorker = &m_sourceBox;
    CSourceBoxCtx* m_currentJob = nullptr;
    std::unique_ptr<CFpsCtrl> m_fps[kChannels];
    std::unique_ptr<CVideoCtx> m_video[kChannels];
    std::unique_ptr<CAudioCtx> m_audio[kChannels];
    std::unique_ptr<CVBuffer2> m_videoQueue[kChannels];
    std::unique_ptr<CABuffer2> m_audioQueue[kChannels];
    CDiskSystem m_disk;
    std::atomic<platform::Presenter*> m_windows[kChannels] = {nullptr, nullptr};
    std::atomic<platform::NotifySink*> m_sink{nullptr};
    const float m_frameRate = 30.0f;

    std::atomic<int> m_playState{kPlayNone};
    std::atomic<int> m_cardSource{0};
    mutable std::mutex m_textMutex;  // locator, locator rest, snapshot path
    std::string m_locator;
    std::string m_locatorRest;
    std::atomic<int> m_snapMode{0}, m_snapB{0}, m_snapC{0xFF00};
    std::string m_snapPath;
    std::vector<std::string> m_snapInputs;    // what no snapshot file may be written over
    std::atomic<bool> m_snapFailed{false};    // a file of the current command failed
    std::atomic<bool> m_snapReported{false};  // and WM_SNAPSHOT_ERROR went out for it
    // The main channel's last GPS report (only its frames carry tags 1 and 2).
    struct Position {
        bool valid = false;
        double latitude = 0, longitude = 0, speed = 0, course = 0;
    };
    mutable std::mutex m_positionMutex;
    Position m_position;
    std::atomic<int> m_displayOptions[2] = {1, 1};
    std::atomic<int32_t> m_volume[kChannels] = {0, 0};
    std::atomic<char> m_sourceMode{0};
};

}  // namespace kd
