"""Parses our server's responses with h11, a strict HTTP/1.1 implementation:
each raw request below is sent as is, and the answer must frame correctly."""
import socket
import sys

import h11

REQUESTS = [
    ("GET", b"GET /x HTTP/1.1\r\nHost: h\r\n\r\n"),
    ("HEAD", b"HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n"),
    ("GET", b"GET / HTTP/1.1\r\nX: " + b"a" * 17000),
    ("GET", b"NONSENSE\r\n\r\n"),
    ("POST", b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"),
    ("POST", b"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n"),
    ("POST", b"POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n"),
    ("POST", b"POST /p HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"),
]


def check(addr, method, raw):
    conn = h11.Connection(our_role=h11.CLIENT)
    # Put h11 in the state of having sent a request of this method; the bytes
    # on the wire are our own raw request instead.
    conn.send(h11.Request(method=method, target="/", headers=[("Host", "h"), ("Content-Length", "0")]))
    conn.send(h11.EndOfMessage())
    with socket.create_connection(addr, timeout=5) as s:
        s.sendall(raw)
        body = b""
        status = None
        while True:
            event = conn.next_event()
            if event is h11.NEED_DATA:
                conn.receive_data(s.recv(65536))
                continue
            if isinstance(event, h11.Response):
                status = event
            elif isinstance(event, h11.Data):
                body += event.data
            elif isinstance(event, (h11.EndOfMessage, h11.ConnectionClosed)):
                break
        headers = {k.decode(): v.decode() for k, v in status.headers}
        assert headers["connection"] == "close", headers
        print(status.status_code, status.reason.decode(), len(body), headers["content-type"])


host, port = sys.argv[1].rsplit(":", 1)
for method, raw in REQUESTS:
    check((host, int(port)), method, raw)
