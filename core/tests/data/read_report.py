# Reads a report file back with a real parser and compares what it finds with
# the expected content given as JSON on standard input.  Prints both and exits
# 1 when they differ.  Usage: read_report.py csv|html|xml|json FILE [ENCODING SEPARATOR]
import csv
import json
import subprocess
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser


def read_csv(path, encoding, sep):
    with open(path, encoding=encoding, newline='') as f:
        return list(csv.reader(f, delimiter=sep, strict=True))


class HtmlTables(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = None
        self.tables = []
        self.cell = None
        self.row = None
        self.heads = 0
        self.row_class = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'table':
            self.tables.append({"id": a.get("id", ""), "caption": "", "header": [], "rows": [], "summary": None})
        elif tag == 'tr':
            self.row, self.heads, self.row_class = [], 0, a.get("class")
        elif tag in ('td', 'th', 'caption', 'title'):
            self.cell = ''
            self.heads += tag == 'th'

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data

    def handle_endtag(self, tag):
        if tag in ('td', 'th'):
            self.row.append(self.cell)
        elif tag == 'caption':
            self.tables[-1]["caption"] = self.cell
        elif tag == 'title':
            self.title = self.cell
        elif tag == 'tr':
            t = self.tables[-1]
            if self.row_class == 'sum':
                t["summary"] = self.row
            elif self.row and self.heads == len(self.row):
                t["header"] = self.row
            else:
                t["rows"].append(self.row)
        if tag in ('td', 'th', 'caption', 'title'):
            self.cell = None


def read_html(path):
    # The HTML parser of libxml2 reports problems on standard error only.
    run = subprocess.run(['xmllint', '--html', '--noout', path], capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        print("xmllint --html:", run.returncode, run.stderr)
        sys.exit(1)
    p = HtmlTables()
    with open(path, encoding='utf-8', newline='') as f:
        p.feed(f.read())
    p.close()
    return {"title": p.title, "tables": p.tables}


def cells(element):
    return [[c.tag, c.text or ""] for c in element]


def read_xml(path):
    root = ET.parse(path).getroot()
    if root.tag != 'root':
        return None
    tables = []
    for t in root.findall('table'):
        s = t.find('summary')
        tables.append({"id": t.get("id", ""), "caption": t.findtext('caption') or "",
                       "rows": [cells(r) for r in t.find('records').findall('record')],
                       "summary": cells(s) if s is not None else None})
    return tables


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == 'csv':
        got = read_csv(path, sys.argv[3], sys.argv[4])
    elif kind == 'html':
        got = read_html(path)
    elif kind == 'xml':
        got = read_xml(path)
    else:
        with open(path, encoding='utf-8') as f:
            got = json.load(f)
    want = json.load(sys.stdin)
    if got != want:
        print("got: ", json.dumps(got, ensure_ascii=False))
        print("want:", json.dumps(want, ensure_ascii=False))
        sys.exit(1)


main()
