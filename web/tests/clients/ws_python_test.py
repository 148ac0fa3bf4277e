#!/usr/bin/python3
"""The /ws route against python3-websockets, a strict RFC 6455 client.

usage: ws_python_test.py TEST_SERVER_BINARY
"""
import asyncio
import json
import sys
import unittest
import urllib.request

import websockets

from server_process import TestServer

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else None


async def recv_json(ws, timeout=5):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


class WsPython(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        self.server = TestServer(BINARY, "--queue", "8", "--idle-ms", "300")
        self.url = f"ws://{self.server.address}/ws"

    def tearDown(self):
        self.server.__exit__()

    async def test_backlog_reply_and_published_messages(self):
        async with websockets.connect(self.url) as ws:
            self.assertEqual(await recv_json(ws), {"type": "hello"})
            await ws.send("this is not JSON")  # ignored, the connection stays
            await ws.send(json.dumps({"cmd": "echo", "id": "7", "x": 1}))
            reply = await recv_json(ws)
            self.assertEqual(reply["type"], "reply")
            self.assertEqual(reply["id"], "7")
            self.assertEqual(reply["data"], {"cmd": "echo", "id": "7", "x": 1})
            self.assertEqual(list(reply), ["cmd", "data", "id", "ok", "text", "type"])
            await ws.send(json.dumps({"cmd": "echo"}))  # no id: no reply
            await ws.send(json.dumps({"cmd": "publish", "count": 3, "type": "log"}))
            got = [await recv_json(ws) for _ in range(3)]
            self.assertEqual([m["type"] for m in got], ["log"] * 3)
            self.assertEqual([m["seq"] for m in got], sorted(m["seq"] for m in got))

    async def test_ping_is_answered_and_idle_server_pings(self):
        async with websockets.connect(self.url, ping_interval=None) as ws:
            await recv_json(ws)
            pong = await ws.ping(b"abc")
            await asyncio.wait_for(pong, 5)  # the library checks the payload
            # The server pings an idle client; the library answers by itself.
            # Seeing the connection stay open past two idle periods is the check.
            await asyncio.sleep(0.8)
            self.assertTrue(ws.open)

    async def test_client_close_going_away_gets_normal_close(self):
        ws = await websockets.connect(self.url)
        await recv_json(ws)
        await ws.close(code=1001)
        self.assertEqual(ws.close_code, 1000)

    def publish(self, **args):
        """Publishes through the HTTP API, which answers once the bus has put the batch."""
        request = urllib.request.Request(f"http://{self.server.address}/api/publish",
                                         data=json.dumps(args).encode(), method="POST")
        with urllib.request.urlopen(request, timeout=10) as reply:
            self.assertEqual(json.loads(reply.read()), {"published": args["count"]})

    async def test_client_dropped_by_the_bus_is_closed_with_1001(self):
        # Queues hold 8 messages: a batch of 50 drops the client at once; it
        # gets what was queued, then a close frame instead of a silent stream.
        async with websockets.connect(self.url, max_size=None) as ws:
            self.assertEqual(await recv_json(ws), {"type": "hello"})
            # A writer left free could take the messages as fast as they are
            # put: while this client reads nothing, a message larger than the
            # socket buffers holds the writer, so the batch meets a full queue.
            ws.transport.pause_reading()
            await asyncio.to_thread(self.publish, count=1, type="log", pad=32 << 20)
            await asyncio.to_thread(self.publish, count=50, type="log")
            ws.transport.resume_reading()
            got = []
            with self.assertRaises(websockets.ConnectionClosed) as closed:
                while True:
                    got.append(await recv_json(ws, timeout=30))
            # The large message may still have been queued or already taken.
            self.assertGreaterEqual(len(got), 8)
            self.assertLess(len(got), 50)
            seqs = [m["seq"] for m in got]
            self.assertEqual(seqs, list(range(seqs[0], seqs[0] + len(seqs))))
            self.assertEqual(closed.exception.rcvd.code, 1001)

    async def test_oversized_message_ends_connection_without_close_frame(self):
        async with websockets.connect(self.url, max_size=None) as ws:
            await recv_json(ws)
            with self.assertRaises(websockets.ConnectionClosed) as closed:
                # The server refuses the frame by its length, before the
                # payload, so the send itself may already find it closed.
                await ws.send("x" * (1048576 + 1))
                await asyncio.wait_for(ws.recv(), 5)
            self.assertIsNone(closed.exception.rcvd)


if __name__ == "__main__":
    unittest.main()
