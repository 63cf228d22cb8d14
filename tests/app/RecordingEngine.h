#pragma once
// A fake of the engine interface for window tests: every call is recorded as one line
// ("Name(arg, arg)"; handles as ctrlN / playN, null as 0), and the answers are fields a test sets.
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/KdEngine.h"
#include "platform/NotifySink.h"

namespace kd::test {

// An engine notification as the window receives it.
inline platform::Notification Message(uint32_t message, int64_t value = 0, std::vector<uint8_t> payload = {}) {
    platform::Notification n;
    n.message = message;
    n.value = value;
    n.payload = std::move(payload);
    return n;
}

class RecordingEngine : public app::KdEngine {
public:
    std::vector<std::string> calls;
    // Called with each call as it is recorded.
    std::function<void(const std::string&)> observer;
    // Answers.
    bool playing = false;
    bool opened = false;
    int openCardResult = -99;
    int loadResult = 0;
    // The clips the group cursor hands out, and the answer of CheckPassword by drive root
    // (-1 for a root not named).
    std::vector<std::pair<app::ClipEntry, app::ClipPairInfo>> clips;
    std::map<std::string, int> passwordResults;
    bool jobResult = true;
    int snapshotResult = 1;
    // The names JobOutputs answers.
    std::vector<std::string> jobOutputs;
    int timeZone = 8;  // the computer's offset in hours
    std::vector<app::GpsLogEntry> gpsLog;
    // The entries of the last group job started.
    std::vector<app::GroupJob> jobs;
    // The sink the window handed over.
    platform::NotifySink* sink = nullptr;

    // The calls whose name is `name`.
    std::vector<std::string> CallsNamed(const std::string& name) const;
    // Index of the first call that starts with `prefix`, or -1.
    int IndexOf(const std::string& prefix) const;

    app::CtrlHandle CreateCtrl() override;
    void DestroyCtrl(app::CtrlHandle c) override { Log("DestroyCtrl", c); }
    void SetNotifyWindow(app::CtrlHandle c, platform::NotifySink* s) override {
        sink = s;
        Log("SetNotifyWindow", c);
    }
    void SetVideoWindows(app::CtrlHandle c, platform::Presenter*, platform::Presenter*) override {
        Log("SetVideoWindows", c);
    }
    int Open(app::CtrlHandle c, const std::string& l) override { Log("Open", c, l); return 0; }
    void Stop(app::CtrlHandle c) override { Log("Stop", c); }
    void SetSpeedTestRun(app::CtrlHandle c, bool r) override { Log("SetSpeedTestRun", c, r); }
    void SetCardDrive(app::CtrlHandle c, const std::string& p) override { Log("SetCardDrive", c, p); }

    app::PlayHandle CreatePlayers(app::CtrlHandle c) override;
    void DestroyPlayers() override { Log("DestroyPlayers"); }
    void SetSourceType(app::PlayHandle p, int t) override { Log("SetSourceType", p, t); }
    void SetSourceMode(app::PlayHandle p, char m) override { Log("SetSourceMode", p, std::string(1, m)); }
    int LoadFile(app::PlayHandle p, const std::string& f) override { Log("LoadFile", p, f); return loadResult; }
    int LoadFileList(app::PlayHandle p, const std::string* f) override { Log("LoadFileList", p, f ? *f : "0"); return loadResult; }
    int LoadFiles(app::PlayHandle p, std::vector<std::string> f) override { Log("LoadFiles", p, f.size()); return loadResult; }
    int CloseFile(app::PlayHandle p) override { Log("CloseFile", p); return 0; }
    bool GetFirstClip(app::PlayHandle p, app::ClipEntry* e, app::ClipPairInfo* g) override {
        Log("GetFirstClip", p);
        m_cursor = 0;
        return TakeClip(e, g);
    }
    bool GetNextClip(app::PlayHandle p, app::ClipEntry* e, app::ClipPairInfo* g) override {
        Log("GetNextClip", p);
        ++m_cursor;
        return TakeClip(e, g);
    }
    int OpenCard(const std::string& r, const std::string&) override { Log("OpenCard", r); return openCardResult; }
    void CloseCard() override { Log("CloseCard"); }
    int LoadCardFileEntry() override { Log("LoadCardFileEntry"); return 0; }
    std::vector<app::GpsLogEntry> GetGPSLogList() override { Log("GetGPSLogList"); return gpsLog; }
    int RegisterEventCallback(app::PlayHandle p, int id, app::EngineEventCallback cb, void*) override;

    bool Play(app::PlayHandle p) override { Log("Play", p); playing = true; return true; }
    void Pause(app::PlayHandle p) override { Log("Pause", p); playing = false; }
    void StopPlay(app::PlayHandle p) override { Log("StopPlay", p); playing = false; }
    bool IsPlaying(app::PlayHandle) override { return playing; }
    bool IsOpened(app::PlayHandle) override { return opened; }
    int SeekFrame(app::PlayHandle p, int f) override { Log("SeekFrame", p, f); return 0; }
    int SeekList(app::PlayHandle p, int g) override { Log("SeekList", p, g); return 0; }
    int SetRepeatRange(app::PlayHandle p, int a, int b) override { Log("SetRepeatRange", p, a, b); return 0; }
    int SetSpeed(app::PlayHandle p, int s) override { Log("SetSpeed", p, s); return 0; }
    bool GetGPSData(app::PlayHandle p, std::vector<app::GpsSample>*, int g, int n) override { Log("GetGPSData", p, g, n); return false; }

    void SetVolume(app::PlayHandle p, int l) override { Log("SetVolume", p, l); }
    void SetChannelView(app::CtrlHandle c, int v) override { Log("SetChannelView", c, v); }
    void SetViewSize(app::CtrlHandle c, int m) override { Log("SetViewSize", c, m); }
    void SetFlipMode(app::CtrlHandle c, int ch, int m) override { Log("SetFlipMode", c, ch, m); }
    void SetAspectMode(app::CtrlHandle c, int m) override { Log("SetAspectMode", c, m); }
    void SetDisplayOptions(app::PlayHandle p, int a, int b) override { Log("SetDisplayOptions", p, a, b); }
    void Redraw(app::CtrlHandle c) override { Log("Redraw", c); }
    int SnapShot(app::CtrlHandle c, int n, int a, int b, const std::string& path) override {
        Log("SnapShot", c, n, a, b, path);
        return snapshotResult;
    }
    int TimeZoneOffset() override { return timeZone; }

    bool BackupByGroup(app::CtrlHandle c, const std::vector<app::GroupJob>& j, int a, int b) override { jobs = j; Log("BackupByGroup", c, j.size(), a, b); return jobResult; }
    bool DeleteByGroup(app::CtrlHandle c, const std::vector<app::GroupJob>& j, int a) override { jobs = j; Log("DeleteByGroup", c, j.size(), a); return jobResult; }
    bool UnlockByGroup(app::CtrlHandle c, const std::vector<app::GroupJob>& j, int a) override { jobs = j; Log("UnlockByGroup", c, j.size(), a); return jobResult; }
    bool RepairByGroup(app::CtrlHandle c, const std::vector<app::GroupJob>& j, int a) override { jobs = j; Log("RepairByGroup", c, j.size(), a); return jobResult; }
    bool KMLByGroup(app::CtrlHandle c, const std::vector<app::GroupJob>& j, int a) override { jobs = j; Log("KMLByGroup", c, j.size(), a); return jobResult; }
    std::vector<std::string> JobOutputs(app::CtrlHandle c, const std::vector<app::GroupJob>& j, app::JobKind k, int f) override {
        Log("JobOutputs", c, j.size(), int(k), f);
        return jobOutputs;
    }
    void SetReplaceOutputs(app::CtrlHandle c, bool r) override { Log("SetReplaceOutputs", c, r); }
    int SetBackupPassword(app::CtrlHandle c, const std::string&, const std::u16string*) override { Log("SetBackupPassword", c); return 0; }

    bool FormatCard(app::CtrlHandle c, const std::string& r, const std::vector<uint8_t>&, app::CardProgress, int*) override { Log("FormatCard", c, r); return false; }
    bool RemoveCardFormat(app::CtrlHandle c, const std::string& r, app::CardProgress) override { Log("RemoveCardFormat", c, r); return false; }
    int CheckPassword(app::CtrlHandle c, const std::string& r, const std::string&) override {
        Log("CheckPassword", c, r);
        const auto it = passwordResults.find(r);
        return it == passwordResults.end() ? -1 : it->second;
    }
    int ChangePassword(app::CtrlHandle c, const std::string& r, const std::string&, const std::string&) override { Log("ChangePassword", c, r); return -1; }
    int WriteDeviceSettings(app::CtrlHandle c, const std::string& r, int, int, int, int, int, int, int) override { Log("WriteDeviceSettings", c, r); return -1; }
    int SetTimeZone(app::CtrlHandle c, const std::string& r, int8_t h) override { Log("SetTimeZone", c, r, int(h)); return 0; }
    int UploadFirmware(app::CtrlHandle c, const std::string& r, const std::vector<uint8_t>&, uint32_t, uint32_t, int) override { Log("UploadFirmware", c, r); return -1; }
    int SpeedTest(app::CtrlHandle c, const std::string& r, app::CardProgress, std::string*) override { Log("SpeedTest", c, r); return -1; }

private:
    static void Put(std::ostringstream& out, app::CtrlHandle c);
    static void Put(std::ostringstream& out, app::PlayHandle p);
    template <typename T> static void Put(std::ostringstream& out, const T& v) { out << v; }

    template <typename... A> void Log(const char* name, const A&... args) {
        std::ostringstream out;
        out << name << '(';
        int n = 0;
        ((out << (n++ ? ", " : ""), Put(out, args)), ...);
        out << ')';
        calls.push_back(out.str());
        if (observer) observer(calls.back());
    }

    bool TakeClip(app::ClipEntry* e, app::ClipPairInfo* g) const {
        if (m_cursor >= clips.size()) return false;
        if (e) *e = clips[m_cursor].first;
        if (g) *g = clips[m_cursor].second;
        return true;
    }

    uintptr_t m_nextCtrl = 1;
    size_t m_cursor = 0;
};

}  // namespace kd::test
