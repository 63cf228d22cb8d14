#!/usr/bin/env bash
# Compares the save job with the commands that do the same work, in one run:
# - a half-height group (720 x 240 camera-like pictures of real detail, about 90 KiB each,
#   re-encoded: decode, date caption, bicubic doubling, MJPEG encode, the sound to PCM) saved by
#   `kdtool group-job CARD save`, against `ffmpeg -threads 1`
#   decoding the same clips (one input, the concat demuxer), scaling to 720 x 480 (bicubic),
#   encoding MJPEG at the same quantiser with the same (standard) Huffman tables and the sound to
#   PCM;
# - a 1280 x 720 group (frames copied unchanged) against `cp` of the same recording bytes.
# Both sides are timed alike as whole commands (process start to exit, wall and CPU time) by
# bench/time_pair.py, side by side, ROUNDS rounds (default 7) after a warm-up that also brings the
# bytes into the cache; medians; on the cores in CORES (default 0,1). Builds an optimised kdtool
# in build-bench; KDTOOL=PATH times another build's kdtool.
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=${ROUNDS:-7}
cores=${CORES:-0,1}
clips=${CLIPS:-3}
frames=${FRAMES:-300}
export TZ=UTC KDPLAY_SOUND=silent

card() {  # $1 image, $2 width, $3 height, $4 picture: one group of $clips one-after-another clips
  python3 - "$1.json" "$2" "$3" "$clips" "$frames" "$4" <<'EOF'
import json, sys
path, w, h, clips, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
recs = [{"width": w, "height": h, "frames": frames, "fps": 30, "gps": True, "gsensor": True,
         "picture": sys.argv[6],
         "date": "2016-01-06 12:%02d:00" % (frames // 30 * i // 60)} for i in range(clips)]
for i, r in enumerate(recs):
    s = frames // 30 * i
    r["date"] = "2016-01-06 12:%02d:%02d" % (s // 60, s % 60)
# Over 2 GiB: smaller cards are refused as camera cards.
json.dump({"size_mib": max(4096, 1024 + 128 * clips), "recordings": recs}, open(path, "w"))
EOF
  "$kdtool" make-card "$1" "$1.json" >/dev/null
}

# The slot bytes of the card's recordings, as files for ffmpeg and cp.
slots() {  # $1 image, $2 prefix
  "$kdtool" card-list "$1" | python3 -c '
import json, sys
j = json.load(sys.stdin); d = j["data_offset"]
for e in j["entries"][:int(sys.argv[1])]: print((e["cluster"] - 2) * 32768 + d)
' "$clips" | {
    n=0
    while read -r off; do
      python3 - "$1" "$off" "$2-$n.avi" <<'EOF'
import struct, sys
img, off, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(img, "rb") as f:
    f.seek(off); head = f.read(8)
    size = struct.unpack("<I", head[4:8])[0] + 8
    f.seek(off); open(out, "wb").write(f.read(size))
EOF
      n=$((n + 1))
    done
  }
}

# pair ROW NAME KDTOOL PEER WANTED: times both, keeps the row's result, prints medians and the
# ratios peer / kdtool.
pair() {
  taskset -c "$cores" python3 bench/time_pair.py --rounds "$rounds" "$3" "$4" | keep "$1" | python3 -c '
import json, sys
name, wanted = sys.argv[1:]
r = json.load(sys.stdin)
print(name + ":")
print("  kdtool wall %7.0f ms  CPU %7.0f ms" % (r["wall_a"] * 1000, r["cpu_a"] * 1000))
print("  peer   wall %7.0f ms  CPU %7.0f ms" % (r["wall_b"] * 1000, r["cpu_b"] * 1000))
print("  peer / kdtool: wall %.2f, CPU %.2f  (at least %s wanted)" % (r["ratio_wall"], r["ratio_cpu"], wanted))
' "$2" "$5"
}

card "$work/half.img" 720 240 detail
slots "$work/half.img" "$work/half"
for f in "$work"/half-*.avi; do echo "file '$f'"; done >"$work/half.txt"
"${KDTOOL:-$kdtool}" group-job "$work/half.img" save --entry "0,$clips,$work/out-half" --overwrite >/dev/null
pair save-reencoded "half-height group ($clips x $frames frames of 720x240, re-encoded to 720x480)" \
  "${KDTOOL:-$kdtool} group-job $work/half.img save --entry 0,$clips,$work/out-half --overwrite" \
  "ffmpeg -nostdin -v error -y -threads 1 -f concat -safe 0 -i $work/half.txt -filter_threads 1 \
   -vf scale=720:480:flags=bicubic -c:v mjpeg -huffman default -pix_fmt yuvj422p -q:v 3 -c:a pcm_s16le -threads 1 \
   $work/ff.avi" 1.0

card "$work/hd.img" 1280 720 numbered
slots "$work/hd.img" "$work/hd"
mkdir "$work/copies"
"${KDTOOL:-$kdtool}" group-job "$work/hd.img" save --entry "0,$clips,$work/out-hd" --overwrite >/dev/null
pair save-copied-vs-cp "copy save ($clips x $frames frames of 1280x720, copied unchanged)" \
  "${KDTOOL:-$kdtool} group-job $work/hd.img save --entry 0,$clips,$work/out-hd --overwrite" \
  "cp $(echo "$work"/hd-*.avi) $work/copies/" 0.8
