#!/usr/bin/python3
"""An https server whose every answer is a 200 with a chunked body that
never ends, for the IP database download's size cap.

Usage: endless_chunked_server.py CERT_CHAIN_PEM KEY_PEM
Prints "port <n>" once listening on 127.0.0.1.
"""
import sys

from https_test_listener import read_head, serve


def answer(conn):
    try:
        if read_head(conn) is None:
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b"Transfer-Encoding: chunked\r\n\r\n")
        chunk = b"%x\r\n%s\r\n" % (65536, b"\xab" * 65536)
        while True:
            conn.sendall(chunk)
    except OSError:
        pass
    finally:
        conn.close()


serve(sys.argv[1], sys.argv[2], answer)
