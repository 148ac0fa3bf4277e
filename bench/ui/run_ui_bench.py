#!/usr/bin/env python3
"""What the front-end costs, side by side in one run.

(a) Under Xvfb: the desktop window on the demo and a bare GTK + WebKitGTK window
    showing a static page. Per process tree: CPU over the measuring window (per
    cent of one core) and PSS summed at 10 s after start.
(b) In headless Chromium (page_cost.mjs): the renderer main thread's task time and
    the renderer's CPU on the demo's Monitor and Audio views and a static page.

    run_ui_bench.py <corvane-gui> <bare-window> <corvane-demo-serve> [seconds]
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICK = os.sysconf("SC_CLK_TCK")


def tree(root):
    """The pids of root and its descendants."""
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(d))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def pss_kb(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure_window(name, argv, secs, env):
    """Starts argv (its own process group), PSS at 10 s, CPU from 10 s for secs."""
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(10)
        pids = tree(proc.pid)
        pss = pss_kb(pids)
        c0, w0 = cpu_ticks(tree(proc.pid)), time.monotonic()
        time.sleep(secs)
        c1, w1 = cpu_ticks(tree(proc.pid)), time.monotonic()
        return {"page": name, "cpu_pct": round(100 * (c1 - c0) / TICK / (w1 - w0), 2), "pss_mb": round(pss / 1024, 1),
                "processes": len(pids)}
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def start_xvfb():
    """Xvfb on a free display number it picks itself (-displayfd)."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    return xvfb, f":{display}"


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    gui, bare, demo = sys.argv[1:4]
    secs = float(sys.argv[4]) if len(sys.argv) > 4 else 30
    rows = []
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
                       XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
                       WEBKIT_DISABLE_DMABUF_RENDERER="1", LIBGL_ALWAYS_SOFTWARE="1")
            run = ["dbus-run-session", "--"]
            rows.append(measure_window("window: corvane-gui --demo", run + [gui, "--demo"], secs, env))
            rows.append(measure_window("window: bare GTK + WebKitGTK", run + [bare], secs, env))
    finally:
        xvfb.terminate()
        xvfb.wait()

    # (b) the demo page in Chromium, served by the demo engine
    demo_proc = subprocess.Popen([demo], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = demo_proc.stdout.readline().strip()
        out = subprocess.run(["node", os.path.join(HERE, "page_cost.mjs"), url, str(secs)], capture_output=True, text=True,
                             check=True).stdout
        rows.extend(json.loads(line) for line in out.splitlines() if line.startswith("{"))
    finally:
        demo_proc.stdin.close()
        demo_proc.wait(10)

    print(f"{'page':34} {'cpu % core':>10} {'PSS MB':>8} {'main thread %':>14} {'renderer cpu %':>15} {'styles/s':>9}")
    for r in rows:
        fmt = lambda k: f"{r[k]}" if k in r else "-"
        print(f"{r['page']:34} {fmt('cpu_pct'):>10} {fmt('pss_mb'):>8} {fmt('task_pct'):>14} {fmt('renderer_cpu_pct'):>15} "
              f"{fmt('style_recalcs_per_s'):>9}")
    win = {r["page"]: r for r in rows}
    a, b = win.get("window: corvane-gui --demo"), win.get("window: bare GTK + WebKitGTK")
    if a and b and b["pss_mb"]:
        print(f"PSS ratio (window / bare): {a['pss_mb'] / b['pss_mb']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
