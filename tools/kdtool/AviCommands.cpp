// Recording container commands: avi-info, avi-copy, avi-frame, make-sample.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "fixtures/RecordingMaker.h"
#include "platform/CodePage.h"
#include "storage/AVIDec.h"
#include "storage/AVIEnc.h"
#include "storage/AVIProtectInfo.h"
#include "storage/DiskFileIO.h"
#include "storage/KDAVICodec.h"
#include "storage/KDCardAVICodec.h"
#include "storage/PWDInfo.h"

namespace kd::tool {

namespace {

// A key typed on the command line in the narrow code page that keys are made of; false when a
// character has no narrow form.
bool NarrowKey(const std::string& typed, std::string* key) {
    return platform::WideToNarrow(platform::Utf8ToUtf16(typed), key);
}

int AviInfo(const Args& all) {
    ArgReader reader(all);
    std::vector<std::string> key;
    bool withKey = reader.OptionValues("--key", 1, &key);
    const Args& args = reader.Positional();
    if (args.size() != 1) return Fail("usage: avi-info [--key KEY] FILE");
    if (withKey) {
        std::string narrow;
        if (!NarrowKey(key[0], &narrow) || !PasswordTable().Set(args[0], narrow))
            return Fail("--key: not a key (1 to 127 characters of ISO 8859-1)");
    }
    KDAVICodec codec;
    if (!OpenRecording(codec, args[0])) return 1;
    return PrintJson(RecordingInfoJson(codec, codec));
}

// Turns IMA ADPCM blocks into 16-bit PCM, for the writer only writes PCM.
class AdpcmToPcm {
public:
    ~AdpcmToPcm() {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
    }
    bool Open(const AviWaveFormat& w) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
        if (!codec || !(m_ctx = avcodec_alloc_context3(codec))) return false;
        m_ctx->sample_rate = static_cast<int>(w.samplesPerSec);
        av_channel_layout_default(&m_ctx->ch_layout, w.channels);
        m_ctx->block_align = w.blockAlign;
        m_ctx->bits_per_coded_sample = w.bitsPerSample;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        return m_frame && m_packet && avcodec_open2(m_ctx, codec, nullptr) == 0;
    }
    // Interleaved 16-bit samples of one chunk.
    bool Decode(const uint8_t* data, uint32_t size, std::vector<uint8_t>* pcm) {
        pcm->clear();
        if (size == 0) return true;
        m_packet->data = const_cast<uint8_t*>(data);
        m_packet->size = static_cast<int>(size);
        if (avcodec_send_packet(m_ctx, m_packet) < 0) return false;
        while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
            int ch = m_frame->ch_layout.nb_channels;
            for (int i = 0; i < m_frame->nb_samples; ++i)
                for (int c = 0; c < ch; ++c) {
                    const auto* plane = reinterpret_cast<const int16_t*>(
                        m_frame->format == AV_SAMPLE_FMT_S16P ? m_frame->extended_data[c] : m_frame->extended_data[0]);
                    int16_t s = m_frame->format == AV_SAMPLE_FMT_S16P ? plane[i] : plane[i * ch + c];
                    pcm->push_back(static_cast<uint8_t>(s & 0xFF));
                    pcm->push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
                }
        }
        return true;
    }

private:
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

int AviCopy(const Args& all) {
    ArgReader reader(all);
    bool kdff = reader.Flag("--kdff");
    std::string segment = reader.Option("--segment-bytes");
    std::vector<std::string> key, hint;
    bool protect = reader.OptionValues("--protect", 1, &key);
    bool withHint = reader.OptionValues("--hint", 1, &hint);
    std::vector<std::string> cardSource;
    bool onCard = reader.OptionValues("--card", 1, &cardSource);
    const Args& args = reader.Positional();
    if (args.size() != 2 || (withHint && !protect))
        return Fail("usage: avi-copy IN OUT [--kdff] [--segment-bytes N] [--protect KEY [--hint TEXT]] [--card SOURCE]");
    AVIProtectInfo protection;
    if (protect) {
        std::string narrow;
        if (!NarrowKey(key[0], &narrow) || narrow.empty() || narrow.size() >= sizeof protection.key)
            return Fail("--protect: not a key (1 to 63 characters of ISO 8859-1)");
        std::u16string text = withHint ? platform::Utf8ToUtf16(hint[0]) : std::u16string();
        if (text.size() >= std::size(protection.hint))
            return Fail("--hint: longer than 127 characters");
        protection.type = kCipherRC5;
        std::copy(narrow.begin(), narrow.end(), protection.key);
        std::copy(text.begin(), text.end(), protection.hint);
    }
    // IN is a file, or with --card the name of a card file; the maker data go along.
    CardSource card;
    if (onCard && !card.Open(cardSource[0], args[0])) return 1;
    KDAVICodec fileIn, out;
    KDCardAVICodec cardIn;
    AVIDec& dec = onCard ? static_cast<AVIDec&>(cardIn) : fileIn;
    KDCodecInstance& maker = onCard ? static_cast<KDCodecInstance&>(cardIn) : fileIn;
    AVIEnc& enc = out;
    if (!OpenRecording(dec, args[0])) return 1;
    if (!segment.empty()) {
        long long n = 0;
        if (!ParseInt(segment, &n, 1, AVIEnc::kSegmentThreshold)) return Fail("--segment-bytes: not a valid size");
        enc.SetSegmentThreshold(static_cast<uint32_t>(n));
    }
    const AviReadContext* c = dec.GetContext();
    MediaVideoFormat video = *dec.GetVideoFormat();
    MediaCodecInfo codec{};
    std::memcpy(codec.handler, &c->videoHeader.handler, 4);
    std::memcpy(codec.compression, &c->videoStreamFormat.compression, 4);
    codec.bytesPerPixel = 3;
    MediaAudioFormat audio{};
    AdpcmToPcm adpcm;
    bool decodeAdpcm = false;
    if (const MediaAudioFormat* af = dec.GetAudioFormat()) {
        const AviWaveFormat* w = dec.GetWaveFormat();
        audio = *af;
        if (w->formatTag == kWaveImaAdpcm) {
            if (!adpcm.Open(*w)) return Fail("IMA ADPCM decoder not available");
            audio.formatId = w->channels > 1 ? kAudio16Stereo : kAudio16Mono;
            decodeAdpcm = true;
        }
    }
    int fps = static_cast<int>(dec.GetFps());
    const AVIProtectInfo* block = protect ? &protection : nullptr;
    int r = kdff ? enc.OpenKDFF(args[1], &video, &codec, fps, &audio, block)
                 : enc.Open(args[1], &video, &codec, fps, &audio, block);
    if (r != 0) return Fail(args[1] + ": " + enc.LastError());

    std::vector<uint8_t> pcm;
    auto put = [&](const MediaChunk& chunk) -> bool {
        if (chunk.id == ChunkId("00dc") || chunk.id == ChunkId("00db")) {
            MediaFrame frame{};
            frame.formatId = video.formatId;
            frame.dataSize = chunk.size;
            frame.buffer = chunk.data;
            return enc.WriteVideo(&frame) == 0;
        }
        if (audio.formatId == kAudioNone) return true;
        MediaPacket packet{};
        packet.formatId = audio.formatId;
        packet.sampleRate = audio.sampleRate;
        packet.length = chunk.size;
        packet.data = chunk.data;
        const uint8_t* rec = chunk.data + chunk.size;
        if (std::memcmp(rec, "USR1", 4) == 0) {
            packet.userData = const_cast<uint8_t*>(rec);
            packet.userDataLength = 6 + (rec[4] | rec[5] << 8);
        }
        if (decodeAdpcm) {
            if (!adpcm.Decode(chunk.data, chunk.size, &pcm)) {
                Fail("IMA ADPCM data not valid");
                return false;
            }
            packet.length = static_cast<uint32_t>(pcm.size());
            packet.data = pcm.data();
        }
        return enc.WriteAudio(&packet) == 0;
    };

    MediaChunk* chunk = nullptr;
    bool ok = true;
    if (!c->index.empty()) {
        // In index order, keeping the camera's repeated entries (dropped frames) as repeats.
        for (uint32_t i = 0; ok && i < c->IndexCount(); ++i) {
            const AviIndexEntry& e = c->index[i];
            bool video = e.id == Fourcc("00dc") || e.id == Fourcc("00db");
            if (video && i > 0 && e.offset == c->index[i - 1].offset) {
                ok = enc.RepeatVideoFrame() == 0;
                continue;
            }
            if (!dec.ReadPacketByIndex(&chunk, i)) continue;
            ok = put(*chunk);
        }
    } else {
        while (ok && dec.ReadPacket(&chunk)) ok = put(*chunk);
    }
    dec.FreePacket(chunk);
    enc.WriteIndex();
    if (ok) ok = CopyMakerData(maker, out);
    enc.Close();
    if (!ok) return Fail(args[1] + ": " + (enc.LastError().empty() ? "write failed" : enc.LastError()));
    if (protect && !enc.LastError().empty()) {
        // Not protected as asked: no copy is left in the clear.
        std::error_code ec;
        std::filesystem::remove(args[1], ec);
        return Fail(args[1] + ": " + enc.LastError());
    }
    return 0;
}

int AviFrame(const Args& args) {
    if (args.size() != 3) return Fail("usage: avi-frame FILE N OUT");
    long long n = -1;
    if (!ParseInt(args[1], &n, 0)) return Fail("N: not a frame number");
    DiskRecording rec;
    AVIDec& dec = rec.dec;
    if (!OpenRecording(dec, args[0])) return 1;
    const uint32_t total = dec.GetTotalFrames();
    if (total != 0 && static_cast<uint64_t>(n) >= total) return Fail("frame " + args[1] + " not in the file");
    MediaFrame* frame = ReadFrameAt(dec, n);
    if (!frame) return Fail("frame " + args[1] + " not readable");
    std::FILE* out = std::fopen(args[2].c_str(), "wb");
    bool ok = out && std::fwrite(frame->buffer, 1, frame->dataSize, out) == frame->dataSize;
    if (out && std::fclose(out) != 0) ok = false;
    dec.FreeVideoFrame(frame);
    if (!ok) return Fail(args[2] + ": write failed");
    return 0;
}

int MakeSample(const Args& args) {
    if (args.size() != 1) return Fail("usage: make-sample OUT");
    test::SampleOptions options;
    options.width = 640;
    options.height = 360;
    options.fps = 25;
    options.seconds = 4;
    std::string error = test::WriteSampleRecording(args[0], options);
    if (!error.empty()) return Fail(args[0] + ": " + error);
    return 0;
}

KdCommand info("avi-info", "avi-info [--key KEY] FILE  (JSON: magic, video, audio, frames, audio_packets, maker)",
               AviInfo);
KdCommand copy("avi-copy",
               "avi-copy IN OUT [--kdff] [--segment-bytes N] [--protect KEY [--hint TEXT]] [--card SOURCE]  (maker "
               "data kept; with --card IN is a card file name)",
               AviCopy);
KdCommand frame("avi-frame", "avi-frame FILE N OUT  (data of video frame N)", AviFrame);
KdCommand sample("make-sample", "make-sample OUT  (a short MJPEG + PCM recording)", MakeSample);

}  // namespace

}  // namespace kd::tool
