#!/usr/bin/env bash
# The KML job against gpsbabel writing a KML track of the same points: `kdtool group-job CARD kml`
# of one job entry of CLIPS one-minute clips (their GPS records: one a second), against
# `gpsbabel -i nmea -f POINTS -o kml,points=0 -F OUT`, where POINTS holds the same positions as
# NMEA RMC sentences (written by this script from the track kdtool made, one a second). Both
# are timed alike as whole commands with bench/time_pair.py (ROUNDS rounds, default 10, order
# swapped every round, medians), each writing a new document (its last one removed before each
# run, not timed), on the cores in CORES (default 0,1). Builds an optimised kdtool in build-bench;
# KDTOOL=PATH times another build's kdtool.
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v gpsbabel >/dev/null || { echo "gpsbabel is missing (apt-get install gpsbabel)" >&2; exit 1; }

rounds=${ROUNDS:-10}
cores=${CORES:-0,1}
clips=${CLIPS:-26}
export TZ=UTC KDPLAY_SOUND=silent

# Every frame a clip's first picture (camera-like detail, 640 x 480, at the quantiser that fills a
# minute's slot as the camera does: about 60 KiB a frame): the job reads only the GPS records.
python3 - "$work/card.json" "$clips" <<'PY'
import json, sys
path, clips = sys.argv[1], int(sys.argv[2])
recs = [{"date": "2016-01-06 %02d:%02d:00" % (12 + i // 60, i % 60), "fps": 30, "frames": 1800,
         "width": 640, "height": 480, "gps": True, "gsensor": True, "picture": "detail",
         "quantiser": 7} for i in range(clips)]
json.dump({"size_mib": max(4096, 1024 + 128 * clips), "recordings": recs}, open(path, "w"))
PY
"$kdtool" make-card "$work/card.img" "$work/card.json" --still-pictures >/dev/null

kml="${KDTOOL:-$kdtool} group-job $work/card.img kml --entry 0,$clips,$work/track"
$kml >/dev/null
python3 - "$work/track.kml" "$work/points.nmea" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
points = re.findall(r"^(-?[\d.]+),(-?[\d.]+),30\r?$", text, re.M)
def dm(value, width):
    a = abs(value); d = int(a)
    return "%0*d%07.4f" % (width, d, (a - d) * 60)
with open(sys.argv[2], "w") as out:
    for i, (lon, lat) in enumerate(points):
        lat, lon = float(lat), float(lon)
        body = "GPRMC,%02d%02d%02d.00,A,%s,%s,%s,%s,10.0,0.0,060116,,,A" % (
            12 + i // 3600, i // 60 % 60, i % 60, dm(lat, 2), "N" if lat >= 0 else "S", dm(lon, 3), "E" if lon >= 0 else "W")
        check = 0
        for ch in body: check ^= ord(ch)
        out.write("$%s*%02X\r\n" % (body, check))
print(len(points), file=open(sys.argv[2] + ".count", "w"))
PY
peer="gpsbabel -i nmea -f $work/points.nmea -o kml,points=0 -F $work/gpsbabel.kml"
$peer

echo "KML of $clips clips, $(cat "$work/points.nmea.count") points:"
taskset -c "$cores" python3 bench/time_pair.py --rounds "$rounds" "$kml" "$peer" \
  --fresh-outputs "$work/track.kml" "$work/gpsbabel.kml" | keep kml | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("  kdtool   wall %7.1f ms  CPU %7.1f ms" % (r["wall_a"] * 1000, r["cpu_a"] * 1000))
print("  gpsbabel wall %7.1f ms  CPU %7.1f ms" % (r["wall_b"] * 1000, r["cpu_b"] * 1000))
print("  gpsbabel / kdtool: wall %.2f, CPU %.2f (median of %d rounds)" % (r["ratio_wall"], r["ratio_cpu"], r["rounds"]))
'
