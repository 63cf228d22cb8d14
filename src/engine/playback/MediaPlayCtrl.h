#pragma once
// The player of one channel, on the playback core (PlayCtrl): its decoders for files on disk and
// for card recordings, its list of clips with their file information, the hand-over of frames
// to the controller's video context and of sound to the shared sound output, the channel events
// (first to the manager's callback), and the GPS and G-sensor data of the current clip. Only the
// main channel plays sound, follows GPS and G-sensor data and posts the position notifications.
//
// Threads: frames and most events arrive on the channel's output thread; events 8 and 10 also
// from its reader; opening and positioning while stopped raise theirs on the caller's thread.
// The GPS list, its cursor, the descriptors and the user-data queue are used by one of them at a
// time. GetGPSData and the extra-data operations use only the spare decoders, under a lock of
// their own, so they may run on any thread while the channel plays.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/groups/KDFileInfo.h"
#include "engine/output/FrameDesc.h"
#include "engine/playback/ChannelOwner.h"
#include "engine/playback/GSensorValEntry.h"
#include "engine/playback/PlayCtrl.h"

namespace kd {

class CABuffer2;
class CAudioOut;
class CVBuffer2;
class CVideoCtx;
class KDAVICodec;
class KDCardAVICodec;
class KDCodecInstance;
class MediaPlayCtrl;
class PlayCtrlManager;

// Every channel event goes here first: (channel, code, argument, channel index, user).
using MediaEventCallback = int (*)(MediaPlayCtrl* channel, int code, void* arg, int channelIndex, void* user);

// True when the path names a folder: for a path that exists, what the file system says it is
// (a folder may have a dot in its name, "trip.2016"); otherwise when its last component has no
// extension: scanning back from the end, a "/" or "\" comes before any "." (a path with neither
// counts as a file).
bool IsFolderPath(const std::string& path);

class MediaPlayCtrl : public PlayCtrl {
public:
    static constexpr int kSourceFiles = 1;
    static constexpr int kSourceCard = 2;
    // The copy positions wrap back to the start of the queue memory once past these.
    static constexpr uint32_t kVideoWrapAt = 786432;
    static constexpr uint32_t kAudioWrapAt = 352800;
    static constexpr int kGpsStaleFrames = 60;
    static constexpr int kUserDataEntries = 256;

    MediaPlayCtrl(ChannelOwner* ctrl, int channelIndex, PlayCtrlManager* manager);
    ~MediaPlayCtrl() override;

    void SetVideoCtx(CVideoCtx* video) { m_video = video; }
    CVideoCtx* GetVideoCtx() const { return m_video; }
    // The controller's queues of this channel: their memory is where frames are copied to.
    void SetBuffers(CVBuffer2* videoQueue, CABuffer2* audioQueue);
    void SetMainChannel(bool main);
    bool IsMainChannel() const { return m_main.load(); }
    void SetEventCallback(MediaEventCallback callback, void* user);
    int GetChannelIndex() const { return m_channelIndex; }

    // --- files (user-interface thread, channel stopped)
    // 2 camera card; anything else files on disk. Closes the decoders, empties the file list.
    void SetSourceType(int type);
    int GetSourceType() const { return m_sourceType; }
    // One recording as this channel's only clip; the number of clips (0 or 1).
    int LoadFile(const std::string& path);
    // The folder scan: type 0 "*.avi", 1 "*.vlg", 3 both ("*.vlg" first); regular files only,
    // extensions compared without case, each pattern in name order. The number in out.
    static int ListFiles(const std::string& folder, std::vector<ListFileInfo>* out, int scanType);
    // Empties the file list and the play list.
    void ClearList();
    void AddFile(const KDFileInfo& file);
    std::vector<KDFileInfo> Files() const;
    // The clip at that position of the file list opened in the spare decoder of the source
    // type; null beyond the list or when it does not open. Hold ExtraDataLock while using it.
    KDCodecInstance* OpenExtraData(int clip);
    void CloseExtraData(KDCodecInstance* codec);
    std::mutex& ExtraDataLock() { return m_spareMutex; }

    // --- clip data
    int LoadGPSList();
    int LoadGSensorData();
    int LoadClipHeader();
    // The GPS track of count clips from the first (map-track rules; unreadable clips skipped).
    std::vector<_GpsValEntry> GetGPSData(int first, int count);

    // Read-outs (tests, kdtool).
    std::vector<_GpsValEntry> GpsList() const { return m_gps; }
    const FrameDesc& VideoDesc() const { return m_videoDesc; }
    // Called on the rendering thread with every frame and its descriptor, before rendering.
    using FrameObserver =
        std::function<void(const MediaPlayCtrl& channel, const MediaFrame& frame, const FrameDesc& desc)>;
    void SetFrameObserver(FrameObserver observer) { m_observer = std::move(observer); }

    // The record-to-sample rules, shared with the map track.
    // Per-frame list: 'A', 'B', 'C' with a position, 'V' without one, any other kind a copy of
    // the previous sample. Map track: 'B' keeps positive degrees and 'C' is a copy.
    static _GpsValEntry GpsSample(const uint8_t* record, const _GpsValEntry& previous, bool mapTrack);
    // (1 + 0.05 x gain) x raw, truncated, limited to -1024..1024.
    static int16_t ScaleGSensor(int16_t raw, uint8_t gain);

protected:
    int OnVideoFrame(MediaFrame* frame) override;
    int OnAudioFrame(MediaPacket* packet, int* latency) override;
    int OnEvent(int code, void* arg) override;

private:
    struct UserData {
        int64_t due = 0;  // on the playback clock: its clip's start and its packet's time
        int listIndex = 0;
        std::vector<uint8_t> record;  // a copy: the packet memory is reused by the reader
    };
    KDCodecInstance* CodecOf(MediaDecoderInstance* decoder) const;
    void OnClipOpened(MediaDecoderInstance* decoder);
    void ReseatGps(int frame);
    void TagFromGps(const _GpsValEntry& e);
    // Where the next frame of size bytes is copied in the video queue memory: at the copy
    // position, or at the start when it does not fit behind it, never over the frame the video
    // context holds (it draws that one again until this one reaches it); else just behind that
    // frame. Null when it fits nowhere.
    uint8_t* VideoCopySpot(uint32_t size) const;
    void StopSound();
    void ClearUserData() { m_udRead = m_udWrite; }
    // Drops the queued records of every clip but the one at listIndex (the next clip's come with
    // its sound, ahead of its pictures).
    void KeepUserDataOf(int listIndex);
    void PostGSensorHeader();

    ChannelOwner* m_ctrl;
    PlayCtrlManager* m_manager;
    const int m_channelIndex;
    int m_sourceType = kSourceFiles;
    KDCodecInstance* m_codec = nullptr;  // the current clip's maker data
    std::unique_ptr<KDAVICodec> m_fileDecoders[4];
    std::unique_ptr<KDCardAVICodec> m_cardDecoders[4];
    std::unique_ptr<KDFileHeader> m_header;
    int64_t m_clipStart = 0;  // seconds
    int m_lastFrame = 0;
    std::vector<_GpsValEntry> m_gps;
    size_t m_gpsCursor = 0;
    mutable std::mutex m_filesMutex;
    std::vector<KDFileInfo> m_files;
    FrameDesc m_videoDesc{};
    FrameDesc m_audioDesc{};
    CVBuffer2* m_videoQueue = nullptr;
    CABuffer2* m_audioQueue = nullptr;
    CVideoCtx* m_video = nullptr;
    CAudioOut* m_sound = nullptr;
    uint8_t* m_videoBase = nullptr;
    uint8_t* m_videoWrite = nullptr;
    FrameDesc m_held{};  // the last frame handed to the video context (its bytes in the queue memory)
    uint8_t* m_audioBase = nullptr;
    uint8_t* m_audioWrite = nullptr;
    std::vector<GSENSOR_VALENTRY> m_gsSamples;
    GSensorHeader m_gsHeader{};
    std::atomic<bool> m_main{true};
    MediaEventCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    std::array<UserData, kUserDataEntries> m_userData;
    uint8_t m_udWrite = 0, m_udRead = 0;
    std::mutex m_spareMutex;
    FrameObserver m_observer;
};

}  // namespace kd
