#!/usr/bin/env python3
"""Adds keys to every section of languages.txt.

Usage: add_translations.py FILE.json
The JSON file maps a comment line (the group, without "; ") to a list of
entries, each an object from language name to text, the "English" text being
the key.  Every one of the 26 sections must be given.  The file keeps its
byte-order mark and CR LF line ends; a key already present is refused.
"""
import json
import sys

PATH = __file__.rsplit("/", 1)[0] + "/languages.txt"


def main():
    groups = json.load(open(sys.argv[1], encoding="utf-8"))
    raw = open(PATH, "rb").read().decode("utf-8-sig")
    lines = raw.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    sections = []  # (name, [lines])
    for line in lines:
        if line.startswith("["):
            sections.append((line[1:-1], [line]))
        elif sections:
            sections[-1][1].append(line)
    names = [n for n, _ in sections]
    for comment, entries in groups.items():
        for entry in entries:
            if sorted(entry) != sorted(names):
                sys.exit("entry %r does not name every section" % entry.get("English"))
        for name, body in sections:
            keys = {l.split("=", 1)[0].strip() for l in body if "=" in l}
            body.append("; " + comment)
            for entry in entries:
                key = entry["English"]
                if key in keys:
                    sys.exit("key already present: %r" % key)
                body.append("%s = %s" % (key, entry[name]))
    out = "\r\n".join(l for _, body in sections for l in body) + "\r\n"
    open(PATH, "wb").write(b"\xef\xbb\xbf" + out.encode("utf-8"))


if __name__ == "__main__":
    main()
