#!/usr/bin/python3
"""A stand-in for an HTTPS mail service, for the e-mail front end's tests.

Usage: mail_service_peer.py CHAIN KEY
It listens on 127.0.0.1 (a free port), speaks TLS with CHAIN and KEY,
prints "READY <port>", and for every POST prints one line
    POST <path> <content-type> <body as hex>
then answers 202 "queued", or 400 "bad sender" when the path ends in
"/refuse".
"""
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        sys.stdout.write("POST %s %s %s\n" % (self.path, self.headers.get("Content-Type", "-"), body.hex()))
        sys.stdout.flush()
        status, text = (400, b"bad sender") if self.path.endswith("/refuse") else (202, b"queued")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(text)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(text)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("READY %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


main()
