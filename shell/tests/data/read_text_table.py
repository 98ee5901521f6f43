# Reads the first table of a plain-text report by its columns and compares
# it with the expected content given as JSON on standard input
# ({"caption", "header", "rows"}).  The columns are the runs of "=" in the
# line under the header; every cell is the text within its column's span,
# blanks around it dropped.  Prints both and exits 1 when they differ.
# Usage: read_text_table.py FILE
import json
import sys


def main():
    with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
        lines = f.read().split('\r\n')
    under = next(i for i, l in enumerate(lines) if l and set(l) <= {'=', ' '})
    spans, start = [], None
    for i, c in enumerate(lines[under] + ' '):
        if c == '=' and start is None:
            start = i
        elif c != '=' and start is not None:
            spans.append((start, i))
            start = None

    def cells(line):
        return [line[a:b].strip() for a, b in spans]

    rows = []
    for line in lines[under + 1:]:
        if not line:
            break
        rows.append(cells(line))
    got = {"caption": "\n".join(lines[:under - 1]), "header": cells(lines[under - 1]), "rows": rows}
    want = json.load(sys.stdin)
    if got != want:
        print("got: ", json.dumps(got, ensure_ascii=False))
        print("want:", json.dumps(want, ensure_ascii=False))
        sys.exit(1)


main()
