#!/usr/bin/env python3
"""A game-server peer written apart from the C++ code: asyncio, the 8-byte
big-endian header (opcode, body length) and a body. It answers every frame
with opcode + 1 and the body reversed, and after a frame with opcode 77 it
sends three frames of its own, the first split into single-byte writes.
Prints "port N" once listening; exits when stdin closes."""
import asyncio
import struct
import sys


async def serve(reader, writer):
    try:
        while True:
            head = await reader.readexactly(8)
            opcode, length = struct.unpack(">ii", head)
            body = await reader.readexactly(length)
            writer.write(struct.pack(">ii", opcode + 1, len(body)) + body[::-1])
            if opcode == 77:
                for i in range(3):
                    frame = struct.pack(">ii", 500 + i, 4) + struct.pack(">i", i)
                    if i == 0:
                        for b in frame:
                            writer.write(bytes([b]))
                            await writer.drain()
                            await asyncio.sleep(0.001)
                    else:
                        writer.write(frame)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print("port", server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
