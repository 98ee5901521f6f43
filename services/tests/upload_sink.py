#!/usr/bin/python3
"""An HTTP/1.1 sink for uploads behind nginx: reads each request's body by
its Content-Length (or chunked), answers 200 "ok", keeps the connection.
A request whose path starts with /r1/, /r20/ or /r80/ is read at 1, 20 or
80 MB/s.
Prints "READY <port>" once it accepts, and per request
    UP <bytes> <seconds> <bytes per second>
where seconds run from the first read of the body to its last and the
rate is that of the bytes after the first read over them.  The times are
the kernel's receive stamps of each read's last segment, not the clock
when this script got to run: on a loaded machine a sink scheduled late
would read a burst at once and stretch or shrink its own window.
"""
import socket
import struct
import sys
import threading
import time

SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
STAMP_SPACE = socket.CMSG_SPACE(16)
PACES = ((b"/r1/", 1000000), (b"/r20/", 20000000), (b"/r80/", 80000000))
# Seconds of the pace a late paced read may make up at once.
BURST = 0.05
# The receive buffer of every connection, fixed: left to the system it
# grows to tens of megabytes here, which would hold a paced upload's whole
# body between what the client's system saw taken and what was read.
RECEIVE_BUFFER = 131072


class Timed:
    """A connection whose reads note the kernel's stamp of their data."""

    def __init__(self, conn):
        self.conn = conn
        conn.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.stamp = None

    def _note(self, ancdata):
        for level, kind, data in ancdata:
            if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(data) >= 16:
                sec, nsec = struct.unpack("qq", data[:16])
                self.stamp = sec + nsec / 1e9
                return
        self.stamp = time.time()

    def recv(self, size):
        data, ancdata, _, _ = self.conn.recvmsg(size, STAMP_SPACE)
        self._note(ancdata)
        return data

    def recv_into(self, view, size):
        n, ancdata, _, _ = self.conn.recvmsg_into([view[:size]], STAMP_SPACE)
        self._note(ancdata)
        return n


class Window:
    """The body's bytes and the stamps of its first and last reads."""

    def __init__(self):
        self.first = self.last = None
        self.before = 0

    def read(self, stamp, got):
        if self.first is None:
            self.first, self.before = stamp, got
        self.last = stamp

    def line(self, got):
        seconds = (self.last - self.first) if self.first is not None else 0.0
        rate = (got - self.before) / seconds if seconds > 0 else 0.0
        return "UP %d %.6f %.1f" % (got, seconds, rate)


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def serve(plain):
    conn = Timed(plain)
    pending = b""
    buf = bytearray(1 << 20)
    try:
        while True:
            while b"\r\n\r\n" not in pending:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
            head_stamp = conn.stamp
            head, _, pending = pending.partition(b"\r\n\r\n")
            target = head.split(b"\r\n", 1)[0].split(b" ")[1] if b" " in head else b""
            rate = next((pace for prefix, pace in PACES if target.startswith(prefix)), 0)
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
            window = Window()
            got = 0
            if chunked:
                # What came with the head is body from the head's read on.
                if pending:
                    window.read(head_stamp, 0)
                while True:
                    while b"\r\n" not in pending:
                        pending += conn.recv(65536)
                        window.read(conn.stamp, got + len(pending))
                    size_line, _, pending = pending.partition(b"\r\n")
                    size = int(size_line.split(b";")[0], 16)
                    while len(pending) < size + 2:
                        data = conn.recv(1 << 20)
                        if not data:
                            return
                        pending += data
                        window.read(conn.stamp, got + min(len(pending), size))
                    got += size
                    pending = pending[size + 2:]
                    if size == 0:
                        while not pending.startswith(b"\r\n") and b"\r\n\r\n" not in pending:
                            pending += conn.recv(65536)
                        pending = pending[pending.index(b"\r\n") + 2:]
                        break
            else:
                take = min(length, len(pending))
                if take:
                    window.read(head_stamp, take)
                got = take
                pending = pending[take:]
                view = memoryview(buf)
                while got < length:
                    if rate:
                        # Ahead of the pace: wait until the line would have
                        # carried what was read.  Behind it (a busy machine
                        # ran us late): go on from here, as a line does,
                        # rather than read the arrears in a spurt faster
                        # than the pace.
                        ahead = got / rate - (time.monotonic() - began)
                        if ahead > 0:
                            time.sleep(ahead)
                        elif ahead < -BURST:
                            began += -ahead - BURST
                    n = conn.recv_into(view, min(65536 if rate else len(buf), length - got))
                    if n == 0:
                        return
                    got += n
                    window.read(conn.stamp, got)
            log(window.line(got))
            plain.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
    except OSError:
        pass
    finally:
        plain.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    listener.bind(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0))
    listener.listen(16)
    log("READY %d" % listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
