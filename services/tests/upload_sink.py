#!/usr/bin/python3
"""An HTTP/1.1 sink for uploads behind nginx: reads each request's body by
its Content-Length (or chunked), answers 200 "ok", keeps the connection.
A request whose path starts with /r20/ is read at 20 MB/s.
Prints "READY <port>" once it accepts, and per request
    UP <bytes> <seconds from first to last body byte>
"""
import socket
import sys
import threading
import time


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def serve(conn):
    pending = b""
    buf = bytearray(1 << 20)
    try:
        while True:
            while b"\r\n\r\n" not in pending:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
            head, _, pending = pending.partition(b"\r\n\r\n")
            target = head.split(b"\r\n", 1)[0].split(b" ")[1] if b" " in head else b""
            rate = 20000000 if target.startswith(b"/r20/") else 0
            began = time.monotonic()
            length = 0
            chunked = False
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                name = name.strip().lower()
                if name == b"content-length":
                    length = int(value.strip())
                elif name == b"transfer-encoding" and b"chunked" in value.lower():
                    chunked = True
            first = last = None
            got = 0
            if chunked:
                while True:
                    while b"\r\n" not in pending:
                        pending += conn.recv(65536)
                    size_line, _, pending = pending.partition(b"\r\n")
                    size = int(size_line.split(b";")[0], 16)
                    while len(pending) < size + 2:
                        data = conn.recv(1 << 20)
                        if not data:
                            return
                        if first is None:
                            first = time.monotonic()
                        pending += data
                    got += size
                    pending = pending[size + 2:]
                    last = time.monotonic()
                    if size == 0:
                        while not pending.startswith(b"\r\n") and b"\r\n\r\n" not in pending:
                            pending += conn.recv(65536)
                        pending = pending[pending.index(b"\r\n") + 2:]
                        break
            else:
                take = min(length, len(pending))
                if take:
                    first = last = time.monotonic()
                got = take
                pending = pending[take:]
                view = memoryview(buf)
                while got < length:
                    if rate:
                        # Ahead of the pace: wait until the line would have
                        # carried what was read.
                        ahead = got / rate - (time.monotonic() - began)
                        if ahead > 0:
                            time.sleep(ahead)
                    n = conn.recv_into(view, min(65536 if rate else len(buf), length - got))
                    if n == 0:
                        return
                    if first is None:
                        first = time.monotonic()
                    got += n
                    last = time.monotonic()
            log("UP %d %.6f" % (got, (last - first) if first is not None else 0.0))
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0))
    listener.listen(16)
    log("READY %d" % listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
