#!/usr/bin/env bash
# Two-channel playback in kdplay's main window (offscreen, the real engine): one recording group
# of two clips (channel 0 1280 x 720, channel 1 640 x 480, MJPEG, 30 fps) dropped on the window
# and played at normal speed to its end. Reports the frames each video panel showed against the
# frames due, and the process's CPU time per second of media (best of three runs). Builds an
# optimised kdtool and the benchmark in build-bench.
set -euo pipefail
bench_targets=bench_WindowPlayback
source "$(dirname "$0")/common.sh"

seconds=${SECONDS_OF_MEDIA:-10}
make_channel_pair "$work" "$seconds"
for _ in 1 2 3; do
  TMPDIR=$work build-bench/bin/bench_WindowPlayback "$seconds" 30 "$work/a.avi" "$work/b.avi" 2>/dev/null
done | python3 -c '
import json, subprocess, sys
runs = [json.loads(l) for l in sys.stdin if l.startswith("{")]
best = min(runs, key=lambda r: r["cpu_ms_per_media_s"])
print(json.dumps(best))
print("window, normal speed: %d and %d of %d frames shown, %.1f ms CPU per second of media" %
      (best["frames_shown_ch0"], best["frames_shown_ch1"], best["frames_due"], best["cpu_ms_per_media_s"]))
subprocess.run(["python3", "bench/record.py", "row", "window-playback", "--ratio",
                "%d / %d shown" % (best["frames_shown_ch0"], best["frames_shown_ch1"]), "--figures",
                "%.1f ms of CPU a second of media, %d frames due" % (best["cpu_ms_per_media_s"], best["frames_due"])],
               check=True)'
