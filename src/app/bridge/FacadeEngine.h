#pragma once
// The program's engine: the engine interface answered by the KD_ facade (src/engine/facade/KD.h); the
// handles are the facade's own pointers. Our records are copied from and to the facade's (clip
// entries and clip pairs read through the engine's KDFileInfo, GPS samples and log entries); a
// group job's request becomes the facade's job entries for the call (the engine keeps its own
// copy); texts are UTF-8, and passwords become UTF-16 only for the call, then are wiped. The
// progress callbacks of the card operations run on the calling (worker) thread.
#include "app/bridge/KdEngine.h"

namespace kd::app {

class FacadeEngine : public KdEngine {
public:
    CtrlHandle CreateCtrl() override;
    void DestroyCtrl(CtrlHandle ctrl) override;
    void SetNotifyWindow(CtrlHandle ctrl, platform::NotifySink* sink) override;
    void SetVideoWindows(CtrlHandle ctrl, platform::Presenter* channel0, platform::Presenter* channel1) override;
    int Open(CtrlHandle ctrl, const std::string& locator) override;
    void Stop(CtrlHandle ctrl) override;
    void SetSpeedTestRun(CtrlHandle ctrl, bool run) override;
    void SetCardDrive(CtrlHandle ctrl, const std::string& volumePath) override;

    PlayHandle CreatePlayers(CtrlHandle ctrl) override;
    void DestroyPlayers() override;
    void SetSourceType(PlayHandle play, int type) override;
    void SetSourceMode(PlayHandle play, SourceMode mode) override;
    int LoadFile(PlayHandle play, const std::string& path) override;
    int LoadFileList(PlayHandle play, const std::string* folder) override;
    int LoadFiles(PlayHandle play, std::vector<std::string> paths) override;
    int CloseFile(PlayHandle play) override;
    bool GetFirstClip(PlayHandle play, ClipEntry* entry, ClipPairInfo* pair) override;
    bool GetNextClip(PlayHandle play, ClipEntry* entry, ClipPairInfo* pair) override;
    int OpenCard(const std::string& driveRoot, const std::string& password) override;
    void CloseCard() override;
    int LoadCardFileEntry() override;
    std::vector<GpsLogEntry> GetGPSLogList() override;
    int RegisterEventCallback(PlayHandle play, int id, EngineEventCallback callback, void* user) override;

    bool Play(PlayHandle play) override;
    void Pause(PlayHandle play) override;
    void StopPlay(PlayHandle play) override;
    bool IsPlaying(PlayHandle play) override;
    bool IsOpened(PlayHandle play) override;
    int SeekFrame(PlayHandle play, int frame) override;
    int SeekList(PlayHandle play, int pairIndex) override;
    int SetRepeatRange(PlayHandle play, int from, int to) override;
    int SetSpeed(PlayHandle play, int speedIndex) override;
    bool GetGPSData(PlayHandle play, std::vector<GpsSample>* track, int groupIndex, int count) override;

    void SetVolume(PlayHandle play, int level) override;
    void SetChannelView(CtrlHandle ctrl, int view) override;
    void SetViewSize(CtrlHandle ctrl, int mode) override;
    void SetFlipMode(CtrlHandle ctrl, int channel, int mode) override;
    void SetAspectMode(CtrlHandle ctrl, int mode) override;
    void SetDisplayOptions(PlayHandle play, int a, int b) override;
    void Redraw(CtrlHandle ctrl) override;
    int SnapShot(CtrlHandle ctrl, int naming, int a, int b, const std::string& path) override;

    bool StartGroupJob(CtrlHandle ctrl, const GroupJobRequest& request) override;
    std::vector<std::string> JobOutputs(CtrlHandle ctrl, const GroupJobRequest& request) override;
    void SetReplaceOutputs(CtrlHandle ctrl, bool replace) override;
    int SetBackupPassword(CtrlHandle ctrl, const std::string& password, const std::u16string* hint) override;

    bool FormatCard(CtrlHandle ctrl, const std::string& driveRoot, const std::vector<uint8_t>& image,
                    CardProgress progress, int* error) override;
    bool RemoveCardFormat(CtrlHandle ctrl, const std::string& driveRoot, CardProgress progress, int* error) override;
    int CheckPassword(CtrlHandle ctrl, const std::string& driveRoot, const std::string& password) override;
    int ChangePassword(CtrlHandle ctrl, const std::string& driveRoot, const std::string& oldPassword,
                       const std::string& newPassword) override;
    int WriteDeviceSettings(CtrlHandle ctrl, const std::string& driveRoot, int resolution, int frameRate, int tvOut,
                            int microphone, int x, int y, int z) override;
    int SetTimeZone(CtrlHandle ctrl, const std::string& driveRoot, int8_t hours) override;
    int UploadFirmware(CtrlHandle ctrl, const std::string& driveRoot, const std::vector<uint8_t>& image, uint32_t head,
                       uint32_t check, int targetMiB) override;
    int SpeedTest(CtrlHandle ctrl, const std::string& driveRoot, CardProgress progress, std::string* message) override;
};

}  // namespace kd::app
