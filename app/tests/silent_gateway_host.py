#!/usr/bin/env python3
"""A host on a lab link that answers every search for a gateway at once,
its Location a description on this host whose server takes the connection,
reads the request and never answers: a description fetch that hangs.

  silent_gateway_host.py OWN_ADDR

Prints "READY" once it listens, "REPLY" per search answered, "ACCEPTED"
per connection taken, "REQUEST <request line>" once a request's head
has come whole and "CLOSED <seconds>" when the client has left, on the
system's monotonic clock (the one std::chrono::steady_clock reads)."""
import socket
import struct
import sys
import threading
import time

OWN = sys.argv[1]
IGD = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
USN = "uuid:6d3cec3a-8cf0-11e0-98ee-001a6bd2d07b::%s" % IGD
lock = threading.Lock()
held = []


def log(text):
    with lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def hold(conn):
    log("ACCEPTED")
    pending = b""
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return
        pending += data
    log("REQUEST %s" % pending.split(b"\r\n", 1)[0].decode("latin-1"))
    # Never a byte back; the connection stays open until the client leaves.
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    log("CLOSED %.6f" % time.monotonic())


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind((OWN, 0))
server.listen(16)
location = "http://%s:%d/rootDesc.xml" % (OWN, server.getsockname()[1])


def accept_all():
    while True:
        conn, _ = server.accept()
        held.append(conn)
        threading.Thread(target=hold, args=(conn,), daemon=True).start()


threading.Thread(target=accept_all, daemon=True).start()

sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sender.bind((OWN, 0))
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("239.255.255.250", 1900))
listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(OWN)))
answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\nUSN: %s\r\nEXT:\r\nSERVER: Linux UPnP/1.1\r\n"
          "LOCATION: %s\r\n\r\n" % (IGD, USN, location)).encode()
log("READY")
while True:
    data, peer = listener.recvfrom(65535)
    if not data.startswith(b"M-SEARCH"):
        continue
    sender.sendto(answer, peer)
    log("REPLY")
