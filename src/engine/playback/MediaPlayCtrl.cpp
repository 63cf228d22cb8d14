/*
 * Plays one media channel on top of the PlayCtrl base. It picks card or file decoders, keeps the
 * channel's file list alongside the base list, and reads each clip's header, GPS track and
 * G-sensor samples. It turns decoded video frames and audio packets into descriptors for the
 * renderer and the shared sound output. Frames are copied into the data areas of the queues given
 * to SetBuffers; without queues they are used where the decoder left them. User data carried by
 * audio packets waits in a ring until a video frame reaches its time. Only the main channel drives
 * sound, GPS tags and G-sensor posts.
 */
#include "engine/playback/MediaPlayCtrl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/messages/EngineMessages.h"
#include "engine/output/CAudioOut.h"
#include "engine/output/CVideoCtx.h"
#include "engine/playback/CABuffer2.h"
#include "engine/playback/CVBuffer2.h"
#include "platform/files/DebugLog.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/FileStatus.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/container/KDAVICodec.h"
#include "storage/container/MediaTime.h"

namespace kd {

using platform::DebugOutput;

// A path that exists is judged by the file system. Otherwise, scanning back from the end, a dot
// before any separator means a file, a separator first means a folder, and neither means not a
// folder. So "a/b.c" is a file, "x.y/z" a folder and "abc" not a folder.
bool IsFolderPath(const std::string& path) {
    if (const auto found = platform::FileIdentity::Of(path)) return found->folder;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (*it == '.') return false;
        if (*it == '/' || *it == '\\') return true;
    }
    return false;
}

MediaPlayCtrl::MediaPlayCtrl(ChannelOwner* ctrl, int channelIndex, PlayCtrlManager* manager)
    : PlayCtrl(manager, channelIndex), m_ctrl(ctrl), m_manager(manager), m_channelIndex(channelIndex) {
    // There are four decoders of each kind. SetSourceType hands the first three to the base; the
    // fourth is the spare that OpenExtraData reads clip data with.
    for (int i = 0; i < 4; ++i) {
        m_fileDecoders[i] = std::make_unique<KDAVICodec>();
        m_cardDecoders[i] = std::make_unique<KDCardAVICodec>();
    }
    // The sound output is one instance for the process; whichever channel finds it without a
    // buffer creates it for channel 0's window.
    m_sound = &CAudioOut::Instance();
    if (!m_sound->HasBuffer()) m_sound->Create(ctrl ? ctrl->SoundWindow() : nullptr);
}

MediaPlayCtrl::~MediaPlayCtrl() {
    Shutdown();  // the threads call this class: they end before its part of the object goes
    // Holding the spare lock means no GetGPSData is still reading through the spares when they are
    // closed.
    std::lock_guard<std::mutex> lock(m_spareMutex);
    m_fileDecoders[3]->AVIDec::Close();
    m_cardDecoders[3]->AVIDec::Close();
}

void MediaPlayCtrl::SetBuffers(CVBuffer2* videoQueue, CABuffer2* audioQueue) {
    m_videoQueue = videoQueue;
    m_audioQueue = audioQueue;
    // Arming empties each queue's list and yields its data area, which becomes both the base and
    // the first write position for copied frames. A null queue or a failed arm leaves its base
    // null, and its frames are then used in place.
    _frame_t out;
    m_videoBase = videoQueue && videoQueue->Arm(&out) ? out.data : nullptr;
    m_audioBase = audioQueue && audioQueue->Arm(&out) ? out.data : nullptr;
    m_videoWrite = m_videoBase;
    m_audioWrite = m_audioBase;
}

void MediaPlayCtrl::SetMainChannel(bool main) {
    // Besides enabling the base's audio, the flag is read by the frame and event handlers, which
    // do GPS, G-sensor and sound work only on the main channel.
    m_main.store(main);
    EnableAudio(main);
}

void MediaPlayCtrl::SetEventCallback(MediaEventCallback callback, void* user) {
    m_callback = callback;
    m_callbackUser = user;
}

// ---------------------------------------------------------------------------------------------
// Files

void MediaPlayCtrl::SetSourceType(int type) {
    CloseDecoders();
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        m_files.clear();
    }
    // Any type other than kSourceCard means files. The first decoder of the new kind serves as
    // m_codec until OnClipOpened picks the one that opened a clip.
    m_sourceType = type == kSourceCard ? kSourceCard : kSourceFiles;
    if (m_sourceType == kSourceCard) {
        m_codec = m_cardDecoders[0].get();
        SetDecoders(m_cardDecoders[0].get(), m_cardDecoders[1].get(), m_cardDecoders[2].get());
    } else {
        m_codec = m_fileDecoders[0].get();
        SetDecoders(m_fileDecoders[0].get(), m_fileDecoders[1].get(), m_fileDecoders[2].get());
    }
}

// Reads the file's header with a throwaway decoder and, if it passes, makes it the only entry of
// the list. Returns 1 on success and 0 for any failure. Card files need a header of exactly the
// expected length; other files need at least that length and resolution 5.
int MediaPlayCtrl::LoadFile(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        m_files.clear();
    }
    const bool card = m_sourceType == kSourceCard;
    // The same object is owned as a KDCodecInstance and opened through its AVIDec side.
    std::unique_ptr<KDCodecInstance> holder;
    AVIDec* dec;
    if (card) {
        auto c = std::make_unique<KDCardAVICodec>();
        dec = c.get();
        holder = std::move(c);
    } else {
        auto c = std::make_unique<KDAVICodec>();
        dec = c.get();
        holder = std::move(c);
    }
    if (dec->Open(path, 1) != 0) return 0;
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> header{holder->ReadFileInfo(&length)};
    if (!header) return 0;
    if (card && length != sizeof(KDFileHeader)) {
        DebugOutput("%s is not KD AVI format \n", path.c_str());
        return 0;
    }
    if (!card) {
        if (length < sizeof(KDFileHeader)) {
            DebugOutput("MediaPlayCtrl::LoadFile - %s is Old KD AVI Header Format \n", path.c_str());
            return 0;
        }
        if (header->resolution != 5) return 0;
    }
    if (header->fps == 0) return 0;  // no time span without a frame rate
    KDFileInfo info;
    info.SetBlock(*header);
    info.list.path = path;
    info.list.start = CardDateToTime(header->cardDate);
    // Whole seconds, truncated: 1799 frames at 30 per second add 59.
    info.list.end = info.list.start + header->totalFrames / header->fps;
    info.list.channel = m_channelIndex;
    if (!card) {
        const uint64_t bytes = platform::RegularFileSize(path).value_or(0);
        // Whole MiB, truncated: 52,428,800 bytes give 50, and a file whose size cannot be read
        // counts as 0.
        info.SetSizeMiB(static_cast<uint16_t>((bytes & 0xFFFFFFFFu) / 1048576u));
        info.SetLockFlags(0);
    }
    info.list.size = info.SizeMiB();
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        m_files.push_back(info);
    }
    if (!card) OpenFile(path);  // the streaming mode refuses single files
    return 1;
}

// Appends to out the regular files of folder with extension avi (scanType 0), vlg (1) or vlg then
// avi (3), matched without regard to case, each group sorted by path. Returns the size of out,
// counting entries already there. Other scan types return 0, and a folder that cannot be read adds
// nothing.
int MediaPlayCtrl::ListFiles(const std::string& folder, std::vector<ListFileInfo>* out, int scanType) {
    if (!out) return 0;
    std::vector<const char*> patterns;
    if (scanType == 0) patterns = {"avi"};
    else if (scanType == 1) patterns = {"vlg"};
    else if (scanType == 3) patterns = {"vlg", "avi"};
    else return 0;
    namespace fs = std::filesystem;
    for (const char* ext : patterns) {
        std::vector<ListFileInfo> found;
        std::error_code ec;
        // An iteration error ends the scan for this extension, keeping what was found so far.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            // Regular files only: a link is taken for what it points at, folders are left out.
            if (!it->is_regular_file(sec)) continue;
            std::string e = it->path().extension().string();
            std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
            if (e != std::string(".") + ext) continue;
            ListFileInfo f;
            f.path = it->path().string();
            // A size that cannot be read comes back as the largest uintmax_t value, which becomes
            // -1 here.
            f.size = static_cast<int64_t>(it->file_size(sec));
            found.push_back(std::move(f));
        }
        std::sort(found.begin(), found.end(),
                  [](const ListFileInfo& a, const ListFileInfo& b) { return a.path < b.path; });
        out->insert(out->end(), found.begin(), found.end());
    }
    return static_cast<int>(out->size());
}

// Empties both lists, the channel's own and the base's.
void MediaPlayCtrl::ClearList() {
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        m_files.clear();
    }
    PlayCtrl::ClearList();
}

// Keeps the two lists in step: the full record here, its list part in the base.
void MediaPlayCtrl::AddFile(const KDFileInfo& file) {
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        m_files.push_back(file);
    }
    AddToList(file.list);
}

std::vector<KDFileInfo> MediaPlayCtrl::Files() const {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    return m_files;
}

// Opens the clip's file on the spare decoder of the current kind, closing whatever it held before.
// Returns null for an index outside the list or a failed open. GetGPSData holds m_spareMutex
// around it, since each call reuses the same spare.
KDCodecInstance* MediaPlayCtrl::OpenExtraData(int clip) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        if (clip < 0 || static_cast<size_t>(clip) >= m_files.size()) return nullptr;
        path = m_files[static_cast<size_t>(clip)].list.path;
    }
    if (m_sourceType == kSourceCard) {
        KDCardAVICodec& spare = *m_cardDecoders[3];
        spare.AVIDec::Close();
        return spare.AVIDec::Open(path, 0) == 0 ? &spare : nullptr;
    }
    KDAVICodec& spare = *m_fileDecoders[3];
    spare.AVIDec::Close();
    return spare.AVIDec::Open(path, 0) == 0 ? &spare : nullptr;
}

void MediaPlayCtrl::CloseExtraData(KDCodecInstance* codec) {
    // Closes only when codec is one of the spares; null or any other codec is ignored.
    if (codec == m_fileDecoders[3].get()) m_fileDecoders[3]->AVIDec::Close();
    if (codec == m_cardDecoders[3].get()) m_cardDecoders[3]->AVIDec::Close();
}

// ---------------------------------------------------------------------------------------------
// Clip data

_GpsValEntry MediaPlayCtrl::GpsSample(const uint8_t* record, const _GpsValEntry& previous, bool mapTrack) {
    // The record arrives as a byte pointer, so it is copied into a GpsRecord rather than cast.
    GpsRecord r;
    std::memcpy(&r, record, sizeof r);
    // Every case starts from previous, so fields a record does not set carry over. A 'V' record
    // keeps the last position with valid cleared, and an unknown status returns previous
    // unchanged.
    _GpsValEntry e = previous;
    switch (r.status) {
    case 'C':
        // For the map track a 'C' record repeats the previous entry; otherwise it counts as a fix
        // like 'A' and 'B'.
        if (mapTrack) return e;
        [[fallthrough]];
    case 'A':
    case 'B':
        e.time = r.time;
        e.valid = 1;
        e.latitude = GpsLatitude(r, !mapTrack);
        e.longitude = GpsLongitude(r, !mapTrack);
        e.speed = GpsSpeed(r);
        e.course = r.course;
        return e;
    case 'V':
        e.time = r.time;
        e.valid = 0;
        return e;
    default: return e;
    }
}

int16_t MediaPlayCtrl::ScaleGSensor(int16_t raw, uint8_t gain) {
    // (1 + 0.05 x gain) x raw = (20 + gain) x raw / 20 in integers, whose division truncates
    // toward zero: binary floating point cannot hold 0.05 and falls one short of whole products.
    const int32_t v = (20 + int32_t{gain}) * int32_t{raw} / 20;
    // Gain 10, raw 100: 30 × 100 / 20 = 150. Gain 1, raw -7: -147 / 20 = -7. Gain 10, raw 1000
    // gives 1500, limited to 1024. The product is at most 275 × 32768, which fits in 32 bits.
    return static_cast<int16_t>(std::clamp(v, -1024, 1024));
}

int MediaPlayCtrl::LoadClipHeader() {
    // Cleared first, so a failed read leaves no header and a clip start of 0, which OnVideoFrame
    // then adds to frame times.
    m_header.reset();
    m_clipStart = 0;
    if (!m_codec) return -1;
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> header{m_codec->ReadFileInfo(&length)};
    // Only a header of exactly the expected length is taken, and it is copied out of the read
    // buffer.
    if (!header || length != sizeof(KDFileHeader)) return -1;
    m_header = std::make_unique<KDFileHeader>(*header);
    m_clipStart = CardDateToTime(m_header->cardDate);
    return 0;
}

int MediaPlayCtrl::LoadGPSList() {
    // Returns -1 only without a controller; no codec or no GPS data leaves an empty list and
    // returns 0.
    if (!m_ctrl) return -1;
    m_gps.clear();
    m_gpsCursor = 0;
    if (!m_codec) return 0;
    uint32_t length = 0;
    KDDataPtr<> data{m_codec->ReadGPSData(&length)};
    if (!data) return 0;
    _GpsValEntry previous{};
    // Whole records only, so a trailing partial record is skipped. Each entry starts from the one
    // before, so gaps keep the last known position.
    for (uint32_t i = 0; i + card::kGpsRecordBytes <= length; i += card::kGpsRecordBytes) {
        previous = GpsSample(data.get() + i, previous, false);
        m_gps.push_back(previous);
    }
    return 0;
}

void MediaPlayCtrl::PostGSensorHeader() {
    if (m_ctrl) m_ctrl->PostRecord(WM_GSENSOR_HEADER, m_gsHeader);
}

// The header is posted in every case, with byteSize 0 when there is no data, so the windows learn
// there are no samples. The sample array follows only after a successful read.
int MediaPlayCtrl::LoadGSensorData() {
    if (!m_ctrl) return -1;
    m_gsSamples.clear();
    m_gsHeader = GSensorHeader{};
    uint32_t length = 0;
    uint8_t head[kGSensorHeadBytes] = {};
    KDDataPtr<> data{m_codec ? m_codec->ReadGSensorData(&length, head) : nullptr};
    if (!data || length == 0) {
        PostGSensorHeader();
        return 0;
    }
    // The gains are bytes 4 to 6 of the G-sensor head, in X, Y, Z order.
    std::memcpy(m_gsHeader.gain, head + 4, 3);
    // Whole samples only: 20 bytes give 2 samples and a byteSize of 16.
    const size_t count = length / sizeof(GSENSOR_VALENTRY);
    try {
        m_gsSamples.resize(count);
    } catch (const std::bad_alloc&) {
        m_gsHeader.byteSize = length;
        PostGSensorHeader();
        return -1;
    }
    // The header tells the size of the array that follows: whole samples only.
    m_gsHeader.byteSize = static_cast<uint32_t>(count * sizeof(GSENSOR_VALENTRY));
    for (size_t i = 0; i < count; ++i) {
        GSensorRecord r;
        std::memcpy(&r, data.get() + i * sizeof r, sizeof r);
        m_gsSamples[i] = GSENSOR_VALENTRY{r.time, ScaleGSensor(r.x, m_gsHeader.gain[0]),
                                          ScaleGSensor(r.y, m_gsHeader.gain[1]), ScaleGSensor(r.z, m_gsHeader.gain[2])};
    }
    PostGSensorHeader();
    m_ctrl->PostArray(WM_GSENSOR_DATA, m_gsSamples.data(), m_gsSamples.size());
    return 0;
}

// Builds one continuous map track over clips first to first + count - 1, reading each through the
// spare decoder under m_spareMutex. A clip that fails to open or has no GPS data is skipped, and
// each clip's first record starts from the previous clip's last entry.
std::vector<_GpsValEntry> MediaPlayCtrl::GetGPSData(int first, int count) {
    std::vector<_GpsValEntry> out;
    if (!m_ctrl) return out;
    std::lock_guard<std::mutex> lock(m_spareMutex);
    KDCodecInstance* codec = nullptr;
    for (int i = 0; i < count; ++i) {
        codec = OpenExtraData(first + i);
        if (!codec) {
            DebugOutput("MediaPlayCtrl::GetGPSData - codec==NULL , index = %d \n", i);
            continue;
        }
        uint32_t length = 0;
        KDDataPtr<> data{codec->ReadGPSData(&length)};
        if (!data) continue;
        _GpsValEntry previous = out.empty() ? _GpsValEntry{} : out.back();
        for (uint32_t b = 0; b + card::kGpsRecordBytes <= length; b += card::kGpsRecordBytes) {
            previous = GpsSample(data.get() + b, previous, true);
            out.push_back(previous);
        }
    }
    // For a count of 0 or less, codec stays null and nothing is closed.
    CloseExtraData(codec);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Frames

void MediaPlayCtrl::TagFromGps(const _GpsValEntry& e) {
    // A valid entry tags the frame with its position. An invalid one only sets the missing tag,
    // leaving the descriptor's earlier position fields as they were.
    if (e.valid) {
        m_videoDesc.gpsTag = kGpsTagValid;
        m_videoDesc.latitude = e.latitude;
        m_videoDesc.longitude = e.longitude;
        m_videoDesc.speed = e.speed;
        m_videoDesc.course = e.course;
    } else {
        m_videoDesc.gpsTag = kGpsTagMissing;
    }
}

// Picks where a frame of size bytes goes in the video area. It tries the write cursor, then the
// area's start, then just past the held frame (the last one given to the renderer). A spot fits if
// it ends inside the area and does not overlap the held frame. Example: area of 3,145,728 bytes,
// cursor at 3,000,000, size 200,000, held frame at 0..100,000. The cursor runs past the end and
// the start overlaps, so 100,000 is chosen. Returns null when none fits or the size exceeds the
// area.
uint8_t* MediaPlayCtrl::VideoCopySpot(uint32_t size) const {
    if (size > CVBuffer2::kDataBytes) return nullptr;
    const uint8_t* end = m_videoBase + CVBuffer2::kDataBytes;
    const auto free = [&](const uint8_t* at) {
        return at + size <= end && (!m_held.data || at + size <= m_held.data || at >= m_held.data + m_held.size);
    };
    uint8_t* const behindHeld = m_held.data ? m_held.data + m_held.size : nullptr;
    for (uint8_t* at : {m_videoWrite, m_videoBase, behindHeld})
        if (at && free(at)) return at;
    return nullptr;
}

// Turns a decoded frame into the video descriptor. It copies the bytes into the video area when
// there is one, posts due user data, and sets clip time, frame index, speed and, on the main
// channel, a GPS tag. It then hands the descriptor to the observer and the renderer. A frame that
// finds no room is dropped, and 0 is returned in every case.
int MediaPlayCtrl::OnVideoFrame(MediaFrame* frame) {
    if (!frame) return 0;
    FrameDesc& d = m_videoDesc;
    d.frameType = frame->formatId == kVideoH264 ? kFrameTypeH264 : kFrameTypeMjpeg;
    d.size = frame->dataSize;
    d.data = frame->buffer;
    if (m_videoBase) {
        uint8_t* at = VideoCopySpot(frame->dataSize);
        if (!at) {
            DebugOutput("MediaPlayCtrl::OnVideoFrame - ch-%d frame of %u bytes refused\n", m_channelIndex,
                        frame->dataSize);
            return 0;
        }
        std::memcpy(at, frame->buffer, frame->dataSize);
        d.data = at;
        m_videoWrite = at + frame->dataSize;
        if (m_videoWrite - m_videoBase >= static_cast<ptrdiff_t>(kVideoWrapAt)) m_videoWrite = m_videoBase;
    }

    // At most one user-data record per frame, once the frame has reached its time (a frame
    // shown is one of the current clip).
    if (m_udRead != m_udWrite && ClipStartMs(GetListIndex()) + frame->time >= m_userData[m_udRead].due) {
        const UserData& u = m_userData[m_udRead];
        if (m_ctrl) m_ctrl->PostArray(WM_PLAY_TICK, u.record.data(), u.record.size());
        ++m_udRead;
    }

    // Seconds: the clip start plus the frame time in ms, with a remainder over 500 rounding up, so
    // 1500 ms adds 1 and 1501 adds 2.
    d.time = m_clipStart + frame->time / 1000 + (frame->time % 1000 > 500 ? 1 : 0);
    d.frameIndex = frame->frameNumber;
    d.speedCode = m_ctrl ? m_ctrl->SpeedCode() : 1;

    // Frames of other channels, and frames before the cursor entry's time, carry no GPS tag.
    d.gpsTag = kGpsTagNone;
    if (m_main.load()) {
        if (m_gps.empty()) {
            d.gpsTag = kGpsTagMissing;
        } else {
            const _GpsValEntry& e = m_gps[m_gpsCursor];
            // The cursor moves at most one entry per frame, once the frame index reaches that
            // entry's time. At the last entry it stays, and the tag turns missing once frames run
            // more than kGpsStaleFrames past it.
            if (d.frameIndex >= e.time) {
                TagFromGps(e);
                if (m_gpsCursor + 1 < m_gps.size()) ++m_gpsCursor;
                else if (d.frameIndex > e.time + kGpsStaleFrames) d.gpsTag = kGpsTagMissing;
            }
        }
    }
    if (m_observer) m_observer(*this, *frame, d);
    if (m_video) {
        // Remembered so VideoCopySpot does not write over the frame the renderer holds.
        m_held = d;
        m_video->RenderFrame(d);
        if (m_main.load() && m_ctrl) m_ctrl->PostValue(WM_GSENSOR_CURSOR, d.frameIndex);
    }
    // OnEvent ignores a seek to this frame.
    m_lastFrame = frame->frameNumber;
    return 0;
}

// Queues the packet's user data for OnVideoFrame, even when the packet has no sound data. It then
// copies the sound into the audio area and passes its descriptor to the sound output, whose result
// is returned (0 without one). Returns -1 for a null packet, format 0 or a packet larger than the
// area.
int MediaPlayCtrl::OnAudioFrame(MediaPacket* packet, int* latency) {
    if (!packet) return -1;
    if (packet->userDataLength > 0 && packet->userData) {
        UserData& u = m_userData[m_udWrite];
        u.due = ClipStartMs(packet->listIndex) + packet->time;
        u.listIndex = packet->listIndex;
        u.record.assign(packet->userData, packet->userData + packet->userDataLength);
        ++m_udWrite;
        if (m_udWrite == m_udRead) ++m_udRead;  // a full queue drops its oldest record
    }
    if (!packet->data) return 0;
    if (packet->formatId == 0) return -1;
    FrameDesc& d = m_audioDesc;
    d.frameType = kFrameTypeImaAdpcm;
    d.size = packet->length;
    d.data = packet->data;
    if (m_audioBase) {
        // A packet that would run past the end restarts at the start: a cursor at 440,000 with
        // 2,000 bytes reaches 442,000 > 441,000, so the packet is copied at offset 0.
        if (static_cast<size_t>(m_audioWrite - m_audioBase) + packet->length > CABuffer2::kDataBytes)
            m_audioWrite = m_audioBase;
        if (packet->length > CABuffer2::kDataBytes) return -1;  // never copied past the memory
        std::memcpy(m_audioWrite, packet->data, packet->length);
        d.data = m_audioWrite;
        m_audioWrite += packet->length;
        if (m_audioWrite - m_audioBase >= static_cast<ptrdiff_t>(kAudioWrapAt)) m_audioWrite = m_audioBase;
    }
    d.time = packet->time;
    d.speedCode = m_ctrl ? m_ctrl->SpeedCode() : 1;
    if (!m_sound) return 0;
    return m_sound->Process(d, latency);
}

// ---------------------------------------------------------------------------------------------
// Events

KDCodecInstance* MediaPlayCtrl::CodecOf(MediaDecoderInstance* decoder) const {
    // Finds which of the three base decoders of the current kind opened the clip, comparing
    // through their AVIDec side. Any other decoder goes through dynamic_cast, giving null if it is
    // not a KDCodecInstance.
    for (int i = 0; i < 3; ++i) {
        if (m_sourceType == kSourceCard && decoder == static_cast<AVIDec*>(m_cardDecoders[i].get()))
            return m_cardDecoders[i].get();
        if (m_sourceType == kSourceFiles && decoder == static_cast<AVIDec*>(m_fileDecoders[i].get()))
            return m_fileDecoders[i].get();
    }
    return dynamic_cast<KDCodecInstance*>(decoder);
}

void MediaPlayCtrl::StopSound() {
    if (m_sound) m_sound->Stop();
}

// On each opened clip the clip's codec becomes current and the picture is cleared; the main
// channel also sets the sound format and loads GPS and G-sensor data. The header is read on every
// channel, since OnVideoFrame adds its clip start to frame times. Only user data of the current
// list entry is kept.
void MediaPlayCtrl::OnClipOpened(MediaDecoderInstance* decoder) {
    m_codec = CodecOf(decoder);
    if (m_video) m_video->ClearFrame();
    if (m_main.load()) {
        const AviWaveFormat* wave = decoder ? decoder->GetWaveFormat() : nullptr;
        // The channel count goes in the upper 16 bits: format tag 1 with 2 channels gives 0x20001.
        if (wave && wave->formatTag != 0 && m_sound)
            m_sound->SetFormat(wave->formatTag | (static_cast<uint32_t>(wave->channels) << 16), wave->samplesPerSec,
                               wave->bitsPerSample);
        LoadGPSList();
        LoadGSensorData();
    }
    LoadClipHeader();
    // Reset so that a seek to frame 0 right after opening is ignored.
    m_lastFrame = 0;
    KeepUserDataOf(GetListIndex());
}

// Compacts the live part of the ring, keeping only records of listIndex, in order, and moving
// write to just past them. Example: read 5, write 9, records of lists 2, 3, 3, 2, keeping list 3.
// The two list-3 records move to slots 5 and 6, and write becomes 7.
void MediaPlayCtrl::KeepUserDataOf(int listIndex) {
    uint8_t kept = m_udRead;
    for (uint8_t i = m_udRead; i != m_udWrite; ++i)
        if (m_userData[i].listIndex == listIndex) std::swap(m_userData[kept++], m_userData[i]);
    m_udWrite = kept;
}

// Puts the GPS cursor on the last entry not after frame f and tags from it: times 0, 30, 60 with f
// = 45 give the entry at 30. Before the first entry the cursor stays on the first; more than
// kGpsStaleFrames past the last entry, the tag is missing.
void MediaPlayCtrl::ReseatGps(int f) {
    if (m_gps.empty()) return;
    size_t c = 0;
    while (m_gps[c].time < f && c + 1 < m_gps.size()) ++c;
    if (m_gps[c].time > f && c > 0) --c;
    m_gpsCursor = c;
    TagFromGps(m_gps[c]);
    if (c + 1 == m_gps.size() && f > m_gps[c].time + kGpsStaleFrames) m_videoDesc.gpsTag = kGpsTagMissing;
}

int MediaPlayCtrl::OnEvent(int code, void* arg) {
    // Every event goes to the registered callback first. Non-main channels act only on clip open,
    // clip close and picture clearing.
    if (m_callback) m_callback(this, code, arg, m_channelIndex, m_callbackUser);
    const bool main = m_main.load();
    // The event's argument is read as an int, 0 when null.
    auto intArg = [arg] { return arg ? *static_cast<int*>(arg) : 0; };
    switch (code) {
    case kEvClipOpened: OnClipOpened(static_cast<MediaDecoderInstance*>(arg)); return 0;
    case kEvClipClosed:
        if (m_video) m_video->ClearFrame();
        // An empty header is posted only if samples were loaded, telling the windows there are no
        // samples.
        if (main && !m_gsSamples.empty()) {
            m_gsHeader.byteSize = 0;
            PostGSensorHeader();
        }
        return 0;
    case kEvEndPause:
    case kEvEndStop:
    case kEvEndData:
        if (main) {
            StopSound();
            ClearUserData();
        }
        return 0;
    case kEvSeekFrame: {
        const int f = intArg();
        // A seek to the frame last shown changes nothing.
        if (!main || f == m_lastFrame) return 0;
        ReseatGps(f);
        if (m_ctrl) m_ctrl->PostValue(WM_GSENSOR_CURSOR, f);
        StopSound();
        return 0;
    }
    case kEvFrameCount:
        if (main && m_ctrl) {
            // The argument is the frame count, taken as the slider range; the G-sensor cursor goes
            // back to 0.
            m_ctrl->PostValue(WM_SLIDER_RANGE, intArg());
            m_ctrl->PostValue(WM_SLIDER_REDRAW, 0);
            m_ctrl->PostValue(WM_GSENSOR_CURSOR, 0);
        }
        return 0;
    case kEvListIndex:
        if (main && m_ctrl) m_ctrl->PostValue(WM_PLAY_NEXT, intArg());
        return 0;
    case kEvStopAudio:
        if (main) StopSound();
        return 0;
    case kEvGroupEnd:
        // The run ends here: what its sound still held for later frames is not posted in the
        // next group.
        if (main) {
            StopSound();
            ClearUserData();
        }
        return 0;
    case kEvAudioState: {
        if (!main || !m_sound) return 0;
        // The state is returned to the caller, and -1 also stops the sound.
        const int state = m_sound->GetLatencyState();
        if (state == -1) StopSound();
        return state;
    }
    case kEvSpeed:
        // Only an argument of 4 leaves the sound playing.
        if (main && intArg() != 4) StopSound();
        return 0;
    case kEvClearPicture:
        if (m_video) {
            m_video->ClearFrame();
            m_video->ClearWindow();
        }
        return 0;
    default: return 0;
    }
}

}  // namespace kd
