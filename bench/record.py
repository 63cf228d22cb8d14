#!/usr/bin/env python3
"""Keeps each benchmark row's latest result in bench/results.json and writes the table of them.

  record.py row ID [--pair] [--ratio R] [--cpu C] [--figures TEXT] [--what W] [--peer P]
                   [--how H] [--goal G]
      Sets the row's latest result (a new ID is added at the end of the table), dated today (UTC),
      with the cores the run had and the machine's load. --pair: the result is the JSON line of
      bench/time_pair.py on standard input, printed again on standard output (so that a script
      pipes it on to its own report): the ratio, the CPU ratio and the wall medians from it. The
      row's texts (what is measured, the peer, how) are kept when not given.
  record.py table README
      Writes the table of every row between the README's table markers.
"""
import argparse
import datetime
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.join(HERE, "results.json")
BEGIN = "<!-- table: bench/run_benchmarks.sh writes it from bench/results.json -->"
END = "<!-- end of table -->"
TEXTS = ("what", "peer", "how", "goal")


def load():
    with open(RESULTS) as f:
        return json.load(f)


def save(rows):
    with open(RESULTS + ".new", "w") as f:
        json.dump(rows, f, indent=1, ensure_ascii=False)
        f.write("\n")
    os.replace(RESULTS + ".new", RESULTS)


def machine():
    cores, total = len(os.sched_getaffinity(0)), os.cpu_count()
    where = f"{total} cores" if cores == total else f"{cores} of {total} cores"
    return f"{where}, load {os.getloadavg()[0]:.0f}"


def row(args):
    rows = load()
    found = next((r for r in rows if r["id"] == args.id), None)
    if found is None:
        found = {"id": args.id}
        rows.append(found)
    for key in TEXTS:
        if getattr(args, key) is not None:
            found[key] = getattr(args, key)
    ratio, cpu, figures = args.ratio, args.cpu, args.figures
    if args.pair:
        text = sys.stdin.read()
        sys.stdout.write(text)
        pair = json.loads(text)
        ratio = ratio or f"{pair['ratio_wall']:.2f}"
        cpu = cpu or f"{pair['ratio_cpu']:.2f}"
        figures = figures or f"{pair['wall_a']:.3f} s against {pair['wall_b']:.3f} s, {pair['rounds']} rounds"
    if ratio is None:
        sys.exit("record.py: no result (--ratio or --pair)")
    found.update({"ratio": ratio, "cpu": cpu or "", "figures": figures or "",
                  "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"), "machine": machine()})
    save(rows)


def cell(text):
    return (text or "").replace("|", "\\|").replace("\n", " ")


def table(args):
    lines = [BEGIN,
             "| what is measured | peer | how | peer / kdplay | CPU | kdplay's and the peer's medians | date, machine | goal |",
             "|---|---|---|---|---|---|---|---|"]
    for r in load():
        texts = [r.get("what") or r["id"], r.get("peer"), r.get("how")]
        lines.append("| " + " | ".join(cell(t) for t in texts) +
                     f" | **{cell(r['ratio'])}** | {cell(r.get('cpu'))} | {cell(r.get('figures'))} | "
                     f"{cell(r['date'])}, {cell(r.get('machine'))} | {cell(r.get('goal'))} |")
    lines.append(END)
    with open(args.readme) as f:
        text = f.read()
    start, stop = text.find(BEGIN), text.find(END)
    if start < 0 or stop < start:
        sys.exit(f"record.py: {args.readme} has no table markers")
    with open(args.readme, "w") as f:
        f.write(text[:start] + "\n".join(lines) + text[stop + len(END):])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("row")
    r.add_argument("id")
    r.add_argument("--pair", action="store_true")
    for key in ("ratio", "cpu", "figures") + TEXTS:
        r.add_argument("--" + key)
    t = sub.add_parser("table")
    t.add_argument("readme")
    args = parser.parse_args()
    row(args) if args.command == "row" else table(args)


if __name__ == "__main__":
    main()
