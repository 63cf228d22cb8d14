/*
 * Opens recordings, reads single frames and turns an open recording into JSON: its magic, video
 * and audio formats, one entry per video frame and audio packet, and the maker chunks (GPS,
 * G-sensor, IQ, file info) read through a KDCodecInstance. RecordingInfoJson reads the decoder's
 * frames and packets through to the end. CopyMakerData moves the same four chunks from a reader to
 * a writer, in that order. CardSource opens a card in the global disk system and, for
 * slave-prefixed names, adds entries for the second parts of split slots; its destructor closes
 * the system only when Open got past Init.
 */
#include "RecordingInfo.h"

#include <cstring>
#include <vector>

#include "KdCommand.h"
#include "SourceLetter.h"
#include "storage/card/CardLayout.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/card/QDiskSystem.h"
#include "storage/container/KDAVICodec.h"

namespace kd::tool {

namespace {

using nlohmann::json;

// Lowercase hex, two characters per byte with the high nibble first: byte 0x3f gives "3f", and n
// of 0 gives an empty string.
std::string Hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

json FileInfoJson(const KDFileHeader& h, uint32_t length) {
    // Packed fields are copied out before they are handed on.
    const uint16_t sizeMiB = h.sizeMiB;
    const uint32_t frames = h.totalFrames;
    return {{"length", length},
            {"tag", std::string(h.tag, 4)},
            {"resolution", h.resolution},
            {"dir_index", h.dirIndex},
            {"fps", h.fps},
            {"date", CardDateText(h.cardDate)},
            {"size_mib", sizeMiB},
            {"lock", h.lockFlags},
            {"damaged", h.damaged},
            {"type", h.typeByte},
            {"frames", frames},
            {"channel", h.channel},
            {"stream_data", Hex(h.streamData, sizeof h.streamData)}};
}

json MakerJson(KDCodecInstance& maker) {
    json out;
    uint32_t n = 0;
    KDDataPtr<> gps(maker.ReadGPSData(&n));
    // Reports records rather than bytes: the byte count is divided by the record size, and a
    // missing chunk counts as 0.
    out["gps"] = gps ? n / card::kGpsRecordBytes : 0;
    // Zeroed so the printed header is defined even when the read fills nothing.
    uint8_t head[kGSensorHeadBytes] = {};
    // Reset so the previous chunk's count is not reused if a read leaves it unset.
    n = 0;
    KDDataPtr<> gsensor(maker.ReadGSensorData(&n, head));
    out["gsensor"] = {{"header", std::vector<int>(head, head + kGSensorHeadBytes)},
                      {"count", gsensor ? n / card::kGSensorRecordBytes : 0}};
    n = 0;
    KDDataPtr<> iq(maker.ReadIQData(&n, nullptr));
    out["iq"] = iq ? n / card::kIqRecordBytes : 0;
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> info(maker.ReadFileInfo(&length));
    // file_info is JSON null when the recording has no file info.
    out["file_info"] = info ? FileInfoJson(*info, length) : json(nullptr);
    return out;
}

// The first four bytes at p exactly as stored, zero bytes included.
std::string Chars(const void* p) { return std::string(static_cast<const char*>(p), 4); }

}  // namespace

bool OpenRecording(AVIDec& dec, const std::string& path) {
    // A return of 0 means success; otherwise the decoder's own error text is used when it has any.
    if (dec.Open(path, 1) == 0) return true;
    Fail(path + ": " + (dec.LastError().empty() ? "cannot open" : dec.LastError()));
    return false;
}

MediaFrame* ReadFrameAt(AVIDec& dec, long long n) {
    const uint32_t total = dec.GetTotalFrames();
    // Refuses negative n, n beyond int32 (Seek takes int32) and n at or past a known total. A
    // total of 0 counts as unknown, so any n up to INT32_MAX is tried; with total 100, n of 100
    // gives null.
    if (n < 0 || n > INT32_MAX || (total != 0 && static_cast<uint64_t>(n) >= total)) return nullptr;
    MediaFrame* frame = nullptr;
    // Without an index the seek is refused and the frame is read by skipping from the start.
    const int skip = dec.Seek(static_cast<int32_t>(n)) == n ? 0 : static_cast<int>(n);
    // The frame read must be the one asked for; otherwise it is freed and null is returned, as
    // when the file ends before frame n.
    if (!dec.ReadVideoFrame(&frame, skip) || frame->frameNumber != n) {
        dec.FreeVideoFrame(frame);
        return nullptr;
    }
    return frame;
}

json RecordingInfoJson(AVIDec& dec, KDCodecInstance& maker) {
    const AviReadContext* c = dec.GetContext();
    const MediaVideoFormat* vf = dec.GetVideoFormat();
    json out;
    out["magic"] = Chars(c->magic);
    out["video"] = {{"format", vf->formatId},         {"width", vf->width},
                    {"height", vf->height},           {"fps", dec.GetFps()},
                    {"frames", dec.GetTotalFrames()}, {"frame_time_ns", dec.GetFrameTime()}};
    if (const MediaAudioFormat* af = dec.GetAudioFormat()) {
        const AviWaveFormat* w = dec.GetWaveFormat();
        out["audio"] = {
            {"format", af->formatId}, {"rate", af->sampleRate}, {"channels", w->channels}, {"bits", w->bitsPerSample}};
    } else {
        out["audio"] = nullptr;
    }
    json frames = json::array();
    MediaFrame* frame = nullptr;
    // The same frame pointer is handed back on each call and freed once after the loop.
    while (dec.ReadVideoFrame(&frame))
        frames.push_back({{"index", frame->frameNumber}, {"size", frame->dataSize}, {"time_ms", frame->time}});
    dec.FreeVideoFrame(frame);
    out["frames"] = std::move(frames);
    json packets = json::array();
    MediaPacket* packet = nullptr;
    for (int n = 0; dec.ReadAudio(&packet); ++n) {
        // The first 12 bytes of user data are not counted, and the result never goes below zero:
        // 40 gives 28, 8 gives 0.
        int32_t user = packet->userDataLength > 12 ? packet->userDataLength - 12 : 0;
        packets.push_back(
            {{"index", n}, {"size", packet->length}, {"time_ms", packet->time}, {"user_data_size", user}});
    }
    dec.FreeAudio(packet);
    out["audio_packets"] = std::move(packets);
    out["maker"] = MakerJson(maker);
    return out;
}

bool CopyMakerData(KDCodecInstance& from, KDAVICodec& to) {
    uint32_t n = 0;
    // A chunk the source lacks is skipped rather than failed. The first failing write returns
    // false, so the chunks after it are not written.
    if (KDDataPtr<> gps{from.ReadGPSData(&n)}; gps && to.WriteGPSData(gps.get(), n) != 0) return false;
    uint8_t gsensorHead[kGSensorHeadBytes];
    if (KDDataPtr<> gs{from.ReadGSensorData(&n, gsensorHead)}; gs && to.WriteGSensorData(gs.get(), n, gsensorHead) != 0)
        return false;
    uint8_t iqHead[kIQHeadBytes];
    if (KDDataPtr<> iq{from.ReadIQData(&n, iqHead)}; iq && to.WriteIQData(iq.get(), n, iqHead) != 0) return false;
    uint32_t length = 0;
    if (KDDataPtr<KDFileHeader> info{from.ReadFileInfo(&length)}; info && to.WriteFileInfo(info.get()) != 0)
        return false;
    return true;
}

CardSource::~CardSource() {
    // Only an Open whose Init succeeded sets m_open, so a failed Open never closes the disk
    // system.
    if (m_open) g_pQDiskSystem->Close();
}

bool CardSource::Open(const std::string& source, const std::string& name) {
    const char letter = SourceLetter(source);
    if (!letter) return false;
    QDiskSystem& system = *g_pQDiskSystem;
    const int init = system.Init(letter, 1);
    if (init != QDiskSystem::kOk) {
        Fail("card not opened: " + std::to_string(init));
        return false;
    }
    // Set before the slave scan so the destructor closes the system however the scan ends.
    m_open = true;
    // Names without the slave prefix need no extra entries.
    if (name.compare(0, 4, card::kSlavePrefix) != 0) return true;
    const std::vector<DirFileEntry> entries = system.GetFileEntries();
    for (const DirFileEntry& e : entries) {
        // Entries that already carry the slave prefix are passed over, so they are never split
        // again.
        if (std::memcmp(e.name, card::kSlavePrefix, 4) == 0) continue;
        KDCardAVICodec codec;
        CameraStreamData sd;
        // Entries that cannot be opened, or whose stream data cannot be read, are skipped.
        if (codec.AVIDec::Open(QDiskSystem::PositionedPath(std::string(e.name, 8), e.index), 0) != 0 ||
            codec.ReadStrd(reinterpret_cast<uint8_t*>(&sd)) != 0)
            continue;
        const uint32_t split = sd.splitOffset;
        // Only split-channel slots whose offset lies strictly inside the slot get a second part,
        // which runs from split to the slot's end.
        if (sd.channel != card::kStreamChannelSplit || split == 0 || split >= card::kSlotBytes) continue;
        // The copy keeps the index and the rest of the entry, and gets the slave prefix, a header
        // offset at split and the remaining slot bytes as its size.
        DirFileEntry slave = e;
        std::memcpy(slave.name, card::kSlavePrefix, 4);
        slave.SetHeaderOffset(static_cast<int32_t>(split));
        slave.size = card::kSlotBytes - split;
        system.AddFileEntry(slave);
    }
    return true;
}

}  // namespace kd::tool
