#!/usr/bin/python3
"""Many TCP connections whose set keeps changing, for the connection monitor.

Usage: connection_churn.py serve HOST PORT
       connection_churn.py churn HOST PORT COUNT PER_ROUND
serve accepts every connection and holds it until the other end closes it.
churn opens COUNT connections to the server, prints "ready" once all are
established, then each round (ten a second) resets its PER_ROUND oldest and
opens as many new ones, for as long as it runs.  Resets (SO_LINGER 0) leave
no TIME_WAIT behind, so the ports never run out.  Both raise their
descriptor limit to the hard maximum.
"""
import collections
import resource
import selectors
import socket
import struct
import sys
import time

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])

if mode == "serve":
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(4096)
    listener.setblocking(False)
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ)
    print("ready", flush=True)
    while True:
        for key, _ in sel.select():
            if key.fileobj is listener:
                try:
                    conn, _ = listener.accept()
                except BlockingIOError:
                    continue
                conn.setblocking(False)
                sel.register(conn, selectors.EVENT_READ)
            else:
                try:
                    data = key.fileobj.recv(4096)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if not data:
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
else:
    count, per_round = int(sys.argv[4]), int(sys.argv[5])
    reset = struct.pack("ii", 1, 0)
    open_now = collections.deque()

    def connect():
        s = socket.create_connection((host, port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)
        open_now.append(s)

    for _ in range(count):
        connect()
    print("ready", flush=True)
    while True:
        for _ in range(per_round):
            open_now.popleft().close()
            connect()
        time.sleep(0.1)
