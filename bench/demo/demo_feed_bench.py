#!/usr/bin/python3
"""The demo engine's cost: corvane-demo-serve with N /ws clients for a while.

Prints the CPU time the demo process used per second of wall time (target:
under 2 % of one core) and the messages per second each client received.

Usage: demo_feed_bench.py <corvane-demo-serve> [--secs=30] [--clients=4] [--fm=narrow|wide]
"""
import asyncio
import os
import subprocess
import sys
import time

import websockets

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    # utime and stime, fields 14 and 15 of /proc/PID/stat (after the command name).
    with open(f"/proc/{pid}/stat") as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return (int(rest[11]) + int(rest[12])) / TICKS


async def client(url, counts, stop):
    async with websockets.connect(url, max_queue=None) as ws:
        while not stop.is_set():
            try:
                msg = await asyncio.wait_for(ws.recv(), 0.5)
            except asyncio.TimeoutError:
                continue
            t = msg.split('"type":"', 1)[1].split('"', 1)[0] if '"type":"' in msg else ""
            counts[t] = counts.get(t, 0) + 1


async def run(url, pid, secs, n):
    stop = asyncio.Event()
    counts = [dict() for _ in range(n)]
    tasks = [asyncio.create_task(client(url, c, stop)) for c in counts]
    await asyncio.sleep(1.0)  # connected, backlog read
    for c in counts:
        c.clear()
    cpu0, wall0 = cpu_seconds(pid), time.monotonic()
    await asyncio.sleep(secs)
    cpu1, wall1 = cpu_seconds(pid), time.monotonic()
    snapshot = [dict(c) for c in counts]
    stop.set()
    await asyncio.gather(*tasks)
    return (cpu1 - cpu0), (wall1 - wall0), snapshot


def main():
    exe = sys.argv[1]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[2:] if a.startswith("--") and "=" in a)
    secs = float(opts.get("secs", 30))
    n = int(opts.get("clients", 4))
    args = [exe] + ([f"--fm={opts['fm']}"] if "fm" in opts else [])
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        base = proc.stdout.readline().decode().strip()
        url = base.replace("http://", "ws://") + "ws"
        cpu, wall, counts = asyncio.run(run(url, proc.pid, secs, n))
    finally:
        proc.stdin.close()
        proc.wait(10)
    mode = opts.get("fm", "hf") if "fm" in opts else "hf"
    print(f"demo engine ({mode}), {n} /ws clients, {wall:.1f} s")
    print(f"CPU time per wall second: {100 * cpu / wall:.2f} % of one core (target under 2 %)")
    for i, c in enumerate(counts):
        total = sum(c.values())
        kinds = ", ".join(f"{k} {v / wall:.1f}" for k, v in sorted(c.items()))
        print(f"client {i + 1}: {total / wall:.1f} messages/s ({kinds})")


if __name__ == "__main__":
    main()
