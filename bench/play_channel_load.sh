#!/usr/bin/env bash
# One channel played on the real clock beside a busy loop: `kdtool play-channel` over a list that
# alternates a camera recording (1280 x 720, one sound chunk a second) and a camera-like FFmpeg
# recording (1280 x 720 MJPEG of real picture detail, about 180 KiB a frame, IMA ADPCM sound in
# 256-byte blocks: 16 packets a second), CLIPS clips of SECONDS_OF_MEDIA seconds each, run on
# CORES (two cores, default 6,7) with a busy loop on the second of them (BUSY=0: none). Prints the sound stops
# (event 12) and play-channel's summary as one JSON line. Builds an optimised kdtool in
# build-bench. Usage: bench/play_channel_load.sh [KDTOOL]  (another kdtool to run, e.g. an
# older build, for a comparison on the same content).
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${SECONDS_OF_MEDIA:-32}
clips=${CLIPS:-6}
cores=${CORES:-6,7}
busy_loop=${BUSY:-1}
player=${1:-$kdtool}

make_channel_pair "$work/cam" "$seconds"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t+u" \
  -f lavfi -i "sine=frequency=440:sample_rate=8080" -t "$seconds" -c:v mjpeg -pix_fmt yuvj422p -q:v 3 \
  -c:a adpcm_ima_wav -block_size 256 -ac 1 "$work/blocks.avi"
list=()
for ((i = 0; i < clips; i++)); do
  if ((i % 2 == 0)); then list+=("$work/cam/a.avi"); else list+=("$work/blocks.avi"); fi
done

busy=
if ((busy_loop)); then
  taskset -c "${cores##*,}" sh -c 'while :; do :; done' &
  busy=$!
fi
trap '[[ -z $busy ]] || kill $busy 2>/dev/null; rm -rf "$work"' EXIT
taskset -c "$cores" "$player" play-channel "${list[@]}" >"$work/run.jsonl" || true
python3 - "$work/run.jsonl" "$cores" "$busy_loop" <<'EOF'
import json, subprocess, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
stops, clip, per_clip = 0, -1, {}
for l in lines:
    if l.get("event") == "clip_opened": clip += 1
    if l.get("event") == "stop_audio":
        stops += 1
        per_clip[clip] = per_clip.get(clip, 0) + 1
summary = lines[-1]
summary.update({"sound_stops": stops, "stops_per_clip": {str(k): v for k, v in sorted(per_clip.items())},
                "cores": sys.argv[2], "busy_loop": sys.argv[3] == "1"})
print(json.dumps(summary))
subprocess.run(["python3", "bench/record.py", "row", "channel-load" if summary["busy_loop"] else "channel-load-idle",
                "--ratio", "%d sound stops" % stops, "--figures",
                "%d frames skipped, at most %d ms late, wall %d ms over the media" %
                (summary["frames_skipped"], summary["max_late_ms"], summary["wall_ms"] - summary["media_ms"])], check=True)
EOF
