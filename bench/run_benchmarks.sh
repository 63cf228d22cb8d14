#!/usr/bin/env bash
# Regenerates the benchmark table of bench/README.md: each of kdplay's media paths against a
# program we did not write doing the same work, both timed alike as whole commands (process start
# to exit, output discarded or written to the same place) by bench/time_pair.py, side by side in
# one run, ROUNDS rounds (default 10) after a warm-up; the table holds medians.
#
# Builds an optimised kdtool in build-bench and makes camera-like content with ffmpeg in a
# temporary folder (about 2 GB at most). Usage: bench/run_benchmarks.sh [--print]
# (--print: print the table, leave the README alone).
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=${ROUNDS:-10}
ff="ffmpeg -nostdin -v error -y"
rows=()

# row NAME CONTENT KDPLAY PEER [TIME_PAIR_OPTION...]: times "$KDPLAY" against "$PEER" and adds a
# table row.
row() {
  local name=$1 content=$2 a=$3 b=$4 j
  echo "timing: $name" >&2
  j=$(python3 bench/time_pair.py --rounds "$rounds" "$a" "$b" "${@:5}")
  rows+=("$(python3 - "$name" "$content" "$a" "$b" "$j" "$work" <<'EOF'
import json, sys
name, content, a, b, j, work = sys.argv[1:]
r = json.loads(j)
short = lambda c: "`" + c.replace(work + "/", "").split("/bin/")[-1] + "`"
print(f"| {name} | {content} | {short(a)} | {short(b)} | {r['wall_a']:.3f} | {r['wall_b']:.3f} | "
      f"**{r['ratio_wall']:.2f}** | {r['ratio_cpu']:.2f} |")
EOF
)")
}

# Camera-like pictures: the detailed test pattern with moving sensor noise, 4:2:2 MJPEG.
camera_avi() {  # OUT SIZE NOISE FRAMES
  $ff -f lavfi -i "testsrc2=size=$2:rate=30,noise=alls=$3:allf=t+u" -frames:v "$4" \
    -c:v mjpeg -pix_fmt yuvj422p -q:v 3 "$1"
}
kib_per_frame() {  # FILE FRAMES
  echo $(( $(stat -c %s "$1") / $2 / 1024 ))
}

# Picture path: decode, bicubic scale to the window's picture size, BGRA, one thread.
frames=300
for spec in 1280x720:12 1920x1080:8 720x480:12 640x360:12; do
  size=${spec%%:*}
  avi=$work/picture-$size.avi
  camera_avi "$avi" "$size" "${spec##*:}" "$frames"
  scaled=$("$kdtool" render-bench "$avi" --window 800x600 --speed 1 |
    python3 -c 'import json,sys; w,h=json.load(sys.stdin)["scaled"]; print(f"{w}:{h}")')
  content="$frames frames $size, $(kib_per_frame "$avi" "$frames") KiB each, shown ${scaled/:/x}"
  row "picture path" "$content" "$kdtool render-bench $avi --window 800x600 --speed 1" \
    "ffmpeg -nostdin -v error -threads 1 -i $avi -an -filter_threads 1 -threads 1 -vf scale=$scaled:flags=bicubic,format=bgra -f null -"
done
avi=$work/picture-1280x720.avi
row "picture path, speed label" "the 1280x720 recording, label on every frame" \
  "$kdtool render-bench $avi --window 800x600 --speed 2" \
  "ffmpeg -nostdin -v error -threads 1 -i $avi -an -filter_threads 1 -threads 1 -vf scale=800:450:flags=bicubic,format=bgra -f null -"

# IMA ADPCM to 16-bit PCM: an hour of camera sound (8080 Hz mono, 256-byte blocks).
adpcm=$work/sound.avi
$ff -f lavfi -i "color=c=gray:size=64x64:rate=1" -f lavfi -i "anoisesrc=color=pink:sample_rate=8080:amplitude=0.3" \
  -t 3600 -c:v mjpeg -c:a adpcm_ima_wav -block_size 256 "$adpcm"
row "IMA ADPCM decode" "1 h of 8080 Hz mono sound" \
  "$kdtool adpcm-decode $adpcm $work/ours.pcm --overwrite" \
  "ffmpeg -nostdin -v error -y -i $adpcm -vn -f s16le -c:a pcm_s16le $work/theirs.pcm"

# Copy: a camera-like recording (1280x720 MJPEG, IMA ADPCM sound) copied with its frames unchanged
# (the sound decoded to PCM) against cp of the same file, both writing a new file into the work
# folder (bench/avi_copy_vs_cp.sh times this row alone).
copy=$work/copy.avi
seconds=${COPY_SECONDS:-60}
$ff -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t+u" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=8080:amplitude=0.3" -t "$seconds" \
  -c:v mjpeg -pix_fmt yuvj422p -q:v 3 -c:a adpcm_ima_wav -block_size 256 "$copy"
row "copy" "${seconds} s of 1280x720 at 30 fps, $(( $(stat -c %s "$copy") >> 20 )) MiB" \
  "$kdtool avi-copy $copy $work/ours.avi" "cp $copy $work/theirs.avi" --fresh-outputs "$work/ours.avi" "$work/theirs.avi"

# Card listing: a card of 200 recordings. The peer reads as many bytes as the listing reads, in
# 512-byte blocks from the data start: the floor for that much reading.
python3 - "$work/list.json" <<'PY'
import json, sys
recs = [{"width": 64, "height": 48, "frames": 3, "fps": 30,
         "date": "2016-01-06 %02d:%02d:00" % (10 + i // 60, i % 60)} for i in range(200)]
json.dump({"size_mib": 200 * 128 + 1024, "recordings": recs}, open(sys.argv[1], "w"))
PY
"$kdtool" make-card "$work/list.img" "$work/list.json" >/dev/null
read -r bytes start < <("$kdtool" card-list "$work/list.img" |
  python3 -c 'import json,sys; j=json.load(sys.stdin); print(j["bytes_read"], j["data_offset"])')
row "card listing" "200 recordings, $((bytes / 1024)) KiB read" \
  "$kdtool card-list $work/list.img" \
  "dd if=$work/list.img of=/dev/null bs=512 skip=$((start / 512)) count=$((bytes / 512))"

table=$(
  echo "| path | content | kdplay | peer | kdplay s | peer s | peer / kdplay (wall) | peer / kdplay (CPU) |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
)
if [[ ${1:-} == --print ]]; then
  echo "$table"
  exit 0
fi
python3 - bench/README.md "$table" "$(date -u +%Y-%m-%d)" "$rounds" "$(nproc)" "$(nproc --all)" <<'EOF'
import re, sys
path, table, day, rounds, cores, machine = sys.argv[1:]
text = open(path).read()
where = f"{machine} cores" if cores == machine else f"{cores} of {machine} cores (the run pinned to them, both sides alike)"
block = (f"<!-- table: bench/run_benchmarks.sh -->\n"
         f"Run of {day}, {rounds} rounds, on {where}, shared with other work; seconds are medians.\n\n"
         f"{table}\n<!-- end of table -->")
text, n = re.subn(r"<!-- table: bench/run_benchmarks.sh -->.*?<!-- end of table -->", lambda m: block, text,
                  flags=re.S)
if n != 1:
    sys.exit("bench/README.md: the table markers are missing")
open(path, "w").write(text)
EOF
echo "bench/README.md: table written" >&2
