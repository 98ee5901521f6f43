#!/usr/bin/python3
"""An old mail server: STARTTLS with TLS 1.0 and 1.1 only.

aiosmtpd runs its TLS on asyncio, which closes a refused handshake without
the alert; an old server sends protocol_version to a client that offers
only newer versions, and so does this one, on plain blocking sockets.  It
takes AUTH PLAIN or LOGIN for --user and --password after STARTTLS only,
and saves what it receives under --spool as <n>.eml and <n>.env the way
smtp_peer.py does ("from", "to", "auth", "tls yes").  It prints
"READY <port>" once it listens on 127.0.0.1 and logs each handshake as
"TLS ok <version>" or "TLS fail <reason>".
"""
import argparse
import base64
import os
import socket
import ssl
import sys
import threading
import warnings


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Session:
    def __init__(self, conn, options, context, counter):
        self.conn, self.options, self.context, self.counter = conn, options, context, counter
        self.reader = conn.makefile("rb")
        self.secure = False
        self.login = None

    def send(self, line):
        self.conn.sendall((line + "\r\n").encode())

    def line(self):
        data = self.reader.readline(4096)
        if not data:
            raise EOFError
        return data.decode(errors="replace").rstrip("\r\n")

    def ehlo(self):
        if self.secure:
            self.send("250-old.test")
            self.send("250 AUTH PLAIN LOGIN")
        else:
            self.send("250-old.test")
            self.send("250 STARTTLS")

    def starttls(self):
        self.send("220 Ready to start TLS")
        try:
            self.conn = self.context.wrap_socket(self.conn, server_side=True)
        except (ssl.SSLError, OSError) as e:
            log("TLS fail %s" % getattr(e, "reason", e))
            return False
        log("TLS ok %s" % self.conn.version())
        self.reader = self.conn.makefile("rb")
        self.secure = True
        return True

    def auth(self, args):
        if not self.secure:
            self.send("530 5.7.0 Must issue a STARTTLS command first")
            return
        if args[:1] == ["PLAIN"]:
            raw = base64.b64decode(args[1] if len(args) > 1 else self.challenge(""))
            _, user, password = raw.split(b"\0", 2)
        elif args[:1] == ["LOGIN"]:
            user = base64.b64decode(self.challenge("VXNlcm5hbWU6"))
            password = base64.b64decode(self.challenge("UGFzc3dvcmQ6"))
        else:
            self.send("504 5.5.4 Unrecognized authentication type")
            return
        if user == self.options.user.encode() and password == self.options.password.encode():
            self.login = user.decode()
            log("AUTH ok %s" % self.login)
            self.send("235 2.7.0 Authentication successful")
        else:
            log("AUTH fail %s" % user.decode(errors="replace"))
            self.send("535 5.7.8 Authentication credentials invalid")

    def challenge(self, text):
        self.send("334 " + text)
        return self.line()

    def run(self):
        self.send("220 old.test ESMTP")
        sender, recipients = None, []
        while True:
            words = self.line().split(" ")
            verb = words[0].upper()
            if verb in ("EHLO", "HELO"):
                self.ehlo()
            elif verb == "STARTTLS" and not self.secure:
                if not self.starttls():
                    return
            elif verb == "AUTH":
                self.auth(words[1:])
            elif verb == "MAIL" and self.secure:
                sender, recipients = words[1].split(":", 1)[1].strip("<>"), []
                self.send("250 OK")
            elif verb == "RCPT" and sender is not None:
                recipients.append(words[1].split(":", 1)[1].strip("<>"))
                self.send("250 OK")
            elif verb == "DATA" and recipients:
                self.send("354 End data with <CR><LF>.<CR><LF>")
                lines = []
                while True:
                    text = self.reader.readline()
                    if text in (b".\r\n", b""):
                        break
                    lines.append(text[1:] if text.startswith(b".") else text)
                self.save(sender, recipients, b"".join(lines))
                self.send("250 Message accepted for delivery")
                sender, recipients = None, []
            elif verb == "QUIT":
                self.send("221 Bye")
                return
            elif verb in ("NOOP", "RSET"):
                self.send("250 OK")
            else:
                self.send("503 5.5.1 Bad sequence of commands")

    def save(self, sender, recipients, content):
        with self.counter["lock"]:
            self.counter["n"] += 1
            base = os.path.join(self.options.spool, "%d" % self.counter["n"])
        with open(base + ".eml", "wb") as f:
            f.write(content)
        with open(base + ".env", "w") as f:
            f.write("from %s\n" % sender)
            for r in recipients:
                f.write("to %s\n" % r)
            if self.login:
                f.write("auth %s\n" % self.login)
            f.write("tls yes\n")
        log("SAVED %s.eml" % base)


def serve(conn, options, context, counter):
    try:
        Session(conn, options, context, counter).run()
    except (EOFError, OSError, ValueError):
        pass
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--spool", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    options = p.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    # The system's security level forbids these versions; an old server is
    # exactly what is asked for here.
    context.set_ciphers("DEFAULT@SECLEVEL=0")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_1
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    log("READY %d" % listener.getsockname()[1])
    counter = {"n": 0, "lock": threading.Lock()}
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, options, context, counter), daemon=True).start()


main()
