#!/usr/bin/env bash
# Compares the save job with the commands that do the same work, in one run:
# - a half-height group (720 x 240, re-encoded: decode, date caption, bicubic doubling, MJPEG
#   encode) saved by `kdtool group-job CARD save`, against `ffmpeg -threads 1` decoding,
#   scaling to 720 x 480 (bicubic) and encoding MJPEG at the same quantiser from the same frames;
# - a 1280 x 720 group (frames copied unchanged) against `cp` of the same recording bytes.
# Builds an optimised kdtool in build-bench and prints each pair and their ratio (best of three).
# The recordings' bytes are read once before the timed runs, so both sides read from the cache.
set -euo pipefail
cd "$(dirname "$0")/.."

clips=${CLIPS:-3}
frames=${FRAMES:-300}
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target kdtool >/dev/null
kdtool=$dir/bin/kdtool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC KDPLAY_SOUND=silent

card() {  # $1 image, $2 width, $3 height: one group of $clips one-after-another clips
  python3 - "$1.json" "$2" "$3" "$clips" "$frames" <<'EOF'
import json, sys
path, w, h, clips, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
recs = [{"width": w, "height": h, "frames": frames, "fps": 30, "gps": True, "gsensor": True,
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

best_ms() { sort -g | head -1; }

save_ms() {  # $1 image, $2 stem: the job's own time (elapsed_ms: from the facade call to its
  # end; kdtool's start-up and the card's opening, which the window pays once, are left out)
  for _ in 1 2 3; do
    "$kdtool" group-job "$1" save --entry "0,$clips,$2" | tail -1 | python3 -c '
import json, sys
j = json.load(sys.stdin)
if j["ended_by"] != "finished" or j["error"] is not None: sys.exit("the save failed: %s" % j)
print(j["elapsed_ms"])'
  done | best_ms
}

timed_ms() {  # the command's wall time in ms, best of three
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    echo $((($(date +%s%N) - start) / 1000000))
  done | best_ms
}

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

card "$work/half.img" 720 240
slots "$work/half.img" "$work/half"
ff_reencode() {
  for f in "$work"/half-*.avi; do
    ffmpeg -v error -y -threads 1 -i "$f" -filter_threads 1 -an -vf scale=720:480:flags=bicubic \
      -c:v mjpeg -pix_fmt yuvj422p -q:v 3 -threads 1 "$work/ff.avi"
  done
}
kd=$(save_ms "$work/half.img" "$work/out-half")
ff=$(timed_ms ff_reencode)
echo "half-height group ($clips x $frames frames of 720x240, re-encoded to 720x480):"
echo "  kdtool group-job save : $kd ms"
echo "  ffmpeg -threads 1     : $ff ms"
echo "  ffmpeg / kdtool       : $(ratio "$ff" "$kd")  (at least 1.0 wanted)"

card "$work/hd.img" 1280 720
slots "$work/hd.img" "$work/hd"
cp_slots() { for f in "$work"/hd-*.avi; do cp "$f" "$work/copy.avi"; done; }
kd=$(save_ms "$work/hd.img" "$work/out-hd")
cp=$(timed_ms cp_slots)
echo "copy save ($clips x $frames frames of 1280x720, copied unchanged):"
echo "  kdtool group-job save : $kd ms"
echo "  cp of the same bytes  : $cp ms"
echo "  cp / kdtool           : $(ratio "$cp" "$kd")  (at least 0.8 wanted)"
