#!/usr/bin/python3
"""A TLS 1.3 server that answers one HTTP request per connection and then
closes the TCP connection without close_notify (no unwrap): the cut a
client must not take for the end of the data.

Usage: tls_truncating_server.py CERT_CHAIN_PEM KEY_PEM
Prints "READY <port>" once listening on 127.0.0.1.
"""
import socket
import ssl
import sys

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.minimum_version = ssl.TLSVersion.TLSv1_3
context.load_cert_chain(sys.argv[1], sys.argv[2])
context.num_tickets = 0
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("READY %d" % listener.getsockname()[1], flush=True)
body = b"x" * 1000
while True:
    raw, _ = listener.accept()
    conn = raw
    try:
        conn = context.wrap_socket(raw, server_side=True)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                break
            request += chunk
        # The head promises 1000 bytes; half of them come, then the cut.
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + body[:500])
        print("ANSWERED", flush=True)
    except (ssl.SSLError, OSError) as error:
        print("ERROR %s" % error, flush=True)
    finally:
        # close() of an SSL socket sends no close_notify; unwrap() would.
        conn.close()
