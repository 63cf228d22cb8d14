// Commands over the engine facade, calling the KD_* functions in the order the windows do:
// facade-open (open a source and list its groups) and group-job (run one group job and print
// its notifications as they are handled). SOURCE is a card (drive letter or image), a folder,
// or recording files.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "SourceLetter.h"
#include "engine/facade/KD.h"
#include "engine/facade/KDCtrl.h"
#include "engine/jobs/CSourceBoxCtx.h"
#include "engine/messages/EngineMessages.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/display/Presenter.h"
#include "platform/system/Clock.h"
#include "platform/system/NotifySink.h"
#include "platform/text/CodePage.h"
#include "storage/card/CardLayout.h"

namespace kd::tool {
namespace {

using nlohmann::json;

// Gives the name of each engine message for the printed notification lines. Any id not in the
// table prints as "?". The table is built once, on first use.
const char* MessageName(uint32_t id) {
    static const std::map<uint32_t, const char*> names = {
        {WM_PLAY_LIST_END, "WM_PLAY_LIST_END"},   {WM_JOB_FINISHED, "WM_JOB_FINISHED"},
        {WM_JOB_PROGRESS, "WM_JOB_PROGRESS"},     {WM_PLAY_NEXT, "WM_PLAY_NEXT"},
        {WM_GPS_POSITION, "WM_GPS_POSITION"},     {WM_JOB_ERROR, "WM_JOB_ERROR"},
        {WM_REPAIR_DONE, "WM_REPAIR_DONE"},       {WM_GSENSOR_DATA, "WM_GSENSOR_DATA"},
        {WM_GSENSOR_HEADER, "WM_GSENSOR_HEADER"}, {WM_GSENSOR_CURSOR, "WM_GSENSOR_CURSOR"},
        {WM_SLIDER_RANGE, "WM_SLIDER_RANGE"},     {WM_SLIDER_REDRAW, "WM_SLIDER_REDRAW"},
        {WM_CARD_REMOVED, "WM_CARD_REMOVED"},     {WM_SHOW_MAP, "WM_SHOW_MAP"},
        {WM_PLAY_TICK, "WM_PLAY_TICK"},           {WM_SNAPSHOT_ERROR, "WM_SNAPSHOT_ERROR"},
    };
    const auto it = names.find(id);
    return it == names.end() ? "?" : it->second;
}

// The error of a listing that could not list everything as it is.
std::string ListingFailure(const std::vector<std::string>& problems) {
    // For problems {"a", "b"} this gives "the listing is not whole: a; b".
    std::string text = "the listing is not whole: ";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
    return text;
}

// The facade in the windows' calling order: start-up, then one source opened. Notifications go
// to a queued sink that this thread drains (the user-interface thread's part).
class FacadeSession {
public:
    // Members are built in declaration order: m_sink exists before the body passes it to the
    // facade, and it forwards each notification to onNotification. The calls that follow must
    // happen in this order: ctrl, notify target, video windows, players, callback, then modes.
    explicit FacadeSession(bool printCalls)
        : m_print(printCalls), m_sink([this](const platform::Notification& n) { OnNotification(n); }) {
        // The last argument 0 keeps any KDPLAY_SOUND the caller already set.
        setenv("KDPLAY_SOUND", "silent", 0);
        std::setlocale(LC_ALL, "");  // as the program runs: the user's locale (numbers may use a comma)
        // With printing on, Call prints whether the controller was created.
        m_ctrl = Call("KD_CreateCtrl", KD_CreateCtrl(), [](KDCtrl* c) { return json(c != nullptr); });
        KD_SetNotifyWindow(m_ctrl, &m_sink, &m_sink);
        Log("KD_SetNotifyWindow");
        // Two 640x480 memory presenters stand as the two video windows.
        KD_SetVideoWindows(m_ctrl, &m_windows[0], &m_windows[1]);
        Log("KD_SetVideoWindows");
        m_play =
            Call("KD_CreatePlayers", KD_CreatePlayers(m_ctrl), [](MediaPlayCtrl* p) { return json(p != nullptr); });
        Log("KD_RegisterEventCallback", KD_RegisterEventCallback(m_play, 0, &NoKey, nullptr));
        KD_SetSourceMode(m_play, 'C');
        Log("KD_SetSourceMode");
        KD_SetDisplayOptions(m_play, 1, 0);
        Log("KD_SetDisplayOptions");
        KD_SetFlipMode(m_ctrl, 0, 0);
        KD_SetFlipMode(m_ctrl, 1, 0);
        Log("KD_SetFlipMode");
    }
    // Tears down in reverse of set-up. The card is closed only if Open opened one, and the sink is
    // closed after the controller is destroyed.
    ~FacadeSession() {
        KD_StopPlay(m_play);
        KD_CloseFile(m_play);
        KD_DestroyPlayers();
        KD_Stop(m_ctrl);
        if (m_card) KD_CloseCard();
        KD_DestroyCtrl(m_ctrl);
        m_sink.Close();
    }

    // The number of groups, or -1 after why not on standard error. showFirstGroup: the window's
    // own seek to the first group, whose first pictures it shows; a job needs only the groups.
    int Open(const Args& sources, bool showFirstGroup) {
        // Fail's return value is dropped by the comma operator, so -1 is what Open returns.
        if (sources.empty()) return Fail("no SOURCE"), -1;
        // Whatever an earlier Open left playing or open is shut first.
        KD_StopPlay(m_play);
        KD_CloseFile(m_play);
        KD_CloseCard();
        KD_Stop(m_ctrl);
        Log("KD_StopPlay, KD_CloseFile, KD_CloseCard, KD_Stop");
        std::error_code ec;
        int loaded = 0;
        // Passing ec makes an unreadable path count as not a directory instead of throwing.
        if (sources.size() == 1 && std::filesystem::is_directory(sources[0], ec)) {
            kind = "folder";
            KD_SetSourceType(m_play, 1);
            Log("KD_SetSourceType", 1);
            Log("KD_Open", KD_Open(m_ctrl, sources[0]));
            loaded = Log("KD_LoadFiles", KD_LoadFiles(m_play, sources));
        } else if (IsRecordingFile(sources[0])) {
            kind = "files";
            KD_SetSourceType(m_play, 1);
            Log("KD_SetSourceType", 1);
            Log("KD_Open", KD_Open(m_ctrl, sources[0]));
            loaded = Log("KD_LoadFiles", KD_LoadFiles(m_play, sources));
        } else {
            kind = "card";
            const char letter = SourceLetter(sources[0]);
            if (!letter) return -1;
            const auto drive = platform::DriveCatalogue::Instance().FindByLetter(letter);
            if (!drive) return Fail("no drive " + std::string(1, letter)), -1;
            KD_SetSourceType(m_play, 2);
            Log("KD_SetSourceType", 2);
            Log("KD_Open", KD_Open(m_ctrl, "car2://" + std::to_string(drive->physical)));
            const std::string root(1, letter);
            const int opened = Log("KD_OpenCard", KD_OpenCard(root, u""));
            if (opened != 0) {
                // The busy code adds kCardBusyText to the message; other codes show only the
                // number.
                const std::string why = opened == QDiskSystem::kCardBusy ? std::string(": ") + kCardBusyText : "";
                return Fail("card not opened: " + std::to_string(opened) + why), -1;
            }
            // Set only after a successful open, so the destructor closes only a card that this
            // session opened.
            m_card = true;
            KD_CloseFile(m_play);
            Log("KD_CloseFile");
            // The listing is loaded from the opened card, and its count is what Open returns.
            loaded = Log("KD_LoadFileList", KD_LoadFileList(m_play, nullptr));
            Log("KD_SetTimeZone", KD_SetTimeZone(m_ctrl, root, CDiskSystem::GetTimeZoneBias()));
            // The drive is given as a raw device path: letter E gives \\.\E:.
            KD_SetCardDrive(m_ctrl, std::string("\\\\.\\") + letter + ":");
            Log("KD_SetCardDrive");
        }
        // Read for every kind of source, so callers can refuse or flag a listing that is not
        // whole.
        problems = KD_GetListingProblems(m_play);
        Log("KD_SetSpeed", KD_SetSpeed(m_play, 4));
        const _channel_info* pair = nullptr;
        Log("KD_GetFirstClip", KD_GetFirstClip(m_play, &pair) != nullptr);
        // A single recording file gets no seek. More than one file, a folder or a card does, when
        // showFirstGroup asks.
        if (showFirstGroup && (kind != "files" || sources.size() > 1)) Log("KD_SeekList", KD_SeekList(m_play, 0));
        return loaded;
    }

    // Walks the listing from the first clip and numbers each group from 0. Each group lists up to
    // two channels, and a channel the group does not have is skipped.
    json Groups() {
        json out = json::array();
        const _channel_info* pair = nullptr;
        int i = 0;
        for (const uint8_t* e = KD_GetFirstClip(m_play, &pair); e; e = KD_GetNextClip(m_play, e, &pair), ++i) {
            json clips = json::array();
            for (int c = 0; c < 2; ++c) {
                if (!pair->Has(c)) continue;
                clips.push_back({{"channel", c},
                                 {"path", pair->clip[c].list.path},
                                 {"dir_index", pair->clip[c].DirIndex()},
                                 {"frames", pair->clip[c].TotalFrames()},
                                 {"lock", pair->clip[c].LockFlags()}});
            }
            out.push_back(
                {{"index", i}, {"group", pair->groupId}, {"start", pair->start}, {"end", pair->end}, {"clips", clips}});
        }
        return out;
    }

    KDCtrl* ctrl() const { return m_ctrl; }
    platform::QueuedNotifySink& sink() { return m_sink; }
    // Called for each notification the sink hands over; when empty, notifications are dropped.
    std::function<void(const platform::Notification&)> onNotification;
    std::string kind;
    // What the listing could not list as it is (KD_GetListingProblems).
    std::vector<std::string> problems;

private:
    static void* NoKey(int32_t, void*, void*) { return nullptr; }
    template <class T, class F>
    T Call(const char* name, T value, F toJson) {
        if (m_print) PrintJson(json{{"call", name}, {"result", toJson(value)}});
        return value;
    }
    int Log(const char* name, int result) {
        if (m_print) PrintJson(json{{"call", name}, {"result", result}});
        return result;
    }
    void Log(const char* name) {
        if (m_print) PrintJson(json{{"call", name}});
    }
    void OnNotification(const platform::Notification& n) {
        if (onNotification) onNotification(n);
    }

    bool m_print;
    platform::QueuedNotifySink m_sink;
    platform::MemoryPresenter m_windows[2] = {platform::MemoryPresenter(640, 480), platform::MemoryPresenter(640, 480)};
    KDCtrl* m_ctrl = nullptr;
    MediaPlayCtrl* m_play = nullptr;
    bool m_card = false;
};

// Opens the sources with the window's first-group seek and handles what opening posted. It prints
// the groups; with --calls, every facade call is printed before that.
int FacadeOpen(const Args& args) {
    ArgReader reader(args);
    const bool calls = reader.Flag("--calls");
    if (reader.Positional().empty()) return Usage();
    FacadeSession session(calls);
    const int groups = session.Open(reader.Positional(), true);
    if (groups < 0) return 1;
    session.sink().Drain();
    json out{{"source", session.kind}, {"loaded", groups}, {"groups", session.Groups()}};
    // A listing that could not read everything it lists says so.
    if (!session.problems.empty()) {
        out["listing_problems"] = session.problems;
        out["error"] = ListingFailure(session.problems);
        // The groups are still printed, but a listing that is not whole makes the exit status 1.
        Fail(out["error"]);
    }
    return PrintResult(out, session.problems.empty() ? 0 : 1);
}

// save and save-vlg run the same job; the output format tells them apart later.
const std::map<std::string, JobKind> kJobs = {{"save", JobKind::Save},     {"save-vlg", JobKind::Save},
                                              {"delete", JobKind::Delete}, {"unlock", JobKind::Unlock},
                                              {"repair", JobKind::Repair}, {"kml", JobKind::Kml}};

// Parses the options and entries and opens the sources, then fills the job array and starts one
// group job. It prints each notification as a line, waits for the job's thread, and prints a
// summary whose exit status is 0 only if the job started and reported no error.
int GroupJob(const Args& args) {
    ArgReader reader(args);
    long long stopAfter = 0;
    const std::string stop = reader.Option("--stop-after-progress", "0");
    // 0, the default, means the job is never stopped early.
    if (!ParseInt(stop, &stopAfter, 0, 1000000)) return Usage("--stop-after-progress: a count");
    const bool hold = reader.Flag("--hold-before-write");
    const bool overwrite = reader.Flag("--overwrite");
    const bool plan = reader.Flag("--plan");
    std::vector<std::string> entries;
    // --entry is read repeatedly until Option returns empty, so an empty value ends the list.
    for (std::string e = reader.Option("--entry"); !e.empty(); e = reader.Option("--entry")) entries.push_back(e);
    Args positional = reader.Positional();
    // The job name is the last positional argument, and at least one source must come before it.
    if (positional.size() < 2) return Usage();
    const std::string jobName = positional.back();
    positional.pop_back();
    const auto job = kJobs.find(jobName);
    if (job == kJobs.end()) return Usage("unknown job " + jobName);
    if (entries.empty()) return Usage("no --entry");

    FacadeSession session(false);
    if (session.Open(positional, false) < 0) return 1;
    session.sink().Drain();  // what opening the source posted
    // Entries name groups by their place in the listing: over a listing that is not whole they
    // might name others than meant, so no job starts.
    if (!session.problems.empty()) {
        const std::string why = ListingFailure(session.problems) + "; no job started";
        Fail(why);
        return PrintResult(
            json{{"job", jobName}, {"ended_by", "refused"}, {"error", why}, {"listing_problems", session.problems}}, 1);
    }

    // The job array as the windows fill it.
    std::vector<STRUCT_GROUPJOB> jobs(entries.size());
    std::vector<_channel_info> groups;
    const _channel_info* pair = nullptr;
    // Each group is copied so that an entry's START can look up its first channel's directory
    // index.
    for (const uint8_t* e = KD_GetFirstClip(nullptr, &pair); e; e = KD_GetNextClip(nullptr, e, &pair))
        groups.push_back(*pair);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<std::string> f;
        std::string part;
        // Only the first three commas split. "0,2,out,my,name" gives {"0","2","out"}, and the
        // rest, "my,name,", loses its trailing comma to become NAME.
        for (char ch : entries[i] + ",") {
            if (ch == ',' && f.size() < 3) f.push_back(part), part.clear();
            else part += ch;
        }
        if (!part.empty() && part.back() == ',') part.pop_back();
        if (!part.empty()) f.push_back(part);
        long long start = 0, count = 0;
        // START must be 0 to 100000 and COUNT 1 to 100000; STEM is required.
        if (f.size() < 3 || !ParseInt(f[0], &start, 0, 100000) || !ParseInt(f[1], &count, 1, 100000))
            return Usage("--entry START,COUNT,STEM[,NAME]: " + entries[i]);
        STRUCT_GROUPJOB& j = jobs[i];
        j.nStartGroup = int32_t(start);
        j.nGroupCount = int32_t(count);
        // nDirIndex is set only when START falls inside the listing and that group has a channel.
        if (size_t(start) < groups.size()) {
            const int c = groups[size_t(start)].FirstChannel();
            if (c >= 0) j.nDirIndex = groups[size_t(start)].clip[c].DirIndex();
        }
        const std::u16string stem = platform::Utf8ToUtf16(f[2]);
        // Stems over 253 UTF-16 units are refused before the copy, which takes 2 bytes per unit.
        if (stem.size() > 253) return Usage("STEM too long: " + f[2]);
        std::memcpy(j.szPath, stem.data(), 2 * stem.size());
        // At most sizeof szName - 1 bytes are copied, so the last byte is never written here.
        if (f.size() > 3) std::strncpy(j.szName, f[3].c_str(), sizeof j.szName - 1);
    }

    KDCtrl* ctrl = session.ctrl();
    const int format = jobName == "save-vlg" ? 1 : 0;
    if (plan)  // the names the job would give its files, as the window asks before it starts one
        return PrintResult(
            json{{"job", jobName},
                 {"outputs", KD_JobOutputs(ctrl, jobs.data(), int(jobs.size()), FacadeJobKind(job->second), format)}});

    // One line per notification as the window handles it; a stop after the Nth progress.
    std::map<std::string, int> counts;
    json endedBy = "finished";
    json error = nullptr;
    int progress = 0;
    bool jobEnded = false;
    // Runs on this thread whenever the sink hands over a queued notification. Each call prints a
    // line, counts the message by name and records how the job ended.
    session.onNotification = [&](const platform::Notification& n) {
        PrintJson(json{{"message", n.message}, {"name", MessageName(n.message)}, {"value", n.value}});
        ++counts[MessageName(n.message)];
        if (n.message == WM_JOB_FINISHED || n.message == WM_JOB_ERROR) jobEnded = true;
        if (n.message == WM_JOB_ERROR) {
            // The first error code is kept, except that a later kJobFailed replaces it.
            if (error.is_null() || n.value == kJobFailed) error = n.value;
            endedBy = "error";
        }
        // With --stop-after-progress 3, the third progress message stops the controller and the
        // job ends as "stopped".
        if (n.message == WM_JOB_PROGRESS && stopAfter > 0 && ++progress == stopAfter) {
            KD_Stop(ctrl);
            endedBy = "stopped";
        }
    };
    KD_Stop(ctrl);
    CSourceBoxCtx& worker = ctrl->GetJobWorker();
    if (hold) {
        // The card job holds the card, having read what it changes: it goes on once standard
        // input gives a line or ends.
        worker.SetBeforeCardWrite([] {
            std::fputs("kdtool: holding the card\n", stderr);
            std::fflush(stderr);
            std::string line;
            std::getline(std::cin, line);
        });
    }
    KD_SetReplaceOutputs(ctrl, overwrite);
    const uint64_t start = platform::MonotonicMs();
    const JobKind kind = job->second;
    const STRUCT_GROUPJOB* array = jobs.data();
    const int n = int(jobs.size());
    bool started = false;
    switch (kind) {
    case JobKind::Save: started = KD_BackupByGroup(ctrl, array, n, 3, format); break;
    case JobKind::Delete: started = KD_DeleteByGroup(ctrl, array, n, 0); break;
    case JobKind::Unlock: started = KD_UnlockByGroup(ctrl, array, n, 0); break;
    case JobKind::Repair: started = KD_RepairByGroup(ctrl, array, n, 0); break;
    case JobKind::Kml: started = KD_KMLByGroup(ctrl, array, n, 0); break;
    case JobKind::None: break;
    }
    // The job's thread returns right after its last notification: once one came, wait for that
    // end rather than for a notification more.
    while (!worker.WaitForEnd(jobEnded ? 50 : 0)) session.sink().HandleNext(50);
    // Handles anything still queued after the thread ended.
    session.sink().Drain();
    const uint64_t elapsed = platform::MonotonicMs() - start;
    // A job that did not start is "refused", and the worker's start error text replaces the
    // numeric error.
    if (!started) {
        endedBy = "refused";
        if (!worker.StartError().empty()) error = worker.StartError();  // why, in place of the -9
    }
    // Only a text error is passed to Fail; a numeric code appears only in the printed result.
    if (error.is_string()) Fail(error.get<std::string>());
    const auto outputs = worker.Outputs();
    json repaired = json::array();
    for (const auto& r : worker.Repairs())
        repaired.push_back({{"clip", r.clip},
                            {"frames", r.outcome.frames},
                            {"entries", r.outcome.entries},
                            {"audio_chunks", r.outcome.audioChunks},
                            {"movi_bytes", r.outcome.moviBytes},
                            {"walked_bytes", r.outcome.walkedBytes},
                            {"passed_over", r.outcome.passedOver},
                            {"reached_index", r.outcome.reachedIndex}});
    const std::string reason = worker.JobError();
    KD_Stop(ctrl);  // joins the finished job thread, as the window does after WM_JOB_FINISHED
    if (!reason.empty()) Fail(reason);
    // The numeric locale is reported because the constructor takes the user's locale, in which
    // numbers may use a comma.
    return PrintResult(json{{"job", jobName},
                            {"ended_by", endedBy},
                            {"error", error},
                            {"reason", reason.empty() ? json(nullptr) : json(reason)},
                            {"counts", counts},
                            {"outputs", outputs},
                            {"repaired", repaired},
                            {"elapsed_ms", elapsed},
                            {"numeric_locale", std::setlocale(LC_NUMERIC, nullptr)}},
                       started && error.is_null() ? 0 : 1);
}

// facade-open takes one or more sources; group-job takes sources, then the job name and its
// options.
const KdCommand kFacadeOpen("facade-open", "facade-open SOURCE... [--calls]", FacadeOpen);
const KdCommand kGroupJob(
    "group-job",
    "group-job SOURCE... save|save-vlg|delete|unlock|repair|kml --entry START,COUNT,STEM[,NAME]... "
    "[--stop-after-progress N] [--hold-before-write] [--overwrite] [--plan]  (--plan: only the outputs' names)",
    GroupJob);

}  // namespace
}  // namespace kd::tool
