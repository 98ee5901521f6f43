#!/usr/bin/env python3
"""A scripted gateway on loopback for the UPnP tests: device descriptions
and counter answers, honest and hostile, chosen by path.  Prints "READY
<port>" once it listens.  Every counter request is checked byte for byte
against the request a gateway expects; a wrong one is answered 400.

Arguments: the size of the hostile host's flood of replies per search, and
optionally what of the gateway's the hostile host copies: "udn" (another
USN whose description serves the gateway's own UDN) or "usn" (the gateway's
own USN), answered after the gateway's reply, or before it with "udnfirst"
and "usnfirst"; or "forged": a reply ahead of the gateway's, from its
address and with its USN, whose Location is a closed port there; or
"slow": the gateway's Location is a description that never ends.  Prints
"slow description started" when that one is asked for."""
import http.server
import socket
import socketserver
import sys
import threading
import time

SERVICE = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"


def description(services_xml, url_base="", root_name="Lab Gateway", namespace=True, doctype=""):
    ns = ' xmlns="urn:schemas-upnp-org:device-1-0"' if namespace else ""
    base = "<URLBase>%s</URLBase>" % url_base if url_base else ""
    return ('<?xml version="1.0"?>%s<root%s><specVersion><major>1</major></specVersion>%s'
            '<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType>'
            '<friendlyName>%s</friendlyName><UDN>uuid:root-1</UDN>'
            '<serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>'
            '<serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId><controlURL>/ctl/L3F</controlURL>'
            '</service></serviceList>'
            '<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType>'
            '<friendlyName>WANDevice</friendlyName><UDN>uuid:wan-2</UDN>'
            '<serviceList>%s</serviceList></device></deviceList></device></root>'
            % (doctype, ns, base, root_name, services_xml))


def service(control, service_type=SERVICE):
    return ('<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>'
            '<controlURL>%s</controlURL></service>' % (service_type, control))


DESCRIPTIONS = {
    "/rootDesc.xml": description(service("/ctl/CmnIfCfg")),
    "/plain.xml": description(service("ctl/relative"), namespace=False),
    "/unnamed.xml": description(service("/ctl/CmnIfCfg"), root_name=""),
    "/otherbase.xml": description(service("/ctl/CmnIfCfg"), url_base="http://192.0.2.9:2189/"),
    "/otherhost.xml": description(service("http://192.0.2.9:2189/ctl/CmnIfCfg")),
    "/othertype.xml": description(service("/ctl/CmnIfCfg", SERVICE.replace(":1", ":2"))),
    "/broken.xml": description(service("/ctl/CmnIfCfg"))[:-7],
    "/doctype.xml": description(service("/ctl/CmnIfCfg"),
                                doctype='<!DOCTYPE root [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>'),
    "/entity.xml": description(service("/ctl/CmnIfCfg"), root_name="&b;",
                               doctype='<!DOCTYPE root [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>'),
    "/deep.xml": '<?xml version="1.0"?><root>' + "<x>" * 100000 + "</x>" * 100000 + "</root>",
    # The hostile host's copy of the gateway: its UDN and name, its own
    # counters.
    "/impostor.xml": description(service("/ctl/impostor")),
}

COUNTERS = {
    "TotalBytesReceived": "300000000",
    "TotalBytesSent": "5401322592",
    "TotalPacketsReceived": "250000",
    "TotalPacketsSent": "4000000",
}

BAD_VALUES = {
    "plus": "+1000000", "suffix": "2000000abc", "exponent": "3e6", "hex": "0x3D0900",
    "minus": "-5000000", "empty": "", "comma": "1,000", "big": "18446744073709551616",
    "long": "9" * (2 * 1024 * 1024), "spaced": " \r\n\t42\n ",
}


def expected_body(name):
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n'
            '<s:Envelope s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" '
            'xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">\r\n'
            '<s:Body>\r\n'
            '<u:Get%s xmlns:u="%s" />\r\n'
            '</s:Body>\r\n'
            '</s:Envelope>\r\n' % (name, SERVICE)).encode()


def answer(name, value):
    return ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:Get%sResponse xmlns:u="%s"><New%s>%s</New%s></u:Get%sResponse></s:Body></s:Envelope>\r\n'
            % (name, SERVICE, name, value, name, name)).encode()


FAULT = (b'<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
         b's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault>'
         b'<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
         b'<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>401</errorCode>'
         b'<errorDescription>Invalid Action</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>\r\n')


ENVELOPE = ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">%s</s:Envelope>\r\n')


def response(name, inner):
    return '<u:Get%sResponse xmlns:u="%s">%s</u:Get%sResponse>' % (name, SERVICE, inner, name)


def misplaced(mode, name):
    """Answers with a counter where a gateway puts none: what must be read
    is the Body's response to the action asked, its direct argument."""
    good = "<New%s>1000</New%s>" % (name, name)
    bad = "<New%s>212000000</New%s>" % (name, name)
    if mode == "header":
        return ENVELOPE % ("<s:Header>%s</s:Header><s:Body>%s</s:Body>" % (bad, response(name, good)))
    if mode == "faultdetail":
        return ENVELOPE % ("<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                           "<detail>%s</detail></s:Fault></s:Body>" % bad)
    if mode == "otheraction":
        other = "TotalPacketsSent" if name != "TotalPacketsSent" else "TotalBytesSent"
        return ENVELOPE % ("<s:Body>%s</s:Body>" % response(other, bad))
    if mode == "nested":
        return ENVELOPE % ("<s:Body>%s</s:Body>" % response(name, "<x>%s</x>" % bad))
    if mode == "second":
        return ENVELOPE % ("<s:Body>%s%s</s:Body>" % (response(name, good), response(name, bad)))
    if mode == "bare":
        return response(name, bad)
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stdout.write("%s %s\n" % (self.server.server_address[0], fmt % args))
        sys.stdout.flush()

    def send(self, status, body, content_type="text/xml"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def endless(self, head, chunk):
        try:
            self.wfile.write(head)
            while True:
                self.wfile.write(chunk)
        except OSError:
            self.close_connection = True

    def do_GET(self):
        if self.path in DESCRIPTIONS:
            text = DESCRIPTIONS[self.path]
            if self.server.server_address[0] != "127.0.0.1" and self.path != "/impostor.xml":
                # The hostile host: another device, the gateway's name.
                text = text.replace("uuid:wan-2", "uuid:hostile-wan")
            self.send(200, text.encode())
        elif self.path == "/chunked.xml":
            self.endless(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n<root>\r\n",
                         b"10\r\n<x>aaaaaaaaa</x>\r\n")
        elif self.path == "/slowchunked.xml":
            # Never ends, and never pauses long enough for a read to time out.
            print("slow description started", flush=True)
            try:
                self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                while True:
                    self.wfile.write(b"3\r\n<x>\r\n")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                self.close_connection = True
        elif self.path == "/huge.xml":
            self.endless(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n<root>" % (64 * 1024 * 1024),
                         b"<x>aaaaaaaaa</x>" * 4096)
        else:
            self.send(404, b"not here", "text/plain")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        action = self.headers.get("SOAPAction", "")
        prefix = '"%s#Get' % SERVICE
        name = action[len(prefix):-1] if action.startswith(prefix) and action.endswith('"') else ""
        if (name not in COUNTERS or body != expected_body(name)
                or self.headers.get("Content-Type") != "text/xml"):
            self.send(400, b"unexpected request", "text/plain")
            return
        mode = self.path.rsplit("/", 1)[-1]
        # The client's end of the connection, to tell connections apart.
        print("POST %s from port %d" % (mode, self.client_address[1]), flush=True)
        if mode == "nopackets" and "Packets" in name:
            self.send(500, FAULT)
        elif mode == "fault200":
            self.send(200, FAULT)
        elif misplaced(mode, name) is not None:
            self.send(200, misplaced(mode, name).encode())
        elif mode == "endless":
            self.endless(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"5\r\n<x/>\n\r\n")
        elif mode in BAD_VALUES:
            self.send(200, answer(name, BAD_VALUES[mode]))
        elif mode == "missing":
            self.send(200, answer(name, "1").replace(b"<New", b"<Old").replace(b"</New", b"</Old"))
        elif mode == "impostor":
            self.send(200, answer(name, "1"))
        elif mode == "status":
            self.send(503, b"busy", "text/plain")
        else:
            self.send(200, answer(name, COUNTERS[name]))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


SEARCH = (b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
          b"ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n")


def reply(usn, location, usn_name="USN"):
    return ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
            "%s: %s\r\nEXT:\r\nLOCATION: %s\r\n\r\n" % (usn_name, usn, location)).encode()


GATEWAY_USN = "uuid:gw::urn:schemas-upnp-org:device:InternetGatewayDevice:1"


def ssdp(port, hostile_port, flood, copied):
    """Answers the exact search only: first a flood from the hostile host
    (127.0.0.2), then Locations on other hosts, then the gateway itself,
    then the hostile host's copy of the gateway, if any."""
    def copy_reply(copied):
        # "uuid:0..." comes before the gateway's USN in any sorted table.
        usn = GATEWAY_USN if copied.startswith("usn") else "uuid:0-impostor"
        return reply(usn, "http://127.0.0.2:%d/impostor.xml" % hostile_port)
    # A port nothing listens on: taken from the system, then let go.
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    closed_port = probe.getsockname()[1]
    probe.close()
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 0))
    hostile = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    hostile.bind(("127.0.0.2", 0))
    def serve():
        while True:
            data, sender = listener.recvfrom(65535)
            if data != SEARCH:
                print("unexpected search %r" % data, flush=True)
                continue
            print("search from %s:%d" % sender, flush=True)
            for i in range(flood):
                hostile.sendto(reply("uuid:hostile-%d" % i, "http://127.0.0.2:%d/rootDesc.xml" % hostile_port), sender)
            if copied.endswith("first"):
                hostile.sendto(copy_reply(copied), sender)
            if copied == "forged":
                listener.sendto(reply(GATEWAY_USN, "http://127.0.0.1:%d/rootDesc.xml" % closed_port), sender)
            listener.sendto(reply("uuid:elsewhere", "http://127.0.0.3:%d/rootDesc.xml" % port), sender)
            listener.sendto(reply("uuid:named", "http://localhost:%d/rootDesc.xml" % port), sender)
            hostile.sendto(reply("uuid:pointing", "http://127.0.0.1:%d/rootDesc.xml" % port), sender)
            path = "/slowchunked.xml" if copied == "slow" else "/rootDesc.xml"
            listener.sendto(reply(GATEWAY_USN, "http://127.0.0.1:%d%s" % (port, path), "usn"), sender)
            if copied in ("udn", "usn"):
                hostile.sendto(copy_reply(copied), sender)
    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


if __name__ == "__main__":
    server = Server(("127.0.0.1", 0), Handler)
    hostile_server = Server(("127.0.0.2", 0), Handler)
    threading.Thread(target=hostile_server.serve_forever, daemon=True).start()
    flood = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    copied = sys.argv[2] if len(sys.argv) > 2 else ""
    udp = ssdp(server.server_address[1], hostile_server.server_address[1], flood, copied)
    print("READY %d %d" % (server.server_address[1], udp), flush=True)
    server.serve_forever()
