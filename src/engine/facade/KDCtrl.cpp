/*
 * Holds each channel's playback pieces (frame-rate control, video and audio queues, video and
 * audio contexts), the two presenter windows, the parsed source locator, display settings and the
 * notify sink, and hands group jobs to its job worker. Text state (locator, snapshot path and
 * inputs) is guarded by m_textMutex and the last GPS position by m_positionMutex; the rest is
 * atomic, since rendering threads call OnVideoFrame and OnSnapShoting. Open stops current work,
 * then parses the locator, and CreateContexts builds the missing pieces lazily. SnapShot arms
 * requests on the video contexts, which serve them through OnVideoFrame, and OnSnapShoting writes
 * each file.
 */
#include "engine/facade/KDCtrl.h"

#include <algorithm>
#include <cctype>

#include "engine/messages/EngineMessages.h"
#include "engine/output/CAudioCtx.h"
#include "engine/output/CAudioOut.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/JpegSnapshot.h"
#include "engine/output/SnapshotWriter.h"
#include "engine/playback/CABuffer2.h"
#include "engine/playback/CFpsCtrl.h"
#include "engine/playback/CVBuffer2.h"
#include "platform/display/Presenter.h"
#include "platform/files/DebugLog.h"

namespace kd {

using platform::DebugOutput;

namespace {

// Valid channels run from 0 to kChannels - 1; every per-channel accessor checks this before
// indexing its arrays.
bool ValidChannel(int channel) { return channel >= 0 && channel < KDCtrl::kChannels; }

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

KDCtrl::KDCtrl() { platform::OpenLogFile(); }

KDCtrl::~KDCtrl() {
    // The source box is closed before the per-channel pieces are released.
    m_sourceBox.Close();
    for (int ch = 0; ch < kChannels; ++ch) {
        m_fps[ch].reset();
        m_video[ch].reset();
        m_audio[ch].reset();
        m_videoQueue[ch].reset();
        m_audioQueue[ch].reset();
    }
}

void KDCtrl::SetVideoWindows(platform::Presenter* channel0, platform::Presenter* channel1) {
    m_windows[0].store(channel0);
    m_windows[1].store(channel1);
}

platform::Presenter* KDCtrl::VideoWindow(int channel) const {
    return ValidChannel(channel) ? m_windows[channel].load() : nullptr;
}

void KDCtrl::Stop() {
    // The state reads stopped before the wait, so code that checks it sees the stop at once.
    m_playState.store(kPlayStopped);
    // A job that is ending anyway is given a moment to end on its own before it is stopped.
    m_jobWorker->WaitForEnd(kStopGraceMs);
    // Close runs after the grace wait whether the job ended or not.
    m_jobWorker->Close();
}

int KDCtrl::Open(const std::string& locator) {
    // Any running job is stopped before the locator changes.
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        m_locator = Trim(locator);
    }
    // The lock is released first because ParseSource takes the same non-recursive mutex.
    return ParseSource();
}

int KDCtrl::ParseSource() {
    std::lock_guard<std::mutex> lock(m_textMutex);
    const size_t p = m_locator.find("://");
    std::string scheme = p == std::string::npos ? std::string() : m_locator.substr(0, p);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    m_cardSource.store(scheme == "car2" ? 1 : 0);
    // Behind "://"; without one, from index 2 (-1 + 3), which only a card locator uses anyway.
    const size_t rest = p == std::string::npos ? 2 : p + 3;
    m_locatorRest = rest < m_locator.size() ? m_locator.substr(rest) : std::string();
    // The rest is capped at 259 characters.
    if (m_locatorRest.size() > 259) m_locatorRest.resize(259);
    return m_cardSource.load();
}

std::string KDCtrl::LocatorRest() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_locatorRest;
}

int KDCtrl::ParseDriveNumber(const std::string& rest) {
    // At most 6 digits, so the value stays at or below 999999 and fits an int.
    if (rest.empty() || rest.size() > 6) return -1;
    int n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return -1;
        // "0012" gives 12, while "" or "1a" gives -1.
        n = n * 10 + (c - '0');
    }
    return n;
}

// Gives -1 when the source is not a card.
int KDCtrl::CardDriveNumber() const { return IsCardSource() ? ParseDriveNumber(LocatorRest()) : -1; }

// The volume text is written into the worker directly, with no lock here.
void KDCtrl::SetCardDrive(const std::string& volume) { m_jobWorker->m_strVolume = volume; }

void KDCtrl::SetVolume(int channel, int32_t volume) {
    if (!ValidChannel(channel)) return;
    m_volume[channel].store(volume);
    // The shared audio output takes a single value, so the last channel set wins there;
    // KD_SetVolume sets both alike.
    CAudioOut::Instance().SetVolume(volume);
}

int32_t KDCtrl::GetVolume(int channel) const { return ValidChannel(channel) ? m_volume[channel].load() : 0; }

void KDCtrl::SetChannelView(int view) {
    // Each view change repaints at once; flip changes below store only and wait for the next frame
    // or Redraw.
    channelView.store(view);
    Redraw();
}

void KDCtrl::SetViewSize(int mode) {
    viewSizeMode.store(mode);
    Redraw();
}

void KDCtrl::SetFlipMode(int setting, int mode) {
    // Settings other than 0 and 1 are ignored.
    if (setting == 0 || setting == 1) flipMode[setting].store(mode);
}

void KDCtrl::Redraw() {
    for (int ch = 0; ch < kChannels; ++ch)
        if (m_video[ch]) m_video[ch]->Repaint(m_windows[ch].load());
}

void KDCtrl::SetDisplayOptions(int a, int b) {
    m_displayOptions[0].store(a);
    m_displayOptions[1].store(b);
}

// --- notifications

bool KDCtrl::Post(platform::Notification notification) {
    // Without a sink nothing is posted and false is returned; otherwise the controller stamps
    // itself as sender.
    platform::NotifySink* sink = m_sink.load();
    if (!sink) return false;
    notification.sender = this;
    return sink->Post(std::move(notification));
}

void KDCtrl::PostMessage(uint32_t message, intptr_t lParam) {
    // For a GPS position a nonzero lParam is read as a pointer to a _GpsValEntry and its record is
    // posted; a zero lParam goes out as a plain value.
    if (message == WM_GPS_POSITION && lParam != 0) {
        PostRecord(message, *reinterpret_cast<const _GpsValEntry*>(lParam));
        return;
    }
    PostValue(message, lParam);
}

platform::SendResult KDCtrl::SendMessage(uint32_t message, int64_t value, const platform::StopTest& stop) {
    platform::NotifySink* sink = m_sink.load();
    // Without a sink the send reports Closed and nothing waits.
    if (!sink) return platform::SendResult::Closed;
    platform::Notification n;
    n.message = message;
    n.sender = this;
    n.value = value;
    return sink->Send(std::move(n), stop);
}

// --- contexts

bool KDCtrl::CreateContexts() {
    // Only missing pieces are built, so a call after a failure resumes where it stopped; pieces
    // already built stay.
    for (int ch = 0; ch < kChannels; ++ch) {
        try {
            if (!m_fps[ch]) m_fps[ch] = std::make_unique<CFpsCtrl>(m_frameRate);
            if (!m_videoQueue[ch]) {
                auto q = std::make_unique<CVBuffer2>();
                q->SetLimit(kVideoQueueLimit);
                // The queue reaches its slot only after Alloc succeeds, so a failed queue leaves
                // the slot empty for the next call.
                if (!q->Alloc(CVBuffer2::kDataBytes, kQueueCapacity, true)) return false;
                m_videoQueue[ch] = std::move(q);
            }
            if (!m_audioQueue[ch]) {
                auto q = std::make_unique<CABuffer2>();
                if (!q->Alloc(CABuffer2::kDataBytes, kQueueCapacity, true)) return false;
                m_audioQueue[ch] = std::move(q);
            }
            if (!m_video[ch]) {
                m_video[ch] = std::make_unique<CVideoCtx>(this, ch);
                // Without a window the context stays without output; its users check for it.
                if (platform::Presenter* window = m_windows[ch].load()) m_video[ch]->Open(window, 0, 0);
            }
            if (!m_audio[ch]) {
                m_audio[ch] = std::make_unique<CAudioCtx>(this);
                // The audio device is initialised even when the channel has no window, with a null
                // one.
                m_audio[ch]->InitDevice(m_windows[ch].load());
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

CFpsCtrl* KDCtrl::GetFpsCtrl(int channel) const { return ValidChannel(channel) ? m_fps[channel].get() : nullptr; }
CVideoCtx* KDCtrl::GetVideoCtx(int channel) const { return ValidChannel(channel) ? m_video[channel].get() : nullptr; }
CAudioCtx* KDCtrl::GetAudioCtx(int channel) const { return ValidChannel(channel) ? m_audio[channel].get() : nullptr; }
CVBuffer2* KDCtrl::GetVideoQueue(int channel) const {
    return ValidChannel(channel) ? m_videoQueue[channel].get() : nullptr;
}
CABuffer2* KDCtrl::GetAudioQueue(int channel) const {
    return ValidChannel(channel) ? m_audioQueue[channel].get() : nullptr;
}

// --- group jobs

bool KDCtrl::BackupFATByGroup(GroupJobRequest request) {
    CSourceBoxCtx* worker = m_jobWorker;
    // Refused for no entries or an empty first output stem; the replace setting is cleared on
    // every refusal because it holds for one job only.
    if (request.entries.empty() || request.OutputStem(request.entries.front()).empty()) {
        worker->SetReplaceOutputs(false);  // allowed for this job only
        return false;
    }
    if (worker->HasJob()) {
        // A job is still held or running: it is left alone.
        DebugOutput("IBPL: BackupFATByGroup() Failed...\n");
        worker->SetReplaceOutputs(false);
        return false;
    }
    // Recorded as current before SetGroupJob, and it stays so even when the request is refused.
    m_currentJob = worker;
    if (!worker->SetGroupJob(std::move(request))) {
        DebugOutput("IBPL: BackupFATByGroup() Failed...\n");
        worker->SetReplaceOutputs(false);
        return false;
    }
    // On a failed start the worker is stopped and closed; a busy or read-only card adds its own
    // message, so a busy card posts kJobCardBusy and then kJobFailed.
    if (!worker->Start()) {
        DebugOutput("IBPL: BackupFATByGroup() Failed...\n");
        m_playState.store(kPlayStopped);
        worker->WaitForEnd(kStopGraceMs);
        worker->Close();
        // The window learns that nothing runs, and why where it has a message for it.
        if (worker->RefusedCardBusy()) PostValue(WM_JOB_ERROR, kJobCardBusy);
        if (worker->RefusedCardReadOnly()) PostValue(WM_JOB_ERROR, kJobCardReadOnly);
        PostValue(WM_JOB_ERROR, kJobFailed);
        return false;
    }
    return true;
}

// --- snapshots

platform::Rect KDCtrl::GetOverlayRect() const {
    // The overlay is 5 pixels narrower than the surface.
    return platform::Rect{0, 0, surfaceWidth.load() - 5, surfaceHeight.load()};
}

int KDCtrl::SnapShot(int mode, int b, int c, const std::string& path) {
    // An empty path arms nothing and leaves earlier snapshot settings as they were.
    if (path.empty()) return 0;
    m_snapMode.store(mode);
    m_snapB.store(b);
    m_snapC.store(c);
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        m_snapPath = path;
        m_snapInputs = m_jobWorker->SourceFiles();  // read here, not on the rendering threads
    }
    // Both flags are reset per call, so each SnapShot reports at most one WM_SNAPSHOT_ERROR.
    m_snapFailed.store(false);
    m_snapReported.store(false);
    switch (channelView.load()) {
    // Both channels: channel 0 takes request 2 ("-ch2.jpg") and channel 1 takes request 3
    // ("-ch1.jpg"); views 1 and 2 arm one channel with request 1 (the path as given). Other views
    // arm nothing yet still return 1.
    case 0:
        if (m_video[0]) m_video[0]->SetSnapshotRequest(2);
        if (m_video[1]) m_video[1]->SetSnapshotRequest(3);
        break;
    case 1:
        if (m_video[1]) m_video[1]->SetSnapshotRequest(1);
        break;
    case 2:
        if (m_video[0]) m_video[0]->SetSnapshotRequest(1);
        break;
    default: break;
    }
    // The repaint can serve a held frame at once, so m_snapFailed may already be set by the time
    // it is read.
    Redraw();
    return m_snapFailed.load() ? kSnapshotFailed : 1;
}

std::string KDCtrl::GetSnapshotPath() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_snapPath;
}

std::string KDCtrl::SnapshotPath(const std::string& path, int request) {
    // "/a/shot.jpg" with request 2 gives "/a/shot-ch2.jpg", and "/a/shot" with request 3 gives
    // "/a/shot-ch1.jpg"; request 1 keeps "/a/shot.jpg" or appends ".jpg". A ".jpg" in a folder
    // name or at index 0 is ignored, and the search is case-sensitive.
    const char* suffix = request == 2 ? "-ch2.jpg" : request == 3 ? "-ch1.jpg" : nullptr;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t at = path.rfind(".jpg");
    if (at != std::string::npos && at >= nameStart && at > 0) {
        if (!suffix) return path;
        return path.substr(0, at) + suffix + path.substr(at + 4);
    }
    return path + (suffix ? suffix : ".jpg");
}

void KDCtrl::OnVideoFrame(platform::Surface*, const FrameDesc& frame, int, int width, int height, int request) {
    // An untagged frame leaves the stored position alone; an invalid tag marks it invalid but
    // keeps the old coordinates.
    if (frame.gpsTag != kGpsTagNone) {
        std::lock_guard<std::mutex> lock(m_positionMutex);
        m_position.valid = frame.gpsTag == kGpsTagValid;
        if (m_position.valid) m_position = Position{true, frame.latitude, frame.longitude, frame.speed, frame.course};
    }
    // Request 0 means no snapshot is armed for this frame.
    if (request != 0) OnSnapShoting(frame, width, height, request);
}

bool KDCtrl::OnSnapShoting(const FrameDesc& frame, int width, int height, int request) {
    // Each request builds its own file name: both channels may serve theirs at once.
    platform::OutputRules rules;
    rules.replace = true;  // the window has asked before an existing file is written over
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        path = SnapshotPath(m_snapPath, request);
        rules.inputs = m_snapInputs;
    }
    FrameDesc shot = frame;
    // Only a frame with no tag and no position of its own borrows the last valid one.
    if (frame.gpsTag == kGpsTagNone && !HasRealPosition(frame)) {
        std::lock_guard<std::mutex> lock(m_positionMutex);
        if (m_position.valid) {
            shot.latitude = m_position.latitude;
            shot.longitude = m_position.longitude;
            shot.speed = m_position.speed;
            shot.course = m_position.course;
        }
    }
    if (WriteFrameSnapshot(shot, width, height, path, rules, "KDCtrl::OnSnapShoting")) return true;
    m_snapFailed.store(true);
    // exchange lets only the first failed file of a SnapShot call post, with its request number as
    // the value.
    if (!m_snapReported.exchange(true)) PostValue(WM_SNAPSHOT_ERROR, request);
    return false;
}

}  // namespace kd
