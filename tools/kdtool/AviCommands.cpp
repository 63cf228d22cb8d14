// Recording container commands: avi-info, avi-copy, avi-frame, make-sample.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "engine/output/ImaAdpcmConvert.h"
#include "fixtures/RecordingMaker.h"
#include "platform/text/CodePage.h"
#include "storage/card/KDCardAVICodec.h"
#include "storage/cipher/AVIProtectInfo.h"
#include "storage/cipher/PWDInfo.h"
#include "storage/container/AVIDec.h"
#include "storage/container/AVIEnc.h"
#include "storage/container/DiskFileIO.h"
#include "storage/container/KDAVICodec.h"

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
    if (args.size() != 1) return Usage();
    if (withKey) {
        std::string narrow;
        if (!NarrowKey(key[0], &narrow) || !PasswordTable().Set(args[0], narrow))
            return Usage("--key: not a key (1 to 127 characters of ISO 8859-1)");
    }
    KDAVICodec codec;
    if (!OpenRecording(codec, args[0])) return 1;
    return PrintResult(RecordingInfoJson(codec, codec));
}

// What stands in for an index entry whose chunk cannot be read, so that what follows keeps its
// time: silence of the packet's length, or the frame before once more (an empty frame when
// there is none yet).
struct Placeholders {
    AVIEnc& enc;
    const AviWaveFormat* wave;  // of the source's sound
    bool decodeAdpcm;
    bool haveFrame = false;
    int count = 0;

    bool Video() {
        ++count;
        if (haveFrame) return enc.RepeatVideoFrame() == 0 || Empty();
        return Empty();
    }
    bool Empty() {
        MediaFrame frame{};
        frame.formatId = kVideoMjpeg;
        return enc.WriteVideo(&frame) == 0;
    }
    bool Audio(uint32_t entrySize) {
        ++count;
        const uint32_t bytes = std::min(entrySize, AVIDec::kMaxChunkBytes);
        // Decoded sound is 16-bit, as many samples as the decoder gives for the chunk's bytes;
        // 8-bit PCM is silent at 0x80.
        const uint64_t samples =
            decodeAdpcm ? ImaAdpcmSamples(ImaAdpcmDecodeMode(wave->channels), bytes, wave->blockAlign) : 0;
        std::vector<uint8_t> silence(decodeAdpcm ? samples * 2 : bytes,
                                     !decodeAdpcm && wave->bitsPerSample == 8 ? 0x80 : 0);
        MediaPacket packet{};
        packet.length = static_cast<uint32_t>(silence.size());
        packet.data = silence.data();
        return enc.WriteAudio(&packet) == 0;
    }
};

bool IsVideoChunk(const MediaChunk& chunk) { return chunk.id == ChunkId("00dc") || chunk.id == ChunkId("00db"); }

int AviCopy(const Args& all) {
    ArgReader reader(all);
    bool kdff = reader.Flag("--kdff");
    const bool overwrite = reader.Flag("--overwrite");
    std::string segment = reader.Option("--segment-bytes");
    std::vector<std::string> key, hint;
    bool protect = reader.OptionValues("--protect", 1, &key);
    bool withHint = reader.OptionValues("--hint", 1, &hint);
    std::vector<std::string> cardSource;
    bool onCard = reader.OptionValues("--card", 1, &cardSource);
    const Args& args = reader.Positional();
    if (args.size() != 2 || (withHint && !protect)) return Usage();
    const std::string& outPath = args[1];
    long long segmentBytes = 0;
    if (!segment.empty() && !ParseInt(segment, &segmentBytes, 1, AVIEnc::kSegmentThreshold))
        return Usage("--segment-bytes: not a size from 1 to " + std::to_string(AVIEnc::kSegmentThreshold));
    AVIProtectInfo protection;
    if (protect) {
        std::string narrow;
        if (!NarrowKey(key[0], &narrow) || narrow.empty() || narrow.size() >= sizeof protection.key)
            return Usage("--protect: not a key (1 to 63 characters of ISO 8859-1)");
        std::u16string text = withHint ? platform::Utf8ToUtf16(hint[0]) : std::u16string();
        if (text.size() >= std::size(protection.hint)) return Usage("--hint: longer than 127 characters");
        protection.type = kCipherRC5;
        std::copy(narrow.begin(), narrow.end(), protection.key);
        std::copy(text.begin(), text.end(), protection.hint);
    }
    // IN is a file, or with --card the name of a card file; the maker data go along.
    CardSource card;
    if (onCard && !card.Open(cardSource[0], args[0])) return 1;
    const platform::OutputRules rules = OutputRulesOf({onCard ? cardSource[0] : args[0]}, overwrite);
    if (!OutputAllowed(outPath, rules)) return 1;
    KDAVICodec fileIn, out;
    out.WriterFile().SetOutputRules(rules);
    KDCardAVICodec cardIn;
    AVIDec& dec = onCard ? static_cast<AVIDec&>(cardIn) : fileIn;
    KDCodecInstance& maker = onCard ? static_cast<KDCodecInstance&>(cardIn) : fileIn;
    AVIEnc& enc = out;
    if (!OpenRecording(dec, args[0])) return 1;
    if (segmentBytes) enc.SetSegmentThreshold(static_cast<uint32_t>(segmentBytes));
    const AviReadContext* c = dec.GetContext();
    MediaVideoFormat video = *dec.GetVideoFormat();
    MediaCodecInfo codec{};
    std::memcpy(codec.handler, &c->videoHeader.handler, 4);
    std::memcpy(codec.compression, &c->videoStreamFormat.compression, 4);
    codec.bytesPerPixel = 3;
    MediaAudioFormat audio{};
    bool decodeAdpcm = false;
    const AviWaveFormat* w = dec.GetWaveFormat();
    if (const MediaAudioFormat* af = dec.GetAudioFormat()) {
        audio = *af;
        if (w->formatTag == kWaveImaAdpcm) {
            // The program's own decoder, so that the copy sounds as playback does.
            if (ImaAdpcmDecodeMode(w->channels) == 0 || w->blockAlign < 4u * w->channels)
                return Fail(args[0] + ": IMA ADPCM sound of " + std::to_string(w->channels) +
                            " channels in blocks of " + std::to_string(w->blockAlign) + " bytes cannot be decoded");
            audio.formatId = w->channels > 1 ? kAudio16Stereo : kAudio16Mono;
            decodeAdpcm = true;
        }
    }
    int fps = static_cast<int>(dec.GetFps());
    const AVIProtectInfo* block = protect ? &protection : nullptr;
    int r = kdff ? enc.OpenKDFF(outPath, &video, &codec, fps, &audio, block)
                 : enc.Open(outPath, &video, &codec, fps, &audio, block);
    if (r != 0) return Fail(outPath + ": " + enc.LastError());

    std::vector<uint8_t> pcm;
    std::string failure;  // why the copy failed, when it did
    auto put = [&](const MediaChunk& chunk) -> bool {
        if (IsVideoChunk(chunk)) {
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
            if (!ImaAdpcmToPcm16(chunk.data, chunk.size, w->channels, w->blockAlign, &pcm)) {
                failure = args[0] + ": IMA ADPCM data not valid";
                return false;
            }
            packet.length = static_cast<uint32_t>(pcm.size());
            packet.data = pcm.data();
        }
        return enc.WriteAudio(&packet) == 0;
    };

    MediaChunk* chunk = nullptr;
    bool ok = true;
    uint32_t chunks = 0;
    Placeholders placeholders{enc, w, decodeAdpcm};
    // A recording on disk has its frames copied file to file, each read once straight into the
    // write (not through the reader's buffers); their heads and the sound are read straight
    // from the file too. A card file is read through the reader's read-ahead.
    const bool copyFrames = !onCard;
    if (copyFrames) dec.SetReadAhead(false);
    if (!c->index.empty()) {
        // In index order, keeping the camera's repeated entries (dropped frames) as repeats.
        for (uint32_t i = 0; ok && i < c->IndexCount(); ++i) {
            const AviIndexEntry& e = c->index[i];
            const bool isVideo = e.id == Fourcc("00dc") || e.id == Fourcc("00db");
            if (isVideo && i > 0 && e.offset == c->index[i - 1].offset) {
                ok = enc.RepeatVideoFrame() == 0;
                continue;
            }
            MediaChunk head{};  // no data: the chunk's head is read and checked, not its bytes
            MediaChunk* at = &head;
            if (isVideo && copyFrames && dec.ReadPacketByIndex(&at, i) && IsVideoChunk(head)) {
                ok = enc.WriteVideoFrom(fileIn.ReaderFile(), c->EntryHeaderPos(e) + 8, head.size) == 0;
                placeholders.haveFrame = placeholders.haveFrame || ok;
                ++chunks;
                continue;
            }
            MediaChunk* got = dec.ReadPacketByIndex(&chunk, i);
            if (!got && chunk) {  // perhaps only too big for the record made for an earlier chunk
                dec.FreePacket(chunk);
                chunk = nullptr;
                got = dec.ReadPacketByIndex(&chunk, i);
            }
            if (got) {
                ok = put(*got);
                placeholders.haveFrame = placeholders.haveFrame || (ok && isVideo);
                ++chunks;
            } else if (isVideo) {
                ok = placeholders.Video();
            } else if (e.id == Fourcc("01wb") && audio.formatId != kAudioNone) {
                ok = placeholders.Audio(e.size);
            }
        }
    } else {
        while (ok && dec.ReadPacket(&chunk)) {
            ok = put(*chunk);
            ++chunks;
        }
    }
    dec.FreePacket(chunk);
    if (ok) ok = enc.WriteIndex() == 0;
    if (ok) ok = CopyMakerData(maker, out);
    // The copy is put in place under its name only when all of it went through.
    bool closed = false;
    if (ok) closed = enc.Close() == 0;
    else enc.Abandon();
    const bool unprotected = closed && protect && !enc.LastError().empty();
    if (unprotected) RemoveUnfinishedOutput(outPath);  // whole, but not protected as asked
    if (!ok || !closed || unprotected) {
        if (failure.empty()) failure = outPath + ": " + (enc.LastError().empty() ? "write failed" : enc.LastError());
        return Fail(failure + "; no copy left");
    }
    return PrintResult({{"path", outPath}, {"chunks", chunks}, {"placeholders", placeholders.count}});
}

int AviFrame(const Args& all) {
    ArgReader reader(all);
    const bool overwrite = reader.Flag("--overwrite");
    const Args& args = reader.Positional();
    long long n = -1;
    if (args.size() != 3 || !ParseInt(args[1], &n, 0, INT32_MAX)) return Usage();
    DiskRecording rec;
    AVIDec& dec = rec.dec;
    const platform::OutputRules rules = OutputRulesOf({args[0]}, overwrite);
    if (!OutputAllowed(args[2], rules)) return 1;
    if (!OpenRecording(dec, args[0])) return 1;
    const uint32_t total = dec.GetTotalFrames();
    if (total != 0 && static_cast<uint64_t>(n) >= total) return Fail("frame " + args[1] + " not in the file");
    MediaFrame* frame = ReadFrameAt(dec, n);
    if (!frame) return Fail("frame " + args[1] + " not readable");
    const uint32_t size = frame->dataSize;
    if (size == 0) {
        dec.FreeVideoFrame(frame);
        return Fail("frame " + args[1] + " has no picture data (damaged, or larger than its room); nothing written");
    }
    const bool ok = WriteOutputFile(args[2], rules, frame->buffer, size);
    dec.FreeVideoFrame(frame);
    if (!ok) return 1;
    return PrintResult({{"frame", n}, {"size", size}, {"path", args[2]}});
}

int MakeSample(const Args& all) {
    ArgReader reader(all);
    const bool overwrite = reader.Flag("--overwrite");
    const Args& args = reader.Positional();
    if (args.size() != 1) return Usage();
    if (!OutputAllowed(args[0], OutputRulesOf({}, overwrite))) return 1;
    test::SampleOptions options;
    options.width = 640;
    options.height = 360;
    options.fps = 25;
    options.seconds = 4;
    std::string error = test::WriteSampleRecording(args[0], options);
    if (!error.empty()) return Fail(args[0] + ": " + error);
    return PrintResult({{"path", args[0]}});
}

KdCommand info("avi-info", "avi-info [--key KEY] FILE  (JSON: magic, video, audio, frames, audio_packets, maker)",
               AviInfo);
KdCommand copy(
    "avi-copy",
    "avi-copy IN OUT [--kdff] [--segment-bytes N] [--protect KEY [--hint TEXT]] [--card SOURCE] [--overwrite]  "
    "(maker data kept; with --card IN is a card file name)",
    AviCopy);
KdCommand frame("avi-frame", "avi-frame FILE N OUT [--overwrite]  (data of video frame N)", AviFrame);
KdCommand sample("make-sample", "make-sample OUT [--overwrite]  (a short MJPEG + PCM recording)", MakeSample);

}  // namespace

}  // namespace kd::tool
