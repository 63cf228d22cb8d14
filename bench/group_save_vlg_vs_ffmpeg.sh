#!/usr/bin/env bash
# The save job writing the system's own ".vlg" files (every frame copied unchanged, the sound
# decoded to 16-bit PCM, the maker chunks written) against ffmpeg doing the same to the same
# recording: `kdtool group-job CARD save-vlg` of one SECONDS-second clip (640 x 480 camera-like
# MJPEG of real picture detail, IMA ADPCM sound, GPS and G-sensor data) against
# `ffmpeg -c:v copy -c:a pcm_s16le` of the clip's bytes copied out of the card into a file.
# Both are timed alike as whole commands with bench/time_pair.py (ROUNDS rounds, default 10,
# order swapped every round, medians), on the cores in CORES (default 0,1), each writing a new
# file. In the same run the AVI save of the same clip (`group-job CARD save`, the same frames
# copied and sound decoded, "RIFF" in place of "KDFF") is timed against the same ffmpeg command
# and against the save-vlg itself, so that the two saves are compared on the same group and disk.
# Builds an optimised kdtool in build-bench; KDTOOL=PATH times another build's kdtool.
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

timed=${KDTOOL:-$kdtool}
save="$timed group-job $work/card.img save-vlg --entry 0,1,$work/out"
avi="$timed group-job $work/card.img save --entry 0,1,$work/avi"
$save >/dev/null
$avi >/dev/null
[ -f "$work/out-0-CH2.vlg" ] || { echo "the save did not write $work/out-0-CH2.vlg" >&2; exit 1; }
[ -f "$work/avi-0-CH2.avi" ] || { echo "the save did not write $work/avi-0-CH2.avi" >&2; exit 1; }
peer="ffmpeg -nostdin -v error -y -i $work/clip.avi -c:v copy -c:a pcm_s16le $work/ff.avi"

# pair ROW A B FILE_A FILE_B NAME_A NAME_B: times A against B and keeps the row's result. Both
# sides write a new file, as a backup does: their outputs of the run before are removed (not
# timed), which also keeps out of the timing the release of a replaced file's pages.
pair() {
  taskset -c "$cores" python3 bench/time_pair.py --rounds "$rounds" "$2" "$3" --fresh-outputs "$4" "$5" |
    keep "$1" | python3 -c '
import json, sys
a, b = sys.argv[1], sys.argv[2]
r = json.load(sys.stdin)
print("  %-8s wall %7.0f ms  CPU %7.0f ms" % (a, r["wall_a"] * 1000, r["cpu_a"] * 1000))
print("  %-8s wall %7.0f ms  CPU %7.0f ms" % (b, r["wall_b"] * 1000, r["cpu_b"] * 1000))
print("  %s / %s: wall %.2f, CPU %.2f (median of %d rounds)" % (b, a, r["ratio_wall"], r["ratio_cpu"], r["rounds"]))
' "$6" "$7"
}

echo "one ${seconds} s clip, 640x480 at 30 fps, $(( $(stat -c %s "$work/clip.avi") / (seconds * 30) >> 10 ))" \
  "KiB a frame, in $(df --output=fstype "$work" | tail -1):"
echo "save-vlg against ffmpeg:"
pair save-vlg "$save" "$peer" "$work/out-0-CH2.vlg" "$work/ff.avi" save-vlg ffmpeg
echo "save (AVI) against ffmpeg:"
pair save-avi-clip "$avi" "$peer" "$work/avi-0-CH2.avi" "$work/ff.avi" save ffmpeg
echo "save-vlg against save (AVI):"
pair save-avi-vs-vlg "$save" "$avi" "$work/out-0-CH2.vlg" "$work/avi-0-CH2.avi" save-vlg save
