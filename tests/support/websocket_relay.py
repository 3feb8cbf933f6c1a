"""An independent WebSocket relay for the interop test (Debian's python3-websockets).

Usage: websocket_relay.py CERT_FILE KEY_FILE CLOSE_AFTER

Serves wss on 127.0.0.1 with a free port and prints "port N" first. For every
connection it prints "open N", then "recv N <text>" for each text message,
and answers every position line with the same line as player "echo-N" would
send it. After CLOSE_AFTER position lines on the first connection it closes
that connection with a close frame; later connections stay open. It ends when
standard input closes.
"""

import asyncio
import ssl
import sys

import websockets


def say(text):
    print(text, flush=True)


async def main():
    cert_file, key_file, close_after = sys.argv[1], sys.argv[2], int(sys.argv[3])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    connections = 0

    async def handler(websocket):
        nonlocal connections
        connections += 1
        number = connections
        say(f"open {number}")
        positions = 0
        try:
            async for message in websocket:
                if not isinstance(message, str):
                    continue
                say(f"recv {number} {message}")
                if '"t":"p"' in message:
                    positions += 1
                    await websocket.send(message.replace("{", '{"id":"echo-%d",' % number, 1))
                    if number == 1 and positions >= close_after:
                        await websocket.close(code=1001, reason="relay going away")
                        say(f"closed {number}")
                        return
        except websockets.ConnectionClosed:
            pass
        say(f"gone {number}")

    async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, close_timeout=1) as server:
        say(f"port {server.sockets[0].getsockname()[1]}")
        loop = asyncio.get_running_loop()
        # Ends when the test closes our standard input.
        await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())
