#!/usr/bin/env bash
# `kdtool avi-copy IN OUT` against `cp IN OUT`: a camera-like recording (1280 x 720 MJPEG of real
# picture detail, IMA ADPCM sound in 256-byte blocks; COPY_SECONDS, default 60) copied with its
# frames unchanged and the sound decoded to PCM, against cp of the same file. Each command writes
# a new file (the last one removed before each run, not timed) in the same folder, on the disk of
# the temporary folder. Timed by bench/time_pair.py as whole commands, ROUNDS rounds (default 15)
# with the order swapped every round; prints the medians and the median ratio cp / avi-copy.
# SYNCED_PEER=1 adds the same against cp followed by a sync of its output. TMPDIR=/dev/shm runs it
# in memory, where the sync costs nothing and the copying itself is timed.
#
# With REFERENCE_KDTOOL (another build's kdtool, e.g. main's) the copy is first compared with
# that build's copy of the same file (cmp), and the run stops when they differ. KDTOOL=PATH times
# another build's kdtool.
# Run pinned to two cores: taskset -c 2,3 bench/avi_copy_vs_cp.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=${ROUNDS:-15}
seconds=${COPY_SECONDS:-60}
copy=$work/copy.avi
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t+u" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=8080:amplitude=0.3" -t "$seconds" \
  -c:v mjpeg -pix_fmt yuvj422p -q:v 3 -c:a adpcm_ima_wav -block_size 256 "$copy"

if [ -n "${REFERENCE_KDTOOL:-}" ]; then
  "$REFERENCE_KDTOOL" avi-copy "$copy" "$work/reference.avi" >/dev/null
  "$kdtool" avi-copy "$copy" "$work/ours.avi" >/dev/null
  cmp "$work/reference.avi" "$work/ours.avi"
  echo "the copy is the reference build's, byte for byte"
  rm -f "$work/reference.avi" "$work/ours.avi"
fi

# pair ROW NAME PEER: times avi-copy against PEER (which writes $work/theirs.avi), keeps the row's
# result and prints the figures.
pair() {
  python3 bench/time_pair.py --rounds "$rounds" "${KDTOOL:-$kdtool} avi-copy $copy $work/ours.avi" "$3" \
    --fresh-outputs "$work/ours.avi" "$work/theirs.avi" | keep "$1" | python3 -c '
import json, sys
name, size, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3]
r = json.load(sys.stdin)
print("%s, %s s of 1280x720 at 30 fps, %d MiB, %d rounds:" % (name, seconds, size >> 20, r["rounds"]))
print("  avi-copy wall %6.0f ms  CPU %6.0f ms" % (r["wall_a"] * 1000, r["cpu_a"] * 1000))
print("  peer     wall %6.0f ms  CPU %6.0f ms" % (r["wall_b"] * 1000, r["cpu_b"] * 1000))
print("  peer / avi-copy: wall %.2f, CPU %.2f" % (r["ratio_wall"], r["ratio_cpu"]))
' "$2" "$(stat -c %s "$copy")" "$seconds"
}

# Wanted: in memory at least 0.87 (within 1.15 times cp's time); against cp then sync, 0.91.
fstype=$(df --output=fstype "$work" | tail -1)
wanted="" where=disk
[ "$fstype" = tmpfs ] && wanted=" (at least 0.87 wanted)" where=memory
pair "copy-$where" "against cp in $fstype$wanted" "cp $copy $work/theirs.avi"
# avi-copy syncs its file before it puts it under its name; cp leaves it to the system. With
# SYNCED_PEER=1 also against cp followed by a sync of its file, the peer that is as safe.
if [ "${SYNCED_PEER:-0}" = 1 ]; then
  pair "copy-$where-synced" "against cp then sync --data (at least 0.91 wanted)" "sh -c 'cp $copy $work/theirs.avi && sync --data $work/theirs.avi'"
fi
