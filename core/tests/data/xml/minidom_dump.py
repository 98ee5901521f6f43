"""Reference side of the XML differential test.

For each file named on the command line, parses it with xml.dom.minidom and
prints "=== <path>", then "OK" and the canonical dump of the document
element, or "ERR" when minidom refuses the bytes.  The dump has one line per
element start ("E name") and end ("/"), attribute ("A name=value", sorted by name, namespace
declarations left out) and run of text ("T value", adjacent text and CDATA
merged, comments and processing instructions dropped); values are JSON
strings.  The C++ side of the test prints the same format for our tree.

With --no-namespaces the files are read without namespace processing: that
is how the canonical output of xmllint is read back, since xmllint accepts
unbound prefixes.
"""
import json
import sys
import xml.dom.minidom
import xml.dom.expatbuilder
from xml.dom import Node


def dump(element, out):
    out.append("E " + element.tagName)
    attrs = sorted(
        (a.name, a.value)
        for a in element.attributes.values()
        if a.name != "xmlns" and not a.name.startswith("xmlns:")
    )
    for name, value in attrs:
        out.append("A " + name + "=" + json.dumps(value, ensure_ascii=False))
    text = None
    for child in element.childNodes:
        if child.nodeType in (Node.TEXT_NODE, Node.CDATA_SECTION_NODE):
            text = (text or "") + child.data
        elif child.nodeType == Node.ELEMENT_NODE:
            if text is not None:
                out.append("T " + json.dumps(text, ensure_ascii=False))
                text = None
            dump(child, out)
    if text is not None:
        out.append("T " + json.dumps(text, ensure_ascii=False))
    out.append("/")


def main():
    args = sys.argv[1:]
    namespaces = True
    if args and args[0] == "--no-namespaces":
        namespaces = False
        args = args[1:]
    for path in args:
        print("=== " + path)
        try:
            with open(path, "rb") as f:
                if namespaces:
                    doc = xml.dom.minidom.parse(f)
                else:
                    doc = xml.dom.expatbuilder.parse(f, namespaces=False)
        except Exception:
            print("ERR")
            continue
        out = []
        dump(doc.documentElement, out)
        print("OK")
        for line in out:
            sys.stdout.write(line + "\n")


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    main()
