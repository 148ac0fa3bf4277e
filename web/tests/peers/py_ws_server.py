"""An independent WebSocket server (python3-websockets): echoes, answers "big"
with 2 MiB, reports the request path it saw, and ends after one client."""
import asyncio
import sys

import websockets


async def main():
    done = asyncio.get_running_loop().create_future()

    async def handler(ws, path):
        print("path", path, flush=True)
        try:
            async for msg in ws:
                if msg == "big":
                    await ws.send(bytes(range(256)) * 8192)
                elif msg == "close-me":
                    await ws.close(4000)
                else:
                    await ws.send(msg)
        finally:
            print("closed", ws.close_code, flush=True)
            if not done.done():
                done.set_result(None)

    async with websockets.serve(handler, "127.0.0.1", 0, max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        print("port", port, flush=True)
        await asyncio.wait_for(done, 20)


asyncio.run(main())
