# Sourced by the bench scripts: from the project's root, builds an optimised kdtool in
# build-bench (Release, no sanitizers, KD_JOBS jobs) and makes a temporary work folder that is
# removed on exit. Sets: kdtool (its absolute path), work. Extra build targets: bench_targets.
# keep ID: a row's result into bench/results.json (below).
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${KD_JOBS:-2}" --target kdtool ${bench_targets:-} >/dev/null
kdtool=$PWD/build-bench/bin/kdtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# keep ID: reads bench/time_pair.py's JSON line from standard input, keeps it as the latest
# result of the row ID in bench/results.json (bench/record.py, whose row options may follow) and
# passes it on to standard output.
keep() { python3 bench/record.py row "$1" --pair "${@:2}"; }

# make_channel_pair DIR SECONDS: one recording group of two 30 fps MJPEG clips with sound made on a
# card and copied out: DIR/a.avi (channel 0, 1280 x 720) and DIR/b.avi (channel 1, 640 x 480).
make_channel_pair() {
  local out=$1 frames=$(($2 * 30))
  mkdir -p "$out"
  cat >"$work/card.json" <<EOF
{"size_mib": 2048, "recordings": [
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": $frames, "width": 1280, "height": 720},
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": $frames, "width": 640, "height": 480}]}
EOF
  "$kdtool" make-card "$work/card.img" "$work/card.json" >/dev/null
  "$kdtool" avi-copy PICT0001 "$out/a.avi" --card "$work/card.img" >/dev/null 2>&1
  "$kdtool" avi-copy PICT0002 "$out/b.avi" --card "$work/card.img" >/dev/null 2>&1
  # b.avi is channel 1's: the channel byte (172) of its file-info record.
  python3 - "$out/b.avi" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.rfind(b'kdh1')
data[at + 8 + 172] = 1
open(sys.argv[1], 'wb').write(data)
PY
}
