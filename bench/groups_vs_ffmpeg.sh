#!/usr/bin/env bash
# Two-channel playback against the ffmpeg command: `kdtool play-groups` plays one recording group
# of two clips (channel 0 1280 x 720, channel 1 640 x 480, MJPEG, IMA ADPCM sound) at normal speed
# through the controller, the manager and both channels into two headless 640 x 480 windows; the
# ffmpeg command decodes and scales the same two streams to the same picture sizes on one thread.
# Both report CPU time (user + system) per second of media, best of three runs. Builds an
# optimised kdtool in build-bench.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${SECONDS_OF_MEDIA:-10}
make_channel_pair "$work/group" "$seconds"

# CPU seconds of a command (its children included), as python's resource module counts them.
cpu() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.ru_utime + r.ru_stime)
EOF
}
best() { sort -g | head -1; }

kd_cpu() {
  for _ in 1 2 3; do cpu "$kdtool" play-groups "$work/group"; done | best
}
ff_cpu() {  # one thread each; the pictures scaled as the windows show them (never up)
  for _ in 1 2 3; do
    cpu ffmpeg -v error -threads 1 -i "$work/group/a.avi" -threads 1 -i "$work/group/b.avi" -filter_threads 1 \
      -filter_complex "[0:v]scale=640:360:flags=bicubic,format=bgra[a];[1:v]scale=640:480:flags=bicubic,format=bgra[b]" \
      -map "[a]" -f null - -map "[b]" -f null -
  done | best
}

k=$(kd_cpu)
f=$(ff_cpu)
echo "one group of ${seconds} s: channel 0 1280x720, channel 1 640x480, 30 fps, two 640x480 windows"
python3 -c "print('kdtool play-groups, normal speed : %7.1f ms CPU per second of media' % ($k * 1000 / $seconds))"
python3 -c "print('ffmpeg -threads 1 decode+scale   : %7.1f ms CPU per second of media' % ($f * 1000 / $seconds))"
python3 bench/record.py row play-groups-cpu --ratio "$(python3 -c "print('%.2f' % ($f / $k))")" \
  --figures "$(python3 -c "print('%.1f against %.1f ms of CPU a second of media' % ($k * 1000 / $seconds, $f * 1000 / $seconds))")"
