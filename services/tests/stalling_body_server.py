#!/usr/bin/python3
"""An https server whose answer stalls in the middle of its body, for the
IP database download's cancel.

Usage: stalling_body_server.py CERT_CHAIN_PEM KEY_PEM STALL_SECONDS
Every answer is a 200 declaring 1 MiB, of which the first 64 KiB are
sent; then the server waits up to STALL_SECONDS for the client to go.
It prints "client left" when the client closed or shut down its side
first, or "stall over" when the wait ran out (and then sends the rest).
Prints "port <n>" once listening on 127.0.0.1.
"""
import select
import socket
import ssl
import sys
import threading

TOTAL = 1 << 20
FIRST = 64 * 1024


def serve(conn, stall):
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                return
            head += data
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b"Content-Length: %d\r\n\r\n" % TOTAL)
        conn.sendall(b"\xcd" * FIRST)
        readable, _, _ = select.select([conn], [], [], stall)
        if readable:
            print("client left", flush=True)
            return
        print("stall over", flush=True)
        conn.sendall(b"\xcd" * (TOTAL - FIRST))
    except OSError:
        pass
    finally:
        conn.close()


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    stall = float(sys.argv[3])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn, stall), daemon=True).start()


main()
