#!/usr/bin/env bash
# The save job on recordings whose frames are copied unchanged, against ffmpeg copying the same
# streams: `kdtool group-job CARD save` of one job entry of GROUPS two-channel groups (channel 0
# 1280 x 720, channel 1 640 x 480, camera-like MJPEG of real picture detail, IMA ADPCM sound, GPS
# and G-sensor data; 60 s in all) writes two files, one per channel (the frames copied, the sound
# decoded to PCM, the index and the maker chunks written); the peer is one `ffmpeg -c copy`
# command remuxing those two files into two new ones. Both are timed alike as whole commands with
# bench/time_pair.py (ROUNDS rounds, default 10, order swapped every round, medians), on the
# cores in CORES (default 0,1), in the temporary folder (TMPDIR=/dev/shm: in memory, where the
# sync of kdtool's outputs costs nothing); SYNCED_PEER=1 adds the peer followed by a sync of its
# files. Builds an optimised kdtool in build-bench; KDTOOL=PATH times another build's kdtool.
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=${ROUNDS:-10}
cores=${CORES:-0,1}
# A card slot holds 128 MiB: both channels of such pictures (about 470 and 160 KiB each) fit 5
# seconds into one slot (the rear recording from 96 MiB on, as the camera splits a slot), so the
# minute is 12 groups in a row.
groups=${GROUPS_IN_ENTRY:-12}
frames=${FRAMES:-150}
export TZ=UTC KDPLAY_SOUND=silent

python3 - "$work/card.json" "$groups" "$frames" <<'PY'
import json, sys
path, groups, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
recs = [{"date": "2016-01-06 12:%02d:%02d" % divmod(g * frames // 30, 60), "fps": 30, "frames": frames,
         "width": 1280, "height": 720, "split": 96 << 20, "split_width": 640, "split_height": 480,
         "gps": True, "gsensor": True, "picture": "detail"} for g in range(groups)]
json.dump({"size_mib": max(4096, 1024 + 128 * groups), "recordings": recs}, open(path, "w"))
PY
"$kdtool" make-card "$work/card.img" "$work/card.json" >/dev/null

save="${KDTOOL:-$kdtool} group-job $work/card.img save --entry 0,$groups,$work/out --overwrite"
$save >/dev/null
ch2=$work/out-0-CH2.avi ch1=$work/out-0-CH1.avi
[ -f "$ch2" ] && [ -f "$ch1" ] || { echo "the save did not write $ch2 and $ch1" >&2; exit 1; }
peer="ffmpeg -nostdin -v error -y -i $ch2 -i $ch1 -map 0 -c copy $work/ff-CH2.avi -map 1 -c copy $work/ff-CH1.avi"

echo "save of $groups two-channel groups of $frames frames (1280x720 + 640x480), frames copied, in $(df --output=fstype "$work" | tail -1):"
echo "  written: $(( $(stat -c %s "$ch2") >> 20 )) MiB + $(( $(stat -c %s "$ch1") >> 20 )) MiB," \
  "$(( $(stat -c %s "$ch2") / (groups * frames) >> 10 )) KiB a 1280x720 frame"
# pair ROW PEER: times the save against PEER and keeps the row's result. Both sides write new
# files, as a backup does: their outputs of the run before are removed (not timed), which also
# keeps out of the timing the release of a replaced file's pages.
pair() {
  taskset -c "$cores" python3 bench/time_pair.py --rounds "$rounds" "$save" "$2" \
    --fresh-outputs "$ch2,$ch1" "$work/ff-CH2.avi,$work/ff-CH1.avi" | keep "$1" | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("  kdtool wall %7.0f ms  CPU %7.0f ms" % (r["wall_a"] * 1000, r["cpu_a"] * 1000))
print("  ffmpeg wall %7.0f ms  CPU %7.0f ms" % (r["wall_b"] * 1000, r["cpu_b"] * 1000))
print("  ffmpeg / kdtool: wall %.2f, CPU %.2f (median of %d rounds)" % (r["ratio_wall"], r["ratio_cpu"], r["rounds"]))
'
}
where=disk
[ "$(df --output=fstype "$work" | tail -1)" = tmpfs ] && where=memory
pair "save-copied-$where" "$peer"
# The save syncs its files before it puts them under their names; ffmpeg leaves them to the
# system. With SYNCED_PEER=1 also against ffmpeg followed by a sync of its files, as safe.
if [ "${SYNCED_PEER:-0}" = 1 ]; then
  echo "against ffmpeg then sync --data of its two files:"
  pair "save-copied-$where-synced" "sh -c '$peer && sync --data $work/ff-CH2.avi $work/ff-CH1.avi'"
fi
