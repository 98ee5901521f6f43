#!/usr/bin/python3
"""python's HTTP/1.0 file and CGI server behind TLS 1.3, for the HTTP
client's tests over https: bodies without a length end when the connection
does, and here that end is an orderly one (close_notify, then FIN), as a
TLS client needs it to take the body as complete.

Usage: https_http10_server.py DIRECTORY CERT_CHAIN_PEM KEY_PEM
Prints "port <n>" once listening on 127.0.0.1.
"""
import functools
import http.server
import ssl
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)


class Handler(http.server.CGIHTTPRequestHandler):
    # A forked script would write plaintext straight to the socket; a
    # subprocess's output goes through the TLS stream instead.
    have_fork = False


class Server(http.server.ThreadingHTTPServer):
    def shutdown_request(self, request):
        try:
            request = request.unwrap()
        except (OSError, ValueError):
            pass
        super().shutdown_request(request)


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.minimum_version = ssl.TLSVersion.TLSv1_3
context.load_cert_chain(sys.argv[2], sys.argv[3])
server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
