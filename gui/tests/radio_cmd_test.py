#!/usr/bin/env python3
"""The radio commands from outside, through corvane-cmd, against Debian's own
Hamlib (rigctl -l lists its models) and a real rigctld on 127.0.0.1.

usage: radio_cmd_test.py CORVANE_CMD CASE
"""
import json
import re
import socket
import subprocess
import sys
import time

START_LIMIT = 20.0  # seconds for rigctld to listen, on a loaded machine
ANSWER_LIMIT = 90.0  # the command's own limits are 20 s to open and 30 s to read


def run(cmd, name, args):
    p = subprocess.run([cmd, name, json.dumps(args)], capture_output=True, text=True, timeout=ANSWER_LIMIT)
    lines = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
    replies = [l for l in lines if "reply" in l]
    assert len(replies) == 1, p.stdout + p.stderr
    return p.returncode, replies[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_rigctld():
    port = free_port()
    proc = subprocess.Popen(["rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + START_LIMIT
    while True:
        assert proc.poll() is None, "rigctld ended before it listened"
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            assert time.monotonic() < deadline, "rigctld did not listen"
            time.sleep(0.02)


def case_list_rigs(cmd):
    rc, reply = run(cmd, "list_rigs", {})
    assert rc == 0, reply
    value = reply["ok"]
    assert value["available"] is True and value["version"].startswith("Hamlib 4."), value["version"]
    listed = subprocess.run(["rigctl", "-l"], capture_output=True, text=True, check=True).stdout
    hamlib_ids = {int(m.group(1)) for m in re.finditer(r"^\s*(\d+)\s", listed, re.M)}
    models = value["models"]
    assert {m["id"] for m in models} == hamlib_ids
    keys = [(m["mfg"].lower(), m["name"].lower(), m["id"]) for m in models]
    assert keys == sorted(keys), "not sorted by maker, then name, then number"
    assert all(list(m) == ["id", "mfg", "name", "status"] for m in models)


def case_rig_info(cmd):
    rc, reply = run(cmd, "rig_info", {"model": 3073})
    assert rc == 0, reply
    info = reply["ok"]
    assert list(info) == ["id", "mfg", "name", "status", "port", "baud", "framing", "civaddr", "cat_ptt",
                          "ptt_source", "targetable_vfo", "hf_mode", "fm_mode", "modes", "tx_ranges"], list(info)
    assert (info["port"], info["baud"], info["framing"], info["civaddr"]) == ("serial", 115200, "8N1", "0x94"), info
    rc, reply = run(cmd, "rig_info", {"model": 999999})
    assert (rc, reply["err"]) == (1, "Hamlib has no rig model 999999"), reply


def case_test_rig(cmd):
    # Hamlib's dummy needs no port: the sentence names the model, nothing "on" nothing.
    rc, reply = run(cmd, "test_rig", {"config": {"rig": {"model": 6}}})
    assert rc == 0, reply
    pattern = (re.escape("Hamlib Dummy No VFO answered: 145.000.000 MHz FM 15000 Hz")
               + r"; CAT round trip \d+\.\d ms \(frequency and mode read in \d+ ms\)")
    assert re.fullmatch(pattern, reply["ok"]), reply

    proc, port = start_rigctld()
    where = f"127.0.0.1:{port}"
    args = {"config": {"rig": {"model": 2, "port": where, "conf": "timeout=5000,retry=0"}}}
    try:
        rc, reply = run(cmd, "test_rig", args)
        assert rc == 0, reply
        # The sentence names the model alone; the error below names the rig on its port.
        pattern = (re.escape("Hamlib NET rigctl answered: 145.000.000 MHz FM 15000 Hz, VFO A")
                   + r"; CAT round trip \d+\.\d ms \(frequency and mode read in \d+ ms\)")
        assert re.fullmatch(pattern, reply["ok"]), reply
    finally:
        proc.kill()
        proc.wait()
    rc, reply = run(cmd, "test_rig", args)
    assert (rc, reply["err"]) == (1, f"Hamlib NET rigctl on {where}: open: IO error (-6)"), reply


def case_rig_apply(cmd):
    proc, port = start_rigctld()
    where = f"127.0.0.1:{port}"
    rig = {"model": 2, "port": where, "conf": "timeout=5000,retry=0", "control": "full", "set_freq": True,
           "set_mode": True, "hf_freq_hz": 14105000, "hf_mode": "USB", "fm_freq_hz": 145500000, "fm_mode": "FM"}
    try:
        cases = [
            ({"what": "freq"}, 0, "HF frequency: 145.000.000 MHz \u2192 14.105.000 MHz"),
            ({"what": "freq", "fm": True}, 0, "FM frequency: 14.105.000 MHz \u2192 145.500.000 MHz"),
            ({"what": "mode", "fm": False}, 0, "HF mode: FM \u2192 USB"),
            ({"what": "mode", "fm": None}, 0, "HF mode: USB \u2192 USB"),
            ({"what": "split"}, 1, "split is off (rig.split)"),
            ({"what": "Freq"}, 1, "rig_apply: Freq?"),
        ]
        for args, code, text in cases:
            rc, reply = run(cmd, "rig_apply", {"config": {"rig": rig}, **args})
            assert (rc, reply.get("ok", reply.get("err"))) == (code, text), (args, reply)
        rc, reply = run(cmd, "rig_apply", {"config": {"rig": {**rig, "set_freq": False}}, "what": "freq"})
        assert (rc, reply["err"]) == (1, "set frequency: off (rig.set_freq)"), reply
        rc, reply = run(cmd, "rig_apply", {"config": {"rig": rig}})
        assert rc == 1 and "what" in reply["err"], reply
    finally:
        proc.kill()
        proc.wait()
    rc, reply = run(cmd, "rig_apply", {"config": {"rig": rig}, "what": "freq"})
    assert (rc, reply["err"]) == (1, f"Hamlib NET rigctl on {where}: open: IO error (-6)"), reply


if __name__ == "__main__":
    globals()["case_" + sys.argv[2]](sys.argv[1])
