#pragma once
// The two-channel manager: drives both media channels as one player. It owns the clip pairs of
// the source (the recording groups), positions both channels on a pair, starts them together
// behind the clock's start barrier, follows their events, and when the last playing channel has
// ended a group moves both to the next group, repeats a range or reports the end of the list.
//
// Threads: the user's commands (Play, Pause, StopPlay, SeekList, SeekFrame, SetSpeed, CloseFile,
// the loaders) come from the user-interface thread; the channels' events arrive on their output
// and reader threads (MediaEventCallback). The callback only records what must happen next; the
// manager's own thread carries it out after both channels' threads have stopped. One lock
// serialises the user's commands (the repeat range among them, which the thread's seeks switch
// off) with that change, and stop, pause, seek and close cancel a change still pending. The
// playing count is atomic and acts once, at 0.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/groups/ChannelInfo.h"
#include "engine/messages/EnginePoster.h"
#include "engine/output/FrameDesc.h"
#include "platform/system/Event.h"
#include "storage/threads/MoxThread.h"

namespace kd {

class MediaPlayCtrl;
class QDiskSystem;

class PlayCtrlManager : public MoxThread<PlayCtrlManager> {
public:
    // Source kinds.
    static constexpr int kKindUnknown = 0;
    static constexpr int kKindAvi = 1;
    static constexpr int kKindVlg = 2;
    static constexpr int kKindCard = 3;
    // What the callback asks the manager's thread to do.
    enum Request : int { kNoRequest = 0, kNextGroup, kRepeat, kListEnd, kReseek };
    // How long Play waits for both channels to count the start barrier down.
    static constexpr uint32_t kBarrierWaitMs = 5000;
    static constexpr uint32_t kRequestRecheckMs = 1000;

    explicit PlayCtrlManager(EnginePoster* ctrl);
    ~PlayCtrlManager() override;
    PlayCtrlManager(const PlayCtrlManager&) = delete;
    PlayCtrlManager& operator=(const PlayCtrlManager&) = delete;

    // --- channels
    int AddChannel(MediaPlayCtrl* channel, int index);
    int SelectChannel(int index);
    void SetSourceType(int type);
    int GetSourceType() const { return m_sourceType.load(); }

    // --- play controls
    int SetSpeed(int index);
    int GetSpeed() const { return m_speed.load(); }
    int LoadFile(const std::string& path);
    int SeekList(int pairIndex);
    int SeekFrame(int frame);
    int Play();
    int Pause();
    int StopPlay();
    int CloseFile();
    bool IsOpened() const;
    bool IsPlaying() const;

    // --- recording groups
    // Card directory loaded: rebuilds the raw clip pairs from it and adds the "SLAV" entries of
    // split slots to the directory.
    // A recording whose reads fail is listed as damaged (no frames, no time), not left out.
    void CheckKDFileEntry(QDiskSystem& disk);
    void CheckKDFileEntry();  // the process-wide card file system
    // What the last load of the card or the files could not list as it is, said: a card read
    // that failed (the recording listed as damaged), the lock map not read (every recording
    // shown locked), a protected recording without its key (not listed). Empty when all went.
    std::vector<std::string> ListingProblems() const;
    // Files on disk: scans the folder and builds the groups; a card (null folder): groups the
    // pairs of the card directory. The number of clip pairs.
    int LoadFolder(const std::string* folder);
    int LoadFiles(const std::vector<std::string>& paths);
    int LoadFileList(const std::vector<ListFileInfo>& files);
    // The clip cursor: the 32-byte block of each pair in turn (channel 0's, else channel 1's),
    // its size field the pair's size; pair (when given) := the pair. Null at the end.
    const uint8_t* GetFirstClip(const _channel_info** pair);
    const uint8_t* GetNextClip(const _channel_info** pair);
    const std::vector<_channel_info>& GetGroupList() const { return m_pairs; }
    int GetHighestGroupId() const { return m_highestGroup.load(); }
    int IndexOfGroup(int groupId) const;
    int64_t GroupStartTime(int groupId) const;
    int64_t ListStartTime(int index) const;
    int SetRepeatRange(int first, int last);
    bool IsRepeating() const { return m_repeat.load(); }
    bool GetGPSData(std::vector<_GpsValEntry>* out, int index, int count);

    // --- state read-outs
    int GetCurrentGroup() const { return m_currentGroup.load(); }
    int GetPlayingCount() const { return m_playing.load(); }
    int GetPendingRequest() const { return m_request.load(); }
    // Group changes carried out so far (next group and repeat), for tests and kdtool.
    int GetGroupChanges() const { return m_groupChanges.load(); }

    // The channels' event callback (user: the manager).
    static int MediaEventCallback(MediaPlayCtrl* channel, int code, void* arg, int channelIndex, void* user);

protected:
    int ThreadFunction() override;

private:
    void OnChannelEvent(MediaPlayCtrl* channel, int code, void* arg);
    void CarryOut(int request);
    void CancelRequest() { m_request.store(kNoRequest); }
    int SeekListLocked(int pairIndex);
    int PlayLocked();
    int SeekFrameLocked(int frame);
    void Post(uint32_t message, int64_t value);
    int ChannelCount() const;

    EnginePoster* m_ctrl;
    MediaPlayCtrl* m_channels[2] = {nullptr, nullptr};
    std::atomic<int> m_main{0};
    std::atomic<int> m_speed{4};
    std::atomic<int> m_sourceType{2};
    std::atomic<int> m_sourceKind{kKindUnknown};

    std::vector<_channel_info> m_pairs;
    std::vector<std::string> m_listingProblems;  // of the last load
    std::atomic<int> m_highestGroup{0};
    size_t m_cursor = 0;
    uint8_t m_entryCopy[32] = {};

    std::atomic<int> m_currentGroup{-1};
    std::atomic<int> m_reported{0};
    std::atomic<int64_t> m_groupStart{0};
    std::atomic<int> m_playing{0};
    std::atomic<int> m_started{0};
    std::atomic<bool> m_reseek{false};
    std::atomic<int> m_request{kNoRequest};
    std::atomic<int> m_requestChannel{0};
    std::atomic<int> m_requestSpeed{4};
    std::atomic<int> m_groupChanges{0};
    std::atomic<bool> m_repeat{false};  // also read by the channels' callback
    int m_repeatFirst = -1;             // the range: under the command lock
    int m_repeatLast = -1;

    mutable std::recursive_mutex m_commandMutex;  // the user's commands and the thread's group change
};

}  // namespace kd
