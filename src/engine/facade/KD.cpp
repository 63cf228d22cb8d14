/*
 * Implements the facade by forwarding each call to the process-wide controller and player assembly
 * kept in Globals, or returning a fallback such as 0, -1, false, null or an empty list when they
 * are absent. KD_CreatePlayers publishes the controller and builds the assembly once, and
 * KD_DestroyPlayers tears it down. KD_DestroyCtrl removes the players first when they were built
 * on that controller. KD_OpenCard installs KD_OnDiskEvent on the global card file system, which
 * then routes card-gone and directory-loaded events to the controller and manager. Group-job calls
 * turn their entries into one request through StartJob.
 */
#include "engine/facade/KD.h"

#include <memory>

#include "engine/facade/KDCtrl.h"
#include "engine/facade/PlayerAssembly.h"
#include "engine/facade/ProtectedKeyCallback.h"
#include "engine/jobs/BackupPassword.h"
#include "engine/messages/EngineMessages.h"
#include "engine/playback/PlayCtrlManager.h"
#include "platform/files/DebugLog.h"

namespace kd {
namespace {

using platform::DebugOutput;

// The facade's globals, written only by KD_CreatePlayers and KD_DestroyPlayers on the
// user-interface thread; the card-presence thread reads the controller (KD_OnDiskEvent).
struct Globals {
    // Atomic because KD_OnDiskEvent reads it on the card-presence thread while the user-interface
    // thread may store or clear it.
    std::atomic<KDCtrl*> ctrl{nullptr};
    // Owns the manager and both channels; they hold the controller stored beside it, so the two
    // are set and cleared together.
    std::unique_ptr<PlayerAssembly> players;
};

Globals& G() {
    static Globals g;
    return g;
}

// Null until KD_CreatePlayers succeeds, so each playback call checks it and returns its fallback
// first.
PlayCtrlManager* Mgr() { return G().players ? &G().players->Manager() : nullptr; }
KDCtrl* Ctrl() { return G().ctrl.load(); }

// The speed code the captions draw, per speed index 0..8.
constexpr int kSpeedCodes[9] = {9, 8, 7, 6, 1, 2, 3, 4, 5};

// The entries become the request the job thread reads. The channel choice a reaches no job (every
// save writes both channels); only a save reads the format flag.
bool StartJob(JobKind kind, const STRUCT_GROUPJOB* jobs, int count, SaveFormat format = SaveFormat::Avi) {
    // Without a published controller no request is built and the job call returns false.
    KDCtrl* ctrl = Ctrl();
    // The controller refuses an empty job itself (also ending a replace allowed for it).
    return ctrl && ctrl->BackupFATByGroup(ToGroupJobRequest(kind, jobs, count, format));
}

// Only 1 selects the Kdff format; 0, 2 or any other value falls back to Avi.
SaveFormat FormatOf(int b) { return b == 1 ? SaveFormat::Kdff : SaveFormat::Avi; }

}  // namespace

// --- controller and windows

KDCtrl* KD_CreateCtrl() { return new (std::nothrow) KDCtrl(); }

void KD_DestroyCtrl(KDCtrl* ctrl) {
    if (!ctrl) return;
    // The players were built on this controller, so they must go before it is deleted; a
    // controller that was never published leaves them alone.
    if (Ctrl() == ctrl) KD_DestroyPlayers();  // they work on it
    // Stopping first waits briefly for a running job and closes the job worker before the object
    // is freed.
    ctrl->Stop();
    delete ctrl;
}

// The second sink is accepted for the interface but never used.
void KD_SetNotifyWindow(KDCtrl* ctrl, platform::NotifySink* sink, platform::NotifySink*) {
    if (ctrl) ctrl->SetNotifySink(sink);
}

void KD_SetVideoWindows(KDCtrl* ctrl, platform::Presenter* channel0, platform::Presenter* channel1) {
    if (ctrl) ctrl->SetVideoWindows(channel0, channel1);
}

// Without a controller this answers 0, the same as a locator that names no card.
int KD_Open(KDCtrl* ctrl, const std::string& locator) { return ctrl ? ctrl->Open(locator) : 0; }

void KD_Stop(KDCtrl* ctrl) {
    if (ctrl) ctrl->Stop();
}

void KD_SetSpeedTestRun(KDCtrl* ctrl, uint8_t run) {
    // Any nonzero byte turns the speed-test run on.
    if (ctrl) ctrl->GetDiskSystem().SetSpeedTestRun(run != 0);
}

void KD_SetCardDrive(KDCtrl* ctrl, std::string volume) {
    if (ctrl) ctrl->SetCardDrive(volume);
}

// --- players and sources

MediaPlayCtrl* KD_CreatePlayers(KDCtrl* ctrl) {
    Globals& g = G();
    // Only the first call with a controller builds; a later call with another controller still
    // gets channel 0 of the first one.
    if (!g.players && ctrl) {
        g.ctrl.store(ctrl);
        g.players = std::make_unique<PlayerAssembly>(*ctrl);
    }
    return g.players ? &g.players->Channel(0) : nullptr;
}

void KD_DestroyPlayers() {
    Globals& g = G();
    // The players are torn down while the controller is still published, and only then is it
    // cleared, so later calls fall back.
    g.players.reset();
    g.ctrl.store(nullptr);
}

// The handle is ignored here and in the calls below; the current manager or controller answers.
void KD_SetSourceType(MediaPlayCtrl*, int type) {
    if (Mgr()) Mgr()->SetSourceType(type);
}

void KD_SetSourceMode(MediaPlayCtrl*, char mode) {
    if (Ctrl()) Ctrl()->SetSourceMode(mode);
}

int KD_LoadFile(MediaPlayCtrl*, const std::string& path) { return Mgr() ? Mgr()->LoadFile(path) : -1; }

int KD_LoadFileList(MediaPlayCtrl*, const std::string* folder) { return Mgr() ? Mgr()->LoadFolder(folder) : -1; }

int KD_LoadFiles(MediaPlayCtrl*, std::vector<std::string> paths) { return Mgr() ? Mgr()->LoadFiles(paths) : -1; }

int KD_CloseFile(MediaPlayCtrl*) { return Mgr() ? Mgr()->CloseFile() : -1; }

std::vector<std::string> KD_GetListingProblems(MediaPlayCtrl*) {
    return Mgr() ? Mgr()->ListingProblems() : std::vector<std::string>();
}

const uint8_t* KD_GetFirstClip(MediaPlayCtrl*, const _channel_info** pair) {
    return Mgr() ? Mgr()->GetFirstClip(pair) : nullptr;
}

const uint8_t* KD_GetNextClip(MediaPlayCtrl*, const uint8_t*, const _channel_info** pair) {
    return Mgr() ? Mgr()->GetNextClip(pair) : nullptr;
}

int KD_OpenCard(std::string root, std::u16string password) {
    KDCtrl* ctrl = Ctrl();
    // An empty root is refused because root[0] is passed to Init below.
    if (!ctrl || root.empty()) return -99;
    // The card read at all, and not being changed by another program, before its password.
    const int check = ctrl->GetDiskSystem().CheckPassword(root, password);
    // The maintenance check's busy and access codes are mapped to the card file system's own
    // codes; any other nonzero check, such as a refused password, becomes -99.
    if (check == kMaintCardBusy) return QDiskSystem::kCardBusy;
    if (check == kMaintAccessDenied) return QDiskSystem::kAccessDenied;
    if (check != 0) return -99;
    // The event callback is installed only after the password check has passed.
    g_pQDiskSystem->SetEventCallback(KD_OnDiskEvent);
    // Only the first character of the root is handed on, e.g. "E:/" gives 'E'.
    return g_pQDiskSystem->Init(root[0], 1);
}

// The three card calls that follow use the global card file system directly and check for no
// controller.
void KD_CloseCard() { g_pQDiskSystem->Close(); }

int KD_LoadCardFileEntry() { return g_pQDiskSystem->LoadFileEntry(); }

std::vector<GPSLOG_LIST> KD_GetGPSLogList() { return g_pQDiskSystem->GetGPSLogList(); }

void KD_OnDiskEvent(int code) {
    if (code == QDiskSystem::kEventCardGone) {
        // The removal is posted with value 0; without a controller the event is dropped.
        if (KDCtrl* ctrl = Ctrl()) ctrl->PostValue(WM_CARD_REMOVED, 0);
    } else if (code == QDiskSystem::kEventDirectoryLoaded) {
        // Codes other than 1 and 2 do nothing.
        if (PlayCtrlManager* m = Mgr()) m->CheckKDFileEntry(*g_pQDiskSystem);
    }
}

int KD_RegisterEventCallback(MediaPlayCtrl*, int32_t id, EventCallbackFn callback, void* user) {
    const int result = RegisterEventCallback(id, callback, user);
    // Runs on every registration, whatever the id; the result is the registry's, which is always
    // 0.
    UseEventCallbackForProtectedKeys();  // the callback of id 0 answers for protected recordings
    return result;
}

// --- playback

bool KD_Play(MediaPlayCtrl*) {
    if (!Mgr()) return false;
    // The controller's state is set before the manager is asked, so it reads playing even when
    // Play returns 0.
    if (Ctrl()) Ctrl()->SetPlayState(KDCtrl::kPlayPlaying);
    return Mgr()->Play() != 0;
}

void KD_Pause(MediaPlayCtrl*) {
    if (!Mgr()) return;
    if (Ctrl()) Ctrl()->SetPlayState(KDCtrl::kPlayPaused);
    Mgr()->Pause();
}

void KD_StopPlay(MediaPlayCtrl*) {
    if (!Mgr()) return;
    if (Ctrl()) Ctrl()->SetPlayState(KDCtrl::kPlayStopped);
    Mgr()->StopPlay();
}

bool KD_IsPlaying(MediaPlayCtrl*) { return Mgr() && Mgr()->IsPlaying(); }
bool KD_IsOpened(MediaPlayCtrl*) { return Mgr() && Mgr()->IsOpened(); }
int KD_SeekFrame(MediaPlayCtrl*, int frame) { return Mgr() ? Mgr()->SeekFrame(frame) : -1; }
int KD_SeekList(MediaPlayCtrl*, int pairIndex) { return Mgr() ? Mgr()->SeekList(pairIndex) : -1; }
int KD_SetRepeatRange(MediaPlayCtrl*, int from, int to) { return Mgr() ? Mgr()->SetRepeatRange(from, to) : -1; }

int KD_SetSpeed(MediaPlayCtrl*, int index) {
    if (!Mgr()) return -1;
    // The range check comes before any change, so the controller's speed code and the manager
    // never get out of step.
    if (index < 0 || index > 8) return -1;
    // Index 4 gives code 1, index 0 gives 9 and index 8 gives 5.
    if (Ctrl()) Ctrl()->SetSpeedCode(kSpeedCodes[index]);
    return Mgr()->SetSpeed(index);
}

bool KD_GetGPSData(MediaPlayCtrl*, std::vector<_GpsValEntry>* out, int index, int count) {
    // A null output vector is refused like a missing manager.
    return Mgr() && out && Mgr()->GetGPSData(out, index, count);
}

// --- display, sound and snapshot

int KD_VolumeOfLevel(int level) {
    // Level 0 or below gives -10000, e.g. -3 does too.
    if (level <= 0) return -10000;
    if (level >= 10) return 0;
    // Level 5 gives (5 - 10) x 200 = -1000, and level 9 gives -200.
    return (level - 10) * 200;
}

void KD_SetVolume(MediaPlayCtrl*, int level) {
    KDCtrl* ctrl = Ctrl();
    if (!ctrl) return;
    const int volume = KD_VolumeOfLevel(level);
    // Both channels get the same volume.
    ctrl->SetVolume(0, volume);
    ctrl->SetVolume(1, volume);
}

void KD_SetChannelView(KDCtrl*, int view) {
    if (Ctrl()) Ctrl()->SetChannelView(view);
}

void KD_SetViewSize(KDCtrl*, int mode) {
    if (Ctrl()) Ctrl()->SetViewSize(mode);
}

void KD_SetFlipMode(KDCtrl*, int setting, int mode) {
    if (Ctrl()) Ctrl()->SetFlipMode(setting, mode);
}

void KD_SetAspectMode(KDCtrl*, int mode) {
    if (Ctrl()) Ctrl()->SetAspectMode(mode);
}

void KD_SetDisplayOptions(MediaPlayCtrl*, int a, int b) {
    if (Ctrl()) Ctrl()->SetDisplayOptions(a, b);
}

void KD_Redraw(KDCtrl*) {
    if (Ctrl()) Ctrl()->Redraw();
}

int KD_SnapShot(KDCtrl*, int mode, int b, int c, const std::string& path) {
    // Without a controller this answers 0, the same as an empty path.
    return Ctrl() ? Ctrl()->SnapShot(mode, b, c, path) : 0;
}

// --- group jobs

bool KD_BackupByGroup(KDCtrl*, const STRUCT_GROUPJOB* jobs, int count, int, int b) {
    // The channel argument is dropped; only b reaches the job, as the save format.
    return StartJob(JobKind::Save, jobs, count, FormatOf(b));
}
std::vector<std::string> KD_JobOutputs(KDCtrl*, const STRUCT_GROUPJOB* jobs, int count, int kind, int b) {
    KDCtrl* ctrl = Ctrl();
    // Plans nothing for no controller, null entries or a count below 1.
    if (!ctrl || !jobs || count < 1) return {};
    // The facade's kind number is converted before the request is planned, so other kinds yield an
    // empty list.
    return ctrl->GetJobWorker().PlanOutputs(ToGroupJobRequest(JobKindOfFacade(kind), jobs, count, FormatOf(b)));
}

void KD_SetReplaceOutputs(KDCtrl*, bool replace) {
    if (KDCtrl* ctrl = Ctrl()) ctrl->GetJobWorker().SetReplaceOutputs(replace);
}

bool KD_DeleteByGroup(KDCtrl*, const STRUCT_GROUPJOB* jobs, int count, int) {
    return StartJob(JobKind::Delete, jobs, count);
}
bool KD_UnlockByGroup(KDCtrl*, const STRUCT_GROUPJOB* jobs, int count, int) {
    return StartJob(JobKind::Unlock, jobs, count);
}
bool KD_RepairByGroup(KDCtrl*, const STRUCT_GROUPJOB* jobs, int count, int) {
    return StartJob(JobKind::Repair, jobs, count);
}
bool KD_KMLByGroup(KDCtrl*, const STRUCT_GROUPJOB* jobs, int count, int) { return StartJob(JobKind::Kml, jobs, count); }

int KD_SetBackupPassword(KDCtrl*, const char* password, const char16_t* hint) {
    // The password is kept apart from any controller; the controller argument is unused.
    return backup_password::Set(password, hint);
}

// --- card maintenance

bool KD_FormatCard(KDCtrl* ctrl, std::string root, const uint8_t* image, size_t imageSize, MaintProgressFn progress,
                   void* user, int* error) {
    // Without a controller this returns false and leaves *error untouched.
    return ctrl && ctrl->GetDiskSystem().FormatCard(root, image, imageSize, progress, user, error);
}

bool KD_RemoveCardFormat(KDCtrl* ctrl, std::string root, MaintProgressFn progress, void* user, int* error) {
    if (!ctrl) {
        // Unlike KD_FormatCard, this reports kMaintFailed through error when there is no
        // controller.
        if (error) *error = kMaintFailed;
        return false;
    }
    return ctrl->GetDiskSystem().RemoveCardFormat(root, progress, user, error);
}

int KD_CheckPassword(KDCtrl* ctrl, std::string root, std::u16string password) {
    // The maintenance calls below all answer kMaintFailed without a controller and return
    // CDiskSystem's result unchanged otherwise.
    return ctrl ? ctrl->GetDiskSystem().CheckPassword(root, password) : kMaintFailed;
}

int KD_ChangePassword(KDCtrl* ctrl, std::string root, std::u16string oldPassword, std::u16string newPassword) {
    return ctrl ? ctrl->GetDiskSystem().ChangePassword(root, oldPassword, newPassword) : kMaintFailed;
}

int KD_WriteDeviceSettings(KDCtrl* ctrl, std::string root, uint8_t resolution, uint8_t frameRate, uint8_t tvOut,
                           uint8_t microphone, uint8_t x, uint8_t y, uint8_t z) {
    return ctrl ? ctrl->GetDiskSystem().WriteDeviceSettings(root, resolution, frameRate, tvOut, microphone, x, y, z)
                : kMaintFailed;
}

int KD_SetTimeZone(KDCtrl* ctrl, std::string root, int8_t hours) {
    return ctrl ? ctrl->GetDiskSystem().SetTimeZone(root, hours) : kMaintFailed;
}

int KD_UploadFirmware(KDCtrl* ctrl, std::string root, const uint8_t* image, uint32_t length, uint32_t headValue,
                      uint32_t check, uint32_t targetMiB) {
    return ctrl ? ctrl->GetDiskSystem().UploadFirmware(root, image, length, headValue, check, targetMiB) : kMaintFailed;
}

int KD_SpeedTest(KDCtrl* ctrl, std::string root, MaintProgressFn progress, void* user, std::string* message) {
    return ctrl ? ctrl->GetDiskSystem().SpeedTest(root, progress, user, message) : kMaintFailed;
}

}  // namespace kd
