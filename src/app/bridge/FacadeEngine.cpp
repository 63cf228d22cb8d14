/*
 * FacadeEngine implements the app's engine interface by forwarding to the KD_ facade, converting
 * between the facade's raw structures and the app's types. Clip enumeration turns the facade's raw
 * info block and channel group into ClipEntry and ClipPairInfo. Group requests become an array of
 * facade entries. Card passwords are converted to UTF-16 and wiped after each call. Card
 * operations pass their std::function progress through one C-style callback that receives it as
 * the user pointer.
 */
#include "app/bridge/FacadeEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/facade/KD.h"
#include "engine/groups/KDFileInfo.h"
#include "platform/system/SecureZero.h"
#include "platform/text/CodePage.h"

namespace kd::app {

namespace {

// A password in the form the card digest takes, wiped when it goes.
class WidePassword {
public:
    explicit WidePassword(const std::string& utf8) : m_text(platform::Utf8ToUtf16(utf8)) {}
    // Wipes the UTF-16 buffer on destruction so the converted password does not outlive the facade
    // call. Copying is deleted so no second, unwiped buffer can exist.
    ~WidePassword() { platform::SecureZero(m_text.data(), m_text.size() * sizeof(char16_t)); }
    WidePassword(const WidePassword&) = delete;
    WidePassword& operator=(const WidePassword&) = delete;
    const std::u16string& Text() const { return m_text; }

private:
    std::u16string m_text;
};

// Reads the header fields through KDFileInfo's accessors. Empty becomes 1 or 0, and cardDate is
// copied bytewise at the header's own size.
ClipHeader ToHeader(const KDFileInfo& f) {
    ClipHeader h;
    h.resolution = f.Resolution();
    h.dirIndex = f.DirIndex();
    h.frameRate = f.Fps();
    std::memcpy(h.cardDate, f.CardDate(), sizeof h.cardDate);
    h.sizeMiB = f.SizeMiB();
    h.lockFlags = f.LockFlags();
    h.emptyClip = f.Empty() ? 1 : 0;
    h.cameraByte = f.CameraByte();
    h.frameCount = f.TotalFrames();
    return h;
}

ClipFileInfo ToClip(const KDFileInfo& f) {
    ClipFileInfo c;
    // Fills the ClipHeader base first, then the list fields that only ClipFileInfo carries.
    static_cast<ClipHeader&>(c) = ToHeader(f);
    c.path = f.list.path;
    c.startTime = f.list.start;
    c.endTime = f.list.end;
    c.channel = f.list.channel;
    c.groupId = f.list.groupId;
    c.groupListIndex = f.list.groupListIndex;
    return c;
}

// Converts channels 0 and 1 of a facade group along with the group's totals. Both clip and
// clipIndex must hold at least two entries.
ClipPairInfo ToPair(const _channel_info& g) {
    ClipPairInfo p;
    for (int ch = 0; ch < 2; ++ch) {
        p.clip[ch] = ToClip(g.clip[ch]);
        p.clipIndex[ch] = g.clipIndex[ch];
    }
    p.sizeMiB = g.size;
    p.startTime = g.start;
    p.endTime = g.end;
    p.presence = g.presence;
    p.groupId = g.groupId;
    return p;
}

// Example: Kdff gives 1 and every other format gives 0, which is the value the facade receives as
// its format flag.
int FormatFlag(SaveFormat format) { return format == SaveFormat::Kdff ? 1 : 0; }

// A null block returns false and leaves entry and pair untouched. Otherwise block must hold at
// least sizeof KDFileInfo::block bytes, which are copied into a fresh KDFileInfo to read the
// header. A null group yields a value-initialised pair.
bool TakeClip(const uint8_t* block, const _channel_info* group, ClipEntry* entry, ClipPairInfo* pair) {
    if (!block) return false;
    if (entry) {
        KDFileInfo first;
        std::memcpy(first.block, block, sizeof first.block);
        *entry = ToHeader(first);
    }
    if (pair) *pair = group ? ToPair(*group) : ClipPairInfo{};
    return true;
}

// The card operations' progress callback, with our function as its user pointer.
void Progress(void* user, int percent) {
    // Forwards only when both the user pointer and the function it holds are set, so an empty
    // CardProgress drops every report.
    if (auto* f = static_cast<CardProgress*>(user); f && *f) (*f)(percent);
}

}  // namespace

CtrlHandle FacadeEngine::CreateCtrl() { return KD_CreateCtrl(); }
void FacadeEngine::DestroyCtrl(CtrlHandle ctrl) { KD_DestroyCtrl(ctrl); }
void FacadeEngine::SetNotifyWindow(CtrlHandle ctrl, platform::NotifySink* sink) {
    KD_SetNotifyWindow(ctrl, sink, sink);
}
void FacadeEngine::SetVideoWindows(CtrlHandle ctrl, platform::Presenter* channel0, platform::Presenter* channel1) {
    KD_SetVideoWindows(ctrl, channel0, channel1);
}
int FacadeEngine::Open(CtrlHandle ctrl, const std::string& locator) { return KD_Open(ctrl, locator); }
void FacadeEngine::Stop(CtrlHandle ctrl) { KD_Stop(ctrl); }
void FacadeEngine::SetSpeedTestRun(CtrlHandle ctrl, bool run) { KD_SetSpeedTestRun(ctrl, run ? 1 : 0); }
void FacadeEngine::SetCardDrive(CtrlHandle ctrl, const std::string& volumePath) { KD_SetCardDrive(ctrl, volumePath); }

PlayHandle FacadeEngine::CreatePlayers(CtrlHandle ctrl) { return KD_CreatePlayers(ctrl); }
void FacadeEngine::DestroyPlayers() { KD_DestroyPlayers(); }
void FacadeEngine::SetSourceType(PlayHandle play, int type) { KD_SetSourceType(play, type); }
void FacadeEngine::SetSourceMode(PlayHandle play, SourceMode mode) { KD_SetSourceMode(play, FacadeSourceMode(mode)); }
int FacadeEngine::LoadFile(PlayHandle play, const std::string& path) { return KD_LoadFile(play, path); }
int FacadeEngine::LoadFileList(PlayHandle play, const std::string* folder) { return KD_LoadFileList(play, folder); }
int FacadeEngine::LoadFiles(PlayHandle play, std::vector<std::string> paths) {
    return KD_LoadFiles(play, std::move(paths));
}
int FacadeEngine::CloseFile(PlayHandle play) { return KD_CloseFile(play); }

bool FacadeEngine::GetFirstClip(PlayHandle play, ClipEntry* entry, ClipPairInfo* pair) {
    // Stays null unless the facade sets it, and TakeClip then returns an empty pair.
    const _channel_info* group = nullptr;
    const uint8_t* block = KD_GetFirstClip(play, &group);
    return TakeClip(block, group, entry, pair);
}

bool FacadeEngine::GetNextClip(PlayHandle play, ClipEntry* entry, ClipPairInfo* pair) {
    const _channel_info* group = nullptr;
    // Same conversion as GetFirstClip, passing null for the facade's middle argument.
    const uint8_t* block = KD_GetNextClip(play, nullptr, &group);
    return TakeClip(block, group, entry, pair);
}

int FacadeEngine::OpenCard(const std::string& driveRoot, const std::string& password) {
    // The UTF-16 copy is wiped when wide leaves scope, after KD_OpenCard has returned.
    WidePassword wide(password);
    return KD_OpenCard(driveRoot, wide.Text());
}
void FacadeEngine::CloseCard() { KD_CloseCard(); }
int FacadeEngine::LoadCardFileEntry() { return KD_LoadCardFileEntry(); }

std::vector<GpsLogEntry> FacadeEngine::GetGPSLogList() {
    std::vector<GpsLogEntry> out;
    // Copies each facade log record field by field. The date bytes are copied at the size of
    // cardDate.
    for (const GPSLOG_LIST& e : KD_GetGPSLogList()) {
        GpsLogEntry g;
        std::memcpy(g.cardDate, e.date, sizeof g.cardDate);
        g.recordOffset = e.offset;
        g.value = e.value;
        out.push_back(g);
    }
    return out;
}

int FacadeEngine::RegisterEventCallback(PlayHandle play, int id, EngineEventCallback callback, void* user) {
    return KD_RegisterEventCallback(play, id, callback, user);
}

bool FacadeEngine::Play(PlayHandle play) { return KD_Play(play); }
void FacadeEngine::Pause(PlayHandle play) { KD_Pause(play); }
void FacadeEngine::StopPlay(PlayHandle play) { KD_StopPlay(play); }
bool FacadeEngine::IsPlaying(PlayHandle play) { return KD_IsPlaying(play); }
bool FacadeEngine::IsOpened(PlayHandle play) { return KD_IsOpened(play); }
int FacadeEngine::SeekFrame(PlayHandle play, int frame) { return KD_SeekFrame(play, frame); }
int FacadeEngine::SeekList(PlayHandle play, int pairIndex) { return KD_SeekList(play, pairIndex); }
int FacadeEngine::SetRepeatRange(PlayHandle play, int from, int to) { return KD_SetRepeatRange(play, from, to); }
int FacadeEngine::SetSpeed(PlayHandle play, int speedIndex) { return KD_SetSpeed(play, speedIndex); }

bool FacadeEngine::GetGPSData(PlayHandle play, std::vector<GpsSample>* track, int groupIndex, int count) {
    // A null track fails at once, without calling the facade.
    if (!track) return false;
    std::vector<_GpsValEntry> entries;
    const bool ok = KD_GetGPSData(play, &entries, groupIndex, count);
    // track is emptied and refilled from entries whether or not ok is true, so even a failed call
    // replaces its old contents.
    track->clear();
    for (const _GpsValEntry& e : entries)
        track->push_back(GpsSample{e.time, e.valid, e.latitude, e.longitude, e.speed, e.course});
    return ok;
}

void FacadeEngine::SetVolume(PlayHandle play, int level) { KD_SetVolume(play, level); }
void FacadeEngine::SetChannelView(CtrlHandle ctrl, int view) { KD_SetChannelView(ctrl, view); }
void FacadeEngine::SetViewSize(CtrlHandle ctrl, int mode) { KD_SetViewSize(ctrl, mode); }
void FacadeEngine::SetFlipMode(CtrlHandle ctrl, int channel, int mode) { KD_SetFlipMode(ctrl, channel, mode); }
void FacadeEngine::SetAspectMode(CtrlHandle ctrl, int mode) { KD_SetAspectMode(ctrl, mode); }
void FacadeEngine::SetDisplayOptions(PlayHandle play, int a, int b) { KD_SetDisplayOptions(play, a, b); }
void FacadeEngine::Redraw(CtrlHandle ctrl) { KD_Redraw(ctrl); }
int FacadeEngine::SnapShot(CtrlHandle ctrl, int naming, int a, int b, const std::string& path) {
    return KD_SnapShot(ctrl, naming, a, b, path);
}

// The facade takes its own form of the request: the 624-byte entries, the format as its flag b
// (1 for "KDFF" files), and for a save the channel choice a, which no job reads (3: both).
bool FacadeEngine::StartGroupJob(CtrlHandle ctrl, const GroupJobRequest& request) {
    // entries owns the array whose pointer and count are passed below. It stays alive until the
    // switch returns.
    const std::vector<STRUCT_GROUPJOB> entries = ToGroupJobArray(request);
    const STRUCT_GROUPJOB* jobs = entries.data();
    const int n = int(entries.size());
    switch (request.kind) {
    case JobKind::Save: return KD_BackupByGroup(ctrl, jobs, n, 3, FormatFlag(request.format));
    case JobKind::Delete: return KD_DeleteByGroup(ctrl, jobs, n, 0);
    case JobKind::Unlock: return KD_UnlockByGroup(ctrl, jobs, n, 0);
    case JobKind::Repair: return KD_RepairByGroup(ctrl, jobs, n, 0);
    case JobKind::Kml: return KD_KMLByGroup(ctrl, jobs, n, 0);
    // None, or any kind not listed, starts nothing and returns false.
    case JobKind::None: break;
    }
    return false;
}

std::vector<std::string> FacadeEngine::JobOutputs(CtrlHandle ctrl, const GroupJobRequest& request) {
    const std::vector<STRUCT_GROUPJOB> entries = ToGroupJobArray(request);
    // Uses the same entry array as StartGroupJob, translating the kind through FacadeJobKind and
    // the format through FormatFlag.
    return KD_JobOutputs(ctrl, entries.data(), int(entries.size()), FacadeJobKind(request.kind),
                         FormatFlag(request.format));
}
void FacadeEngine::SetReplaceOutputs(CtrlHandle ctrl, bool replace) { KD_SetReplaceOutputs(ctrl, replace); }

int FacadeEngine::SetBackupPassword(CtrlHandle ctrl, const std::string& password, const std::u16string* hint) {
    // The backup password stays UTF-8 here, unlike the card passwords. A missing hint becomes a
    // null pointer.
    return KD_SetBackupPassword(ctrl, password.c_str(), hint ? hint->c_str() : nullptr);
}

bool FacadeEngine::FormatCard(CtrlHandle ctrl, const std::string& driveRoot, const std::vector<uint8_t>& image,
                              CardProgress progress, int* error) {
    // An empty image is passed as null with size 0. &progress points at this call's own parameter,
    // so it is valid only until FormatCard returns.
    return KD_FormatCard(ctrl, driveRoot, image.empty() ? nullptr : image.data(), image.size(), &Progress, &progress,
                         error);
}

bool FacadeEngine::RemoveCardFormat(CtrlHandle ctrl, const std::string& driveRoot, CardProgress progress, int* error) {
    return KD_RemoveCardFormat(ctrl, driveRoot, &Progress, &progress, error);
}

int FacadeEngine::CheckPassword(CtrlHandle ctrl, const std::string& driveRoot, const std::string& password) {
    WidePassword wide(password);
    return KD_CheckPassword(ctrl, driveRoot, wide.Text());
}

int FacadeEngine::ChangePassword(CtrlHandle ctrl, const std::string& driveRoot, const std::string& oldPassword,
                                 const std::string& newPassword) {
    // Both UTF-16 copies are wiped when the function returns.
    WidePassword oldWide(oldPassword), newWide(newPassword);
    return KD_ChangePassword(ctrl, driveRoot, oldWide.Text(), newWide.Text());
}

int FacadeEngine::WriteDeviceSettings(CtrlHandle ctrl, const std::string& driveRoot, int resolution, int frameRate,
                                      int tvOut, int microphone, int x, int y, int z) {
    // Each setting is narrowed to uint8_t, so values outside 0..255 wrap: 256 arrives as 0 and -1
    // arrives as 255.
    return KD_WriteDeviceSettings(ctrl, driveRoot, uint8_t(resolution), uint8_t(frameRate), uint8_t(tvOut),
                                  uint8_t(microphone), uint8_t(x), uint8_t(y), uint8_t(z));
}

int FacadeEngine::SetTimeZone(CtrlHandle ctrl, const std::string& driveRoot, int8_t hours) {
    return KD_SetTimeZone(ctrl, driveRoot, hours);
}

int FacadeEngine::UploadFirmware(CtrlHandle ctrl, const std::string& driveRoot, const std::vector<uint8_t>& image,
                                 uint32_t head, uint32_t check, int targetMiB) {
    // The image size and targetMiB are narrowed to uint32_t, so a targetMiB of -1 arrives as
    // 4294967295.
    return KD_UploadFirmware(ctrl, driveRoot, image.data(), uint32_t(image.size()), head, check, uint32_t(targetMiB));
}

int FacadeEngine::SpeedTest(CtrlHandle ctrl, const std::string& driveRoot, CardProgress progress,
                            std::string* message) {
    // Bridges progress the same way as FormatCard. message is passed through unchanged.
    return KD_SpeedTest(ctrl, driveRoot, &Progress, &progress, message);
}

}  // namespace kd::app
