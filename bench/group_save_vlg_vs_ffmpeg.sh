#!/usr/bin/env bash
# The save job writing the system's own ".vlg" files (every frame copied unchanged, the sound
# decoded to 16-bit PCM, the maker chunks written) against ffmpeg doing the same to the same
# recording: `kdtool group-job CARD save-vlg` of one SECONDS-second clip (640 x 480 camera-like
# MJPEG of real picture detail, IMA ADPCM sound, GPS and G-sensor data) against
# `ffmpeg -c:v copy -c:a pcm_s16le` of the clip's bytes copied out of the card into a file.
# Both are timed alike as whole commands with bench/time_pair.py (ROUNDS rounds, default 10,
# order swapped every round, medians), on the cores in CORES (default 0,1), each writing a new
# file. Builds an optimised kdtool in build-bench.
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=${ROUNDS:-10}
cores=${CORES:-0,1}
seconds=${SECONDS_OF_CLIP:-10}
export TZ=UTC KDPLAY_SOUND=silent

cat >"$work/card.json" <<JSON
{"size_mib": 4096, "recordings": [{"date": "2016-01-06 12:00:00", "fps": 30, "frames": $((seconds * 30)),
  "width": 640, "height": 480, "gps": true, "gsensor": true, "picture": "detail"}]}
JSON
"$kdtool" make-card "$work/card.img" "$work/card.json" >/dev/null
# The recording's bytes, as the peer's input.
"$kdtool" card-list "$work/card.img" | python3 -c '
import json, struct, sys
j = json.load(sys.stdin)
off = (j["entries"][0]["cluster"] - 2) * 32768 + j["data_offset"]
with open(sys.argv[1], "rb") as f:
    f.seek(off); size = struct.unpack("<I", f.read(8)[4:8])[0] + 8
    f.seek(off); open(sys.argv[2], "wb").write(f.read(size))
' "$work/card.img" "$work/clip.avi"

save="$kdtool group-job $work/card.img save-vlg --entry 0,1,$work/out --overwrite"
$save >/dev/null
[ -f "$work/out-0-CH2.vlg" ] || { echo "the save did not write $work/out-0-CH2.vlg" >&2; exit 1; }
peer="ffmpeg -nostdin -v error -y -i $work/clip.avi -c:v copy -c:a pcm_s16le $work/ff.avi"

echo "save-vlg of one ${seconds} s clip, 640x480 at 30 fps," \
  "$(( $(stat -c %s "$work/clip.avi") / (seconds * 30) >> 10 )) KiB a frame:"
# Both sides write a new file, as a backup does: their outputs of the run before are removed (not
# timed), which also keeps out of the timing the release of a replaced file's pages.
taskset -c "$cores" python3 bench/time_pair.py --rounds "$rounds" "$save" "$peer" \
  --fresh-outputs "$work/out-0-CH2.vlg" "$work/ff.avi" | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("  kdtool wall %7.0f ms  CPU %7.0f ms" % (r["wall_a"] * 1000, r["cpu_a"] * 1000))
print("  ffmpeg wall %7.0f ms  CPU %7.0f ms" % (r["wall_b"] * 1000, r["cpu_b"] * 1000))
print("  ffmpeg / kdtool: wall %.2f, CPU %.2f (median of %d rounds)" % (r["ratio_wall"], r["ratio_cpu"], r["rounds"]))
'
