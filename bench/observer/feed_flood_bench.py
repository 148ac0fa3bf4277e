#!/usr/bin/python3
"""Memory of corvane-cmd under a flooding observer feed: a feed of our own
serves /events?format=ndjson as fast as it can (130-byte lines), corvane-cmd
follows it as a remote observer, and its standard output is read slowly (a
reader that takes one 64 KiB chunk every 50 ms). Prints the runner's
resident memory every 5 s and its growth after the first 5 s (the warm-up).

Usage: feed_flood_bench.py <corvane-cmd> [--secs=60] [--read-every=0.05]
"""
import os
import socket
import subprocess
import sys
import threading
import time

LINE = (b'{"type":"decode","freq_hz":1500,"snr_db":-12.5,"text":"' + b"x" * 70 + b'"}\n')


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def serve(listener, sent):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=flood, args=(conn, sent), daemon=True).start()


def flood(conn, sent):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = conn.recv(4096)
        if not chunk:
            return
        head += chunk
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n")
    block = LINE * 500
    try:
        while True:
            conn.sendall(block)
            sent[0] += 500
    except OSError:
        pass


def main():
    exe = sys.argv[1]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[2:] if a.startswith("--"))
    secs = float(opts.get("secs", 60))
    read_every = float(opts.get("read-every", 0.05))

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    port = listener.getsockname()[1]
    sent = [0]
    threading.Thread(target=serve, args=(listener, sent), daemon=True).start()

    proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    proc.stdin.write(f'observer_start {{"opts":{{"source":"remote","remote":"127.0.0.1:{port}"}}}}\n'.encode())
    proc.stdin.flush()

    got = [0, 0]  # bytes read, notices of dropped messages seen
    stop = threading.Event()

    def slow_reader():
        fd = proc.stdout.fileno()
        while not stop.is_set():
            data = os.read(fd, 65536)
            if not data:
                return
            got[0] += len(data)
            got[1] += data.count(b"dropped")
            time.sleep(read_every)

    reader = threading.Thread(target=slow_reader, daemon=True)
    reader.start()

    start = time.monotonic()
    samples = []
    base = None
    while time.monotonic() - start < secs:
        time.sleep(5)
        kb = rss_kb(proc.pid)
        t = time.monotonic() - start
        samples.append((t, kb))
        if base is None:
            base = kb
        print(f"{t:5.0f} s  rss {kb / 1024:7.1f} MB  lines sent {sent[0]:>10}  output read {got[0] / 1e6:8.1f} MB",
              flush=True)
    stop.set()
    peak = max(kb for _, kb in samples)
    print(f"after warm-up: {base / 1024:.1f} MB, peak {peak / 1024:.1f} MB, growth {(peak - base) / 1024:.1f} MB;"
          f" drop notices read: {got[1]}")
    proc.stdin.close()
    proc.kill()
    proc.wait(30)
    listener.close()


if __name__ == "__main__":
    main()
