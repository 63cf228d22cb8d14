#!/usr/bin/env bash
# Compares `kdtool render-bench` (decode, bicubic scale to the window's picture size, captions,
# blit into a memory window) with the ffmpeg command doing the same decode and bicubic scale to
# the same size on one thread. Builds an optimised kdtool in build-bench, makes a 1280 x 720
# MJPEG recording with ffmpeg and prints frames per second of each, best of three runs.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${FRAMES:-300}
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target kdtool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
avi=$work/hd.avi
ffmpeg -v error -y -f lavfi -i "testsrc=size=1280x720:rate=30" -frames:v "$frames" \
  -c:v mjpeg -pix_fmt yuvj422p -q:v 3 "$avi"

best() { sort -g | tail -1; }

kd_fps() {  # $1: speed code (1 = no label, 2 = the "X2" label on every frame)
  for _ in 1 2 3; do
    "$dir/bin/kdtool" render-bench "$avi" --window 800x600 --speed "$1" |
      python3 -c 'import json,sys; print(json.load(sys.stdin)["fps"])'
  done | best
}

ff_fps() {  # one decoder thread, one filter thread, bicubic scale to 800 x 450 BGRA
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    ffmpeg -v error -threads 1 -i "$avi" -filter_threads 1 -threads 1 \
      -vf "scale=800:450:flags=bicubic,format=bgra" -f null - >/dev/null
    end=$(date +%s.%N)
    python3 -c "print($frames / ($end - $start))"
  done | best
}

echo "frames: $frames (1280x720 MJPEG 4:2:2, shown in an 800x600 window as 800x450)"
printf 'kdtool render-bench, no caption : %8.1f fps\n' "$(kd_fps 1)"
printf 'kdtool render-bench, speed label: %8.1f fps\n' "$(kd_fps 2)"
printf 'ffmpeg -threads 1 decode+scale : %8.1f fps\n' "$(ff_fps)"
