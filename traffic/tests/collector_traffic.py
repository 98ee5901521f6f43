#!/usr/bin/python3
"""Known traffic for the per-application collector's tests.

Each mode moves an exact number of payload bytes, so the test can compare
what the collector booked with what was sent.  Servers print "ready PORT"
once they listen and serve a fixed number of exchanges, then exit.

  udp-server PORT COUNT REPLY          answer COUNT datagrams with REPLY bytes
  udp-client HOST PORT COUNT SIZE REPLY
  tcp-server PORT UP DOWN [CONNS]      read UP bytes, send DOWN, per connection
  tcp-once PORT UP DOWN                one connection, the listener closed as soon as
                                       it is accepted (as one-shot servers do)
  tcp-client HOST PORT UP DOWN [CONNS] CONNS connections one after the other
  udp-loop COUNT SIZE                  datagrams to a socket of its own on 127.0.0.1
  tcp-loop HOST UP                     a TCP connection to itself on HOST
"""
import socket
import sys


def family(host):
    return socket.AF_INET6 if ":" in host else socket.AF_INET


def read_exact(conn, n):
    got = 0
    while got < n:
        chunk = conn.recv(min(65536, n - got))
        if not chunk:
            raise SystemExit("peer closed after %d of %d bytes" % (got, n))
        got += len(chunk)


def main(argv):
    mode = argv[1]
    if mode == "udp-server":
        port, count, reply = int(argv[2]), int(argv[3]), int(argv[4])
        s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.bind(("::", port))
        print("ready %d" % s.getsockname()[1], flush=True)
        for _ in range(count):
            _, peer = s.recvfrom(65536)
            s.sendto(b"r" * reply, peer)
    elif mode == "udp-client":
        host, port, count, size, reply = argv[2], int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6])
        s = socket.socket(family(host), socket.SOCK_DGRAM)
        s.settimeout(5)
        s.connect((host, port))
        for _ in range(count):
            s.send(b"u" * size)
            if len(s.recv(65536)) != reply:
                raise SystemExit("short reply")
    elif mode == "tcp-server":
        port, up, down = int(argv[2]), int(argv[3]), int(argv[4])
        conns = int(argv[5]) if len(argv) > 5 else 1
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("::", port))
        s.listen(256)
        print("ready %d" % s.getsockname()[1], flush=True)
        for _ in range(conns):
            c, _ = s.accept()
            read_exact(c, up)
            c.sendall(b"d" * down)
            c.shutdown(socket.SHUT_WR)
            c.recv(1)
            c.close()
    elif mode == "tcp-once":
        port, up, down = int(argv[2]), int(argv[3]), int(argv[4])
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.bind(("::", port))
        s.listen(1)
        print("ready %d" % s.getsockname()[1], flush=True)
        c, _ = s.accept()
        s.close()
        read_exact(c, up)
        c.sendall(b"d" * down)
        c.shutdown(socket.SHUT_WR)
        c.recv(1)
        c.close()
    elif mode == "tcp-client":
        host, port, up, down = argv[2], int(argv[3]), int(argv[4]), int(argv[5])
        conns = int(argv[6]) if len(argv) > 6 else 1
        for _ in range(conns):
            c = socket.create_connection((host, port), timeout=10)
            c.sendall(b"c" * up)
            read_exact(c, down)
            c.close()
    elif mode == "udp-loop":
        count, size = int(argv[2]), int(argv[3])
        r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        r.bind(("127.0.0.1", 0))
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for _ in range(count):
            s.sendto(b"l" * size, r.getsockname())
            r.recv(65536)
        # Long enough for the collector to see both sockets alive.
        import time
        time.sleep(1.5)
    elif mode == "tcp-loop":
        host, up = argv[2], int(argv[3])
        srv = socket.socket(family(host), socket.SOCK_STREAM)
        srv.bind((host, 0))
        srv.listen(1)
        c = socket.socket(family(host), socket.SOCK_STREAM)
        c.connect(srv.getsockname()[:2])
        a, _ = srv.accept()
        c.sendall(b"t" * up)
        read_exact(a, up)
        import time
        time.sleep(1.5)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
