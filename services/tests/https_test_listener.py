"""What the download tests' small https servers share: a TLS listener on
127.0.0.1 with a leaf of the test PKI that prints "port <n>" once it
listens and serves each connection on a thread of its own, and the
reading of a request's head."""
import socket
import ssl
import threading


def read_head(conn):
    """The request's head; None when the client left before its end."""
    head = b""
    while b"\r\n\r\n" not in head:
        data = conn.recv(4096)
        if not data:
            return None
        head += data
    return head


def serve(chain, key, handle):
    """Calls handle(conn) for every connection; never returns."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, key)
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
        threading.Thread(target=handle, args=(conn,), daemon=True).start()
