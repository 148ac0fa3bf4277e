#!/usr/bin/python3
"""The program against an engine as a real child, from outside through
corvane-cmd: the stand-in engine is started, serves a status port (the demo
engine, started by the stand-in on its --status-port), the link reaches it and
its status arrives, and the stop writes the quit line and ends both.

usage: engine_run_test.py CORVANE_CMD STANDIN_CORVANE DEMO_SERVE [LIMIT_S]
"""
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

CMD, STANDIN, DEMO = sys.argv[1:4]
LIMIT = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0  # seconds for each wait, on a loaded machine


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Runner:
    """corvane-cmd in line mode; its NDJSON output read by a thread into a queue."""

    def __init__(self, env):
        self.proc = subprocess.Popen([CMD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        self.sent = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("{"):
                self.lines.put(json.loads(line))

    def send(self, name, args):
        self.sent += 1
        self.proc.stdin.write(f"{name} {json.dumps(args)}\n")
        self.proc.stdin.flush()
        return self.sent

    def wait(self, pred, what):
        """The first output line (kept or new) that satisfies pred."""
        for m in self.seen:
            if pred(m):
                return m
        deadline = time.monotonic() + LIMIT
        while True:
            left = deadline - time.monotonic()
            assert left > 0, f"no {what} within {LIMIT} s; seen {self.seen[-10:]}"
            try:
                m = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            self.seen.append(m)
            if pred(m):
                return m

    def reply(self, n):
        return self.wait(lambda m: m.get("reply") == n, f"reply {n}")

    def event(self, name, pred, what):
        return self.wait(lambda m: m.get("event") == name and pred(m["payload"]), what)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of a parent that has not reaped it yet is gone for us.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().split(") ")[-1][0] != "Z"


def wait_for(done, what):
    deadline = time.monotonic() + LIMIT
    while not done():
        assert time.monotonic() < deadline, f"{what} within {LIMIT} s"
        time.sleep(0.05)


def main():
    work = tempfile.mkdtemp(prefix="corvane-engine-run-")
    try:
        engine = os.path.join(work, "corvane")
        os.symlink(STANDIN, engine)
        with open(os.path.join(work, "standin.script"), "w") as f:
            f.write(f"serve {DEMO}\nwait-quit 0\n")
        port = free_port()
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        cmd = Runner(env)

        # start
        r = cmd.reply(cmd.send("engine_start", {"binary": engine, "config": "", "statusPort": port}))
        assert r.get("ok", {}).get("running") is True, r
        assert r["ok"]["binary"] == engine, r
        addr = f"127.0.0.1:{port}"
        cmd.event("engine-msg", lambda p: p.get("kind") == "line" and p.get("text") == f"serving http://{addr}/",
                  "the engine's status port")
        with open(os.path.join(work, "args.json")) as f:
            args = json.load(f)
        assert "--status-port" in args and args[args.index("--status-port") + 1] == str(port), args
        assert "--stdin-quit" in args, args

        # link and status
        r = cmd.reply(cmd.send("connect", {"addr": addr}))
        assert "ok" in r, r
        cmd.event("status-msg", lambda p: p.get("type") == "conn" and p.get("up") is True and p.get("addr") == addr,
                  "the link up")
        cmd.event("status-msg", lambda p: p.get("type") == "hello" and p.get("demo") is True, "the engine's hello")
        st = cmd.event("status-msg", lambda p: p.get("type") == "status" and p.get("listen") is True,
                       "a status that listens")
        assert st["payload"]["state"] == "idle" and st["payload"]["mode"] == "hf", st
        r = cmd.reply(cmd.send("engine_state", {}))
        assert r["ok"]["running"] is True and r["ok"]["status_port"] == port, r

        # stop: the quit line, the engine and what it served gone, the link down
        with open(os.path.join(work, "served.pid")) as f:
            served = int(f.read())
        r = cmd.reply(cmd.send("engine_stop", {}))
        assert "ok" in r, r
        wait_for(lambda: os.path.exists(os.path.join(work, "got-quit")), "the quit line")
        wait_for(lambda: not alive(served), "the status port's server ended")
        cmd.event("status-msg", lambda p: p.get("type") == "conn" and p.get("up") is False, "the link down")
        r = cmd.reply(cmd.send("engine_state", {}))
        assert r["ok"]["running"] is False, r
        cmd.proc.stdin.close()
        assert cmd.proc.wait(LIMIT) == 0
        print("ok")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
