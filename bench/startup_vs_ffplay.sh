#!/usr/bin/env bash
# Start-up: kdplay from its start to its main window shown, with a card image (one two-channel
# group of camera-like MJPEG, 470 and 160 KiB a frame, found at start-up through KDPLAY_IMAGES),
# against `ffplay` from its start to its window shown, playing the card's front recording
# (copied off the card). Both under Xvfb, as whole commands: the time runs from the process's
# start to the X server's MapNotify of the program's window (by its name), then both are ended
# alike (SIGTERM, waited for). Paired rounds, the order swapped every round, after one warm-up
# round of each side; prints a JSON line per round, then the medians and the median of the
# rounds' ratios ffplay / kdplay (above 1: kdplay's window shows first), and the number of
# shared libraries kdplay had mapped when its window showed. Builds an optimised kdtool and
# kdplay in build-bench. Pin it to two cores so that both sides (and the X server) share them:
#   taskset -c 6,7 bench/startup_vs_ffplay.sh
# ROUNDS (10) changes the run; KDPLAY=PATH times another kdplay binary (an older build, for a
# before/after figure; its kd_mapview.so, if any, goes with it). FIRST_RUN=1 times every start as
# a first run that scripts/run sets up: the settings file written anew before each start with the
# map window (track page) and the G-sensor graph open, the per-user folders empty; otherwise the
# settings are those the warm-up round left (map and graph closed). Both sides run with the X
# server's OpenGL as a user's program does.
set -euo pipefail
bench_targets="kdplay kd_mapview"
source "$(dirname "$0")/common.sh"
for tool in ffplay Xvfb; do
  command -v $tool >/dev/null || { echo "$tool is missing (apt-get install ffmpeg xvfb)" >&2; exit 1; }
done

rounds=${ROUNDS:-10}
kdplay=${KDPLAY:-$PWD/build-bench/bin/kdplay}

# One group: the front recording, the rear one at 96 MiB into the same slot. (The discovery at
# start-up takes cards of 4 GiB and more.)
cat >"$work/card.json" <<'EOF'
{"size_mib": 4096, "recordings": [
  {"date": "2016-01-06 12:00:00", "fps": 30, "frames": 150, "width": 1280, "height": 720,
   "split": 100663296, "split_width": 640, "split_height": 480, "picture": "detail"}]}
EOF
"$kdtool" make-card "$work/card.img" "$work/card.json" >/dev/null
"$kdtool" avi-copy PICT0001 "$work/clip.avi" --card "$work/card.img" >/dev/null

PYTHONPATH="$PWD/bench" python3 - "$kdplay" "$work" "$rounds" "${FIRST_RUN:-0}" <<'PY'
import ctypes, ctypes.util, json, os, select, shutil, signal, statistics, subprocess, sys, time

kdplay, work, rounds, first_run = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"

from xserver import start_x

xvfb, display = start_x()
env = dict(os.environ, DISPLAY=display, LANG="C", SDL_AUDIODRIVER="dummy",
           XDG_STATE_HOME=work + "/state", XDG_CONFIG_HOME=work + "/config")
env.pop("WAYLAND_DISPLAY", None)

# The X events, read through libX11: every window the root gets mapped, and name changes of
# the windows mapped so far (a program may name its window after mapping it).
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]

class XAnyWindowEvent(ctypes.Structure):  # the head of XMapEvent and XPropertyEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]

class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", XAnyWindowEvent), ("pad", ctypes.c_long * 24)]

MAP_NOTIFY, PROPERTY_NOTIFY = 19, 28
SUBSTRUCTURE_NOTIFY_MASK, PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22
ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)  # a window gone
x11.XSetErrorHandler(ctypes.cast(ignore_errors, ctypes.c_void_p))
dpy = x11.XOpenDisplay(display.encode())
if not dpy:
    sys.exit("cannot open the X display " + display)
root = x11.XDefaultRootWindow(dpy)
x11.XSelectInput(dpy, root, SUBSTRUCTURE_NOTIFY_MASK)

def window_name(window):
    name = ctypes.c_char_p()
    if not x11.XFetchName(dpy, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode(errors="replace")
    x11.XFree(name)
    return text

def time_to_window(command, name, cwd, run_env, timeout=30):
    """Seconds from the command's start to the mapping of its window called name, and the
    process (still running)."""
    x11.XSync(dpy, 1)  # events of earlier runs dropped
    start = time.perf_counter()
    p = subprocess.Popen(command, cwd=cwd, env=run_env, stdout=subprocess.DEVNULL,
                         stderr=open(os.path.join(cwd, "log.txt"), "w"))
    mapped, event, fd = set(), XEvent(), x11.XConnectionNumber(dpy)
    while time.perf_counter() - start < timeout:
        while x11.XPending(dpy):
            x11.XNextEvent(dpy, ctypes.byref(event))
            if event.type == MAP_NOTIFY:
                window = event.any.window
                mapped.add(window)
                x11.XSelectInput(dpy, window, PROPERTY_CHANGE_MASK)
            elif event.type == PROPERTY_NOTIFY and event.any.window in mapped:
                window = event.any.window
            else:
                continue
            if window_name(window) == name:
                return time.perf_counter() - start, p
        if p.poll() is not None:
            break
        select.select([fd], [], [], 0.5)
    end(p)
    return None, None

def end(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
    try:
        p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()

def libraries(pid):
    """The shared libraries a process has mapped."""
    names = set()
    for line in open(f"/proc/{pid}/maps"):
        path = line.split()[-1] if len(line.split()) >= 6 else ""
        if ".so" in os.path.basename(path):
            names.add(path)
    return len(names)

home = work + "/kdplay-run"
os.makedirs(home)
shutil.copy(kdplay, home + "/kdplay")
module = os.path.join(os.path.dirname(kdplay), "kd_mapview.so")
if os.path.exists(module):
    shutil.copy(module, home)
kenv = dict(env, QT_QPA_PLATFORM="xcb", KDPLAY_IMAGES=work + "/card.img")
kenv.pop("KDPLAY_SOUND", None)
kenv.pop("QT_XCB_GL_INTEGRATION", None)
for name in ("QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"):  # as the main command runs it
    kenv.pop(name, None)

def first_run_setup():
    """The settings a first run of scripts/run starts with, and empty per-user folders."""
    for folder in ("state", "config"):
        shutil.rmtree(os.path.join(work, folder), ignore_errors=True)
    with open(os.path.join(home, "Default_Folder.ini"), "w") as f:
        f.write("[GoogleMap]\nEnable=1\nSelect=0\n[GSensor]\nEnable=1\n")
ffplay_dir = work + "/ffplay-run"
os.makedirs(ffplay_dir)

def run(side):
    """One start of a side (at most three tries: a start whose window does not show in 30 s
    is tried again): seconds to its window, and for kdplay the libraries mapped by then."""
    for attempt in range(3):
        if side == "kdplay":
            # Settings as a first run has them, or as the warm-up round left them.
            if first_run:
                first_run_setup()
            seconds, p = time_to_window([home + "/kdplay"], "HM4Player", home, kenv)
        else:
            seconds, p = time_to_window(["ffplay", "-loglevel", "error", "-window_title", "clip.avi", work + "/clip.avi"], "clip.avi",
                                        ffplay_dir, env)
        if seconds is not None:
            result = {"seconds": seconds}
            if side == "kdplay":
                result["libraries"] = libraries(p.pid)
            end(p)
            return result
        print(f"{side} showed no window in 30 s: again", file=sys.stderr)
    log = open(os.path.join(home if side == "kdplay" else ffplay_dir, "log.txt")).read()[-2000:]
    sys.exit(f"{side} showed no window: {log}")

try:
    run("kdplay"), run("ffplay")  # warm-up: the programs, libraries and files in the page cache
    rows = []
    for i in range(rounds):
        if i % 2 == 0:
            k = run("kdplay"); f = run("ffplay")
        else:
            f = run("ffplay"); k = run("kdplay")
        row = {"round": i + 1, "kdplay_s": round(k["seconds"], 4), "ffplay_s": round(f["seconds"], 4),
               "ratio": round(f["seconds"] / k["seconds"], 3), "kdplay_libraries": k["libraries"]}
        print(json.dumps(row), flush=True)
        rows.append(row)
finally:
    xvfb.terminate()
    xvfb.wait()

med = lambda key: statistics.median(r[key] for r in rows)
cores = len(os.sched_getaffinity(0))
print(json.dumps({"rounds": rounds, "cores": cores, "first_run": first_run, "kdplay_s": round(med("kdplay_s"), 4),
                  "ffplay_s": round(med("ffplay_s"), 4), "ratio_ffplay_over_kdplay": round(med("ratio"), 3),
                  "kdplay_libraries": med("kdplay_libraries")}))
subprocess.run(["python3", "bench/record.py", "row", "startup-first-run" if first_run else "startup", "--ratio",
                "%.2f" % med("ratio"), "--figures", "%.3f s against %.3f s, %d rounds; %d libraries mapped at the window" %
                (med("kdplay_s"), med("ffplay_s"), rounds, med("kdplay_libraries"))], check=True)
print("start-up to the window shown%s, %d rounds on %d cores: kdplay %.3f s, ffplay %.3f s; ffplay / kdplay %.2f "
      "(median of the rounds' ratios); kdplay had %d shared libraries mapped" %
      (" (first runs: map and G-sensor open)" if first_run else "", rounds, cores, med("kdplay_s"), med("ffplay_s"),
       med("ratio"), med("kdplay_libraries")))
PY
