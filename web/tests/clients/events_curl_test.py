#!/usr/bin/python3
"""/events against curl -N: byte-exact heads, both forms, keep-alives, messages.

usage: events_curl_test.py TEST_SERVER_BINARY
"""
import subprocess
import sys
import time
import unittest

from server_process import TestServer

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else None

SSE_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            b"Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n"
            b"retry: 2000\n\n")
NDJSON_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-cache\r\n"
               b"Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n")


class EventsCurl(unittest.TestCase):
    def setUp(self):
        self.server = TestServer(BINARY, "--idle-ms", "300")
        self.base = f"http://{self.server.address}"

    def tearDown(self):
        self.server.__exit__()

    def stream(self, path, seconds, *args, publish=None):
        """The raw bytes curl -N receives in `seconds` (head included)."""
        curl = subprocess.Popen(["curl", "-N", "-s", "-i", "--max-time", str(seconds), *args,
                                 self.base + path], stdout=subprocess.PIPE)
        if publish:
            time.sleep(0.2)
            subprocess.run(["curl", "-s", "-X", "POST", "--data-binary", publish,
                            self.base + "/api/publish"], check=True, stdout=subprocess.DEVNULL)
        out, _ = curl.communicate(timeout=seconds + 5)
        return out

    def test_sse_head_backlog_keep_alive_and_messages(self):
        out = self.stream("/events", 1, publish='{"count":2,"type":"log"}')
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
                out = self.stream(path, 0.5, *args)
                if ndjson:
                    self.assertEqual(len(NDJSON_HEAD), 155)
                    self.assertTrue(out.startswith(NDJSON_HEAD + b'{"type":"hello"}\n'), out)
                else:
                    self.assertTrue(out.startswith(SSE_HEAD), out)

    def test_ndjson_keep_alive_is_an_empty_line_and_messages_are_lines(self):
        out = self.stream("/events?format=ndjson", 1, publish='{"count":3,"type":"status"}')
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
        head = self.stream("/events", 0.5, "-X", "HEAD")
        self.assertTrue(head.startswith(SSE_HEAD), head)


if __name__ == "__main__":
    unittest.main()
