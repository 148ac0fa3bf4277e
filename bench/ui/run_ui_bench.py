#!/usr/bin/env python3
"""What the front-end costs, each figure beside its floor, in one run.

(a) Under Xvfb: the desktop window on the demo, a bare GTK + WebKitGTK window
    showing a static page, and the floor window (floor.html fed by host calls the
    way the desktop window feeds its page). Per process tree: CPU over the
    measuring window (per cent of one core), PSS and USS at 10 s after start, in all
    and for the window's own process and its web process apart.
(b) In headless Chromium (page_cost.mjs): the renderer main thread's task time and
    the renderer's CPU on the demo's Monitor (as it opens, and with its scope
    scrolled into view), Audio, the floor page and a static page.

The floor is the cheapest known drawing of the same spectrum line and waterfall
at the same size and rate; each figure of ours prints as its ratio to the floor
measured in the same run, the absolute figures beside it.

    run_ui_bench.py <corvane-gui> <bare-window> <corvane-demo-serve> <floor-window> <scroll-window|none> [seconds]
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


def memory_kb(pid):
    """PSS, USS (private clean + dirty) and private dirty of one process, in kB."""
    pss = uss = dirty = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss += int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
                    if line.startswith("Private_Dirty:"):
                        dirty += int(line.split()[1])
    except OSError:
        pass
    return pss, uss, dirty


def role(pid):
    """"web" for WebKit's web processes, "ui" for the window's own process, else
    "other" (the network process, the session bus)."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return "other"
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith(("dbus", "WebKit")):
        return "other"
    return "ui"


def memory_by_role(pids):
    """PSS and USS in MB summed over pids, in all and per role."""
    out = {"pss_mb": 0.0, "uss_mb": 0.0, "dirty_mb": 0.0}
    for p in pids:
        r = role(p)
        for key, kb in zip(("pss_mb", "uss_mb", "dirty_mb"), memory_kb(p)):
            out[key] += kb / 1024
            out[f"{r}_{key}"] = out.get(f"{r}_{key}", 0.0) + kb / 1024
    return {k: round(v, 1) for k, v in out.items()}


def measure_window(name, argv, secs, env, then=None):
    """Starts argv (its own process group), memory at 10 s, then `then` (with a
    second to settle), CPU from there for secs."""
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(10)
        pids = tree(proc.pid)
        memory = memory_by_role(pids)
        if then:
            then()
            time.sleep(1)
        c0, w0 = cpu_ticks(tree(proc.pid)), time.monotonic()
        time.sleep(secs)
        c1, w1 = cpu_ticks(tree(proc.pid)), time.monotonic()
        return {"page": name, "cpu_pct": round(100 * (c1 - c0) / TICK / (w1 - w0), 2), **memory,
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


# (figure of ours, its floor, target or None): each printed as a ratio.
RATIOS = [
    ("window: Monitor, scope in view", "window: floor + 8 texts", 1.2),
    ("window: Monitor as it opens", "window: floor + 8 texts", None),
    ("window: Settings shown (messages only)", "window: floor, feed alone", 1.5),
    ("chromium monitor, scope in view", "chromium floor + 8 texts", 1.2),
    ("chromium monitor as it opens", "chromium floor + 8 texts", None),
]


def main():
    if len(sys.argv) < 6:
        print(__doc__)
        return 2
    gui, bare, demo, floor_window, scroll = sys.argv[1:6]
    secs = float(sys.argv[6]) if len(sys.argv) > 6 else 30
    floor = "file://" + os.path.join(HERE, "floor.html")
    rows = []
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
                       XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
                       WEBKIT_DISABLE_DMABUF_RENDERER="1", LIBGL_ALWAYS_SOFTWARE="1")
            run = ["dbus-run-session", "--"]
            # Eight wheel steps move the Monitor about 700 px: its scope, below the
            # fold at 1280 x 800, is then wholly in view.
            wheel = None if scroll == "none" else (lambda: subprocess.run([scroll, "8"], env=env, check=False))
            rows.append(measure_window("window: bare GTK + WebKitGTK", run + [bare], secs, env))
            rows.append(measure_window("window: floor, feed alone", run + [floor_window, floor + "?feed=host&draw=0"],
                                       secs, env))
            rows.append(measure_window("window: floor, scope", run + [floor_window, floor + "?feed=host"], secs, env))
            rows.append(measure_window("window: floor + 8 texts", run + [floor_window, floor + "?feed=host&texts=8"],
                                       secs, env))
            rows.append(measure_window("window: Monitor as it opens", run + [gui, "--demo"], secs, env))
            if wheel:
                rows.append(measure_window("window: Monitor, scope in view", run + [gui, "--demo"], secs, env, wheel))
            rows.append(measure_window("window: Settings shown (messages only)", run + [gui, "--demo"], secs,
                                       dict(env, CORVANE_GUI_VIEW="settings")))
    finally:
        xvfb.terminate()
        xvfb.wait()

    # (b) the demo page in Chromium, served by the demo engine, and the floor page
    demo_proc = subprocess.Popen([demo], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = demo_proc.stdout.readline().strip()
        out = subprocess.run(["node", os.path.join(HERE, "page_cost.mjs"), url, str(secs)], capture_output=True, text=True,
                             check=True).stdout
        rows.extend(json.loads(line) for line in out.splitlines() if line.startswith("{"))
    finally:
        demo_proc.stdin.close()
        demo_proc.wait(10)

    print(f"{'page':40} {'cpu % core':>10} {'PSS MB':>8} {'USS MB':>8} {'main thread %':>14} {'renderer cpu %':>15} "
          f"{'styles/s':>9}")
    for r in rows:
        fmt = lambda k: f"{r[k]}" if k in r else "-"
        print(f"{r['page']:40} {fmt('cpu_pct'):>10} {fmt('pss_mb'):>8} {fmt('uss_mb'):>8} {fmt('task_pct'):>14} "
              f"{fmt('renderer_cpu_pct'):>15} {fmt('style_recalcs_per_s'):>9}")
    win = {r["page"]: r for r in rows}
    for ours, base, target in RATIOS:
        a, b = win.get(ours), win.get(base)
        if not a or not b:
            continue
        key = "cpu_pct" if ours.startswith("window") else "task_pct"
        if not b.get(key):
            continue
        what = "CPU" if key == "cpu_pct" else "main thread"
        goal = f" (target at most {target})" if target else ""
        print(f"ratio {ours} / {base}, {what}: {a[key] / b[key]:.2f} ({a[key]} / {b[key]} % of one core){goal}")
    # PSS splits a library's pages among every process on the machine that maps
    # them, so it moves with the other WebKit processes there; USS moves with them
    # too (a library page another process maps is no longer unique), by 20 to 30 MB
    # in the web process. Private dirty (the heap, the JavaScript heap, the pages
    # written) is this process's alone.
    for r in rows:
        if "pss_mb" not in r:
            continue
        parts = [f"{what} process PSS {r.get(f'{key}_pss_mb', 0)} / USS {r.get(f'{key}_uss_mb', 0)} / "
                 f"private dirty {r.get(f'{key}_dirty_mb', 0)} MB"
                 for key, what in (("ui", "window"), ("web", "web"), ("other", "other"))]
        print(f"memory {r['page']}: " + "; ".join(parts))
    a, b = win.get("window: Monitor as it opens"), win.get("window: bare GTK + WebKitGTK")
    if a and b and b["pss_mb"]:
        print(f"PSS ratio (window / bare): {a['pss_mb'] / b['pss_mb']:.2f} ({a['pss_mb']} / {b['pss_mb']} MB; "
              f"USS {a['uss_mb']} / {b['uss_mb']} MB)")
        print(f"USS ratio (window / bare): {a['uss_mb'] / b['uss_mb']:.2f} ({a['uss_mb']} / {b['uss_mb']} MB)")
        print(f"private dirty ratio (window / bare): {a['dirty_mb'] / b['dirty_mb']:.2f} "
              f"({a['dirty_mb']} / {b['dirty_mb']} MB)")
        for key, what in (("ui", "window process"), ("web", "web process")):
            pa, pb = a.get(f"{key}_pss_mb", 0), b.get(f"{key}_pss_mb", 0)
            ua, ub = a.get(f"{key}_uss_mb", 0), b.get(f"{key}_uss_mb", 0)
            da, db = a.get(f"{key}_dirty_mb", 0), b.get(f"{key}_dirty_mb", 0)
            if pb and ub and db:
                print(f"{what} ratio (window / bare): PSS {pa / pb:.2f} ({pa} / {pb} MB), "
                      f"USS {ua / ub:.2f} ({ua} / {ub} MB), private dirty {da / db:.2f} ({da} / {db} MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
