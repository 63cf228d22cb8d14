#!/usr/bin/env bash
# Two-channel playback in kdplay's main window (offscreen, the real engine): one recording group
# of two clips (channel 0 1280 x 720, channel 1 640 x 480, MJPEG, 30 fps) dropped on the window
# and played at normal speed to its end. Reports the frames each video panel showed against the
# frames due, and the process's CPU time per second of media (best of three runs). Builds an
# optimised kdtool and the benchmark in build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${SECONDS_OF_MEDIA:-10}
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "${KD_JOBS:-$(nproc)}" --target kdtool bench_WindowPlayback >/dev/null
kdtool=$dir/bin/kdtool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$((seconds * 30))
cat >"$work/card.json" <<JSON
{"size_mib": 2048, "recordings": [
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": $frames, "width": 1280, "height": 720, "audio": true},
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": $frames, "width": 640, "height": 480}]}
JSON
"$kdtool" make-card "$work/card.img" "$work/card.json" >/dev/null
"$kdtool" avi-copy PICT0001 "$work/a.avi" --card "$work/card.img" >/dev/null 2>&1
"$kdtool" avi-copy PICT0002 "$work/b.avi" --card "$work/card.img" >/dev/null 2>&1
# b.avi is channel 1's: the channel byte (172) of its file-info record.
python3 - "$work/b.avi" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.rfind(b'kdh1')
data[at + 8 + 172] = 1
open(sys.argv[1], 'wb').write(data)
PY
for _ in 1 2 3; do
  TMPDIR=$work "$dir/bin/bench_WindowPlayback" "$seconds" 30 "$work/a.avi" "$work/b.avi" 2>/dev/null
done | python3 -c '
import json, sys
runs = [json.loads(l) for l in sys.stdin if l.startswith("{")]
best = min(runs, key=lambda r: r["cpu_ms_per_media_s"])
print(json.dumps(best))
print("window, normal speed: %d and %d of %d frames shown, %.1f ms CPU per second of media" %
      (best["frames_shown_ch0"], best["frames_shown_ch1"], best["frames_due"], best["cpu_ms_per_media_s"]))'
