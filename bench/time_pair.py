#!/usr/bin/env python3
"""Times two commands the same way, as whole processes, side by side.

Each round runs A and B, A first in one round and B first in the next (so that neither always
runs in the other's wake), after one warm-up round that is not counted; each from its start to
its exit, with its output thrown away. The machine this runs on may be busy with other work,
so the figures that count are medians over the rounds and the median of the ratios taken round
by round, which holds when the machine's speed drifts.

With --trade-outputs FILE_A FILE_B (the files A and B write over), the two files change names
after every round: each command then writes over the other's last output as often as over its
own, so that how one file happens to lie on the disk (which changes what truncating and writing
it cost) does not favour either command. With --fresh-outputs FILE_A FILE_B instead, each
command's file is removed before each of its runs (not timed), so that it writes a new file
(FILE_A and FILE_B may each be a comma-separated list, for commands that write several).

Prints one JSON object: the wall-time medians of A and B in seconds, the median of B / A (above 1:
A is faster), the same for user + system CPU time (A's and B's medians and of B / A), and the
rounds counted.
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(command):
    """Wall seconds and user + system CPU seconds of one run of command (a word list)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"time_pair: exit status {process.returncode}: {shlex.join(command)}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("a", help="command A, one string split as a shell splits words")
    parser.add_argument("b", help="command B, likewise")
    parser.add_argument("--trade-outputs", nargs=2, metavar=("FILE_A", "FILE_B"))
    parser.add_argument("--fresh-outputs", nargs=2, metavar=("FILE_A", "FILE_B"))
    args = parser.parse_args()
    a, b = shlex.split(args.a), shlex.split(args.b)

    def fresh(command):
        if args.fresh_outputs:
            for path in args.fresh_outputs[0 if command is a else 1].split(","):
                if os.path.lexists(path):
                    os.remove(path)
        return run(command)

    def trade():
        if args.trade_outputs:
            file_a, file_b = args.trade_outputs
            os.rename(file_a, file_a + ".trade")
            os.rename(file_b, file_a)
            os.rename(file_a + ".trade", file_b)

    fresh(a)
    fresh(b)
    trade()
    rows = []
    for i in range(args.rounds):
        if i % 2 == 0:
            first = fresh(a)
            rows.append((first, fresh(b)))
        else:
            first = fresh(b)
            rows.append((fresh(a), first))
        trade()
    wall_a = [r[0][0] for r in rows]
    wall_b = [r[1][0] for r in rows]
    cpu_a = [r[0][1] for r in rows]
    cpu_b = [r[1][1] for r in rows]
    print(json.dumps({
        "wall_a": statistics.median(wall_a),
        "wall_b": statistics.median(wall_b),
        "cpu_a": statistics.median(cpu_a),
        "cpu_b": statistics.median(cpu_b),
        "ratio_wall": statistics.median(wb / wa for wa, wb in zip(wall_a, wall_b)),
        "ratio_cpu": statistics.median(cb / ca for ca, cb in zip(cpu_a, cpu_b) if ca > 0),
        "rounds": args.rounds,
    }))


if __name__ == "__main__":
    main()
