#!/usr/bin/env python3
"""Runs every benchmark of the build (each `bench-*` target, one after the
other, at normal priority) and prints one table: each figure beside its
target. Each run's whole output is kept in BUILD/bench-results/NAME.txt.

    run_all.py BUILD [--only bench-a,bench-b] [--from-logs]

--from-logs prints the table from the kept outputs without running anything.
A benchmark this script does not know still runs; its lines that name a target
are its rows. Exit code 1 when a benchmark failed or a figure missed its target.
"""
import os
import re
import subprocess
import sys
import time

# (figure, regular expression with one group, unit, target text, check or None)
NUM = r"([0-9]+(?:\.[0-9]+)?)"
KNOWN = {
    "bench-web": [
        ("/ws delivery p50", r'"p50_ms":\s*' + NUM, "ms", "", None),
        ("/ws delivery p99", r'"p99_ms":\s*' + NUM, "ms", "under 5 ms", lambda v: v < 5),
        ("/ws messages lost", r'"lost":\s*' + NUM, "", "0", lambda v: v == 0),
        ("/ws clients closed early", r'"closed_early":\s*' + NUM, "", "0", lambda v: v == 0),
        ("index.html requests/s", r"built-in server:\s+" + NUM + " requests/s", "/s", "", None),
        ("requests/s against nginx", r"ratio:\s+" + NUM, "", "at least 0.50", lambda v: v >= 0.5),
    ],
    "bench-demo": [
        ("demo CPU per wall second", r"CPU time per wall second: " + NUM, "% core", "under 2 %", lambda v: v < 2),
        ("messages/s to client 1", r"client 1: " + NUM + " messages/s", "/s", "", None),
    ],
    "bench-link": [
        ("status send -> event p50", r"p50 " + NUM + " ms", "ms", "", None),
        ("status send -> event p99", r"p99 " + NUM + " ms", "ms", "", None),
        ("status messages lost", r"lost: " + NUM, "", "0", lambda v: v == 0),
        ("link CPU per 1000 messages", r"link CPU: " + NUM + " ms per 1000", "ms", "", None),
    ],
    "bench-playout-clock": [
        ("play-out clock largest move", r"largest move " + NUM + " ms", "ms", "", None),
        ("play-out clock spread", r"spread " + NUM + " ms", "ms", "", None),
    ],
    "bench-ui": [
        ("window, Monitor with its scope in view / floor + 8 texts",
         r"ratio window: Monitor, scope in view / window: floor \+ 8 texts, CPU: " + NUM, "", "at most 1.2",
         lambda v: v <= 1.2),
        ("window, Monitor as it opens / floor + 8 texts",
         r"ratio window: Monitor as it opens / window: floor \+ 8 texts, CPU: " + NUM, "", "", None),
        ("window, messages only (Settings shown) / the feed alone",
         r"ratio window: Settings shown \(messages only\) / window: floor, feed alone, CPU: " + NUM, "", "at most 1.5",
         lambda v: v <= 1.5),
        ("window on the demo, Monitor as it opens: CPU", r"window: Monitor as it opens\s+" + NUM, "% core", "", None),
        ("window on the demo: PSS", r"window: Monitor as it opens\s+\S+\s+" + NUM, "MB", "", None),
        ("window on the demo: USS", r"window: Monitor as it opens\s+\S+\s+\S+\s+" + NUM, "MB", "", None),
        ("PSS window / bare WebKit window", r"PSS ratio \(window / bare\): " + NUM, "", "at most 1.3",
         lambda v: v <= 1.3),
        ("USS window / bare WebKit window", r"USS ratio \(window / bare\): " + NUM, "", "", None),
        ("private dirty window / bare WebKit window", r"private dirty ratio \(window / bare\): " + NUM, "", "",
         None),
        ("window process PSS / the bare window's", r"window process ratio \(window / bare\): PSS " + NUM, "", "",
         None),
        ("window process USS / the bare window's", r"window process ratio \(window / bare\): PSS .*?USS " + NUM, "",
         "", None),
        ("web process PSS / the bare window's", r"web process ratio \(window / bare\): PSS " + NUM, "", "", None),
        ("web process USS / the bare window's", r"web process ratio \(window / bare\): PSS .*?USS " + NUM, "", "",
         None),
        ("Chromium, Monitor with its scope in view / floor + 8 texts: main thread",
         r"ratio chromium monitor, scope in view / chromium floor \+ 8 texts, main thread: " + NUM, "", "at most 1.2",
         lambda v: v <= 1.2),
        ("Chromium, Monitor as it opens / floor + 8 texts: main thread",
         r"ratio chromium monitor as it opens / chromium floor \+ 8 texts, main thread: " + NUM, "", "", None),
        ("Chromium, Audio: main thread busy", r"chromium audio\s+\S+\s+\S+\s+\S+\s+" + NUM, "%", "", None),
    ],
    "bench-demo-churn": [
        ("resident memory growth after the first minute", r"after the first minute: \+?(-?[0-9.]+) kB/s", "kB/s",
         "flat", None),
        ("growth per connection", r"kB/s, \+?(-?[0-9.]+) kB per connection", "kB", "", None),
    ],
    "bench-rig": [
        ("CAT round trip p50", r"CAT round trip.*?p50 " + NUM, "ms", "", None),
        ("CAT round trip p99", r"CAT round trip.*?p99 " + NUM, "ms", "", None),
        ("key request to keyed p50 (data)", r"keyed, data.*?p50 " + NUM, "ms", "", None),
        ("release request to released p50 (data)", r"released, data.*?p50 " + NUM, "ms", "", None),
        ("polling CPU per radio, every 1 s", r"every 1\.0 s, one radio: .*?\(" + NUM, "% core", "", None),
        ("polling CPU per radio, every 0.2 s", r"every 0\.2 s, one radio: .*?\(" + NUM, "% core", "", None),
    ],
}
# Google Benchmark programs: per case its CPU time and its items/s, the audio
# cases against real time at 48 kHz (96,000 samples/s for a stereo
# conversion, 48,000 for the one-channel meter).
GBENCH = {"bench-tables": {}, "bench-audio": {"Meter": 48000, "": 96000}}
GB_LINE = re.compile(r"^(BM_\S+)\s+([0-9.]+) (ns|us|ms|s)\s+([0-9.]+) (ns|us|ms|s)\s+\d+(.*)$")
SCALE = {"k": 1e3, "M": 1e6, "G": 1e9, "": 1}


def bench_targets(build):
    out = subprocess.run(["cmake", "--build", build, "--target", "help"], capture_output=True, text=True).stdout
    names = set(re.findall(r"\b(bench-[A-Za-z0-9_-]+)\b", out))
    # Known ones first, in their order; any others after them.
    order = ["bench-tables", "bench-audio", "bench-web", "bench-demo", "bench-link", "bench-playout-clock", "bench-ui"]
    return [n for n in order if n in names] + sorted(names - set(order))


def run(build, name, logs):
    started = time.monotonic()
    p = subprocess.run(["cmake", "--build", build, "--target", name], capture_output=True, text=True)
    text = p.stdout + p.stderr
    with open(os.path.join(logs, name + ".txt"), "w") as f:
        f.write(text)
        f.write(f"\n# exit {p.returncode} after {time.monotonic() - started:.0f} s\n")
    return text, p.returncode


def shown(v):
    """A figure with as many digits as it is worth."""
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.3f}".rstrip("0").rstrip(".") if v else "0"


def rows_for(name, text, code):
    rows = []
    if code != 0:
        rows.append((name, f"exit code {code} (a missed target or a failure: see its log)", "", "", False))
    if name in GBENCH:
        for line in text.splitlines():
            m = GB_LINE.match(line.strip())
            if not m:
                continue
            case, cpu, unit, rest = m.group(1), m.group(4), m.group(5), m.group(6)
            items = re.search(r"items_per_second=([0-9.]+)([kMG]?)/s", rest)
            if items:
                rate = float(items.group(1)) * SCALE[items.group(2)]
                need = next((v for k, v in GBENCH[name].items() if k and k in case), GBENCH[name].get(""))
                ok = rate >= need if need else None
                rows.append((name, case, f"{shown(rate / 1e6)} M samples/s" if need else f"{shown(rate)}/s",
                             f"at least {need:,} (real time)" if need else "", ok))
            else:
                rows.append((name, case, f"{cpu} {unit} CPU", "", None))
        return rows
    figures = KNOWN.get(name)
    if figures is None:
        for line in text.splitlines():
            # the build tool's own lines ("Built target x") are not figures
            if "target" in line and not re.match(r"^\s*(\[\s*\d+%\]|g?make)", line):
                rows.append((name, line.strip(), "", "(in the line)", None))
        return rows or [(name, "ran", "", "", None if code == 0 else False)]
    for label, rx, unit, target, check in figures:
        m = re.search(rx, text)
        if not m:
            rows.append((name, label, "not printed", target, False if check else None))
            continue
        v = float(m.group(1))
        rows.append((name, label, f"{shown(v)} {unit}".strip(), target, check(v) if check else None))
    return rows


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    only = None
    if "--only" in sys.argv:
        only = sys.argv[sys.argv.index("--only") + 1].split(",")
    from_logs = "--from-logs" in sys.argv
    logs = os.path.join(build, "bench-results")
    os.makedirs(logs, exist_ok=True)
    names = only or bench_targets(build)
    rows = []
    load_before = open("/proc/loadavg").read().split()[:3]
    for name in names:
        if from_logs:
            path = os.path.join(logs, name + ".txt")
            if not os.path.exists(path):
                continue
            text = open(path).read()
            m = re.search(r"# exit (-?\d+)", text)
            code = int(m.group(1)) if m else 0
        else:
            print(f"running {name} ...", flush=True)
            text, code = run(build, name, logs)
        rows.extend(rows_for(name, text, code))
    load_after = open("/proc/loadavg").read().split()[:3]

    w = [max(len(r[i]) for r in rows + [("benchmark", "figure", "measured", "target")]) for i in range(4)]
    print()
    print(f"{'benchmark':{w[0]}}  {'figure':{w[1]}}  {'measured':>{w[2]}}  {'target':{w[3]}}  verdict")
    failed = False
    for name, label, value, target, ok in rows:
        verdict = "met" if ok is True else "MISSED" if ok is False else "-"
        failed |= ok is False
        print(f"{name:{w[0]}}  {label:{w[1]}}  {value:>{w[2]}}  {target:{w[3]}}  {verdict}")
    if not from_logs:
        print(f"\nload average {' '.join(load_before)} before, {' '.join(load_after)} after, on {os.cpu_count()} cores; "
              f"outputs in {logs}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
