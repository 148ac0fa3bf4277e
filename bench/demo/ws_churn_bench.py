#!/usr/bin/python3
"""Memory of corvane-demo-serve under /ws client churn: N clients that each
connect, read the backlog and a little of the live feed, close, and start
again, for a while. Prints the resident memory each minute and its growth
after the first minute (the warm-up: thread pools, caches and the malloc
arenas fill), per second and per connection.

Usage: ws_churn_bench.py <corvane-demo-serve> [--secs=600] [--clients=8] [--live=0.1]
"""
import asyncio
import subprocess
import sys
import time

import websockets


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


async def churn(url, live, stop, done):
    while not stop.is_set():
        try:
            async with websockets.connect(url, max_queue=None, open_timeout=10) as ws:
                end = time.monotonic() + live
                while time.monotonic() < end:
                    try:
                        await asyncio.wait_for(ws.recv(), max(0.01, end - time.monotonic()))
                    except asyncio.TimeoutError:
                        break
            done[0] += 1
        except (OSError, websockets.exceptions.WebSocketException):
            await asyncio.sleep(0.05)


async def run(url, pid, secs, n, live):
    stop = asyncio.Event()
    done = [0]
    tasks = [asyncio.create_task(churn(url, live, stop, done)) for _ in range(n)]
    start = time.monotonic()
    samples = []  # (seconds, rss kB, connections so far)
    next_at = 0.0
    while (t := time.monotonic() - start) < secs:
        if t >= next_at:
            samples.append((t, rss_kb(pid), done[0]))
            next_at += 60.0
        await asyncio.sleep(0.5)
    samples.append((time.monotonic() - start, rss_kb(pid), done[0]))
    stop.set()
    await asyncio.gather(*tasks)
    return samples


def main():
    exe = sys.argv[1]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[2:] if a.startswith("--") and "=" in a)
    secs = float(opts.get("secs", 600))
    n = int(opts.get("clients", 8))
    live = float(opts.get("live", 0.1))
    proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        base = proc.stdout.readline().decode().strip()
        url = base.replace("http://", "ws://") + "ws"
        samples = asyncio.run(run(url, proc.pid, secs, n, live))
    finally:
        proc.stdin.close()
        proc.wait(10)
    print(f"demo engine, {n} /ws clients churning ({live} s of live feed each), {samples[-1][0]:.0f} s")
    for t, rss, conns in samples:
        print(f"{t:6.0f} s  {rss:8d} kB resident  {conns:7d} connections")
    if len(samples) >= 3:
        (t0, r0, c0), (t1, r1, c1) = samples[1], samples[-1]
        print(f"after the first minute: {(r1 - r0) / (t1 - t0):+.2f} kB/s, "
              f"{(r1 - r0) / max(1, c1 - c0):+.3f} kB per connection over {c1 - c0} connections")


if __name__ == "__main__":
    main()
