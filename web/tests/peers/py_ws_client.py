"""An independent WebSocket client (python3-websockets) against our server's echo route."""
import asyncio
import os
import sys

import websockets


async def main(url):
    async with websockets.connect(url, max_size=None, open_timeout=5, close_timeout=5) as ws:
        await ws.send("hello")
        assert await ws.recv() == "hello"
        text = "\u03ba\u1f79\u03c3\u03bc\u03b5 \U0001f4fb"
        await ws.send(text)
        assert await ws.recv() == text
        blob = os.urandom(300000)
        await ws.send(blob)
        assert await ws.recv() == blob
        # A fragmented message is assembled by our reader before it is echoed.
        await ws.send(["frag", "mented"])
        assert await ws.recv() == "fragmented"
        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 5)
        await ws.close(1001)
        print("close", ws.close_code)
    print("ok")


asyncio.run(main(sys.argv[1]))
