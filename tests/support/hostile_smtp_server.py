#!/usr/bin/python3
"""An SMTP server that does what real servers do not, for client tests.

It listens on 127.0.0.1 (port from the command line, 0 = any), prints
"READY <port>" once it accepts, and logs every command it receives:
    CMD <connection id> <line>
The client picks the behaviour with the name it sends in EHLO or HELO:
    plain          AUTH PLAIN LOGIN offered, no STARTTLS; everything accepted
    starttls       STARTTLS offered and answered 220; the client's handshake
                   is answered in plaintext SMTP, as a server that never
                   meant to encrypt would ("HANDSHAKE <id> <bytes>" logged)
    refusetls      STARTTLS offered, then refused with 454
    inject         STARTTLS answered 220 with a plaintext reply in the same
                   write, as a man in the middle would add one
    ehlo500        EHLO refused with 500; HELO accepted
    close421       RCPT TO answered 421, the connection kept open to see
                   whether the client sends anything after it
    longline       an EHLO reply line of 9000 characters
    manylines      an EHLO reply of 300 lines
    bigreply       an EHLO reply of 70 KB in lines of 1000 characters
    drip           the EHLO reply sent one byte every 40 ms
    cutreply       half an EHLO reply, then the connection is closed
    echoauth       AUTH PLAIN or LOGIN refused with 535, every line of the
                   exchange echoed back in the reply
    datafail       the final "." answered 554
"""
import socket
import sys
import threading
import time

_lock = threading.Lock()
_next = [0]


def log(text):
    with _lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


class Conn:
    def __init__(self, sock, cid):
        self.sock = sock
        self.cid = cid
        self.pending = b""

    def line(self):
        while b"\n" not in self.pending:
            data = self.sock.recv(65536)
            if not data:
                return None
            self.pending += data
        line, _, self.pending = self.pending.partition(b"\n")
        return line.rstrip(b"\r")

    def send(self, text):
        self.sock.sendall(text if isinstance(text, bytes) else text.encode())


def ehlo_reply(mode):
    if mode in ("starttls", "inject", "refusetls"):
        return "250-hostile.test\r\n250-STARTTLS\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"
    if mode == "longline":
        return "250-hostile.test\r\n250-" + "X" * 9000 + "\r\n250 8BITMIME\r\n"
    if mode == "manylines":
        return "250-hostile.test\r\n" + "250-EXT\r\n" * 299 + "250 END\r\n"
    if mode == "bigreply":
        return "250-hostile.test\r\n" + ("250-" + "Y" * 996 + "\r\n") * 70 + "250 END\r\n"
    return "250-hostile.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"


def serve(sock):
    with _lock:
        _next[0] += 1
        cid = _next[0]
    c = Conn(sock, cid)
    mode = "plain"
    try:
        c.send("220 hostile.test ready\r\n")
        while True:
            line = c.line()
            if line is None:
                return
            log("CMD %d %s" % (cid, line.decode(errors="replace")))
            verb = line.split(b" ")[0].upper()
            arg = line[len(verb) + 1:].decode(errors="replace")
            if verb == b"EHLO":
                mode = arg
                if mode == "ehlo500":
                    c.send("500 5.5.1 EHLO not understood\r\n")
                    continue
                reply = ehlo_reply(mode)
                if mode == "drip":
                    for b in reply.encode():
                        c.send(bytes([b]))
                        time.sleep(0.04)
                elif mode == "cutreply":
                    c.send(reply[:len(reply) // 2])
                    time.sleep(0.2)
                    return
                else:
                    c.send(reply)
            elif verb == b"HELO":
                mode = arg
                c.send("250 hostile.test\r\n")
            elif verb == b"STARTTLS":
                if mode == "refusetls":
                    c.send("454 4.7.0 TLS not available\r\n")
                elif mode == "inject":
                    c.send("220 2.0.0 go ahead\r\n250-hostile.test\r\n250 AUTH PLAIN\r\n")
                else:
                    c.send("220 2.0.0 go ahead\r\n")
                    hello = c.sock.recv(65536)
                    log("HANDSHAKE %d %d" % (cid, len(hello)))
                    if not hello:
                        return
                    c.send("250 still in plaintext\r\n")
            elif verb == b"AUTH":
                if mode == "echoauth":
                    got = [line]
                    if len(line.split(b" ")) == 2:
                        for prompt in (b"VXNlcm5hbWU6", b"UGFzc3dvcmQ6"):
                            c.send(b"334 " + prompt + b"\r\n")
                            got.append(c.line() or b"")
                    c.send(b"535 5.7.8 rejected: " + b" | ".join(got) + b"\r\n")
                else:
                    c.send("235 2.7.0 ok\r\n")
            elif verb == b"RCPT" and mode == "close421":
                c.send("421 4.3.2 shutting down\r\n")
            elif verb == b"DATA":
                c.send("354 go on\r\n")
                while True:
                    body = c.line()
                    if body is None:
                        return
                    if body == b".":
                        break
                log("DATA %d end" % cid)
                c.send("554 5.6.0 rejected\r\n" if mode == "datafail" else "250 2.0.0 queued\r\n")
            elif verb == b"QUIT":
                c.send("221 bye\r\n")
                return
            else:
                c.send("250 ok\r\n")
    except OSError:
        pass
    finally:
        log("END %d" % cid)
        sock.close()


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    log("READY %d" % listener.getsockname()[1])
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock,), daemon=True).start()


main()
