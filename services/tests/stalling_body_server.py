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
import sys

from https_test_listener import read_head, serve

TOTAL = 1 << 20
FIRST = 64 * 1024
STALL = float(sys.argv[3])


def answer(conn):
    try:
        if read_head(conn) is None:
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b"Content-Length: %d\r\n\r\n" % TOTAL)
        conn.sendall(b"\xcd" * FIRST)
        readable, _, _ = select.select([conn], [], [], STALL)
        if readable:
            print("client left", flush=True)
            return
        print("stall over", flush=True)
        conn.sendall(b"\xcd" * (TOTAL - FIRST))
    except OSError:
        pass
    finally:
        conn.close()


serve(sys.argv[1], sys.argv[2], answer)
