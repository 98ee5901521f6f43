#!/usr/bin/python3
"""Reads one mail message from standard input and reports, line by line,
what Python's own e-mail parser (policy.default) makes of it, so that the
C++ tests compare our builder's output with an independent reader.

Every value is hex-encoded UTF-8 (or raw bytes for attachment data):
    defect <where> <defect class>          one per defect found anywhere
    longest <n>                            the longest line, CR LF excluded
    header <name hex> <decoded value hex>  every top-level header, in order
    address <header> <display hex> <addr-spec hex>
    text <content type> <decoded text hex>
    attachment <content type> <filename hex or -> <disposition> <data hex>
"""
import email
import sys
from email import policy


def h(text):
    return text.encode("utf-8", "surrogateescape").hex() or "-"


def main():
    data = sys.stdin.buffer.read()
    longest = max((len(line) for line in data.split(b"\r\n")), default=0)
    print("longest %d" % longest)
    msg = email.message_from_bytes(data, policy=policy.default)
    for part in msg.walk():
        for d in part.defects:
            print("defect part %s" % type(d).__name__)
        for name, value in part.items():
            for d in getattr(value, "defects", ()):
                print("defect %s %s" % (name, type(d).__name__))
    for name, value in msg.items():
        print("header %s %s" % (h(name), h(str(value))))
        if name.lower() in ("from", "sender", "to", "cc", "reply-to", "bcc"):
            for a in value.addresses:
                print("address %s %s %s" % (name.lower(), h(a.display_name), h(a.addr_spec)))
    for part in msg.walk():
        if part.is_multipart():
            continue
        disposition = part.get_content_disposition()
        if disposition is None and part.get_content_maintype() == "text":
            print("text %s %s" % (part.get_content_type(), h(part.get_content())))
        else:
            filename = part.get_filename()
            print("attachment %s %s %s %s" % (part.get_content_type(), h(filename) if filename else "-",
                                              disposition, part.get_payload(decode=True).hex() or "-"))


main()
