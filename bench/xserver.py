"""The X server the window benchmarks run their programs under."""
import os
import subprocess
import sys
import time


def start_x():
    """An Xvfb on a free display (other X servers may start beside it), ready once its socket is
    there: (the process, its DISPLAY)."""
    for n in range(200, 400):
        if os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        x = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if x.poll() is not None:
                break
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return x, f":{n}"
            time.sleep(0.05)
        if x.poll() is None:
            x.kill()
        x.wait()
    sys.exit("no X server could start")
