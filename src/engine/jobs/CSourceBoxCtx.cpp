#include "engine/jobs/CSourceBoxCtx.h"

#include <cstring>

#include "engine/jobs/BackupPassword.h"
#include "engine/jobs/GroupCardJobs.h"
#include "engine/jobs/GroupSaveWriter.h"
#include "engine/jobs/KmlDocument.h"
#include "engine/messages/EngineMessages.h"
#include "engine/playback/CABuffer2.h"
#include "engine/playback/CVBuffer2.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/devices/VolumeControl.h"
#include "platform/files/DebugLog.h"
#include "platform/text/CodePage.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/container/KDAVICodec.h"

namespace kd {
namespace {

using card::Get16;
using card::Get32;
using card::kSectorSize;
using platform::DebugOutput;

constexpr uint64_t kCameraBootOffset = card::kCameraVolumeOffset;

// The kind as the debug output names it: the facade's name of it.
const char* KindName(JobKind kind) {
    switch (kind) {
    case JobKind::Save: return "AVI_EVENT_RECORD_BY_GROUP";
    case JobKind::Delete: return "AVI_EVENT_DELETE_BY_GROUP";
    case JobKind::Unlock: return "AVI_EVENT_UNLOCK_BY_GROUP";
    case JobKind::Repair: return "AVI_EVENT_REPAIR_BY_GROUP";
    case JobKind::Kml: return "AVI_EVENT_KML_BY_GROUP";
    case JobKind::None: break;
    }
    return "unknown";
}

bool HasSignature(const uint8_t* s) { return s[510] == card::kSignature0 && s[511] == card::kSignature1; }

// The jobs that change the card: they hold its exclusive lock from Start to their end.
bool ChangesCard(JobKind kind) { return kind == JobKind::Delete || kind == JobKind::Unlock || kind == JobKind::Repair; }

// Whether the entry names one group or more, all in the list.
bool InList(const std::vector<_channel_info>& list, const GroupJobEntry& e) {
    return e.startGroup >= 0 && e.groupCount >= 1 && int64_t{e.startGroup} + e.groupCount <= int64_t(list.size());
}

// The entry's groups, or null (logged) when they are not all in the list.
const _channel_info* EntryGroups(const std::vector<_channel_info>& list, const GroupJobEntry& e) {
    if (!InList(list, e)) {
        DebugOutput("CSourceBoxCtx - groups %d + %d beyond the list of %zu \n", e.startGroup, e.groupCount,
                    list.size());
        return nullptr;
    }
    return &list[size_t(e.startGroup)];
}

// The entries whose groups are not all in the list, said (empty when there is none); an entry
// of no groups asks for nothing.
std::string EntriesPastTheList(const std::vector<_channel_info>& list, const std::vector<GroupJobEntry>& entries) {
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        const GroupJobEntry& e = entries[i];
        if (e.groupCount == 0 || InList(list, e)) continue;
        text += (text.empty() ? "" : "; ") + std::string("entry ") + std::to_string(i) + " (groups " +
                std::to_string(e.startGroup) + " + " + std::to_string(e.groupCount) + ") lies past the list of " +
                std::to_string(list.size()) + " groups: nothing done for it";
    }
    return text;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
}

// What the save writes of one job entry's groups for one channel slot.
SaveEntry EntryOfSlot(const _channel_info* groups, int count, const std::string& stem, int slot) {
    SaveEntry entry{stem, slot, {}, {}};
    for (int g = 0; g < count; ++g) {
        const bool has = groups[g].Has(slot);
        entry.clips.push_back(has ? CardClipPath(groups[g].clip[slot]) : std::string());
        entry.frames.push_back(has ? groups[g].clip[slot].TotalFrames() : 0);
    }
    return entry;
}

// The recording files of a list of files on disk.
std::vector<std::string> FilesOf(const std::vector<_channel_info>& list) {
    std::vector<std::string> files;
    for (const _channel_info& pair : list)
        for (int c = 0; c < 2; ++c)
            if (pair.Has(c)) files.push_back(pair.clip[c].list.path);
    return files;
}

void SetTotalFrames(KDFileInfo& clip, uint32_t frames) {
    std::memcpy(clip.block + KDFileInfo::kTotalFramesAt, &frames, 4);
}

// What the KML job read of a clip's GPS data: its records (none for a clip without GPS data),
// or why they could not be read.
struct ClipGpsRead {
    std::vector<uint8_t> records;
    std::string failure;  // empty when read
};

// The GPS records of a listed clip: a card slot by its name and position, or a file on disk by
// its path. A clip that no longer opens as a recording (a read of it failed, or it was deleted or
// changed since it was listed) and GPS data whose read failed are failures, not "no GPS data".
ClipGpsRead ClipGps(const KDFileInfo& clip, bool card) {
    ClipGpsRead read;
    uint32_t length = 0;
    KDDataPtr<> gps;
    if (card) {
        const std::string name = CardClipPath(clip);
        KDCardAVICodec codec;
        const QDiskFileIO& file = codec.ReaderFile();
        const auto readFailed = [&](const std::string& what) {
            const int error = codec.ReaderFile().Error();
            read.failure = name + ": " + what + (error ? std::string(" (") + std::strerror(error) + ")" : "");
        };
        if (codec.AVIDec::Open(name, 1) != 0) {
            if (file.FailedReads() > 0) {
                readFailed("a read of the card failed");
            } else {
                read.failure = name + ": no longer a recording (" + codec.AVIDec::LastError() +
                               "): deleted or changed since it was listed";
            }
            return read;
        }
        const uint32_t before = file.FailedReads();
        gps.reset(codec.ReadGPSData(&length));
        if (file.FailedReads() > before) {
            readFailed("its GPS data not read");
            return read;
        }
    } else {
        KDAVICodec codec;
        if (codec.AVIDec::Open(clip.list.path, 1) != 0) {
            read.failure = clip.list.path + ": not opened (" + codec.AVIDec::LastError() +
                           "): deleted or changed since it was listed";
            return read;
        }
        gps.reset(codec.ReadGPSData(&length));
    }
    if (!gps) {
        DebugOutput("CSourceBoxCtx::KMLByGroup - no GPS data in %s \n", clip.list.path.c_str());
        return read;
    }
    read.records.assign(gps.get(), gps.get() + length);
    return read;
}

}  // namespace

CSourceBoxCtx::~CSourceBoxCtx() {
    CMyThread::Stop(UINT32_MAX);
    CloseDevice();
}

bool CSourceBoxCtx::SetGroupJob(GroupJobRequest request) {
    if (m_kind.load() != JobKind::None || IsThreadActive()) return false;
    const JobKind kind = request.kind;
    m_request = std::move(request);
    m_kind.store(kind);
    return true;
}

bool CSourceBoxCtx::Start() {
    m_startError.clear();
    m_replace = m_replaceNext.exchange(false);
    const JobKind kind = m_kind.load();
    if (m_request.entries.empty() || kind == JobKind::None) {
        m_startError = "no job";
        return false;
    }
    if (kind != JobKind::Kml) {
        // The lock before the card's checks, so that what they read is what the job changes.
        const bool prepare = !IsDeviceOpen();
        if ((prepare && !OpenCard()) || (ChangesCard(kind) && !LockCard()) || (prepare && !CheckCard())) {
            DebugOutput("CSourceBoxCtx::Start - %s: %s\n", KindName(kind), m_startError.c_str());
            CloseDevice();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        m_outputs.clear();
        m_repairs.clear();
        m_jobError.clear();
    }
    if (!CSourceCtx::Start()) {
        m_startError = "no thread";
        return false;
    }
    return true;
}

void CSourceBoxCtx::Stop(uint32_t ms) {
    CMyThread::Stop(ms);
    if (IsThreadActive()) return;  // kept: the job and the buffers stay the thread's
    m_kind.store(JobKind::None);
    m_request = GroupJobRequest();
    m_dirBuf.clear();
}

void CSourceBoxCtx::Close() {
    Stop(10000);
    if (IsThreadActive()) {
        DebugOutput("CSourceBoxCtx::Close - the job thread still runs: its device stays open\n");
        return;
    }
    if (IsDeviceOpen()) {
        Flush();
        CloseDevice();
    }
}

std::vector<std::string> CSourceBoxCtx::Outputs() const {
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    return m_outputs;
}

void CSourceBoxCtx::AddOutput(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    m_outputs.push_back(path);
}

std::vector<CSourceBoxCtx::Repaired> CSourceBoxCtx::Repairs() const {
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    return m_repairs;
}

void CSourceBoxCtx::AddRepair(const std::string& clip, const RepairOutcome& outcome) {
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    m_repairs.push_back({clip, outcome});
}

void CSourceBoxCtx::SetJobError(const std::string& why) {
    DebugOutput("CSourceBoxCtx - %s \n", why.c_str());
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    if (m_jobError.empty()) m_jobError = why;
}

std::string CSourceBoxCtx::JobError() const {
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    return m_jobError;
}

std::vector<std::string> CSourceBoxCtx::SourceFiles() const {
    const std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    if (!list || (m_cardGroups && m_cardGroups())) return {};
    return FilesOf(*list);
}

std::vector<std::string> CSourceBoxCtx::PlanOutputs(const GroupJobRequest& request) const {
    std::vector<std::string> names;
    const std::vector<std::string> stems = request.OutputStems();
    if (request.kind == JobKind::Kml) {
        for (const std::string& stem : stems) names.push_back(stem + ".kml");
        return names;
    }
    const std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    if (request.kind != JobKind::Save || !list) return names;
    const GroupSaveWriter writer(request.format == SaveFormat::Kdff, {});
    for (int c = 0; c < 2; ++c) {  // in the job's order: every entry's first files, then the second
        for (size_t i = 0; i < request.entries.size(); ++i) {
            const _channel_info* groups = EntryGroups(*list, request.entries[i]);
            if (!groups) continue;
            const SaveEntry entry = EntryOfSlot(groups, request.entries[i].groupCount, stems[i], c);
            for (std::string& name : writer.PlanNames(entry)) names.push_back(std::move(name));
        }
    }
    return names;
}

// --- card preparation

bool CSourceBoxCtx::OpenCard() {
    if (!m_owner || !m_owner->IsCardSource()) {
        m_startError = "the source is not a camera card";
        return false;
    }
    m_drive = m_owner->CardDriveNumber();
    // Only the jobs that change the card open it for writing: a card that may only be read is
    // saved from, and refused to them before they touch it.
    const bool writer = ChangesCard(m_kind.load());
    if (m_drive < 0 ||
        !OpenDevice(m_drive, writer ? platform::DeviceAccess::kReadWrite : platform::DeviceAccess::kRead)) {
        m_startError = writer && platform::IsAccessDenied(LastError()) ? kCardReadOnlyText : "card drive not opened";
        return false;
    }
    return true;
}

bool CSourceBoxCtx::LockCard() {
    if (LockDevice()) return true;
    m_startError = platform::IsDeviceBusy(LastError()) ? kCardBusyText : "the card's lock not taken";
    return false;
}

bool CSourceBoxCtx::CheckCard() { return CheckFormat() && FindDirectory() && ReadDirectory(); }

bool CSourceBoxCtx::CheckFormat() {
    uint8_t s[kSectorSize];
    if (!SetDevicePointer64(card::kFirstBootSectorOffset, kBegin) || !ReadDevice(s, kSectorSize)) {
        m_startError = "boot sector not read";
        return false;
    }
    if (!HasSignature(s)) {
        m_startError = "no boot sector at 2048";
        return false;
    }
    if (Get32(s + 32) == 0 &&
        (!SetDevicePointer64(card::kFirstBootSectorAltOffset, kBegin) || !ReadDevice(s, kSectorSize))) {
        m_startError = "boot sector at 512 not read";
        return false;
    }
    if (std::memcmp(s + 3, "KDFAT", 5) != 0) {
        m_startError = "not the camera's format";
        return false;
    }
    return true;
}

bool CSourceBoxCtx::FindDirectory() {
    uint8_t s[kSectorSize];
    m_startError = "no camera volume";
    if (!SetDevicePointer64(kCameraBootOffset, kBegin) || !ReadDevice(s, kSectorSize) || !HasSignature(s)) return false;
    int type = 0;
    if (!std::memcmp(s + 0x36, "FAT12", 5)) type = 1;
    else if (!std::memcmp(s + 0x36, "FAT16", 5)) type = 2;
    else if (!std::memcmp(s + 0x52, "FAT32", 5) || !std::memcmp(s + 0x52, "KDFS ", 5) ||
             !std::memcmp(s + 0x52, "KDFAT", 5))
        type = 3;
    if (type == 0 || Get16(s + 11) != kSectorSize) return false;
    const uint64_t perFat = type == 3 ? Get32(s + 36) : Get16(s + 22);
    if (type == 3 && perFat > card::kMaxFat32Sectors) return false;
    const uint64_t a = Get16(s + 14) + uint64_t{s[16]} * perFat;
    const uint64_t r = (uint64_t{Get16(s + 17)} * 32 + 511) / 512;
    if (a + r < 2ull * s[13]) return false;
    m_llDirOffset = static_cast<int64_t>(kCameraBootOffset + a * kSectorSize);
    m_startError.clear();
    return true;
}

bool CSourceBoxCtx::ReadDirectory() {
    m_dirBuf.assign(card::kDirectoryBytes, 0);
    if (!SetDevicePointer64(m_llDirOffset, kBegin) || !ReadDevice(m_dirBuf.data(), card::kDirectoryBytes)) {
        m_startError = "directory not read";
        return false;
    }
    int recordings = 0;
    uint8_t s[kSectorSize];
    for (uint32_t n = 0; n < card::kDirectoryEntries; ++n) {
        const uint8_t* e = &m_dirBuf[n * 32];
        if (e[0] == 0) break;
        if (e[0] == 'D' || e[0] == 0xE5) continue;
        if (e[0] != 'P') {
            m_startError = "unknown directory entry";
            return false;
        }
        const uint32_t cluster = uint32_t{Get16(e + 20)} << 16 | Get16(e + 26);
        if (cluster < card::kFirstDataCluster) continue;
        const int64_t at = m_llDirOffset + int64_t{cluster - card::kFirstDataCluster} * card::kClusterBytes;
        if (!SetDevicePointer64(at, kBegin) || !ReadDevice(s, kSectorSize)) {
            m_startError = "recording not read";
            return false;
        }
        if (!std::memcmp(s, "RIFF", 4)) ++recordings;
    }
    if (recordings == 0) {
        m_startError = "no recording on the card";
        return false;
    }
    uint8_t lockMap[card::kLockMapBytes];
    if (!ReadLockMap(*this, m_llDirOffset, lockMap)) {
        m_startError = "lock map not read";
        return false;
    }
    return true;
}

bool CSourceBoxCtx::Dismount() {
    const auto volumes = platform::DriveCatalogue::Instance().Volumes(m_drive);
    if (volumes && volumes->Dismount() == platform::VolumeResult::kDone) return true;
    SetJobError("the card's volume stays mounted: nothing written");
    return false;
}

// --- the thread

uint32_t CSourceBoxCtx::ThreadProc() {
    const JobKind kind = m_kind.load();
    const GroupJobRequest& job = m_request;  // not changed while this thread lives
    DebugOutput("CSourceBoxCtx::ThreadProc - %s \n", KindName(kind));
    // Entries that name groups past the list are passed over by every job, and said at its end.
    const std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    const std::string past = list ? EntriesPastTheList(*list, job.entries) : std::string();
    m_entriesPast = !past.empty();
    bool ok = true;
    switch (kind) {
    case JobKind::Save: ok = FATSaveByGroup2(job); break;
    case JobKind::Delete: ok = FATDelByGroup(job); break;
    case JobKind::Unlock: ok = FATUnlockByGroup(job); break;
    case JobKind::Repair: ok = FATRepairByGroup(job); break;
    case JobKind::Kml: ok = KMLByGroup(job); break;
    case JobKind::None: break;
    }
    if (ChangesCard(kind)) UnlockDevice();
    if (!past.empty()) {  // said after what else the job had to say
        DebugOutput("CSourceBoxCtx - %s \n", past.c_str());
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        m_jobError += (m_jobError.empty() ? "" : "; ") + past;
        ok = false;
    }
    if (!ok) Post(WM_JOB_ERROR, kJobFailed);
    return 0;
}

void CSourceBoxCtx::HoldBeforeWrite() {
    if (m_beforeWrite) m_beforeWrite();
}

void CSourceBoxCtx::Post(uint32_t message, int64_t value) {
    if (m_owner) m_owner->PostValue(message, value);
}

void CSourceBoxCtx::EndJob(bool rearmQueues) {
    m_kind.store(JobKind::None);
    if (rearmQueues && m_owner) {
        _frame_t area;
        if (CVBuffer2* q = m_owner->GetVideoQueue(0)) q->Arm(&area);
        if (CABuffer2* q = m_owner->GetAudioQueue(0)) q->Arm(&area);
    }
    Post(WM_JOB_FINISHED);
}

// --- save

bool CSourceBoxCtx::FATSaveByGroup2(const GroupJobRequest& job) {
    std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    if (!list) return false;
    Post(WM_SHOW_MAP);
    backup_password::Wipe();  // saved files are not protected: the password is not kept
    const bool own = job.format == SaveFormat::Kdff;
    SaveHooks hooks;
    hooks.running = [this] { return Running(); };
    hooks.progress = [this] { Post(WM_JOB_PROGRESS); };
    // The card's own device or image is never an output (the catalogue lists it), nor is an
    // existing file replaced unless the job was allowed to.
    platform::OutputRules rules;
    rules.replace = m_replace;
    GroupSaveWriter writer(own, hooks, rules);
    // A failure says too which files were not whole, and under which names they are kept.
    const auto fail = [&](std::string why) {
        if (!writer.Incomplete().empty()) why += "; not whole: " + Joined(writer.Incomplete());
        SetJobError(why);
    };
    const std::vector<std::string> stems = job.OutputStems();
    for (int c = 0; c < 2 && Running(); ++c) {
        for (size_t i = 0; i < job.entries.size() && Running(); ++i) {
            const _channel_info* groups = EntryGroups(*list, job.entries[i]);
            if (!groups) continue;
            const SaveEntry entry = EntryOfSlot(groups, job.entries[i].groupCount, stems[i], c);
            const size_t before = writer.Outputs().size();
            const auto result = writer.Save(entry);
            for (size_t k = before; k < writer.Outputs().size(); ++k) AddOutput(writer.Outputs()[k]);
            if (result == GroupSaveWriter::Result::kWriteError) {
                fail(writer.Error());
                EndJob(false);
                Post(WM_JOB_ERROR, kJobDiskFull);
                return false;
            }
            if (result == GroupSaveWriter::Result::kFailed) {  // an output refused or not made
                fail(writer.Error());
                Post(WM_JOB_ERROR, kJobOutputFailed);
                return false;
            }
            if (result == GroupSaveWriter::Result::kCardError) {
                fail(writer.Error());
                return false;
            }
        }
    }
    EndJob(true);
    // What was read is saved (under names that say so where a file is not whole); what could not
    // be read is said.
    if (!writer.Losses().empty()) {
        std::vector<std::string> lost;
        for (const ClipLoss& loss : writer.Losses()) lost.push_back(loss.Text());
        fail("reads of the card failed: " + Joined(lost));
        Post(WM_JOB_ERROR, kJobCardDataLost);
        return false;
    }
    return true;
}

// --- unlock and delete

namespace {

// The lock-map runs of the entries: the directory indexes of the clips of their groups when the
// group list holds them, else (no list) the entry's own run from its directory index. An entry
// whose groups the list does not hold changes nothing, as it wipes and repairs nothing.
std::vector<LockMarkRun> LockRuns(const std::vector<_channel_info>* list, const std::vector<GroupJobEntry>& entries) {
    std::vector<LockMarkRun> runs;
    for (const GroupJobEntry& e : entries) {
        LockMarkRun run{e.dirIndex, e.groupCount, {}};
        if (list) {
            const _channel_info* groups = EntryGroups(*list, e);
            if (!groups) continue;
            for (int g = 0; g < e.groupCount; ++g)
                for (int c = 0; c < 2; ++c)
                    if (groups[g].Has(c)) run.indexes.push_back(groups[g].clip[c].DirIndex());
        }
        runs.push_back(run);
    }
    return runs;
}

}  // namespace

bool CSourceBoxCtx::ClearCardLocks(const std::vector<_channel_info>* list, const std::vector<GroupJobEntry>& entries,
                                   bool* written) {
    *written = false;
    // Read under the card's lock, after the dismount: the bytes as they are now.
    uint8_t was[card::kLockMapBytes], now[card::kLockMapBytes];
    if (!ReadLockMap(*this, m_llDirOffset, was)) {
        SetJobError("the lock map not read: nothing written");
        return false;
    }
    std::memcpy(now, was, sizeof now);
    ClearLockMarks(now, LockRuns(list, entries));
    HoldBeforeWrite();
    *written = true;
    if (WriteLockMap(*this, m_llDirOffset, was, now)) return true;
    SetJobError("the lock map not written or not synced");
    return false;
}

bool CSourceBoxCtx::FATUnlockByGroup(const GroupJobRequest& job) {
    if (!Dismount()) return false;
    bool written = false;
    if (!ClearCardLocks(m_groups ? m_groups() : nullptr, job.entries, &written)) {
        if (written) Post(WM_JOB_FINISHED);
        return false;
    }
    EndJob(true);
    return true;
}

bool CSourceBoxCtx::FATDelByGroup(const GroupJobRequest& job) {
    std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    if (!list) return false;
    if (!Dismount()) return false;
    bool written = false;
    if (!ClearCardLocks(list, job.entries, &written)) {
        if (written) Post(WM_JOB_FINISHED);
        return false;
    }
    // A recording whose wipe fails is passed over and said at the end, per entry: not deleted,
    // or partly deleted when other parts of it (a channel, the second part of a split slot, a
    // clip of its groups) were wiped.
    std::vector<std::string> undone;
    bool partly = false;
    for (size_t i = 0; i < job.entries.size() && Running(); ++i) {
        const _channel_info* groups = EntryGroups(*list, job.entries[i]);
        if (!groups) continue;
        std::vector<std::string> wiped, unwiped;
        for (int g = 0; g < job.entries[i].groupCount && Running(); ++g) {
            for (int c = 0; c < 2; ++c) {
                if (!groups[g].Has(c)) continue;
                const std::string path = CardClipPath(groups[g].clip[c]);
                std::string why;
                if (WipeCardFileHead(*this, path, &why)) {
                    wiped.push_back(path + " (" + (c == 0 ? "CH2" : "CH1") + ")");
                    continue;
                }
                DebugOutput("CSourceBoxCtx::FATDelByGroup - %s \n", why.c_str());
                unwiped.push_back(why);
            }
            if (Running()) Post(WM_JOB_PROGRESS);
        }
        if (unwiped.empty()) continue;
        undone.push_back(wiped.empty() ? "not deleted: " + Joined(unwiped)
                                       : "partly deleted: " + Joined(wiped) + " deleted, but " + Joined(unwiped));
        partly |= !wiped.empty();
    }
    EndJob(true);
    if (undone.empty()) return true;
    SetJobError(Joined(undone));
    if (partly) Post(WM_JOB_ERROR, kJobPartlyDeleted);
    return false;
}

// --- repair

bool CSourceBoxCtx::FATRepairByGroup(const GroupJobRequest& job) {
    std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    if (!list) return false;
    const platform::StopTest stop = [this] { return !Running(); };
    auto progress = [&] {
        if (m_owner) m_owner->SendMessage(WM_JOB_PROGRESS, 0, stop);
    };
    progress();
    if (!Dismount()) return false;
    HoldBeforeWrite();
    // A recording that is not repaired is passed over and said at the end; a failed read or
    // write of the card ends the job.
    std::vector<std::string> refused;
    for (size_t i = 0; i < job.entries.size() && Running(); ++i) {
        const _channel_info* groups = EntryGroups(*list, job.entries[i]);
        if (!groups) continue;
        for (int g = 0; g < job.entries[i].groupCount && Running(); ++g) {
            _channel_info& pair = (*list)[size_t(job.entries[i].startGroup + g)];
            for (int c = 0; c < 2 && Running(); ++c) {
                if (!pair.Has(c)) continue;
                const std::string& clip = pair.clip[c].list.path;
                CardFileRepair file;
                if (!LocateCardFile(CardClipPath(pair.clip[c]), &file)) {
                    DebugOutput("CSourceBoxCtx::FATRepairByGroup - %s not opened \n", clip.c_str());
                    refused.push_back(clip + ": not opened");
                    continue;
                }
                file.fps = pair.clip[c].Fps();
                file.clearEndZone = c == 0;
                RepairOutcome outcome;
                std::string why;
                switch (RepairCardFile(*this, file, &outcome, &why)) {
                case RepairResult::kRepaired:
                    SetTotalFrames(pair.clip[c], outcome.frames);
                    AddRepair(clip, outcome);
                    break;
                case RepairResult::kRefused: refused.push_back(clip + ": " + why); break;
                case RepairResult::kDeviceError: SetJobError(clip + ": " + why); return false;
                }
                progress();
            }
        }
    }
    const bool stopped = !Running();
    m_kind.store(JobKind::None);
    if (!stopped && refused.empty() && !m_entriesPast) Post(WM_REPAIR_DONE);
    Post(WM_JOB_FINISHED);
    if (refused.empty()) return true;
    SetJobError("not repaired: " + Joined(refused));
    return false;
}

// --- KML

bool CSourceBoxCtx::KMLByGroup(const GroupJobRequest& job) {
    std::vector<_channel_info>* list = m_groups ? m_groups() : nullptr;
    if (!list) return false;
    const bool card = m_cardGroups && m_cardGroups();
    Post(WM_JOB_PROGRESS);
    // No document over a recording it reads, a card, a document made before, or (unless allowed)
    // an existing file.
    platform::OutputRules rules;
    if (!card) rules.inputs = FilesOf(*list);
    rules.replace = m_replace;
    const std::vector<std::string> stems = job.OutputStems();
    int failed = 0;
    // A clip whose GPS data could not be read leaves its document unmade (the later entries go
    // on); what was not read is said at the end.
    std::vector<std::string> unread;
    // A stop ends the document in hand (after the recording being read) and the entries.
    for (size_t i = 0; i < job.entries.size(); ++i) {
        const GroupJobEntry& entry = job.entries[i];
        const std::string path = stems[i] + ".kml";
        KmlDocument doc;
        if (!doc.Create(path, KmlEscapedName(entry.title.c_str(), entry.title.size()), rules)) {
            SetJobError(doc.Error());
            ++failed;
            continue;
        }
        const _channel_info* groups = EntryGroups(*list, entry);
        std::string lost;
        for (int g = 0; groups && g < entry.groupCount && lost.empty(); ++g) {
            const int c = groups[g].FirstChannel();
            if (c >= 0) {
                const ClipGpsRead gps = ClipGps(groups[g].clip[c], card);
                lost = gps.failure;
                doc.AddGpsRecords(gps.records.data(), static_cast<uint32_t>(gps.records.size()));
            }
            if (!Running()) break;
        }
        if (!lost.empty()) {
            DebugOutput("CSourceBoxCtx::KMLByGroup - %s \n", lost.c_str());
            unread.push_back(lost + "; " + path + " not made");  // doc, unfinished, removes it
        } else if (doc.Finish()) {
            AddOutput(path);
            rules.inputs.push_back(path);
        } else {
            SetJobError(doc.Error());
            ++failed;
        }
        Post(WM_JOB_PROGRESS);
        if (!Running()) break;
    }
    m_kind.store(JobKind::None);
    Post(WM_JOB_FINISHED);
    if (!unread.empty()) {
        SetJobError(std::string(card ? "reads of the card failed: " : "recordings not read: ") + Joined(unread));
        Post(WM_JOB_ERROR, kJobCardDataLost);
    }
    if (failed > 0) Post(WM_JOB_ERROR, kJobOutputFailed);
    return failed == 0 && unread.empty();
}

}  // namespace kd
