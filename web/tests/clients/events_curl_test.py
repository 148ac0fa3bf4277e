#!/usr/bin/python3
"""/events against curl -N: byte-exact heads, both forms, keep-alives, messages.

usage: events_curl_test.py TEST_SERVER_BINARY
"""
import os
import select
import subprocess
import sys
import time
import unittest

from server_process import TestServer

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else None

SSE_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            b"Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n"
            b"retry: 2000\n\n")
HELLO = b'{"type":"hello"}'
NDJSON_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-cache\r\n"
               b"Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n")


class EventsCurl(unittest.TestCase):
    def setUp(self):
        self.server = TestServer(BINARY, "--idle-ms", "300")
        self.base = f"http://{self.server.address}"

    def tearDown(self):
        self.server.__exit__()

    def stream(self, path, *args, until, publish=None, deadline=10):
        """The raw bytes curl -N receives (head included) until `until(out)` holds.

        `publish` is posted once the greeting has come, when the stream is
        surely subscribed; the deadline bounds a stream that never gets there.
        """
        curl = subprocess.Popen(["curl", "-N", "-s", "-i", "--max-time", str(deadline), *args,
                                 self.base + path], stdout=subprocess.PIPE)
        out = b""
        end = time.monotonic() + deadline
        try:
            while not until(out) and time.monotonic() < end:
                if publish and HELLO in out:
                    subprocess.run(["curl", "-s", "-m", str(deadline), "-X", "POST", "--data-binary",
                                    publish, self.base + "/api/publish"],
                                   check=True, stdout=subprocess.DEVNULL)
                    publish = None
                readable, _, _ = select.select([curl.stdout], [], [], 0.05)
                if readable:
                    chunk = os.read(curl.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    out += chunk
        finally:
            curl.kill()
            curl.wait()
            curl.stdout.close()
        return out

    def test_sse_head_backlog_keep_alive_and_messages(self):
        def two_events_then_idle(out):
            # A keep-alive after the second event: the server had nothing more.
            last = out.rfind(b"event: log")
            return out.count(b"event: log") >= 2 and out.find(b": keep-alive\n\n", last) > last
        out = self.stream("/events", until=two_events_then_idle, publish='{"count":2,"type":"log"}')
        self.assertEqual(len(SSE_HEAD), 165)
        self.assertTrue(out.startswith(SSE_HEAD + b'event: hello\ndata: {"type":"hello"}\n\n'), out)
        self.assertIn(b": keep-alive\n\n", out)
        events = [e for e in out[len(SSE_HEAD):].split(b"\n\n") if e.startswith(b"event: log")]
        self.assertEqual(len(events), 2, out)
        self.assertTrue(events[0].startswith(b'event: log\ndata: {"mono_ns":'), events[0])

    def test_ndjson_by_query_or_accept_header(self):
        cases = [
            ("/events?format=NDJSON", [], True),
            ("/events?format=JsonL", [], True),
            ("/events?format=sse&format=ndjson", [], False),  # only the first pair counts
            ("/events", ["-H", "Accept: application/x-ndjson"], True),
            ("/events", ["-H", "Accept: APPLICATION/X-NDJSON"], False),
        ]
        for path, args, ndjson in cases:
            with self.subTest(path=path, args=args):
                want = NDJSON_HEAD + b'{"type":"hello"}\n' if ndjson else SSE_HEAD
                out = self.stream(path, *args, until=lambda out: len(out) >= len(want))
                if ndjson:
                    self.assertEqual(len(NDJSON_HEAD), 155)
                    self.assertTrue(out.startswith(NDJSON_HEAD + b'{"type":"hello"}\n'), out)
                else:
                    self.assertTrue(out.startswith(SSE_HEAD), out)

    def test_ndjson_keep_alive_is_an_empty_line_and_messages_are_lines(self):
        def published_then_idle(out):
            last = out.rfind(b'{"mono_ns"')
            return last >= 0 and out.find(b"\n\n", last) > last
        out = self.stream("/events?format=ndjson", until=published_then_idle,
                          publish='{"count":3,"type":"status"}')
        body = out[len(NDJSON_HEAD):]
        lines = body.split(b"\n")
        self.assertEqual(lines[0], b'{"type":"hello"}')
        self.assertIn(b"", lines[1:-1])  # keep-alives
        published = [l for l in lines if l.startswith(b'{"mono_ns"')]
        self.assertGreaterEqual(len(published), 1)  # a status batch may coalesce

    def test_post_refused_and_head_streams(self):
        out = subprocess.run(["curl", "-s", "-i", "-X", "POST", self.base + "/events"],
                             stdout=subprocess.PIPE, check=True).stdout
        self.assertTrue(out.startswith(b"HTTP/1.1 405 Method Not Allowed\r\n"), out)
        self.assertIn(b"\r\nAllow: GET\r\n", out)
        self.assertTrue(out.endswith(b"\r\n\r\nGET only\n"), out)
        head = self.stream("/events", "-X", "HEAD", until=lambda out: len(out) >= len(SSE_HEAD))
        self.assertTrue(head.startswith(SSE_HEAD), head)


if __name__ == "__main__":
    unittest.main()
