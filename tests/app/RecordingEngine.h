#pragma once
// A fake of the engine interface for window tests: every call is recorded as one line
// ("Name(arg, arg)"; handles as ctrlN / playN, null as 0), and the answers are fields a test sets.
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "platform/system/NotifySink.h"

// An override that records the call as "Name(recorded, ...)" and gives the answer (void() for
// none): its result, name, parameters, the arguments recorded and the answer.
#define KD_RECORDED(Result, Name, Params, Recorded, Answer) \
    Result Name Params override {                           \
        Record(#Name KD_RECORDED_ARGS Recorded);            \
        return Answer;                                      \
    }
#define KD_RECORDED_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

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
    // The remove format's answer and its error.
    int removeFormatError = -1;
    // The names JobOutputs answers.
    std::vector<std::string> jobOutputs;
    int timeZone = 8;  // the computer's offset in hours
    std::vector<app::GpsLogEntry> gpsLog;
    // The last group job started, and its entries.
    GroupJobRequest job;
    std::vector<GroupJobEntry> jobs;
    // The sink the window handed over.
    platform::NotifySink* sink = nullptr;

    // The calls whose name is `name`.
    std::vector<std::string> CallsNamed(const std::string& name) const;
    // Index of the first call that starts with `prefix`, or -1.
    int IndexOf(const std::string& prefix) const;

    using CtrlHandle = app::CtrlHandle;
    using PlayHandle = app::PlayHandle;

    KD_RECORDED(CtrlHandle, CreateCtrl, (), (), Handle<CtrlHandle>(m_nextCtrl++))
    KD_RECORDED(void, DestroyCtrl, (CtrlHandle c), (c), void())
    KD_RECORDED(void, SetNotifyWindow, (CtrlHandle c, platform::NotifySink* s), (c), void(sink = s))
    KD_RECORDED(void, SetVideoWindows, (CtrlHandle c, platform::Presenter*, platform::Presenter*), (c), void())
    KD_RECORDED(int, Open, (CtrlHandle c, const std::string& l), (c, l), 0)
    KD_RECORDED(void, Stop, (CtrlHandle c), (c), void())
    KD_RECORDED(void, SetSpeedTestRun, (CtrlHandle c, bool r), (c, r), void())
    KD_RECORDED(void, SetCardDrive, (CtrlHandle c, const std::string& p), (c, p), void())

    KD_RECORDED(PlayHandle, CreatePlayers, (CtrlHandle c), (c), Handle<PlayHandle>(1))
    KD_RECORDED(void, DestroyPlayers, (), (), void())
    KD_RECORDED(void, SetSourceType, (PlayHandle p, int t), (p, t), void())
    KD_RECORDED(void, SetSourceMode, (PlayHandle p, app::SourceMode m), (p, std::string(1, app::FacadeSourceMode(m))),
                void())
    KD_RECORDED(int, LoadFile, (PlayHandle p, const std::string& f), (p, f), loadResult)
    KD_RECORDED(int, LoadFileList, (PlayHandle p, const std::string* f), (p, f ? *f : "0"), loadResult)
    KD_RECORDED(int, LoadFiles, (PlayHandle p, std::vector<std::string> f), (p, f.size()), loadResult)
    KD_RECORDED(int, CloseFile, (PlayHandle p), (p), 0)
    KD_RECORDED(bool, GetFirstClip, (PlayHandle p, app::ClipEntry* e, app::ClipPairInfo* g), (p),
                TakeClip(m_cursor = 0, e, g))
    KD_RECORDED(bool, GetNextClip, (PlayHandle p, app::ClipEntry* e, app::ClipPairInfo* g), (p),
                TakeClip(++m_cursor, e, g))
    KD_RECORDED(int, OpenCard, (const std::string& r, const std::string&), (r), openCardResult)
    KD_RECORDED(void, CloseCard, (), (), void())
    KD_RECORDED(int, LoadCardFileEntry, (), (), 0)
    KD_RECORDED(std::vector<app::GpsLogEntry>, GetGPSLogList, (), (), gpsLog)
    KD_RECORDED(int, RegisterEventCallback, (PlayHandle p, int id, app::EngineEventCallback cb, void*),
                (p, id, cb ? "callback" : "0"), 0)

    KD_RECORDED(bool, Play, (PlayHandle p), (p), playing = true)
    KD_RECORDED(void, Pause, (PlayHandle p), (p), void(playing = false))
    KD_RECORDED(void, StopPlay, (PlayHandle p), (p), void(playing = false))
    bool IsPlaying(PlayHandle) override { return playing; }
    bool IsOpened(PlayHandle) override { return opened; }
    KD_RECORDED(int, SeekFrame, (PlayHandle p, int f), (p, f), 0)
    KD_RECORDED(int, SeekList, (PlayHandle p, int g), (p, g), 0)
    KD_RECORDED(int, SetRepeatRange, (PlayHandle p, int a, int b), (p, a, b), 0)
    KD_RECORDED(int, SetSpeed, (PlayHandle p, int s), (p, s), 0)
    KD_RECORDED(bool, GetGPSData, (PlayHandle p, std::vector<app::GpsSample>*, int g, int n), (p, g, n), false)

    KD_RECORDED(void, SetVolume, (PlayHandle p, int l), (p, l), void())
    KD_RECORDED(void, SetChannelView, (CtrlHandle c, int v), (c, v), void())
    KD_RECORDED(void, SetViewSize, (CtrlHandle c, int m), (c, m), void())
    KD_RECORDED(void, SetFlipMode, (CtrlHandle c, int ch, int m), (c, ch, m), void())
    KD_RECORDED(void, SetAspectMode, (CtrlHandle c, int m), (c, m), void())
    KD_RECORDED(void, SetDisplayOptions, (PlayHandle p, int a, int b), (p, a, b), void())
    KD_RECORDED(void, Redraw, (CtrlHandle c), (c), void())
    KD_RECORDED(int, SnapShot, (CtrlHandle c, int n, int a, int b, const std::string& path), (c, n, a, b, path),
                snapshotResult)
    int TimeZoneOffset() override { return timeZone; }

    // Recorded under the facade function the request goes to: "BackupByGroup(ctrl, entries,
    // format)" (format 1 for "KDFF" files), "DeleteByGroup(ctrl, entries)" and so on.
    bool StartGroupJob(CtrlHandle c, const GroupJobRequest& r) override;
    KD_RECORDED(std::vector<std::string>, JobOutputs, (CtrlHandle c, const GroupJobRequest& r),
                (c, r.entries.size(), FacadeJobKind(r.kind), int(r.format == SaveFormat::Kdff)), jobOutputs)
    KD_RECORDED(void, SetReplaceOutputs, (CtrlHandle c, bool r), (c, r), void())
    KD_RECORDED(int, SetBackupPassword, (CtrlHandle c, const std::string&, const std::u16string*), (c), 0)

    KD_RECORDED(bool, FormatCard,
                (CtrlHandle c, const std::string& r, const std::vector<uint8_t>&, app::CardProgress, int*), (c, r),
                false)
    KD_RECORDED(bool, RemoveCardFormat, (CtrlHandle c, const std::string& r, app::CardProgress, int* e), (c, r),
                RemoveFormatAnswer(e))
    KD_RECORDED(int, CheckPassword, (CtrlHandle c, const std::string& r, const std::string&), (c, r), PasswordResult(r))
    KD_RECORDED(int, ChangePassword, (CtrlHandle c, const std::string& r, const std::string&, const std::string&),
                (c, r), -1)
    KD_RECORDED(int, WriteDeviceSettings, (CtrlHandle c, const std::string& r, int, int, int, int, int, int, int),
                (c, r), -1)
    KD_RECORDED(int, SetTimeZone, (CtrlHandle c, const std::string& r, int8_t h), (c, r, int(h)), 0)
    KD_RECORDED(int, UploadFirmware,
                (CtrlHandle c, const std::string& r, const std::vector<uint8_t>&, uint32_t, uint32_t, int), (c, r), -1)
    KD_RECORDED(int, SpeedTest, (CtrlHandle c, const std::string& r, app::CardProgress, std::string*), (c, r), -1)

protected:
    // Records one call as "name(arg, ...)".
    template <typename... A>
    void Record(const char* name, const A&... args) {
        std::ostringstream out;
        out << name << '(';
        int n = 0;
        ((out << (n++ ? ", " : ""), Put(out, args)), ...);
        out << ')';
        calls.push_back(out.str());
        if (observer) observer(calls.back());
    }

private:
    // A handle of this fake: a number, never dereferenced.
    template <typename H>
    static H Handle(uintptr_t n) {
        return reinterpret_cast<H>(n);
    }
    static void Put(std::ostringstream& out, app::CtrlHandle c);
    static void Put(std::ostringstream& out, app::PlayHandle p);
    template <typename T>
    static void Put(std::ostringstream& out, const T& v) {
        out << v;
    }

    bool TakeClip(size_t at, app::ClipEntry* e, app::ClipPairInfo* g) const {
        if (at >= clips.size()) return false;
        if (e) *e = clips[at].first;
        if (g) *g = clips[at].second;
        return true;
    }
    bool RemoveFormatAnswer(int* error) const {
        if (error) *error = removeFormatError;
        return removeFormatError == 0;
    }
    int PasswordResult(const std::string& root) const {
        const auto it = passwordResults.find(root);
        return it == passwordResults.end() ? -1 : it->second;
    }

    uintptr_t m_nextCtrl = 1;
    size_t m_cursor = 0;
};

}  // namespace kd::test
