#!/usr/bin/python3
"""An https endpoint that takes automatic reports by POST, for the report
tests: python's http.server behind TLS with a leaf of the test PKI.

Usage: report_post_server.py FOLDER CERT_CHAIN_PEM KEY_PEM ANSWER...
(CERT_CHAIN_PEM "-" serves plain http.)
Each request takes the next ANSWER (the last one repeats): a status code
to answer with, "cut" to close the connection without a word, or
"redirect" to answer 301 with a Location on this server.  Request n is
recorded byte for byte in FOLDER as n.head (the bytes of the request line
and headers as they came off the connection, up to and with the empty
line) and n.body.  Prints "port <n>" once listening on 127.0.0.1.
"""
import http.server
import os
import ssl
import sys
import threading

folder, chain, key = sys.argv[1:4]
answers = sys.argv[4:]
lock = threading.Lock()
count = [0]


class Recording:
    """The connection's reader, keeping a copy of every byte read through
    it: what the parser took apart is then at hand as it was sent."""

    def __init__(self, reader):
        self.reader = reader
        self.taken = bytearray()

    def readline(self, *args):
        line = self.reader.readline(*args)
        self.taken += line
        return line

    def read(self, *args):
        data = self.reader.read(*args)
        self.taken += data
        return data

    def __getattr__(self, name):
        return getattr(self.reader, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.rfile = Recording(self.rfile)

    def do_POST(self):
        with lock:
            n = count[0]
            count[0] += 1
        head = bytes(self.rfile.taken)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.rfile.taken.clear()
        with open(os.path.join(folder, "%d.body" % n), "wb") as f:
            f.write(body)
        with open(os.path.join(folder, "%d.head" % n), "wb") as f:
            f.write(head)
        answer = answers[min(n, len(answers) - 1)]
        if answer == "cut":
            self.close_connection = True
            self.connection.close()
            return
        if answer == "redirect":
            self.send_response(301)
            self.send_header("Location", "/elsewhere")
        else:
            self.send_response(int(answer))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if chain != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
