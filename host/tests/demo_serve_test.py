#!/usr/bin/python3
"""Black-box tests of corvane-demo-serve with real peers: python3-websockets
for /ws, curl for /api/ and the NDJSON and SSE streams of /events.

Usage: demo_serve_test.py <path to corvane-demo-serve> <case>
"""
import asyncio
import json
import os
import re
import signal
import subprocess
import sys
import time

import websockets

EXE = sys.argv[1]
# Start and exit are waited for generously: sanitizer builds start slowly.
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 30.0


class Demo:
    """One corvane-demo-serve process, stopped when the block ends."""

    def __init__(self, *args):
        self.args = list(args)

    def __enter__(self):
        self.proc = subprocess.Popen([EXE, *self.args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        line = read_line(self.proc.stdout, START_TIMEOUT)
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\n", line)
        assert m, f"first line {line!r}"
        self.base = line.strip()
        self.port = int(m.group(1))
        self.ws = f"ws://127.0.0.1:{self.port}/ws"
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(EXIT_TIMEOUT)


def read_line(stream, timeout):
    # The first line must come without waiting for more output.
    import select
    deadline = time.monotonic() + timeout
    buf = b""
    while not buf.endswith(b"\n"):
        left = deadline - time.monotonic()
        assert left > 0, f"no first line within {timeout} s (got {buf!r})"
        r, _, _ = select.select([stream], [], [], left)
        if r:
            c = os.read(stream.fileno(), 1)
            assert c, f"output ended after {buf!r}"
            buf += c
    return buf.decode()


def curl(*args, timeout=5):
    r = subprocess.run(["curl", "-sS", "--max-time", str(timeout), *args], capture_output=True, timeout=timeout + 5)
    return r


def api(demo, name, body=None):
    args = ["-X", "POST", "-w", "\n%{http_code}", f"{demo.base}api/{name}"]
    if body is not None:
        args[0:0] = ["-H", "Content-Type: application/json", "--data-binary", body]
    r = curl(*args)
    text = r.stdout.decode()
    payload, code = text.rsplit("\n", 1)
    return int(code), json.loads(payload)


async def recv_json(ws, timeout=3.0):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def until(ws, pred, timeout=5.0):
    """Reads messages until one satisfies pred; returns it and all before it."""
    seen = []
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        assert left > 0, f"not seen within {timeout} s; last types {[m.get('type') for m in seen[-10:]]}"
        m = await recv_json(ws, left)
        seen.append(m)
        if pred(m):
            return m, seen


# ---------------------------------------------------------------- cases

def case_stdin_close():
    with Demo() as d:
        d.proc.stdin.close()
        assert d.proc.wait(EXIT_TIMEOUT) == 0


def case_sigterm():
    with Demo() as d:
        d.proc.send_signal(signal.SIGTERM)
        assert d.proc.wait(EXIT_TIMEOUT) == 0


def case_bad_arguments():
    for args in (["--fm=medium"], ["--port=70000"], ["--port="], ["--bogus"], ["--pace=0"], ["--pace=21"], ["--pace=2x"]):
        r = subprocess.run([EXE, *args], capture_output=True, timeout=5, stdin=subprocess.DEVNULL)
        assert r.returncode == 2, (args, r.returncode)
        assert r.stdout == b"", args
        assert b"usage:" in r.stderr, args


def case_port_in_use():
    with Demo() as a:
        r = subprocess.run([EXE, f"--port={a.port}"], capture_output=True, timeout=5, stdin=subprocess.PIPE)
        assert r.returncode == 1, r.returncode
        assert r.stderr.decode().startswith("corvane-demo-serve: demo status port 127.0.0.1:"), r.stderr
        # The first demo keeps serving.
        code, hints = api(a, "ui_hints")
        assert code == 200 and hints["demo"] is True


def case_fixed_port():
    with Demo() as a:
        port = a.port
    with Demo(f"--port={port}") as b:
        assert b.port == port


async def ws_backlog_then_live(d):
    # A first client waits out the start-up warning and the MYCALL exchange,
    # so the checked one finds both in its backlog.
    async with websockets.connect(d.ws) as first:
        await until(first, lambda m: m["type"] == "log" and m["text"] == "MYCALL N0CALL N0CALL-1", timeout=10.0)
    async with websockets.connect(d.ws) as ws:
        hello = await recv_json(ws)
        assert hello["type"] == "hello", hello
        assert hello["demo"] is True and hello["version"] == "VERSION Corvane demo"
        assert hello["features"] == ["tune", "history", "activity", "constellation", "lights", "web"]
        assert hello["config_path"] == "" and hello["mode"] == "hf" and hello["top_hz"] == 4000.0
        assert re.fullmatch(r"[0-9a-f]{16}", hello["ui_build"]), hello["ui_build"]
        assert list(hello) == sorted(hello)
        history = await recv_json(ws)
        assert history["type"] == "history" and history["snr"] == [] and history["link_t0"] is None
        _, before = await until(ws, lambda m: m["type"] in ("spectrum", "status"))
        kinds = [m["type"] for m in before[:-1]]
        # The log backlog first, then the activity backlog; live lines of the
        # first pass (a slow start) may follow before its spectrum.
        assert re.fullmatch(r"(log )+(activity )+(log )*", " ".join(kinds) + " "), kinds
        assert "MYCALL N0CALL N0CALL-1" in [m["text"] for m in before if m["type"] == "log"]
        acts = [m for m in before if m["type"] == "activity"]
        assert acts and acts[0]["kind"] == "warn" and acts[0]["text"].startswith("WARNING: no application")
        # Live: spectra about 20 a second, status about 4 a second, counted
        # over 4 s so that one stall of a loaded machine does not decide it.
        counts = {"spectrum": 0, "status": 0}
        t0 = time.monotonic()
        while time.monotonic() - t0 < 4.0:
            m = await recv_json(ws)
            if m["type"] in counts:
                counts[m["type"]] += 1
            if m["type"] == "status":
                assert len(m) == 34 and list(m) == sorted(m), m
            if m["type"] == "spectrum":
                assert len(m["db"]) == 170 and m["hz_per_bin"] == 23.4375
        assert 40 <= counts["spectrum"] <= 88, counts
        assert 8 <= counts["status"] <= 20, counts


async def paced(d):
    async with websockets.connect(d.ws) as ws:
        started = time.monotonic()
        # The start-up warning, 0.2 s into the script, is in the backlog however
        # late a loaded machine lets this client come.
        warn, _ = await until(ws, lambda m: m["type"] == "activity" and m["kind"] == "warn")
        # The script's link comes 18.5 s into its cycle: at ten times the pace
        # it comes long before that much real time has passed.
        m, _ = await until(ws, lambda m: m["type"] == "log" and m["text"] == "CONNECTED N0CALL N1CALL 2300", timeout=15.0)
        took = time.monotonic() - started
        # Message times run at the same pace, so the link shows 18.3 s after the warning.
        assert m["t"] - warn["t"] > 10.0, (warn["t"], m["t"], took)


def case_pace():
    with Demo("--pace=10") as d:
        asyncio.run(paced(d))


def case_ws_backlog_then_live():
    with Demo() as d:
        asyncio.run(ws_backlog_then_live(d))


async def ws_requests(d):
    async with websockets.connect(d.ws) as a, websockets.connect(d.ws) as b:
        await a.send(json.dumps({"cmd": "host", "line": "tune ?", "id": 5}))
        reply, seen = await until(a, lambda m: m["type"] == "reply")
        assert reply == {"cmd": "host", "id": 5, "ok": True, "text": "", "type": "reply"}, reply
        logs = [(m["dir"], m["text"]) for m in seen if m["type"] == "log"]
        assert logs[-2:] == [(">", "tune ?"), ("<", "TUNE -5")], logs
        # The other client gets the lines as data, not the reply.
        _, other = await until(b, lambda m: m["type"] == "log" and m["text"] == "TUNE -5")
        assert not [m for m in other if m["type"] == "reply"]

        # Markup from one client reaches the other as the same text.
        evil = "<img src=x onerror=alert(1)> \"quoted\" \\ done"
        await a.send(json.dumps({"cmd": "host", "line": evil}))
        # (the demo's own script sends ">" lines too: wait for this one)
        m, _ = await until(b, lambda m: m["type"] == "log" and m["dir"] == ">" and "onerror" in m["text"])
        assert m["text"] == evil, m

        # Not taken, with and without an id; junk keeps the connection.
        await a.send(json.dumps({"cmd": "rig_set"}))
        await a.send("not json at all")
        await a.send(b"\x00\x01binary")
        await a.send(json.dumps([1, 2, 3]))
        await a.send(json.dumps({"cmd": "rig_set", "id": 7, "freq_hz": 7074000}))
        reply, _ = await until(a, lambda m: m["type"] == "reply")
        assert reply == {"cmd": "rig_set", "id": 7, "ok": False, "text": "demo: not taken", "type": "reply"}, reply

        await a.send(json.dumps({"cmd": "host", "line": "drivelevel -12", "id": 8}))
        await until(a, lambda m: m["type"] == "reply" and m["id"] == 8)
        # Statuses sent before the change may still be queued for b.
        await until(b, lambda m: m["type"] == "status" and m["drive"] == -12)

        # A client that stops reading backs the server up (its queue is the
        # client library's 32 messages): close it before it does.
        await a.close()
        await b.send(json.dumps({"cmd": "tune", "secs": 0.6, "ptt": True}))
        _, seen = await until(b, lambda m: m["type"] == "status" and m["tuning"])
        assert ("#", "tune: 1500 Hz for 0.6 s") in [(m["dir"], m["text"]) for m in seen if m["type"] == "log"]
        await until(b, lambda m: m["type"] == "log" and m["text"] == "PTT OFF", timeout=3)
        st, _ = await until(b, lambda m: m["type"] == "status")
        assert st["tuning"] is False and st["ptt"] is False


def case_ws_requests():
    with Demo() as d:
        asyncio.run(ws_requests(d))


def case_ndjson_stream():
    with Demo() as d:
        r = curl("-N", "-i", f"{d.base}events?format=ndjson", timeout=4)
        assert r.returncode == 28, r.returncode  # ended by --max-time: the stream never ends by itself
        head, body = r.stdout.split(b"\r\n\r\n", 1)
        assert b"Content-Type: application/x-ndjson" in head, head
        lines = [json.loads(l) for l in body.decode().split("\n") if l.strip()]
        assert lines[0]["type"] == "hello" and lines[1]["type"] == "history", lines[:2]
        kinds = [m["type"] for m in lines]
        assert kinds.count("spectrum") >= 40, kinds.count("spectrum")
        assert kinds.count("status") >= 8, kinds.count("status")


def case_sse_stream():
    with Demo("--fm=wide") as d:
        r = curl("-N", f"{d.base}events", timeout=2)
        assert r.returncode == 28, r.returncode
        text = r.stdout.decode()
        assert text.startswith("retry: 2000\n\nevent: hello\ndata: {"), text[:80]
        events = re.findall(r"event: (\w+)\ndata: (.*)\n\n", text)
        assert events[1][0] == "history"
        hello = json.loads(events[0][1])
        assert hello["mode"] == "fm" and hello["top_hz"] == 6000.0
        spectra = [json.loads(dat) for ev, dat in events if ev == "spectrum"]
        assert spectra and all(len(s["db"]) == 256 for s in spectra)
        status = [json.loads(dat) for ev, dat in events if ev == "status"]
        assert status and all(s["fm_bw"] == "wide" and s["mode"] == "fm" for s in status)
        r = curl("-X", "POST", "-w", "%{http_code}", "-o", "/dev/null", f"{d.base}events")
        assert r.stdout == b"405", r.stdout


def case_api():
    names = ["ui_hints", "engine_state", "config_get", "config_put", "config_check", "config_parse",
             "config_export", "list_devices", "list_trusdx", "list_hid", "usb_devices"]
    with Demo() as d:
        code, hints = api(d, "ui_hints")
        assert code == 200 and hints["demo"] is True and hints["mode"] == "engine", hints
        assert hints["endpoints"] == names and hints["default_config"] == "(demo: kept in memory)"
        assert hints["platform"] == "web" and hints["addr"] == ""
        code, st = api(d, "engine_state")
        assert code == 200 and st["running"] is True and st["pid"] == d.proc.pid and st["status_port"] == 0, st
        assert st["binary"] == "" and st["restart"] is False and "app_version" in st
        for name in ("list_devices", "list_trusdx", "list_hid"):
            assert api(d, name) == (200, []), name
        assert api(d, "usb_devices") == (200, {"devices": [], "generation": 0})
        assert api(d, "nope") == (404, {"error": "no endpoint nope"})
        code, body = api(d, "ui_hints", "[1]")
        assert code == 400 and body == {"error": "the arguments are a JSON object"}, body

        code, got = api(d, "config_get")
        assert code == 200 and got["exists"] is True and got["path"] == "(demo: kept in memory)", got
        assert got["config"]["modem"]["mode"] == "hf" and "[station]" in got["toml"]
        cfg = got["config"]

        bad = json.loads(json.dumps(cfg))
        bad["ptt"]["max"] = 500
        code, err = api(d, "config_put", json.dumps({"config": bad}))
        assert code == 400 and err["error"], err
        code, err = api(d, "config_put", json.dumps({"config": {"modem": {"bandwidth": "wide"}}}))
        assert code == 400 and err["error"].startswith("config: "), err

        good = json.loads(json.dumps(cfg))
        good["station"]["mycalls"] = ["N0CALL"]
        code, toml = api(d, "config_check", json.dumps({"config": good}))
        assert code == 200 and "N0CALL" in toml, toml
        assert api(d, "config_get")[1]["config"]["station"]["mycalls"] == []  # check keeps nothing
        code, toml = api(d, "config_put", json.dumps({"config": good}))
        assert code == 200 and "N0CALL" in toml
        assert api(d, "config_get")[1]["config"]["station"]["mycalls"] == ["N0CALL"]

        code, parsed = api(d, "config_parse", json.dumps({"text": toml}))
        assert code == 200 and parsed["station"]["mycalls"] == ["N0CALL"], parsed
        code, err = api(d, "config_parse", json.dumps({"text": "[modem\nx"}))
        assert code == 400 and err["error"], err

        for route, text in (("recordings/a.wav", "this server has no recordings"),
                            ("logs/corvane.log", "this server offers no log files")):
            r = curl("-w", "\n%{http_code}", f"{d.base}{route}")
            body, code = r.stdout.decode().rsplit("\n", 1)
            assert code == "404" and json.loads(body) == {"error": text}, (route, body)


def case_front_end_page():
    with Demo() as d:
        r = curl("-i", d.base)
        head = r.stdout.split(b"\r\n\r\n", 1)[0].decode()
        assert head.startswith("HTTP/1.1 200"), head
        assert "text/html" in head, head


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


def peak_growth_mb(pid, before, secs=2.0):
    # The server takes each announcement within moments of its coming; it is
    # watched for a while for what it holds.
    peak = before
    end = time.monotonic() + secs
    while time.monotonic() < end:
        peak = max(peak, rss_bytes(pid))
        time.sleep(0.05)
    return (peak - before) / 1e6


def case_half_sent():
    """Connections that announce large WebSocket frames or request bodies and
    send (almost) nothing cost only what they sent, not what they announced."""
    import socket
    import struct
    # Under a sanitizer every connection thread carries the runtime's own state
    # (19 MB for 30 under ThreadSanitizer), so there the run checks only that
    # the server holds out; the figures are the plain build's.
    bound = None if os.environ.get("CORVANE_SANITIZER") else 12
    with Demo() as d:
        before = rss_bytes(d.proc.pid)
        conns = []
        try:
            for _ in range(30):
                s = socket.create_connection(("127.0.0.1", d.port), timeout=10)
                s.sendall(b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = s.recv(4096)
                    assert chunk, head
                    head += chunk
                assert head.startswith(b"HTTP/1.1 101"), head
                conns.append(s)
            # What the clients themselves cost (threads, their backlogs) settles first.
            peak_growth_mb(d.proc.pid, before, 1.0)
            before = rss_bytes(d.proc.pid)
            for s in conns:
                # A masked binary frame announcing 1 MiB, and 10 bytes of it.
                s.sendall(b"\x82\xff" + struct.pack(">Q", 1 << 20) + b"\x01\x02\x03\x04" + b"x" * 10)
            # Allocated at the announced lengths, each half would be 30 MB and 120 MB.
            grown = peak_growth_mb(d.proc.pid, before)
            print(f"30 half-sent frames: {grown:+.1f} MB")
            assert bound is None or grown < bound, f"the server grew by {grown:.0f} MB for 30 half-sent frames"
            before = rss_bytes(d.proc.pid)
            for _ in range(30):
                s = socket.create_connection(("127.0.0.1", d.port), timeout=10)
                s.sendall(b"POST /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4194304\r\n\r\n")
                conns.append(s)
            grown = peak_growth_mb(d.proc.pid, before)
            print(f"30 bodies announced and not sent: {grown:+.1f} MB")
            assert bound is None or grown < bound, f"the server grew by {grown:.0f} MB for 30 bodies announced and not sent"
            assert d.proc.poll() is None
        finally:
            for s in conns:
                s.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    print("ok", sys.argv[2])
