/*
 * OfflineEngine is a KdEngine whose overrides are nearly all inline constants, so callers can
 * exercise the whole interface without any player, card or device behind it. Only four methods are
 * defined out of line: CreateCtrl, Open, SetBackupPassword and FormatCard. The only state is the
 * token counter, and only CreateCtrl changes it. No call depends on an earlier one having been
 * made.
 */
#pragma once
// The engine interface answered as the facade answers while it has no players and no current
// controller: controllers are handed out, every source and playback call fails or does nothing,
// and the card is never opened (-99). The program runs on it until it is built on the facade.
#include "app/KdEngine.h"

namespace kd::app {

// Every PlayHandle and CtrlHandle argument is ignored, so any handle gives the same answer.
class OfflineEngine : public KdEngine {
public:
    // Each call returns the next value of m_nextCtrl. DestroyCtrl below ignores its handle, so
    // tokens are never handed back for reuse.
    CtrlHandle CreateCtrl() override;
    void DestroyCtrl(CtrlHandle) override {}
    void SetNotifyWindow(CtrlHandle, platform::NotifySink*) override {}
    void SetVideoWindows(CtrlHandle, platform::Presenter*, platform::Presenter*) override {}
    int Open(CtrlHandle, const std::string& locator) override;
    void Stop(CtrlHandle) override {}
    void SetSpeedTestRun(CtrlHandle, bool) override {}
    void SetCardDrive(CtrlHandle, const std::string&) override {}

    // Returns no player. The PlayHandle methods below answer with fixed values whatever handle
    // they receive.
    PlayHandle CreatePlayers(CtrlHandle) override { return nullptr; }
    void DestroyPlayers() override {}
    void SetSourceType(PlayHandle, int) override {}
    void SetSourceMode(PlayHandle, char) override {}
    // Every form of loading fails with -1, and clip enumeration reports neither a first nor a next
    // clip, so a caller walking the clips gets none.
    int LoadFile(PlayHandle, const std::string&) override { return -1; }
    int LoadFileList(PlayHandle, const std::string*) override { return -1; }
    int LoadFiles(PlayHandle, std::vector<std::string>) override { return -1; }
    int CloseFile(PlayHandle) override { return -1; }
    bool GetFirstClip(PlayHandle, ClipEntry*, ClipPairInfo*) override { return false; }
    bool GetNextClip(PlayHandle, ClipEntry*, ClipPairInfo*) override { return false; }
    // Returns -99 rather than the -1 the loads use. LoadCardFileEntry still fails and the GPS log
    // comes back empty.
    int OpenCard(const std::string&, const std::string&) override { return -99; }
    void CloseCard() override {}
    int LoadCardFileEntry() override { return -1; }
    std::vector<GpsLogEntry> GetGPSLogList() override { return {}; }
    // Reports 0 without storing the callback, so nothing in this class ever invokes it.
    int RegisterEventCallback(PlayHandle, int, EngineEventCallback, void*) override { return 0; }

    // Play refuses, and IsPlaying and IsOpened stay false. Seeks and repeat ranges fail with -1,
    // while SetSpeed reports 0.
    bool Play(PlayHandle) override { return false; }
    void Pause(PlayHandle) override {}
    void StopPlay(PlayHandle) override {}
    bool IsPlaying(PlayHandle) override { return false; }
    bool IsOpened(PlayHandle) override { return false; }
    int SeekFrame(PlayHandle, int) override { return -1; }
    int SeekList(PlayHandle, int) override { return -1; }
    int SetRepeatRange(PlayHandle, int, int) override { return -1; }
    int SetSpeed(PlayHandle, int) override { return 0; }
    bool GetGPSData(PlayHandle, std::vector<GpsSample>*, int, int) override { return false; }

    void SetVolume(PlayHandle, int) override {}
    void SetChannelView(CtrlHandle, int) override {}
    void SetViewSize(CtrlHandle, int) override {}
    void SetFlipMode(CtrlHandle, int, int) override {}
    void SetAspectMode(CtrlHandle, int) override {}
    void SetDisplayOptions(PlayHandle, int, int) override {}
    void Redraw(CtrlHandle) override {}
    // Reports 0 without writing any image.
    int SnapShot(CtrlHandle, int, int, int, const std::string&) override { return 0; }

    // Every group job refuses with false, and JobOutputs names no files.
    bool BackupByGroup(CtrlHandle, const std::vector<GroupJob>&, int, int) override { return false; }
    bool DeleteByGroup(CtrlHandle, const std::vector<GroupJob>&, int) override { return false; }
    bool UnlockByGroup(CtrlHandle, const std::vector<GroupJob>&, int) override { return false; }
    bool RepairByGroup(CtrlHandle, const std::vector<GroupJob>&, int) override { return false; }
    bool KMLByGroup(CtrlHandle, const std::vector<GroupJob>&, int) override { return false; }
    std::vector<std::string> JobOutputs(CtrlHandle, const std::vector<GroupJob>&, JobKind, int) override { return {}; }
    void SetReplaceOutputs(CtrlHandle, bool) override {}
    // Rejects passwords longer than 63 bytes with -1 and accepts the rest with 0. The hint is
    // ignored.
    int SetBackupPassword(CtrlHandle, const std::string& password,
                          const std::u16string*) override;

    // Always returns false, and stores -1 in *error when error is non-null.
    bool FormatCard(CtrlHandle, const std::string&, const std::vector<uint8_t>&, CardProgress,
                    int* error) override;
    bool RemoveCardFormat(CtrlHandle, const std::string&, CardProgress) override { return false; }
    // Password checks, device settings, time zone, firmware upload and the speed test all return
    // -1 without touching the drive.
    int CheckPassword(CtrlHandle, const std::string&, const std::string&) override { return -1; }
    int ChangePassword(CtrlHandle, const std::string&, const std::string&,
                       const std::string&) override { return -1; }
    int WriteDeviceSettings(CtrlHandle, const std::string&, int, int, int, int, int, int,
                            int) override { return -1; }
    int SetTimeZone(CtrlHandle, const std::string&, int8_t) override { return -1; }
    int UploadFirmware(CtrlHandle, const std::string&, const std::vector<uint8_t>&, uint32_t,
                       uint32_t, int) override { return -1; }
    int SpeedTest(CtrlHandle, const std::string&, CardProgress, std::string*) override { return -1; }

private:
    // Next token to hand out. Starting at 1 keeps the first handle non-null.
    uintptr_t m_nextCtrl = 1;
};

}  // namespace kd::app
