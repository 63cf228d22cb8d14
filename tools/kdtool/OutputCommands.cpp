// kdtool commands of the picture and sound output: render, snapshot, play-sound, render-bench,
// decode-bench.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "engine/output/CAudioOut.h"
#include "engine/output/CVideoCtx.h"
#include "engine/output/JpegPlaneDecoder.h"
#include "engine/output/SnapshotWriter.h"
#include "platform/display/Presenter.h"
#include "platform/system/Clock.h"
#include "storage/container/FrameClass.h"

namespace kd::tool {
namespace {

using nlohmann::json;

// An open recording; the file's modification time stands for the clip start.
struct Recording : DiskRecording {
    // Seconds from the recording's modification time; it stays 0 when stat fails, and Open still
    // succeeds, so every frame time is then its offset alone.
    int64_t start = 0;  // seconds

    // False after why not on standard error.
    bool Open(const std::string& path) {
        if (!OpenRecording(dec, path)) return false;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) start = static_cast<int64_t>(st.st_mtime);
        return true;
    }

    // Maps a decoded frame to what the video context renders: the same buffer, no copy, and a
    // whole-second time.
    FrameDesc Describe(const MediaFrame& f, int speedCode) const {
        FrameDesc d{};
        d.data = f.buffer;
        d.size = f.dataSize;
        // Any format other than kVideoH264 is handed on as MJPEG.
        d.frameType = f.formatId == kVideoH264 ? kFrameTypeH264 : kFrameTypeMjpeg;
        d.speedCode = speedCode;
        // f.time is taken as milliseconds and rounded to a second, with exactly half rounding
        // down: start 1000 and f.time 2501 give 1003, while f.time 2500 gives 1002.
        d.time = start + f.time / 1000 + (f.time % 1000 > 500 ? 1 : 0);
        // No GPS by default; Snapshot replaces the tag and fills in the position.
        d.gpsTag = kGpsTagNone;
        d.frameIndex = f.frameNumber;
        return d;
    }
};

// The array order is left, top, right, bottom.
json RectJson(const platform::Rect& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

int Render(const Args& args) {
    ArgReader a(args);
    long long frameNo = 0, view = 0, aspect = 1, flip = 0, speed = 1;
    int w = 0, h = 0;
    // All options are taken before the positional count is checked, since ArgReader removes them.
    // --window has no default: an absent option gives empty text, which ParseSize refuses, so it
    // is a usage error.
    if (!ParseInt(a.Option("--frame", "0"), &frameNo, 0, INT32_MAX)) return Usage("--frame: a frame number");
    if (!ParseSize(a.Option("--window"), &w, &h)) return Usage("--window: WxH, each side 1 to 8192");
    if (!ParseInt(a.Option("--view", "0"), &view, 0, 2)) return Usage("--view: 0 to 2");
    if (!ParseInt(a.Option("--aspect", "1"), &aspect, 1, 3)) return Usage("--aspect: 1 to 3");
    if (!ParseInt(a.Option("--flip", "0"), &flip, 0, 2)) return Usage("--flip: 0 to 2");
    if (!ParseInt(a.Option("--speed", "1"), &speed, 1, 9)) return Usage("--speed: a speed code from 1 to 9");
    const bool overwrite = a.Flag("--overwrite");
    if (a.Positional().size() != 2) return Usage();
    const platform::OutputRules rules = OutputRulesOf({a.Positional()[0]}, overwrite);
    // The output is checked before the recording is opened, so nothing is read or decoded for an
    // output that would be refused.
    if (!OutputAllowed(a.Positional()[1], rules)) return 1;
    Recording rec;
    if (!rec.Open(a.Positional()[0])) return 1;
    MediaFrame* frame = ReadFrameAt(rec.dec, frameNo);
    if (!frame) return Fail("frame " + std::to_string(frameNo) + " not readable");

    // ctx keeps the address of owner and window. Declaring ctx after them destroys it first, while
    // both still exist.
    VideoContextOwner owner;
    owner.speedCode = static_cast<int>(speed);
    // Both flip slots get the same mode.
    owner.flipMode[0] = owner.flipMode[1] = static_cast<int>(flip);
    owner.aspectMode = static_cast<int>(aspect);
    owner.channelView = static_cast<int>(view);
    platform::MemoryPresenter window(w, h);
    auto ctx = std::make_unique<CVideoCtx>(&owner);
    // From here on, each exit frees the frame that ReadFrameAt returned.
    if (!ctx->InitDevice(&window)) {
        rec.dec.FreeVideoFrame(frame);
        return Fail("no display output");
    }
    const int result = ctx->RenderFrame(rec.Describe(*frame, static_cast<int>(speed)));
    // The JSON is built before the frame is freed, because it reads frame->width and
    // frame->height.
    json out = {{"frame", frameNo},
                {"result", result},
                {"picture", json::array({frame->width, frame->height})},
                {"window", json::array({w, h})},
                {"scaled", json::array({ctx->ScaledWidth(), ctx->ScaledHeight()})},
                {"dest", RectJson(ctx->LastDestination())},
                {"source", RectJson(ctx->SourceRect())}};
    rec.dec.FreeVideoFrame(frame);
    // The window is saved even when rendering failed. A failed save returns 1 before any result
    // line is printed.
    if (!window.SavePng(a.Positional()[1], rules)) return Fail(a.Positional()[1] + ": not written");
    // Fail only records the text here; the result line still carries the render result, and the
    // exit status is 1.
    if (result != 0) Fail("the frame was not rendered");
    return PrintResult(out, result);
}

// The snapshot of the controller's per-frame hook, for one request.
struct SnapshotOwner : VideoContextOwner {
    std::string path;
    platform::OutputRules rules;
    bool called = false;
    bool written = false;
    int width = 0, height = 0;
    void OnVideoFrame(platform::Surface*, const FrameDesc& frame, int, int w, int h, int request) override {
        // Request 0 means no snapshot was asked for; Snapshot sets 1 before rendering.
        if (request == 0) return;
        called = true;
        width = w;
        height = h;
        // The snapshot size is the one the hook reports, not the 1280x720 window.
        written = WriteFrameSnapshot(frame, w, h, path, rules);
    }
};

int Snapshot(const Args& args) {
    ArgReader a(args);
    long long frameNo = 0;
    std::vector<std::string> gps;
    // gps holds the three values only when --gps is present, and they are indexed only under
    // withGps.
    const bool withGps = a.OptionValues("--gps", 3, &gps);
    if (!ParseInt(a.Option("--frame", "0"), &frameNo, 0, INT32_MAX)) return Usage("--frame: a frame number");
    const bool overwrite = a.Flag("--overwrite");
    if (a.Positional().size() != 2) return Usage();
    double lat = 0, lon = 0, speed = 0;
    if (withGps && (!ParseNumber(gps[0], &lat, -90, 90) || !ParseNumber(gps[1], &lon, -180, 180) ||
                    !ParseNumber(gps[2], &speed, 0, 100000)))
        return Usage("--gps LAT LON SPEED: latitude -90 to 90, longitude -180 to 180, speed 0 or more");
    const platform::OutputRules rules = OutputRulesOf({a.Positional()[0]}, overwrite);
    if (!OutputAllowed(a.Positional()[1], rules)) return 1;
    Recording rec;
    if (!rec.Open(a.Positional()[0])) return 1;
    MediaFrame* frame = ReadFrameAt(rec.dec, frameNo);
    if (!frame) return Fail("frame " + std::to_string(frameNo) + " not readable");
    // The speed code is fixed at 1 for a snapshot.
    FrameDesc d = rec.Describe(*frame, 1);
    // Without --gps the frame is marked kGpsTagMissing, and lat, lon and speed stay 0.
    d.gpsTag = withGps ? kGpsTagValid : kGpsTagMissing;
    d.latitude = lat;
    d.longitude = lon;
    d.speed = speed;

    SnapshotOwner owner;
    owner.path = a.Positional()[1];
    owner.rules = rules;
    platform::MemoryPresenter window(1280, 720);
    auto ctx = std::make_unique<CVideoCtx>(&owner);
    if (!ctx->InitDevice(&window)) {
        rec.dec.FreeVideoFrame(frame);
        return Fail("no display output");
    }
    // This must come before RenderFrame, or the hook sees request 0 and writes nothing.
    ctx->SetSnapshotRequest(1);
    const int result = ctx->RenderFrame(d);
    rec.dec.FreeVideoFrame(frame);
    json out = {{"frame", frameNo},         {"rendered", result == 0},
                {"written", owner.written}, {"picture", json::array({owner.width, owner.height})},
                {"gps", withGps},           {"reencoded", IsHalfHeight(ClassOfFrame(owner.width, owner.height))},
                {"path", owner.path}};
    if (!owner.written) {
        out["error"] = owner.path + ": the snapshot was not written";
        Fail(out["error"].get<std::string>());
    }
    // The result depends only on the file being written; a failed render that still wrote a file
    // gives 0.
    return PrintResult(out, owner.written ? 0 : 1);
}

int PlaySound(const Args& args) {
    ArgReader a(args);
    long long seconds = 0;
    // 0 means no time limit, as the check on limitMs in the loop shows.
    if (!ParseInt(a.Option("--seconds", "0"), &seconds, 0, 86400)) return Usage("--seconds: 0 to 86400");
    if (a.Positional().size() != 1) return Usage();
    Recording rec;
    if (!rec.Open(a.Positional()[0])) return 1;
    const AviWaveFormat* wave = rec.dec.GetWaveFormat();
    if (!wave || !rec.dec.GetAudioFormat()) return Fail("the recording has no sound");
    CAudioOut& out = CAudioOut::Instance();
    if (!out.Create()) return Fail("no sound output");
    // The channel count is packed above the format tag: tag 1 with 2 channels gives 0x20001.
    if (!out.SetFormat(wave->formatTag | (static_cast<uint32_t>(wave->channels) << 16), wave->samplesPerSec,
                       wave->bitsPerSample))
        return Fail("sound format not playable");
    const uint64_t limitMs = static_cast<uint64_t>(seconds) * 1000;
    const uint64_t start = platform::MonotonicMs();
    // nextReport advances by 1000 rather than to now + 1000. A pass delayed past a mark reports
    // once in that pass, and again in the following pass if a further mark is already due.
    uint64_t nextReport = 1000;
    int packets = 0, latency = 0, failed = 0;
    MediaPacket* packet = nullptr;
    auto report = [&](uint64_t now) {
        uint32_t pos = 0;
        out.PlayPosition(&pos);
        json line = {{"t_ms", now}, {"state", out.GetLatencyState()}, {"latency_ms", latency}, {"play_pos", pos}};
        PrintJson(line);
    };
    // Chunk k goes out at k - 1 seconds (the first two at once), so the writer stays about a
    // second ahead of the player, as the playback clock keeps it.
    bool more = true;
    uint64_t drainUntil = 0;
    for (;;) {
        const uint64_t now = platform::MonotonicMs() - start;
        if (limitMs && now >= limitMs) break;
        if (now >= nextReport) {
            report(now);
            nextReport += 1000;
        }
        // At most one packet goes out per 5 ms pass. At now 0 packets 0 and 1 qualify; packet 2
        // waits for now ≥ 1000.
        if (more && now + 1000 >= static_cast<uint64_t>(packets) * 1000) {
            // ReadAudio is given the same packet pointer each time; it is freed once, after the
            // loop.
            if (rec.dec.ReadAudio(&packet)) {
                FrameDesc d{};
                d.data = packet->data;
                d.size = packet->length;
                d.frameType = kFrameTypeImaAdpcm;
                d.speedCode = 1;
                d.time = packet->time;
                if (out.Process(d, &latency) != 0) ++failed;
                ++packets;
            } else {
                more = false;
                uint32_t pos = 0;
                out.PlayPosition(&pos);
                const uint32_t w = out.WritePosition(), s = out.BlockSize();
                // The bytes written but not yet played, counted around the ring. With LapEnd 8000,
                // pos 7000 and w 1000 this gives 2000, and with s 4000 drainUntil is now + 500.
                const uint64_t ahead = w >= pos ? w - pos : out.LapEnd() + w - pos;
                drainUntil = now + ahead * 1000 / (s ? s : 1);
            }
        }
        // The loop ends when the written sound has drained or the time limit is reached, whichever
        // comes first.
        if (!more && now >= drainUntil) break;
        platform::SleepMs(5);
    }
    // Wall time includes the drain.
    const uint64_t wall = platform::MonotonicMs() - start;
    out.Stop();
    if (packet) rec.dec.FreeAudio(packet);
    const uint32_t rate = out.BytesPerSecond();
    json summary = {{"packets", packets},
                    {"wall_ms", wall},
                    {"media_ms", rate ? out.BytesPlayed() * 1000 / rate : 0},
                    {"failed", failed},
                    {"silent", out.IsSilentDevice()}};
    // Failed Process calls are counted but do not change result 0.
    return PrintResult(summary);
}

int RenderBench(const Args& args) {
    ArgReader a(args);
    int w = 0, h = 0;
    long long speed = 2;
    if (!ParseSize(a.Option("--window"), &w, &h)) return Usage("--window: WxH, each side 1 to 8192");
    if (!ParseInt(a.Option("--speed", "2"), &speed, 1, 9)) return Usage("--speed: a speed code from 1 to 9");
    if (a.Positional().size() != 1) return Usage();
    Recording rec;
    if (!rec.Open(a.Positional()[0])) return 1;
    VideoContextOwner owner;
    owner.speedCode = static_cast<int>(speed);
    platform::MemoryPresenter window(w, h);
    auto ctx = std::make_unique<CVideoCtx>(&owner);
    // No frame has been read yet, so there is nothing to free.
    if (!ctx->InitDevice(&window)) return Fail("no display output");
    MediaFrame* frame = nullptr;
    int frames = 0, failed = 0;
    const uint64_t start = platform::MonotonicNs();
    // The timing covers both reading and rendering. The frame pointer is reused on each read and
    // freed once, after the loop.
    while (rec.dec.ReadVideoFrame(&frame)) {
        if (ctx->RenderFrame(rec.Describe(*frame, static_cast<int>(speed))) == 0) ++frames;
        else ++failed;
    }
    const double seconds = static_cast<double>(platform::MonotonicNs() - start) / 1e9;
    rec.dec.FreeVideoFrame(frame);
    json out = {{"frames", frames},
                {"failed", failed},
                {"seconds", seconds},
                {"fps", seconds > 0 ? frames / seconds : 0.0},
                {"scaled", json::array({ctx->ScaledWidth(), ctx->ScaledHeight()})}};
    if (frames == 0) out["error"] = "no frame rendered";
    // Failed renders alone do not fail the run; only a run with no rendered frame gives 1.
    return PrintResult(out, frames > 0 ? 0 : 1);
}

// The bare decode of the picture path: every frame read and decoded to its planes by the JPEG
// library, as the video context decodes it (whole, no caption), nothing scaled or shown.
int DecodeBench(const Args& args) {
    ArgReader a(args);
    if (a.Positional().size() != 1) return Usage();
    Recording rec;
    if (!rec.Open(a.Positional()[0])) return 1;
    JpegPlaneDecoder decoder;
    // Without the JPEG library, no frame is read at all.
    if (!decoder.Available()) return Fail("no JPEG library");
    MediaFrame* frame = nullptr;
    int frames = 0, failed = 0;
    const uint64_t start = platform::MonotonicNs();
    while (rec.dec.ReadVideoFrame(&frame)) {
        if (decoder.Decode(frame->buffer, frame->dataSize)) ++frames;
        else ++failed;
    }
    const double seconds = static_cast<double>(platform::MonotonicNs() - start) / 1e9;
    rec.dec.FreeVideoFrame(frame);
    json out = {{"frames", frames}, {"failed", failed}, {"seconds", seconds}};
    if (frames == 0) out["error"] = "no frame decoded";
    // Unlike render-bench, any single failed decode makes the result 1.
    return PrintResult(out, frames > 0 && failed == 0 ? 0 : 1);
}

// Each KdCommand registers its name in Commands() during static initialisation, so these objects
// only need to exist.
const KdCommand kRender("render",
                        "render FILE --frame N --window WxH [--view V] [--aspect A] [--flip F] [--speed CODE] "
                        "[--overwrite] OUT.png",
                        Render);
const KdCommand kSnapshot("snapshot", "snapshot FILE --frame N OUT.jpg [--gps LAT LON SPEED] [--overwrite]", Snapshot);
const KdCommand kPlaySound("play-sound", "play-sound FILE [--seconds S]", PlaySound);
const KdCommand kRenderBench("render-bench", "render-bench FILE --window WxH [--speed CODE]", RenderBench);
const KdCommand kDecodeBench("decode-bench", "decode-bench FILE  (every frame decoded by the JPEG library alone)",
                             DecodeBench);

}  // namespace
}  // namespace kd::tool
