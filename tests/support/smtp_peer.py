#!/usr/bin/python3
"""A real mail server for the SMTP client's tests, built on aiosmtpd.

It listens on 127.0.0.1 (--port, 0 = any), prints "READY <port>" once it
accepts, and logs what it decided on standard output so that tests can see
what really happened on the server's side:
    AUTH <mechanism> ok|fail <login>
    MAIL <sender>
    RCPT <recipient> <code>
    SAVED <file>
Messages are saved, exactly as received after the dot, under --spool as
<n>.eml with the envelope beside them in <n>.env ("from" line, then one
"to" line per accepted recipient, then "auth <login>" when authenticated).

--mechanisms chooses what AUTH offers (PLAIN LOGIN CRAM-MD5 CRAM-SHA1
XOAUTH2); --broken names mechanisms that always answer 535; --reject names
recipients refused with 550; --refuse-data names recipients whose message
is refused with 554 after DATA (logged "DATA 554"); --pipelining adds PIPELINING to the EHLO
reply (aiosmtpd reads commands in order, so a pipelined client is served).
AUTH is allowed on the plain connection (auth_require_tls=False) unless
TLS is asked for.

With --cert and --key the server speaks TLS: --starttls offers STARTTLS
with require_starttls and auth_require_tls (nothing but EHLO, NOOP, QUIT
and STARTTLS before the handshake, no AUTH in the clear); --implicit-tls
wraps the listening socket instead (the client's first bytes are its
handshake).  Each saved envelope then carries "tls yes" or "tls no", read
from the connection the message came over.

--refuse-mail answers MAIL FROM with 553, --refuse-all-data every message's
end with 554: the server's refusals after the recipients.
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ALL = ["PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1", "XOAUTH2"]


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Handler:
    def __init__(self, options):
        self.options = options
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.options.pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.options.reject:
            log("RCPT %s 550" % address)
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        log("RCPT %s 250" % address)
        return "250 OK"

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.options.refuse_mail:
            log("MAIL %s 553" % address)
            return "553 5.7.1 <%s>: Sender address rejected" % address
        envelope.mail_from = address
        log("MAIL %s" % address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.options.refuse_all_data:
            log("DATA 554")
            return "554 5.6.0 Message content rejected"
        if any(r in self.options.refuse_data for r in envelope.rcpt_tos):
            log("DATA 554")
            return "554 5.7.1 Message refused by policy"
        self.count += 1
        base = os.path.join(self.options.spool, "%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("from %s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("to %s\n" % r)
            if session.login_data is not None:
                f.write("auth %s\n" % session.login_data.decode())
            secure = server.transport.get_extra_info("ssl_object") is not None
            f.write("tls %s\n" % ("yes" if secure else "no"))
        log("SAVED %s.eml" % base)
        return "250 Message accepted for delivery"

    def decide(self, mechanism, login, good):
        ok = good and mechanism not in self.options.broken
        log("AUTH %s %s %s" % (mechanism, "ok" if ok else "fail", login.decode(errors="replace")))
        return ok

    async def cram(self, server, args, digest, mechanism):
        challenge = ("<%d.%d@mail.test>" % (os.getpid(), self.count)).encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        login, _, mac = answer.rpartition(b" ")
        expected = hmac.new(self.options.password.encode(), challenge, digest).hexdigest().encode()
        good = login == self.options.user.encode() and hmac.compare_digest(mac, expected)
        ok = self.decide(mechanism, login, good)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(login, b"") if ok else None)

    async def auth_CRAM__MD5(self, server, args):
        return await self.cram(server, args, hashlib.md5, "CRAM-MD5")

    async def auth_CRAM__SHA1(self, server, args):
        return await self.cram(server, args, hashlib.sha1, "CRAM-SHA1")

    async def auth_XOAUTH2(self, server, args):
        if len(args) != 2:
            return AuthResult(success=False, handled=False)
        raw = base64.b64decode(args[1], validate=True)
        fields = raw.split(b"\x01")
        login = fields[0][len(b"user="):] if fields[0].startswith(b"user=") else b""
        good = (len(fields) == 4 and fields[2:] == [b"", b""] and login == self.options.user.encode()
                and fields[1] == b"auth=Bearer " + self.options.password.encode())
        ok = self.decide("XOAUTH2", login, good)
        if not ok:
            # The error travels as a challenge; the client's empty answer
            # lets the server finish with its refusal.
            await server.challenge_auth(b'{"status":"401"}')
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=LoginPassword(login, b""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--spool", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--mechanisms", default=" ".join(ALL))
    p.add_argument("--broken", default="")
    p.add_argument("--reject", action="append", default=[])
    p.add_argument("--refuse-data", action="append", default=[])
    p.add_argument("--pipelining", action="store_true")
    p.add_argument("--require-auth", action="store_true")
    p.add_argument("--cert", default="")
    p.add_argument("--key", default="")
    p.add_argument("--starttls", action="store_true")
    p.add_argument("--implicit-tls", action="store_true")
    p.add_argument("--refuse-mail", action="store_true")
    p.add_argument("--refuse-all-data", action="store_true")
    options = p.parse_args()
    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
    options.broken = options.broken.split()
    offered = options.mechanisms.split()
    handler = Handler(options)

    def authenticator(server, session, envelope, mechanism, auth_data):
        good = (isinstance(auth_data, LoginPassword) and auth_data.login == options.user.encode()
                and auth_data.password == options.password.encode())
        ok = handler.decide(mechanism, auth_data.login, good)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    def factory():
        tls = {}
        if options.starttls:
            tls = dict(tls_context=context, require_starttls=True, auth_require_tls=True)
        else:
            # Implicit TLS: aiosmtpd only knows of TLS it started itself, so
            # it must not hold AUTH back for a STARTTLS that never comes.
            tls = dict(auth_require_tls=False)
        return SMTP(handler, hostname="mail.test", auth_required=options.require_auth, authenticator=authenticator,
                    auth_exclude_mechanism=[m for m in ALL if m not in offered], **tls)

    loop = asyncio.new_event_loop()
    listening = context if options.implicit_tls else None
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", options.port, ssl=listening))
    log("READY %d" % server.sockets[0].getsockname()[1])
    loop.run_forever()


main()
