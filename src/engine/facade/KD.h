#pragma once
// The engine facade: the plain functions the windows call, in place of the engine's classes.
// They create and destroy the controller and the players (a PlayerAssembly: the two-channel
// manager and the two media channels, a process global from KD_CreatePlayers to
// KD_DestroyPlayers), forward playback, display, snapshot and group-job requests to them, open
// and close the camera card through the global card file system, and hand the card-maintenance
// requests to the controller's CDiskSystem.
//
// Most functions take a controller or play handle but act on the facade's current controller
// and manager whatever they are given; those that use their controller argument say so. Paths
// and texts are UTF-8, passwords typed by the user UTF-16. All functions are called on the
// user-interface thread, except KD_OnDiskEvent (code 1 on the card-presence thread) and the
// format, remove-format and speed-test calls on the ToolBox's worker thread.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/facade/EventCBInfo.h"
#include "engine/groups/ChannelInfo.h"
#include "engine/jobs/GroupJob.h"
#include "engine/output/FrameDesc.h"
#include "storage/card/QDiskSystem.h"
#include "storage/maintenance/CDiskSystem.h"

namespace kd::platform {
class NotifySink;
class Presenter;
}  // namespace kd::platform

namespace kd {

class KDCtrl;
class MediaPlayCtrl;

// --- controller and windows (these use the controller they are given)
KDCtrl* KD_CreateCtrl();
// The players go first when they work on this controller.
void KD_DestroyCtrl(KDCtrl* ctrl);
// The notify window's place: where the controller's notifications go. second is kept, unused.
void KD_SetNotifyWindow(KDCtrl* ctrl, platform::NotifySink* sink, platform::NotifySink* second);
void KD_SetVideoWindows(KDCtrl* ctrl, platform::Presenter* channel0, platform::Presenter* channel1);
// 1 when the locator names a camera card ("car2://N", N the physical drive), else 0.
int KD_Open(KDCtrl* ctrl, const std::string& locator);
void KD_Stop(KDCtrl* ctrl);
void KD_SetSpeedTestRun(KDCtrl* ctrl, uint8_t run);
void KD_SetCardDrive(KDCtrl* ctrl, std::string volume);

// --- players and sources
// Creates the manager and both channels once; a second call creates nothing and returns the
// existing channel 0 (null without a controller or when none exists).
MediaPlayCtrl* KD_CreatePlayers(KDCtrl* ctrl);
void KD_DestroyPlayers();
void KD_SetSourceType(MediaPlayCtrl* handle, int type);
void KD_SetSourceMode(MediaPlayCtrl* handle, char mode);
int KD_LoadFile(MediaPlayCtrl* handle, const std::string& path);
// folder: null for a camera card (the groups already built from its directory).
int KD_LoadFileList(MediaPlayCtrl* handle, const std::string* folder);
int KD_LoadFiles(MediaPlayCtrl* handle, std::vector<std::string> paths);
int KD_CloseFile(MediaPlayCtrl* handle);
// What the last load of the card or the files could not list as it is (a card read that failed,
// a protected file without its key: PlayCtrlManager::ListingProblems); empty without players.
std::vector<std::string> KD_GetListingProblems(MediaPlayCtrl* handle);
const uint8_t* KD_GetFirstClip(MediaPlayCtrl* handle, const _channel_info** pair);
const uint8_t* KD_GetNextClip(MediaPlayCtrl* handle, const uint8_t* current, const _channel_info** pair);
// -99 without a controller or for a refused password; -8 for a card that may not be read and -20
// while another program changes the card (the password check's refusals); else
// QDiskSystem::Init's result (-8 and -20 for the same reasons). A card that may only be read opens (for reading); the
// writers refuse it later (kMaintCardReadOnly, kJobCardReadOnly) before they touch it.
int KD_OpenCard(std::string root, std::u16string password);
void KD_CloseCard();
int KD_LoadCardFileEntry();
std::vector<GPSLOG_LIST> KD_GetGPSLogList();
// The card file system's event callback: 1 card gone (WM_CARD_REMOVED), 2 directory loaded
// (the manager rebuilds the groups).
void KD_OnDiskEvent(int code);
int KD_RegisterEventCallback(MediaPlayCtrl* handle, int32_t id, EventCallbackFn callback, void* user);

// --- playback
bool KD_Play(MediaPlayCtrl* handle);
void KD_Pause(MediaPlayCtrl* handle);
void KD_StopPlay(MediaPlayCtrl* handle);
bool KD_IsPlaying(MediaPlayCtrl* handle);
bool KD_IsOpened(MediaPlayCtrl* handle);
int KD_SeekFrame(MediaPlayCtrl* handle, int frame);
int KD_SeekList(MediaPlayCtrl* handle, int pairIndex);
int KD_SetRepeatRange(MediaPlayCtrl* handle, int from, int to);
// Speed index 0..8 (4 normal); any other index is refused (-1) and changes nothing.
int KD_SetSpeed(MediaPlayCtrl* handle, int index);
bool KD_GetGPSData(MediaPlayCtrl* handle, std::vector<_GpsValEntry>* out, int index, int count);

// --- display, sound and snapshot (on the current controller)
// Level 0 silent, 10 and above full, else (level - 10) x 200 hundredths of a decibel.
void KD_SetVolume(MediaPlayCtrl* handle, int level);
int KD_VolumeOfLevel(int level);
void KD_SetChannelView(KDCtrl* ctrl, int view);
void KD_SetViewSize(KDCtrl* ctrl, int mode);
// setting 0: the pictures of channel 1 ("CH1"), 1: those of channel 0 ("CH2"); mode 0 none,
// 1 rotated by 180 degrees, 2 mirrored.
void KD_SetFlipMode(KDCtrl* ctrl, int setting, int mode);
void KD_SetAspectMode(KDCtrl* ctrl, int mode);
void KD_SetDisplayOptions(MediaPlayCtrl* handle, int a, int b);
void KD_Redraw(KDCtrl* ctrl);
// 0 for an empty path (nothing armed); 1 when armed (each file is written with the frame its
// channel renders next, at once where the held frame can be rendered again); -1 when a file of
// it could not be written by the time this returns. Every failed file also posts, once per call,
// WM_SNAPSHOT_ERROR (EngineMessages.h), at once or when its frame comes. An existing file of the
// name is replaced (the window asks first); a loaded recording, a card, or a link to either is
// never written over.
int KD_SnapShot(KDCtrl* ctrl, int mode, int b, int c, const std::string& path);

// --- group jobs (on the current controller): false without one, for no entries or an empty
// first output path (nothing is started); false too for a job that could not start, which posts
// WM_JOB_ERROR kJobFailed (after kJobCardBusy while another program holds the card, kJobCardReadOnly
// for a delete, unlock or repair on a card that may only be read)
bool KD_BackupByGroup(KDCtrl* ctrl, const STRUCT_GROUPJOB* jobs, int count, int a, int b);
bool KD_DeleteByGroup(KDCtrl* ctrl, const STRUCT_GROUPJOB* jobs, int count, int a);
bool KD_UnlockByGroup(KDCtrl* ctrl, const STRUCT_GROUPJOB* jobs, int count, int a);
bool KD_RepairByGroup(KDCtrl* ctrl, const STRUCT_GROUPJOB* jobs, int count, int a);
bool KD_KMLByGroup(KDCtrl* ctrl, const STRUCT_GROUPJOB* jobs, int count, int a);
// The files a save (kind AVI_EVENT_RECORD_BY_GROUP, b = 1 for ".vlg" files) or KML job
// (AVI_EVENT_KML_BY_GROUP) of these entries would make, in order, under the names it would give
// them (two entries of one stem: the later one's get " (2)"), for the window to ask before it
// starts a job whose outputs exist; empty without a controller or for other kinds.
std::vector<std::string> KD_JobOutputs(KDCtrl* ctrl, const STRUCT_GROUPJOB* jobs, int count, int kind, int b);
// Whether the next group job started may replace existing files under its outputs' names (it
// never writes over a loaded recording or a card). Off unless set; each job start takes the
// setting and turns it off again, so it is set anew for every job that may replace.
void KD_SetReplaceOutputs(KDCtrl* ctrl, bool replace);
// At most 63 characters (else -1, nothing changed); the hint is cut to 127 code units. The save
// job takes and wipes it; it is never logged.
int KD_SetBackupPassword(KDCtrl* ctrl, const char* password, const char16_t* hint);

// --- card maintenance (the controller's CDiskSystem; results unchanged)
bool KD_FormatCard(KDCtrl* ctrl, std::string root, const uint8_t* image, size_t imageSize, MaintProgressFn progress,
                   void* user, int* error);
// error (when given): why it failed (CDiskSystem::RemoveCardFormat).
bool KD_RemoveCardFormat(KDCtrl* ctrl, std::string root, MaintProgressFn progress, void* user, int* error = nullptr);
int KD_CheckPassword(KDCtrl* ctrl, std::string root, std::u16string password);
int KD_ChangePassword(KDCtrl* ctrl, std::string root, std::u16string oldPassword, std::u16string newPassword);
int KD_WriteDeviceSettings(KDCtrl* ctrl, std::string root, uint8_t resolution, uint8_t frameRate, uint8_t tvOut,
                           uint8_t microphone, uint8_t x, uint8_t y, uint8_t z);
int KD_SetTimeZone(KDCtrl* ctrl, std::string root, int8_t hours);
int KD_UploadFirmware(KDCtrl* ctrl, std::string root, const uint8_t* image, uint32_t length, uint32_t headValue,
                      uint32_t check, uint32_t targetMiB);
int KD_SpeedTest(KDCtrl* ctrl, std::string root, MaintProgressFn progress, void* user, std::string* message);

}  // namespace kd
