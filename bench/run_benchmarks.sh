#!/usr/bin/env bash
# Runs benchmark rows and writes the table of bench/README.md from bench/results.json, which
# keeps each row's latest result (bench/record.py): a row not run keeps its figures and their date.
#
#   bench/run_benchmarks.sh [--table] [ROW...]
#
# ROW is one of this script's own rows (picture, playback, copies, sound, listing, scaler) or a
# row script of this folder (copy, card-growth, save-copied, save-vlg, kml, save-reencoded,
# startup, window, play-groups, window-playback, channel-load); none: every row, in the table's
# order. --table: only the table, from the results kept. Builds an optimised kdtool in
# build-bench (KD_JOBS jobs); KDTOOL=PATH times another build's kdtool; ROUNDS rounds (default
# 10). Run it pinned to two cores on a shared machine: taskset -c 6,7 bench/run_benchmarks.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

table_only=0
if [[ ${1:-} == --table ]]; then
  table_only=1
  shift
fi
own=(picture playback copies sound listing scaler)
# name, then the script and the environment it runs with (one entry a run).
scripts=(
  "copy|TMPDIR=/dev/shm bench/avi_copy_vs_cp.sh"
  "copy|SYNCED_PEER=1 bench/avi_copy_vs_cp.sh"
  "card-growth|bench/card_list_growth.sh"
  "save-copied|TMPDIR=/dev/shm bench/group_save_copy_vs_ffmpeg.sh"
  "save-copied|SYNCED_PEER=1 bench/group_save_copy_vs_ffmpeg.sh"
  "save-vlg|bench/group_save_vlg_vs_ffmpeg.sh"
  "kml|bench/group_kml_vs_gpsbabel.sh"
  "save-reencoded|bench/save_vs_ffmpeg.sh"
  "startup|bench/startup_vs_ffplay.sh"
  "startup|FIRST_RUN=1 bench/startup_vs_ffplay.sh"
  "window|bench/window_vs_mpv.sh"
  "play-groups|bench/groups_vs_ffmpeg.sh"
  "window-playback|bench/window_playback.sh"
  "channel-load|bench/play_channel_load.sh"
)
wanted=("$@")
if ((${#wanted[@]} == 0 && !table_only)); then
  wanted=("${own[@]}")
  for s in "${scripts[@]}"; do [[ " ${wanted[*]} " == *" ${s%%|*} "* ]] || wanted+=("${s%%|*}"); done
fi
runs() { [[ " ${wanted[*]} " == *" $1 "* ]]; }

write_table() {
  python3 bench/record.py table bench/README.md
  echo "bench/README.md: table written" >&2
}
if ((table_only)); then
  write_table
  exit 0
fi

bench_targets="bench_copy_count bench_VideoOutputBench"
source bench/common.sh
rounds=${ROUNDS:-10}
timed=${KDTOOL:-$kdtool}
ff="ffmpeg -nostdin -v error -y"
# ffmpeg decoding on one thread, and scaling bicubic to W:H in BGRA (the picture path's peer).
scale_peer() { echo "ffmpeg -nostdin -v error -threads 1 -i $1 -an -filter_threads 1 -threads 1 -vf scale=$2:flags=bicubic,format=bgra -f null -"; }
scale_text='`ffmpeg -threads 1` decoding and scaling bicubic to the same size, BGRA'
# The bare decode: the same frames read and decoded to their planes by the JPEG library alone
# (this build's kdtool also when KDTOOL times another).
decode_text='the bare decode: `kdtool decode-bench FILE` (each frame read and decoded by the JPEG library, nothing else)'

# row ID WHAT PEER HOW GOAL KDPLAY_COMMAND PEER_COMMAND [TIME_PAIR_OPTION...]: times the two
# commands with bench/time_pair.py and keeps the row's result.
row() {
  echo "timing: $1" >&2
  python3 bench/time_pair.py --rounds "$rounds" "$6" "$7" "${@:8}" |
    python3 bench/record.py row "$1" --pair --what "$2" --peer "$3" --how "$4" --goal "$5"
}

# Camera-like pictures: the detailed test pattern with moving sensor noise, 4:2:2 MJPEG.
camera_avi() {  # OUT SIZE NOISE FRAMES
  $ff -f lavfi -i "testsrc2=size=$2:rate=30,noise=alls=$3:allf=t+u" -frames:v "$4" \
    -c:v mjpeg -pix_fmt yuvj422p -q:v 3 "$1"
}
kib_per_frame() {  # FILE FRAMES
  echo $(($(stat -c %s "$1") / $2 / 1024))
}

# The picture path: each frame read, decoded, scaled bicubic to the window's picture size into the
# off-screen surface and blitted into a memory window, one thread, as the video context does.
if runs picture; then
  frames=300
  for spec in 1280x720:12 1920x1080:8 720x480:12 640x360:12; do
    size=${spec%%:*}
    avi=$work/picture-$size.avi
    camera_avi "$avi" "$size" "${spec##*:}" "$frames"
    scaled=$("$kdtool" render-bench "$avi" --window 800x600 --speed 1 |
      python3 -c 'import json,sys; w,h=json.load(sys.stdin)["scaled"]; print(f"{w}x{h}")')
    what="picture path: $frames frames of ${size/x/ x } ($(kib_per_frame "$avi" "$frames") KiB each) read, decoded, scaled to ${scaled/x/ x } and blitted"
    row "picture-$size" "$what" "$scale_text" '`kdtool render-bench FILE --window 800x600 --speed 1`' 1.1 \
      "$timed render-bench $avi --window 800x600 --speed 1" "$(scale_peer "$avi" "${scaled/x/:}")"
  done
  avi=$work/picture-1280x720.avi
  row picture-1280x720-decode "the 1280 x 720 picture path" "$decode_text" \
    '`kdtool render-bench FILE --window 800x600 --speed 1`' "" \
    "$timed render-bench $avi --window 800x600 --speed 1" "$kdtool decode-bench $avi"
  row picture-label "the 1280 x 720 picture path with the speed label stamped on every frame" \
    "$scale_text (no label)" '`kdtool render-bench FILE --window 800x600 --speed 2`' 1.1 \
    "$timed render-bench $avi --window 800x600 --speed 2" "$(scale_peer "$avi" 800:450)"
fi

# Playback's picture path: recordings of the camera's two sizes with their maker data and no
# sound (made on a card and copied off it), played by the engine's player as fast as it goes
# (kdtool play-bench: the reader thread into the rings, the output thread, the channel's copy into
# its frame queue, the video context into a memory window), against the same decode and scale,
# and against the bare decode.
if runs playback || runs copies; then
  cat >"$work/playback.json" <<'EOF'
{"size_mib": 1024, "recordings": [
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": 240, "width": 1280, "height": 720, "picture": "detail", "audio": false},
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": 300, "width": 640, "height": 480, "picture": "detail", "audio": false}]}
EOF
  "$kdtool" make-card "$work/playback.img" "$work/playback.json" >/dev/null
  "$kdtool" avi-copy PICT0001 "$work/play-1280x720.avi" --card "$work/playback.img" >/dev/null
  "$kdtool" avi-copy PICT0002 "$work/play-640x480.avi" --card "$work/playback.img" >/dev/null
fi
if runs playback; then
  for spec in 1280x720:240 640x480:300; do
    size=${spec%%:*} frames=${spec##*:}
    avi=$work/play-$size.avi
    scaled=$("$kdtool" play-bench "$avi" --window 800x600 |
      python3 -c 'import json,sys; w,h=json.load(sys.stdin)["scaled"]; print(f"{w}x{h}")')
    what="playback's picture path: $frames frames of ${size/x/ x } ($(kib_per_frame "$avi" "$frames") KiB each) played as fast as they go, shown ${scaled/x/ x }"
    how='`kdtool play-bench FILE --window 800x600`'
    row "playback-$size" "$what" "$scale_text" "$how" 1.1 \
      "$timed play-bench $avi --window 800x600" "$(scale_peer "$avi" "${scaled/x/:}")"
    row "playback-$size-decode" "playback's picture path, ${size/x/ x }" "$decode_text" "$how" "" \
      "$timed play-bench $avi --window 800x600" "$kdtool decode-bench $avi"
  done
fi

# How often playback copies a frame's bytes: the large copies of memory and the kernel's reads
# into the program, counted by bench/CopyCountPreload.c over the 1280 x 720 playback (rows of the
# picture are smaller than the threshold, the frames larger).
if runs copies; then
  avi=$work/play-1280x720.avi
  frames=240
  LD_PRELOAD=$PWD/build-bench/lib/libbench_copy_count.so KD_COPY_MIN=65536 \
    "$timed" play-bench "$avi" --window 800x600 2>"$work/copies.txt" >/dev/null
  read -r ratio figures < <(python3 - "$work/copies.txt" "$(stat -c %s "$avi")" "$frames" <<'EOF'
import re, sys
text, size, frames = open(sys.argv[1]).read(), int(sys.argv[2]), int(sys.argv[3])
m = re.search(r"copies: memory (\d+) calls (\d+) bytes, kernel (\d+) calls (\d+) bytes", text)
copies, copied, reads, read = (int(g) for g in m.groups())
print(f"{copied / size:.2f} {copies} copies in memory ({copies / frames:.2f} a frame); "
      f"{reads} reads by the kernel, of {read / size:.2f} times the file's bytes")
EOF
  )
  python3 bench/record.py row copies --ratio "$ratio" \
    --what "how often playback copies each frame's bytes: the 1280 x 720 playback above, copies of 64 KiB and more counted" \
    --peer "none (a frame is read once by the kernel and copied once, into the frame queue held for repaints)" \
    --how '`LD_PRELOAD=libbench_copy_count.so kdtool play-bench FILE --window 800x600` (`run_benchmarks.sh copies`)' \
    --figures "$figures" --goal "1 in memory"
fi

# IMA ADPCM to 16-bit PCM: an hour of camera sound (8080 Hz mono, 256-byte blocks).
if runs sound; then
  adpcm=$work/sound.avi
  $ff -f lavfi -i "color=c=gray:size=64x64:rate=1" -f lavfi -i "anoisesrc=color=pink:sample_rate=8080:amplitude=0.3" \
    -t 3600 -c:v mjpeg -c:a adpcm_ima_wav -block_size 256 "$adpcm"
  row adpcm "IMA ADPCM decode of an hour of 8080 Hz mono sound to 16-bit PCM in a file" \
    '`ffmpeg -i FILE -vn -f s16le -c:a pcm_s16le OUT`' '`kdtool adpcm-decode FILE OUT` (`run_benchmarks.sh sound`)' "" \
    "$timed adpcm-decode $adpcm $work/ours.pcm --overwrite" \
    "ffmpeg -nostdin -v error -y -i $adpcm -vn -f s16le -c:a pcm_s16le $work/theirs.pcm"
fi

# Card listing: a card of 200 recordings. The peer reads as many bytes as the listing reads, in
# 512-byte blocks from the data start: the floor for that much reading.
if runs listing; then
  python3 - "$work/list.json" <<'PY'
import json, sys
recs = [{"width": 64, "height": 48, "frames": 3, "fps": 30,
         "date": "2016-01-06 %02d:%02d:00" % (10 + i // 60, i % 60)} for i in range(200)]
json.dump({"size_mib": 200 * 128 + 1024, "recordings": recs}, open(sys.argv[1], "w"))
PY
  "$kdtool" make-card "$work/list.img" "$work/list.json" >/dev/null
  read -r bytes start < <("$kdtool" card-list "$work/list.img" |
    python3 -c 'import json,sys; j=json.load(sys.stdin); print(j["bytes_read"], j["data_offset"])')
  row card-listing "card listing: 200 recordings (directory, lock map, each recording's first sector; $((bytes / 1024)) KiB read)" \
    '`dd` reading as many bytes in 512-byte blocks from the data start (the floor for that reading)' \
    '`kdtool card-list CARD` (`run_benchmarks.sh listing`)' "" \
    "$timed card-list $work/list.img" \
    "dd if=$work/list.img of=/dev/null bs=512 skip=$((start / 512)) count=$((bytes / 512))"
fi

# The scaler's two passes against one, on one camera picture (Google Benchmark, in-process).
if runs scaler; then
  build-bench/bin/bench_VideoOutputBench --benchmark_filter=BM_ScalePicture --benchmark_format=json \
    >"$work/scale.json" 2>/dev/null
  read -r ratio figures < <(python3 - "$work/scale.json" <<'EOF'
import json, sys
ms = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
pairs = [(f"{w} x {h}", ms[f"BM_ScalePicture/{w}/{h}/0"], ms[f"BM_ScalePicture/{w}/{h}/1"]) for w, h in ((1280, 720), (1920, 1080))]
print(", ".join(f"{one / two:.2f}" for _, two, one in pairs),
      "; ".join(f"{name} to 800 x 450: {two:.2f} ms against {one:.2f} ms" for name, two, one in pairs))
EOF
  )
  python3 bench/record.py row scale-passes --ratio "$ratio" --figures "$figures"
fi

for s in "${scripts[@]}"; do
  runs "${s%%|*}" || continue
  echo "running: ${s#*|}" >&2
  env ${s#*|} || echo "run_benchmarks: ${s#*|} failed; its rows keep their last results" >&2
done
write_table
