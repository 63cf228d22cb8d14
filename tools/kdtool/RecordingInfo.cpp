#include "RecordingInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/DriveCatalogue.h"
#include "storage/CardLayout.h"
#include "storage/KDAVICodec.h"
#include "storage/KDCardAVICodec.h"
#include "storage/QDiskSystem.h"

namespace kd::tool {

namespace {

using nlohmann::json;

std::string DateText(const uint8_t d[6]) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d[0] + 2000, d[1], d[2], d[3], d[4], d[5]);
    return text;
}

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
            {"date", DateText(h.cardDate)},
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
    out["gps"] = gps ? n / card::kGpsRecordBytes : 0;
    uint8_t head[kGSensorHeadBytes] = {};
    n = 0;
    KDDataPtr<> gsensor(maker.ReadGSensorData(&n, head));
    out["gsensor"] = {{"header", std::vector<int>(head, head + kGSensorHeadBytes)},
                      {"count", gsensor ? n / card::kGSensorRecordBytes : 0}};
    n = 0;
    KDDataPtr<> iq(maker.ReadIQData(&n, nullptr));
    out["iq"] = iq ? n / card::kIqRecordBytes : 0;
    uint32_t length = 0;
    KDDataPtr<KDFileHeader> info(maker.ReadFileInfo(&length));
    out["file_info"] = info ? FileInfoJson(*info, length) : json(nullptr);
    return out;
}

std::string Chars(const void* p) { return std::string(static_cast<const char*>(p), 4); }

}  // namespace

json RecordingInfoJson(AVIDec& dec, KDCodecInstance& maker) {
    const AviReadContext* c = dec.GetContext();
    const MediaVideoFormat* vf = dec.GetVideoFormat();
    json out;
    out["magic"] = Chars(c->magic);
    out["video"] = {{"format", vf->formatId},   {"width", vf->width},
                    {"height", vf->height},     {"fps", dec.GetFps()},
                    {"frames", dec.GetTotalFrames()}, {"frame_time_ns", dec.GetFrameTime()}};
    if (const MediaAudioFormat* af = dec.GetAudioFormat()) {
        const AviWaveFormat* w = dec.GetWaveFormat();
        out["audio"] = {{"format", af->formatId}, {"rate", af->sampleRate}, {"channels", w->channels},
                        {"bits", w->bitsPerSample}};
    } else {
        out["audio"] = nullptr;
    }
    json frames = json::array();
    MediaFrame* frame = nullptr;
    while (dec.ReadVideoFrame(&frame))
        frames.push_back({{"index", frame->frameNumber}, {"size", frame->dataSize}, {"time_ms", frame->time}});
    dec.FreeVideoFrame(frame);
    out["frames"] = std::move(frames);
    json packets = json::array();
    MediaPacket* packet = nullptr;
    for (int n = 0; dec.ReadAudio(&packet); ++n) {
        int32_t user = packet->userDataLength > 12 ? packet->userDataLength - 12 : 0;
        packets.push_back({{"index", n}, {"size", packet->length}, {"user_data_size", user}});
    }
    dec.FreeAudio(packet);
    out["audio_packets"] = std::move(packets);
    out["maker"] = MakerJson(maker);
    return out;
}

bool CopyMakerData(KDCodecInstance& from, KDAVICodec& to) {
    uint32_t n = 0;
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
    if (m_open) g_pQDiskSystem->Close();
}

std::string CardSource::Open(const std::string& source, bool slaves) {
    char letter = 0;
    if ((source.size() == 1 || (source.size() == 2 && source[1] == ':')) &&
        std::isalpha(static_cast<unsigned char>(source[0]))) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
    } else if (auto drive = platform::DriveCatalogue::Instance().AddImage(source)) {
        letter = drive->letter;
    } else {
        return "no such drive or image: " + source;
    }
    QDiskSystem& system = *g_pQDiskSystem;
    const int init = system.Init(letter, 1);
    if (init != QDiskSystem::kOk) return "card not opened: " + std::to_string(init);
    m_open = true;
    if (!slaves) return "";
    const std::vector<DirFileEntry> entries = system.GetFileEntries();
    for (const DirFileEntry& e : entries) {
        if (std::memcmp(e.name, card::kSlavePrefix, 4) == 0) continue;
        KDCardAVICodec codec;
        CameraStreamData sd;
        if (codec.AVIDec::Open(std::string(e.name, 8), 0) != 0 || codec.ReadStrd(reinterpret_cast<uint8_t*>(&sd)) != 0)
            continue;
        const uint32_t split = sd.splitOffset;
        if (sd.channel != card::kStreamChannelSplit || split == 0 || split >= card::kSlotBytes) continue;
        DirFileEntry slave = e;
        std::memcpy(slave.name, card::kSlavePrefix, 4);
        slave.SetHeaderOffset(static_cast<int32_t>(split));
        slave.size = card::kSlotBytes - split;
        system.AddFileEntry(slave);
    }
    return "";
}

}  // namespace kd::tool
