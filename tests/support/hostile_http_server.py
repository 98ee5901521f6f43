#!/usr/bin/python3
"""An HTTP/1.1 server that sends what real servers do not, for client tests.

It listens on 127.0.0.1 (port from the command line, 0 = any), prints
"READY <port>" once it accepts, and logs every connection and request on
standard output so that tests can count what really arrived:
    CONN <id>
    REQ <id> <n-th request on the connection> <method> <path> body=<bytes>
The request path picks the behaviour:
    /ok                      200, "ok", kept alive
    /canned/<hex>[?split=1]  the hex-decoded bytes verbatim, then close;
                             split=1 sends one byte per segment
    /interim/<n>             n "100 Continue" blocks, then 200 "ok"
    /interim-flood           "100 Continue" blocks until the client leaves
    /trickle                 a 200 response, one byte every 500 ms
    /silent                  reads the request and never answers
    /drop-when-kept          answers the first request of a connection and
                             closes any later one without a word
    /truncated               Content-Length 100, 10 bytes, close
    /large?size=<n>          n bytes of "x", in 64 KiB writes
    /reflect                 the request head as received, as the body
    /endless-redirect        302 to /ok with a chunked body that never ends;
                             "LEFT <id> <bytes>" once the client stops reading
    /svc/meta                a speed-test service's meta answer (JSON)
    /svc/__up, /svc/__down   read the request and never answer
With a certificate chain and a key after the port, every connection speaks
TLS 1.3 first, and each close is an orderly one (close_notify, then FIN).
"""
import socket
import ssl
import sys
import threading
import time
import urllib.parse

_next_id = 0
_id_lock = threading.Lock()
_print_lock = threading.Lock()
_tls = None


def log(text):
    with _print_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def read_request(conn, pending):
    """Returns (head bytes, body bytes, rest) or None when the peer left."""
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None
        pending += data
    head, _, rest = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            return None
        rest += data
    return head + b"\r\n\r\n", rest[:length], rest[length:]


def send_response(conn, body, status="200 OK", extra=b""):
    head = ("HTTP/1.1 %s\r\nContent-Length: %d\r\n" % (status, len(body))).encode() + extra + b"\r\n"
    conn.sendall(head + body)


def serve(conn):
    global _next_id
    with _id_lock:
        _next_id += 1
        cid = _next_id
    log("CONN %d" % cid)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    count = 0
    try:
        if _tls is not None:
            conn = _tls.wrap_socket(conn, server_side=True)
        while True:
            request = read_request(conn, pending)
            if request is None:
                return
            head, body, pending = request
            count += 1
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            # The target is the word before the version, so that a method
            # with spaces in it still finds its route.
            parts = line.split(" ")
            method = " ".join(parts[:-2])
            target = parts[-2] if len(parts) >= 3 else ""
            log("REQ %d %d %s %s body=%d" % (cid, count, method, target, len(body)))
            url = urllib.parse.urlsplit(target)
            query = urllib.parse.parse_qs(url.query)
            path = url.path
            if path == "/ok":
                send_response(conn, b"ok")
            elif path.startswith("/canned/"):
                data = bytes.fromhex(path[len("/canned/"):])
                if query.get("split") == ["1"]:
                    for i in range(len(data)):
                        conn.sendall(data[i:i + 1])
                        time.sleep(0.002)
                else:
                    conn.sendall(data)
                return
            elif path.startswith("/interim/"):
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n" * int(path[len("/interim/"):]))
                send_response(conn, b"ok")
            elif path == "/interim-flood":
                while True:
                    conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n" * 64)
            elif path == "/trickle":
                for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok":
                    conn.sendall(bytes([byte]))
                    time.sleep(0.5)
            elif path == "/silent":
                while conn.recv(65536):
                    pass
                return
            elif path == "/drop-when-kept":
                if count > 1:
                    return
                send_response(conn, b"first")
            elif path == "/truncated":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
                return
            elif path == "/large":
                size = int(query.get("size", ["0"])[0])
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
                block = b"x" * 65536
                while size > 0:
                    conn.sendall(block[:size])
                    size -= min(size, len(block))
            elif path == "/endless-redirect":
                conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: /ok\r\nTransfer-Encoding: chunked\r\n\r\n")
                chunk = b"%x\r\n%s\r\n" % (16384, b"r" * 16384)
                sent = 0
                try:
                    while True:
                        conn.sendall(chunk)
                        sent += 16384
                except OSError:
                    log("LEFT %d %d" % (cid, sent))
                return
            elif path == "/svc/meta":
                send_response(conn, b'{"clientIp":"192.0.2.7","asOrganization":"Example Net",'
                                    b'"colo":{"iata":"AMS","city":"Amsterdam","cca2":"NL"}}')
            elif path in ("/svc/__up", "/svc/__down"):
                while conn.recv(65536):
                    pass
                return
            elif path == "/reflect":
                send_response(conn, head)
            else:
                send_response(conn, b"unknown", "404 Not Found")
    except OSError:
        pass
    finally:
        if isinstance(conn, ssl.SSLSocket):
            try:
                conn.unwrap()
            except (OSError, ValueError):
                pass
        conn.close()


def main():
    global _tls
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    if len(sys.argv) > 3:
        _tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        _tls.minimum_version = ssl.TLSVersion.TLSv1_3
        _tls.load_cert_chain(sys.argv[2], sys.argv[3])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    log("READY %d" % listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
