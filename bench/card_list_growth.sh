#!/usr/bin/env bash
# How `kdtool card-list` grows with the card: a full card of 256 slots against a full one of 27,
# each recording a minute long with a GPS log record a second, timed alike as whole commands by
# bench/time_pair.py (side by side, the order swapped every round, ROUNDS rounds after a
# warm-up). Prints the growth (median of the per-round ratio big / small; 1 would be no growth)
# and, as the table of bench/run_benchmarks.sh does, the listing of the big card against `dd`
# reading as many bytes in 512-byte blocks from its data start.
# Usage: taskset -c 4,5 bench/card_list_growth.sh [KDTOOL]  (KDTOOL: the kdtool timed, e.g. an
# older build's; the cards are made by this tree's; ROUNDS, default 20)
set -euo pipefail
given=${1:+$(realpath "$1")}
source "$(dirname "$0")/common.sh"

rounds=${ROUNDS:-20}
timed=${given:-$kdtool}

# card NAME SIZE_MIB: a card of that size with every slot but the GPS log's recorded; prints the
# number of slots (an empty card of the size tells it first).
card() {
  local image=$work/$1.img slots
  echo "{\"size_mib\": $2}" >"$work/$1.json"
  slots=$("$kdtool" make-card "$image" "$work/$1.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["slots"])')
  python3 - "$work/$1.json" "$2" "$slots" <<'PY'
import json, sys
path, size, slots = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
json.dump({"size_mib": size, "recordings": [
    {"width": 64, "height": 48, "fps": 1, "frames": 60, "gps": True,
     "date": "2016-01-06 %02d:%02d:00" % (8 + i // 60, i % 60)} for i in range(slots - 1)]}, open(path, "w"))
PY
  "$kdtool" make-card --still-pictures "$image" "$work/$1.json" >/dev/null
  echo "$slots"
}

small_slots=$(card small 4000)
big_slots=$(card big 34000)
read -r small_log < <("$kdtool" card-list "$work/small.img" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["gps_log"]))')
read -r big_log bytes start < <("$kdtool" card-list "$work/big.img" |
  python3 -c 'import json,sys; j=json.load(sys.stdin); print(len(j["gps_log"]), j["bytes_read"], j["data_offset"])')

echo "timing: card-list, $big_slots slots against $small_slots" >&2
growth=$(python3 bench/time_pair.py --rounds "$rounds" "$timed card-list $work/big.img" "$timed card-list $work/small.img")
echo "timing: card-list against dd" >&2
floor=$(python3 bench/time_pair.py --rounds "$rounds" "$timed card-list $work/big.img" \
  "dd if=$work/big.img of=/dev/null bs=512 skip=$((start / 512)) count=$((bytes / 512))")

python3 - "$growth" "$floor" "$big_slots" "$small_slots" "$big_log" "$small_log" "$bytes" "$rounds" <<'PY'
import json, subprocess, sys
g, f = json.loads(sys.argv[1]), json.loads(sys.argv[2])
big, small, big_log, small_log, read, rounds = sys.argv[3:]
print(f"card-list, {big} slots ({big_log} GPS log records) against {small} slots ({small_log}), {rounds} rounds:")
print(f"  wall {g['wall_a']:.4f} s against {g['wall_b']:.4f} s, CPU {g['cpu_a']:.4f} s against {g['cpu_b']:.4f} s")
print(f"  growth (big / small, median of the rounds): wall {1 / g['ratio_wall']:.2f}, CPU {1 / g['ratio_cpu']:.2f}")
print(f"card-list of the {big}-slot card against dd of its {int(read) // 1024} KiB read:")
print(f"  wall {f['wall_a']:.4f} s against {f['wall_b']:.4f} s; dd / card-list: wall {f['ratio_wall']:.2f}, CPU {f['ratio_cpu']:.2f}")
keep = lambda *row: subprocess.run(["python3", "bench/record.py", "row", *row], check=True)
keep("card-list-growth", "--ratio", f"{1 / g['ratio_wall']:.2f}", "--cpu", f"{1 / g['ratio_cpu']:.2f}",
     "--figures", f"{g['wall_a']:.4f} s against {g['wall_b']:.4f} s, {rounds} rounds")
keep("card-list-vs-dd", "--ratio", f"{f['ratio_wall']:.2f}", "--cpu", f"{f['ratio_cpu']:.2f}",
     "--figures", f"{f['wall_a']:.4f} s against {f['wall_b']:.4f} s, {rounds} rounds")
PY
