// Playback commands: play-channel (one channel over a play list, headless, on the real clock)
// and adpcm-decode (the IMA ADPCM sound of a recording, mono or stereo, to 16-bit PCM).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "engine/output/ImaAdpcmConvert.h"
#include "engine/playback/PlayCtrl.h"
#include "engine/playback/SyncTimer.h"
#include "fixtures/TestChannel.h"
#include "platform/system/Clock.h"
#include "storage/container/AviFormat.h"

namespace kd::tool {
namespace {

const char* EventName(int code) {
    switch (code) {
    case kEvClipOpened: return "clip_opened";
    case kEvClipClosed: return "clip_closed";
    case kEvThreadStart: return "thread_start";
    case kEvEndPause: return "end_pause";
    case kEvEndStop: return "end_stop";
    case kEvEndData: return "end_data";
    case kEvSeekFrame: return "seek_frame";
    case kEvFrameCount: return "frame_count";
    case kEvBeforeSwitch: return "before_switch";
    case kEvListIndex: return "list_index";
    case kEvStopAudio: return "stop_audio";
    case kEvSpeed: return "speed";
    case kEvGroupEnd: return "group_end";
    case kEvClearPicture: return "clear_picture";
    case kEvReseek: return "reseek";
    default: return "event";
    }
}

// The first clip's start, as a card date would give it; the others follow without a gap.
constexpr int64_t kListStart = 1700000000;

// How long the sound model plays a packet: its samples at its clip's rate, as the reader times
// the packets after it (a second where the format does not say). The parts of a millisecond are
// carried on, so that a clip's sound lasts as long as its packet times say. Called on the
// output thread only.
class PacketLengths {
public:
    explicit PacketLengths(std::vector<AviWaveFormat> waves) : m_waves(std::move(waves)) {}

    int64_t operator()(const MediaPacket& p) {
        if (p.listIndex < 0 || static_cast<size_t>(p.listIndex) >= m_waves.size()) return 1000;
        const AviWaveFormat& w = m_waves[static_cast<size_t>(p.listIndex)];
        const uint64_t samples = AudioSamplesInBytes(w, p.length);
        if (samples == 0 || w.samplesPerSec == 0) return 1000;
        const double ms = static_cast<double>(samples) * 1000.0 / w.samplesPerSec + m_carry;
        const int64_t whole = static_cast<int64_t>(ms);
        m_carry = ms - static_cast<double>(whole);
        return whole;
    }

private:
    std::vector<AviWaveFormat> m_waves;  // by list index
    double m_carry = 0;
};

int PlayChannel(const Args& args) {
    ArgReader reader(args);
    long long speed = 4, seekFrame = -1, first = -1, last = -1;
    std::string speedText = reader.Option("--speed", "4");
    std::string seekText = reader.Option("--seek-frame", "-1");
    std::vector<std::string> repeat;
    bool repeatOn = reader.OptionValues("--repeat", 2, &repeat);
    const Args& files = reader.Positional();
    const long long lastIndex = static_cast<long long>(files.size()) - 1;
    if (!ParseInt(speedText, &speed, 0, 8)) return Usage("--speed: a speed index from 0 to 8");
    if (!ParseInt(seekText, &seekFrame, -1, INT32_MAX)) return Usage("--seek-frame: a frame number");
    if (repeatOn && (!ParseInt(repeat[0], &first, 0, lastIndex) || !ParseInt(repeat[1], &last, first, lastIndex)))
        return Usage("--repeat FIRST LAST: list indexes, FIRST not after LAST");
    if (files.empty()) return Usage();

    DiskRecording slots[3];  // the decoders of the current, next and previous clip
    test::TestChannel ch;    // after the decoders: it is destroyed first
    std::vector<uint32_t> frames;
    std::vector<AviWaveFormat> waves;
    int64_t start = kListStart;
    for (size_t i = 0; i < files.size(); ++i) {
        // Every clip of the list must open: one that does not would end the list silently there.
        DiskRecording probe;
        if (!OpenRecording(probe.dec, files[i])) return 1;
        const uint32_t total = probe.dec.GetTotalFrames(), fps = probe.dec.GetFps();
        ListFileInfo e;
        e.path = files[i];
        e.start = start;
        // Whole seconds, rounded half up.
        e.end = fps ? start + total / fps + (2 * (total % fps)) / fps : start;
        e.groupId = 0;
        e.groupListIndex = static_cast<int32_t>(i);
        ch.AddToList(e);
        frames.push_back(total);
        const AviWaveFormat* w = probe.dec.GetWaveFormat();
        waves.push_back(w ? *w : AviWaveFormat{});
        start = e.end;
    }

    std::mutex printMutex;
    ch.SetEventListener([&](const test::RaisedEvent& e) {
        nlohmann::json line = {{"event", EventName(e.code)}, {"code", e.code}, {"value", e.value}, {"t_ms", e.wallMs}};
        std::lock_guard<std::mutex> lock(printMutex);
        PrintJson(line);
    });
    ch.SetPacketMs(PacketLengths(std::move(waves)));
    ch.SetDecoders(&slots[0].dec, &slots[1].dec, &slots[2].dec);
    if (repeatOn && ch.SetRepeatRange(static_cast<int>(first), static_cast<int>(last)) == 0)
        return Usage("--repeat: no such range in the list");
    int startIndex = repeatOn ? static_cast<int>(first) : 0;
    if (int r = ch.SeekList(startIndex); r != 0) {
        return Fail(files[static_cast<size_t>(startIndex)] + ": cannot be played (" + std::to_string(r) + ")");
    }
    int startFrame = 0;
    if (seekFrame > 0) {
        if (ch.SeekFrame(static_cast<int>(seekFrame)) != seekFrame)
            return Fail("--seek-frame: no frame " + seekText + " in " + files[static_cast<size_t>(startIndex)]);
        startFrame = static_cast<int>(seekFrame);
    }
    int64_t position = ch.GetFrameTime(startFrame);

    SyncTimer::Start(position);
    SyncTimer::SetRate(static_cast<int>(speed));
    ch.SetSpeed(static_cast<int>(speed));
    if (!test::StartChannels({&ch})) return Fail("the channel did not start");

    // Long enough for the whole list at the slowest speed, and a margin.
    uint64_t mediaMs = 0;
    for (size_t i = static_cast<size_t>(startIndex); i < frames.size(); ++i) {
        ListFileInfo e = ch.GetListEntry(static_cast<int>(i));
        mediaMs += static_cast<uint64_t>(e.end - e.start) * 1000;
    }
    uint32_t timeout =
        static_cast<uint32_t>(static_cast<double>(mediaMs) / SyncTimer::RateOf(static_cast<int>(speed))) + 15000;
    bool ended = ch.WaitUntil(
        [](const auto&, const std::vector<test::RaisedEvent>& events) {
            for (const auto& e : events) {
                if (e.code == kEvEndData || e.code == kEvGroupEnd || e.code == kEvEndStop) return true;
            }
            return false;
        },
        timeout);
    ch.Shutdown();
    if (!ended) return Fail("playback did not end in time");
    // The list ends at its last clip, or at the end of its repeat range.
    const int endIndex = repeatOn ? static_cast<int>(last) : static_cast<int>(files.size()) - 1;

    // Wall and media time from the first frame played to the last one; how far the clock was
    // past (late) or short of (early) a frame's due time when it was shown, in media time.
    std::vector<test::ShownFrame> shown = ch.Frames();
    int64_t framesShown = 0, maxLate = 0, maxEarly = 0, firstDue = 0, lastDue = 0;
    uint64_t firstWall = 0, lastWall = 0;
    for (const auto& f : shown) {
        if (f.still) continue;
        if (framesShown++ == 0) {
            firstWall = f.wallMs;
            firstDue = f.due;
        }
        maxLate = std::max(maxLate, f.clock - f.due);
        maxEarly = std::max(maxEarly, f.due - f.clock);
        lastDue = f.due;
        lastWall = f.wallMs;
    }
    int64_t expected = 0;
    for (int i = startIndex; i <= ch.GetListIndex() && i < static_cast<int>(frames.size()); ++i) {
        expected += frames[static_cast<size_t>(i)];
    }
    expected -= startFrame + 1;  // the frame shown before the start is not played again
    nlohmann::json summary = {
        {"frames_shown", framesShown},        {"frames_skipped", std::max<int64_t>(0, expected - framesShown)},
        {"audio_packets", ch.Audio().size()}, {"wall_ms", lastWall - firstWall},
        {"media_ms", lastDue - firstDue},     {"max_late_ms", maxLate},
        {"max_early_ms", maxEarly},           {"list_index", ch.GetListIndex()},
    };
    if (ch.GetListIndex() != endIndex) {
        summary["error"] =
            "the list ended at clip " + std::to_string(ch.GetListIndex()) + " of " + std::to_string(endIndex);
        Fail(summary["error"].get<std::string>());
        return PrintResult(summary, 1);
    }
    return PrintResult(summary);
}

int AdpcmDecode(const Args& all) {
    ArgReader reader(all);
    const bool overwrite = reader.Flag("--overwrite");
    const Args& args = reader.Positional();
    if (args.size() != 2) return Usage();
    const platform::OutputRules rules = OutputRulesOf({args[0]}, overwrite);
    if (!OutputAllowed(args[1], rules)) return 1;
    DiskRecording rec;
    AVIDec& dec = rec.dec;
    if (!OpenRecording(dec, args[0])) return 1;
    const AviWaveFormat* w = dec.GetWaveFormat();
    const int mode = w ? ImaAdpcmDecodeMode(w->channels) : 0;
    if (!w || !dec.GetAudioFormat() || w->formatTag != 17 || mode == 0) {
        return Fail(args[0] + ": no mono or stereo IMA ADPCM sound");
    }
    uint32_t block = w->blockAlign ? w->blockAlign : 256;
    platform::OutputFile out;
    if (!out.Open(args[1], rules)) return Fail(out.Error());
    MediaPacket* packet = nullptr;
    std::vector<uint8_t> pcm;
    uint64_t bytes = 0;
    int packets = 0;
    while (dec.ReadAudio(&packet)) {
        ImaAdpcmToPcm16(packet->data, packet->length, w->channels, block, &pcm);
        const size_t n = pcm.size();
        if (!out.Write(pcm.data(), n)) {
            dec.FreeAudio(packet);
            return Fail(out.Error());
        }
        bytes += n;
        ++packets;
    }
    dec.FreeAudio(packet);
    if (!out.Commit()) return Fail(out.Error());  // the last bytes, and the file in place
    return PrintResult({{"packets", packets}, {"block_size", block}, {"bytes", bytes}});
}

KdCommand playChannel("play-channel", "play-channel FILE... [--speed 0..8] [--seek-frame N] [--repeat FIRST LAST]",
                      PlayChannel);
KdCommand adpcmDecode("adpcm-decode", "adpcm-decode FILE OUT [--overwrite]", AdpcmDecode);

}  // namespace
}  // namespace kd::tool
