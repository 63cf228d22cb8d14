#pragma once
// The one interface through which the windows reach the media engine: one operation per facade
// function, with records of our own. The program's backend forwards to the facade; window tests
// use a recording fake (tests/app/RecordingEngine.h). Every call is made on the user-interface
// thread, except FormatCard, RemoveCardFormat and SpeedTest, which the ToolBox's worker calls,
// and SetSpeedTestRun, which may cancel them from the user-interface thread meanwhile.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/jobs/GroupJob.h"

namespace kd {
class KDCtrl;
class MediaPlayCtrl;
}  // namespace kd

namespace kd::platform {
class NotifySink;
class Presenter;
}  // namespace kd::platform

namespace kd::app {

// Handles of the engine's controller and of its players (the first channel): the windows keep
// them and pass them back, and never look inside.
using CtrlHandle = KDCtrl*;
using PlayHandle = MediaPlayCtrl*;

// What the window plays: the card, one file, or a list of files (a folder, or the files dropped
// on the window); None while nothing is open.
enum class SourceMode { None, Card, File, List };
// The facade's letter of a mode: 'C', 'F', 'L' (0 for None).
char FacadeSourceMode(SourceMode mode);

// What the 32-byte header block of a clip says, as the engine reads it.
struct ClipHeader {
    uint8_t resolution = 0;    // resolution code (3 NTSC, 4 PAL, ...)
    uint8_t dirIndex = 0;      // card directory index
    uint8_t frameRate = 0;     // frames per second
    uint8_t cardDate[6] = {};  // start: year - 2000, month, day, hour, minute, second
    uint16_t sizeMiB = 0;
    uint8_t lockFlags = 0;
    uint8_t emptyClip = 0;   // 1: the clip has no frames
    uint8_t cameraByte = 0;  // the camera's byte of the file-info record, carried
    uint32_t frameCount = 0;
};

// One clip of one channel as the engine lists it for playback.
struct ClipFileInfo : ClipHeader {
    std::string path;       // UTF-8: file path, or the card path of the recording
    int64_t startTime = 0;  // seconds
    int64_t endTime = 0;
    int32_t channel = 0;
    int32_t groupId = 0;
    int32_t groupListIndex = 0;
};

// One clip pair: the clips of channel 0 and channel 1 recorded together (either may be missing).
struct ClipPairInfo {
    ClipFileInfo clip[2];
    int64_t sizeMiB = 0;
    int64_t startTime = 0;
    int64_t endTime = 0;
    uint8_t presence = 0;  // bit 0 channel 0, bit 1 channel 1
    int32_t groupId = 0;
    int32_t clipIndex[2] = {0, 0};
};

// The clip entry that the group cursor hands out: the header of the pair's first present clip,
// with the pair's size in MiB.
using ClipEntry = ClipHeader;

// One GPS sample.
struct GpsSample {
    int32_t time = 0;  // frame index within the clip
    uint8_t valid = 0;
    double latitude = 0;
    double longitude = 0;
    double speed = 0;
    double course = 0;
};

// One entry of the card's GPS log.
struct GpsLogEntry {
    uint8_t cardDate[6] = {};
    uint32_t recordOffset = 0;
    uint32_t value = 0;
};

// A firmware file read for the upload: its bytes (rounded up to a multiple of 512) and both word
// sums.
struct FirmwareImage {
    std::vector<uint8_t> image;
    uint32_t sum = 0;    // word sum of the whole file: the head value
    uint32_t check = 0;  // word sum of the checked range: the check value
};

// Progress callback of the card operations (percent or step, as the operation reports it).
using CardProgress = std::function<void(int value)>;
// The engine's event callback (id, the request, the registered user pointer); id 0 is asked for
// the key of a protected recording and answers with a key text or null.
using EngineEventCallback = void* (*)(int id, void* request, void* user);

class KdEngine {
public:
    virtual ~KdEngine() = default;

    // Controller and windows.
    virtual CtrlHandle CreateCtrl() = 0;
    virtual void DestroyCtrl(CtrlHandle ctrl) = 0;
    // Where the controller's notifications go (the main window's sink), and the drawing targets
    // of channel 0 and channel 1 (the video panels' presenters).
    virtual void SetNotifyWindow(CtrlHandle ctrl, platform::NotifySink* sink) = 0;
    virtual void SetVideoWindows(CtrlHandle ctrl, platform::Presenter* channel0, platform::Presenter* channel1) = 0;
    virtual int Open(CtrlHandle ctrl, const std::string& locator) = 0;
    virtual void Stop(CtrlHandle ctrl) = 0;
    virtual void SetSpeedTestRun(CtrlHandle ctrl, bool run) = 0;
    virtual void SetCardDrive(CtrlHandle ctrl, const std::string& volumePath) = 0;

    // Players and sources.
    virtual PlayHandle CreatePlayers(CtrlHandle ctrl) = 0;
    virtual void DestroyPlayers() = 0;
    virtual void SetSourceType(PlayHandle play, int type) = 0;  // 1 files, 2 card
    virtual void SetSourceMode(PlayHandle play, SourceMode mode) = 0;
    virtual int LoadFile(PlayHandle play, const std::string& path) = 0;
    virtual int LoadFileList(PlayHandle play, const std::string* folder) = 0;  // null: the card
    virtual int LoadFiles(PlayHandle play, std::vector<std::string> paths) = 0;
    virtual int CloseFile(PlayHandle play) = 0;
    // Rewinds the group cursor; false when there is no group. *pair (when given) gets the pair.
    virtual bool GetFirstClip(PlayHandle play, ClipEntry* entry, ClipPairInfo* pair) = 0;
    virtual bool GetNextClip(PlayHandle play, ClipEntry* entry, ClipPairInfo* pair) = 0;
    virtual int OpenCard(const std::string& driveRoot, const std::string& password) = 0;
    virtual void CloseCard() = 0;
    virtual int LoadCardFileEntry() = 0;
    virtual std::vector<GpsLogEntry> GetGPSLogList() = 0;
    virtual int RegisterEventCallback(PlayHandle play, int id, EngineEventCallback callback, void* user) = 0;

    // Playback.
    virtual bool Play(PlayHandle play) = 0;
    virtual void Pause(PlayHandle play) = 0;
    virtual void StopPlay(PlayHandle play) = 0;
    virtual bool IsPlaying(PlayHandle play) = 0;
    virtual bool IsOpened(PlayHandle play) = 0;
    virtual int SeekFrame(PlayHandle play, int frame) = 0;
    // The clip pair of the group list (one per table entry) opened on both channels.
    virtual int SeekList(PlayHandle play, int pairIndex) = 0;
    virtual int SetRepeatRange(PlayHandle play, int from, int to) = 0;
    virtual int SetSpeed(PlayHandle play, int speedIndex) = 0;
    virtual bool GetGPSData(PlayHandle play, std::vector<GpsSample>* track, int groupIndex, int count) = 0;

    // Display, sound and snapshot.
    virtual void SetVolume(PlayHandle play, int level) = 0;
    virtual void SetChannelView(CtrlHandle ctrl, int view) = 0;
    virtual void SetViewSize(CtrlHandle ctrl, int mode) = 0;
    virtual void SetFlipMode(CtrlHandle ctrl, int channel, int mode) = 0;
    virtual void SetAspectMode(CtrlHandle ctrl, int mode) = 0;
    virtual void SetDisplayOptions(PlayHandle play, int a, int b) = 0;
    virtual void Redraw(CtrlHandle ctrl) = 0;
    // 0 for an empty path (nothing armed), 1 armed or written, kSnapshotFailed when a file of it
    // could not be written by the time it returns (WM_SNAPSHOT_ERROR follows all the same; a
    // file that fails later gives only the notification).
    static constexpr int kSnapshotFailed = -1;
    virtual int SnapShot(CtrlHandle ctrl, int naming, int a, int b, const std::string& path) = 0;
    // The file a snapshot to path writes for a request (1 one file, 2 channel 0's "-ch2", 3
    // channel 1's "-ch1"), named as the engine names it.
    virtual std::string SnapshotPath(const std::string& path, int request);
    // The computer's time-zone offset in whole hours (the standard bias, daylight saving not
    // applied), as the card takes it.
    virtual int TimeZoneOffset();

    // Group jobs: the request (its kind Save, Delete, Unlock, Repair or Kml) goes to the facade
    // function of its kind, KD_BackupByGroup and the rest; false when the engine did not take it.
    virtual bool StartGroupJob(CtrlHandle ctrl, const GroupJobRequest& request) = 0;
    // The files a save or KML job of this request would make, in its order and under the names it
    // would give them (empty for other kinds): what the window asks about before a job replaces
    // existing files.
    virtual std::vector<std::string> JobOutputs(CtrlHandle ctrl, const GroupJobRequest& request) = 0;
    // Whether the next job started may replace existing files under its outputs' names (never
    // a loaded recording or a card). Off unless set; that job's start or refusal clears it.
    virtual void SetReplaceOutputs(CtrlHandle ctrl, bool replace) = 0;
    // The password is never logged; hint null means none.
    virtual int SetBackupPassword(CtrlHandle ctrl, const std::string& password, const std::u16string* hint) = 0;

    // Card maintenance (driveRoot: the card's drive root, e.g. "E:\").
    virtual bool FormatCard(CtrlHandle ctrl, const std::string& driveRoot, const std::vector<uint8_t>& image,
                            CardProgress progress, int* error) = 0;
    // error: why it failed (a maintenance result).
    virtual bool RemoveCardFormat(CtrlHandle ctrl, const std::string& driveRoot, CardProgress progress, int* error) = 0;
    virtual int CheckPassword(CtrlHandle ctrl, const std::string& driveRoot, const std::string& password) = 0;
    virtual int ChangePassword(CtrlHandle ctrl, const std::string& driveRoot, const std::string& oldPassword,
                               const std::string& newPassword) = 0;
    virtual int WriteDeviceSettings(CtrlHandle ctrl, const std::string& driveRoot, int resolution, int frameRate,
                                    int tvOut, int microphone, int x, int y, int z) = 0;
    virtual int SetTimeZone(CtrlHandle ctrl, const std::string& driveRoot, int8_t hours) = 0;
    // The boot-record template a format is given (partition length 0).
    virtual std::vector<uint8_t> CardBootImage();
    // The ToolBox's first look at a firmware file (false: refused), then the file read for the
    // upload (false when it cannot be).
    virtual bool FirmwareFileAccepted(const std::string& path);
    virtual bool ReadFirmware(const std::string& path, FirmwareImage* firmware);
    virtual int UploadFirmware(CtrlHandle ctrl, const std::string& driveRoot, const std::vector<uint8_t>& image,
                               uint32_t head, uint32_t check, int targetMiB) = 0;
    // *message (when given) gets the speeds text of a test that ran to its end.
    virtual int SpeedTest(CtrlHandle ctrl, const std::string& driveRoot, CardProgress progress,
                          std::string* message) = 0;
};

}  // namespace kd::app
