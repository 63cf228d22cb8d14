#!/usr/bin/env bash
# CPU while playing two channels in a window: kdplay playing one two-channel group of a card
# image (channel 0 1280 x 720, channel 1 640 x 480, MJPEG of camera-like detail, 470 and 160 KiB
# a frame, IMA ADPCM sound, 30 fps, clips of 5 s) in its main window under Xvfb, against two
# `mpv --vo=x11` playing the same recordings (copied off the card, a play list per channel) in
# windows of the panels' size, the sound of both into outputs that play nothing in real time
# (SDL's dummy driver, mpv's null output). Each side's processes are sampled from /proc (user + system CPU time of the process,
# voluntary context switches summed over its threads) over the same stretch of media once
# playback has settled. Paired rounds, the order swapped every round, after one warm-up round
# of each side; prints a JSON line per round and then the medians with the ratio mpv / kdplay
# (above 1: kdplay takes less CPU). Builds an optimised kdtool and kdplay in build-bench.
# Pin it to two cores so that both sides (and the X server) run on the same ones:
#   taskset -c 0,1 bench/window_vs_mpv.sh
# ROUNDS (6), MEASURE_SECONDS (20), SETTLE_SECONDS (4) change the run; KDPLAY=PATH times
# another kdplay binary (an older build, for a before/after figure).
set -euo pipefail
bench_targets=kdplay
source "$(dirname "$0")/common.sh"
for tool in mpv Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is missing (apt-get install mpv xvfb xdotool imagemagick)" >&2; exit 1; }
done

rounds=${ROUNDS:-6}
measure=${MEASURE_SECONDS:-20}
settle=${SETTLE_SECONDS:-4}
kdplay=${KDPLAY:-$PWD/build-bench/bin/kdplay}
clip_seconds=5
clips=$(( (settle + measure) / clip_seconds + 2 ))

# One group of consecutive split slots: the front recording, then the rear one at 96 MiB into
# the same slot.
python3 - "$work/card.json" "$clips" "$clip_seconds" <<'PY'
import json, sys
path, clips, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
recs = [{"date": "2016-01-06 12:%02d:%02d" % divmod(i * seconds, 60), "fps": 30, "frames": 30 * seconds,
         "width": 1280, "height": 720, "split": 96 << 20, "split_width": 640, "split_height": 480,
         "picture": "detail"} for i in range(clips)]
# (The discovery at start-up takes cards of 4 GiB and more.)
json.dump({"size_mib": max(4096, 128 * clips + 1024), "recordings": recs}, open(path, "w"))
PY
"$kdtool" make-card "$work/card.img" "$work/card.json" >/dev/null
mkdir -p "$work/front" "$work/rear"
for i in $(seq 1 "$clips"); do
  n=$(printf %04d "$i")
  "$kdtool" avi-copy "PICT$n" "$work/front/$n.avi" --card "$work/card.img" >/dev/null
  "$kdtool" avi-copy "SLAV$n" "$work/rear/$n.avi" --card "$work/card.img" >/dev/null
done

PYTHONPATH="$PWD/bench" python3 - "$kdplay" "$work" "$rounds" "$measure" "$settle" "$clip_seconds" <<'PY'
import json, os, re, shutil, signal, socket, statistics, subprocess, sys, time

kdplay, work, rounds, measure, settle = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
clip_seconds = float(sys.argv[6])
tick = os.sysconf("SC_CLK_TCK")

from xserver import start_x

xvfb, display = start_x()
env = dict(os.environ, DISPLAY=display, LANG="C", XDG_STATE_HOME=work + "/state", XDG_CONFIG_HOME=work + "/config")
env.pop("WAYLAND_DISPLAY", None)

def xdo(*args, out=False):
    result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=120)
    if result.returncode:
        print("xdotool", *args, ":", result.stderr.strip(), file=sys.stderr)
    return result.stdout if out else result.returncode

def cpu_and_switches(pids):
    """User + system CPU seconds of the processes, and their threads' voluntary switches."""
    cpu, switches = 0.0, 0
    for pid in pids:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        cpu += (int(fields[11]) + int(fields[12])) / tick
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                status = open(f"/proc/{pid}/task/{tid}/status").read()
            except OSError:
                continue  # a thread that ended meanwhile
            switches += int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", status).group(1))
    return cpu, switches

def threads(pids):
    """Voluntary switches per thread name."""
    out = {}
    for pid in pids:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
                status = open(f"/proc/{pid}/task/{tid}/status").read()
            except OSError:
                continue
            n = int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", status).group(1))
            out[name] = out.get(name, 0) + n
    return out

def sample(pids, position=None):
    """The stretch: settle, then measure seconds; CPU ms per second and switches a second, and
    (with position, the media seconds reached) the media seconds played meanwhile."""
    time.sleep(settle)
    p0 = position() if position else None
    c0, s0 = cpu_and_switches(pids)
    t0 = time.monotonic()
    before = threads(pids)
    time.sleep(measure)
    c1, s1 = cpu_and_switches(pids)
    span = time.monotonic() - t0
    p1 = position() if position else None
    after = threads(pids)
    per_thread = {k: round((v - before.get(k, 0)) / span) for k, v in after.items()}
    result = {"cpu_ms_per_s": (c1 - c0) * 1000 / span, "switches_per_s": (s1 - s0) / span,
              "threads": dict(sorted(per_thread.items(), key=lambda kv: -kv[1])), "span_s": span}
    if position:
        result["media_s"] = min(b - a for a, b in zip(p0, p1))
    return result

def mpv_position(sock):
    """Media seconds an mpv has played of its list (clips of clip_seconds), through its IPC."""
    with socket.socket(socket.AF_UNIX) as c:
        c.settimeout(5)
        c.connect(sock)
        c.sendall(b'{"command":["get_property","playlist-pos"],"request_id":1}\n'
                  b'{"command":["get_property","time-pos"],"request_id":2}\n')
        answers, data = {}, b""
        while len(answers) < 2:
            data += c.recv(4096)
            *lines, data = data.split(b"\n")
            for line in lines:
                j = json.loads(line)
                if "request_id" in j:
                    answers[j["request_id"]] = j.get("data") or 0
    return answers[1] * clip_seconds + answers[2]

def moving(x, y, w, h):
    """Whether the screen's rectangle shows moving pictures: two shots of it differ."""
    shots = []
    for _ in (0, 1):
        shots.append(subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "gray:-"],
                                    env=env, capture_output=True).stdout)
        time.sleep(0.2)
    return shots[0] != shots[1] and max(shots[0], default=0) > 40

def end(processes):
    for p in processes:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p in processes:
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

def run_kdplay():
    home = work + "/kdplay-run"
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    program = home + "/kdplay"
    shutil.copy(kdplay, program)
    # The G-sensor graph closed, no map tiles: the window the tests measure.
    open(home + "/Default_Folder.ini", "w").write("[GSensor]\nEnable=0\n[GoogleMap]\nTileSource=\nChinaTileSource=\n")
    # The sound through SDL's dummy driver, which plays nothing in real time as a card would.
    kenv = dict(env, QT_QPA_PLATFORM="xcb", QT_XCB_GL_INTEGRATION="none", SDL_AUDIODRIVER="dummy",
                KDPLAY_IMAGES=work + "/card.img")
    kenv.pop("KDPLAY_SOUND", None)
    p = subprocess.Popen([program], cwd=home, env=kenv, stdout=subprocess.DEVNULL, stderr=open(home + "/log.txt", "w"))
    try:
        ids = xdo("search", "--sync", "--onlyvisible", "--name", "^HM4Player$", out=True).split()
        if not ids:
            sys.exit("kdplay showed no window: " + open(home + "/log.txt").read()[-2000:])
        geometry = xdo("getwindowgeometry", "--shell", ids[0], out=True)
        g = dict(line.split("=") for line in geometry.split())
        x, y = int(g["X"]), int(g["Y"])
        # The group list fills once the card is read: the first row's text shows.
        row = (x + 120, y + 289 + 32)
        for _ in range(300):
            shot = subprocess.run(["import", "-window", "root", "-crop", f"300x14+{x + 10}+{y + 315}", "-depth", "8",
                                   "gray:-"], env=env, capture_output=True).stdout
            if shot and max(shot) > 160:
                break
            time.sleep(0.1)
        # A double click on the first group plays it.
        xdo("mousemove", str(row[0]), str(row[1]), "click", "--repeat", "2", "--delay", "60", "1")
        result = sample([p.pid])
        result["playing"] = moving(x + 10, y + 38, 640, 240)  # both panels
        return result
    finally:
        end([p])

def run_mpv():
    """Two mpv windows the size of kdplay's start-up panels (320 x 240), side by side. A run in
    which either played less than 95 % of the stretch in media time (mpv held up) is run again,
    at most twice."""
    for attempt in range(3):
        result = run_mpv_once()
        if result["media_s"] >= 0.95 * result["span_s"]:
            break
        print(f"mpv played {result['media_s']:.1f} s of media in {result['span_s']:.1f} s: again", file=sys.stderr)
    return result

def run_mpv_once():
    common = ["mpv", "--no-config", "--vo=x11", "--hwdec=no", "--ao=null", "--no-osc", "--osd-level=0",
              "--no-terminal", "--no-keepaspect-window", "--idle=no"]
    ps, socks = [], []
    for i, channel in enumerate(("front", "rear")):
        files = sorted(os.path.join(work, channel, f) for f in os.listdir(os.path.join(work, channel)))
        socks.append(f"{work}/mpv-{channel}.sock")
        ps.append(subprocess.Popen(common + [f"--geometry=320x240+{10 + 320 * i}+38", f"--input-ipc-server={socks[-1]}",
                                             *files], env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(f"{work}/mpv-{channel}.log", "w")))
    try:
        result = sample([p.pid for p in ps], lambda: [mpv_position(s) for s in socks])
        result["playing"] = all(p.poll() is None for p in ps) and moving(10, 38, 640, 240)
        if not result["playing"]:
            for channel in ("front", "rear"):
                print(channel, open(f"{work}/mpv-{channel}.log").read()[-1500:], file=sys.stderr)
        return result
    finally:
        end(ps)

try:
    run_kdplay(), run_mpv()  # warm-up: the files and the card in the page cache
    rows = []
    for i in range(rounds):
        if i % 2 == 0:
            k = run_kdplay(); m = run_mpv()
        else:
            m = run_mpv(); k = run_kdplay()
        row = {"round": i + 1, "kdplay": k, "mpv": m, "ratio": m["cpu_ms_per_s"] / k["cpu_ms_per_s"]}
        print(json.dumps(row), flush=True)
        rows.append(row)
finally:
    xvfb.terminate()
    xvfb.wait()

med = lambda side, key: statistics.median(r[side][key] for r in rows)
cores = len(os.sched_getaffinity(0))
print(json.dumps({
    "rounds": rounds, "cores": cores, "measure_s": measure,
    "kdplay_cpu_ms_per_s": round(med("kdplay", "cpu_ms_per_s"), 1), "mpv_cpu_ms_per_s": round(med("mpv", "cpu_ms_per_s"), 1),
    "ratio_mpv_over_kdplay": round(statistics.median(r["ratio"] for r in rows), 3),
    "kdplay_switches_per_s": round(med("kdplay", "switches_per_s")), "mpv_switches_per_s": round(med("mpv", "switches_per_s")),
    "all_playing": all(r["kdplay"]["playing"] and r["mpv"]["playing"] for r in rows)}))
subprocess.run(["python3", "bench/record.py", "row", "window-mpv", "--ratio", "%.2f" % statistics.median(r["ratio"] for r in rows),
                "--figures", "%.1f ms against %.1f ms of CPU a second of media, %d rounds" %
                (med("kdplay", "cpu_ms_per_s"), med("mpv", "cpu_ms_per_s"), rounds)], check=True)
print("two channels in a window, %d rounds on %d cores: kdplay %.1f, two mpv %.1f ms CPU per second of media; "
      "mpv / kdplay %.2f (median of the rounds' ratios)" %
      (rounds, cores, med("kdplay", "cpu_ms_per_s"), med("mpv", "cpu_ms_per_s"), statistics.median(r["ratio"] for r in rows)))
PY
