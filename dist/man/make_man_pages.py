#!/usr/bin/env python3
"""Writes the manual page in every language the program speaks, from one
troff template and a file of paragraphs per language, so that each
language's page says what the English one says and no more.

    make_man_pages.py TEMPLATE TEXTS OUTPUT

TEXTS holds <code>.txt for English (en) and every locale code of the
program's languages; each line is `key = text`, `;` starts a comment.  In
the template `{key}` stands for that text.  The English page is written to
OUTPUT/meterix.1, the others to OUTPUT/<code>/meterix.1.

A key missing from a language, or one English does not have, stops the
build: a page would otherwise lack a paragraph without anyone noticing.
"""
import os
import re
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from translate_desktop_file import LOCALE_CODES  # noqa: E402

KEY = re.compile(r"\{([a-z_.]+)\}")
# Pages written without blanks between words: troff may break a line
# after any wide character of a paragraph, and lines are not stretched to
# the margin, which would need blanks to widen.
UNSPACED = {"zh_CN", "zh_TW", "ja"}
# Marks that never begin a line of those pages.
NO_LINE_START = set("、。，．：；！？）」』】ー")


def read_texts(path):
    if not os.path.isfile(path):
        sys.exit(f"make_man_pages: no {path}")
    texts = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith(";"):
                continue
            if " = " not in line:
                sys.exit(f"{path}:{number}: not a `key = text` line")
            key, text = line.split(" = ", 1)
            key, text = key.strip(), text.strip()
            if key in texts:
                sys.exit(f"{path}:{number}: {key} twice")
            if not text:
                sys.exit(f"{path}:{number}: {key} has no text")
            texts[key] = text
    return texts


def break_points(text):
    """Lets troff break a line after any wide character of an unspaced
    page, except before a mark that never begins a line."""
    out = []
    for ch, after in zip(text, text[1:] + " "):
        out.append(ch)
        if unicodedata.east_asian_width(ch) in ("W", "F") and after not in NO_LINE_START:
            out.append("\\:")
    return "".join(out)


def render(template, texts, code, path):
    def one(match):
        key = match.group(1)
        if key not in texts:
            sys.exit(f"make_man_pages: {path} has no {key}")
        return texts[key]

    # The formatter reads the page as UTF-8 because of this first line
    # (man runs it through preconv; by hand: groff -k).
    lines = [] if code == "en" else ['.\\" -*- coding: UTF-8 -*-']
    for line in template:
        text = KEY.sub(one, line)
        # A text at the start of a line must not read as a request.
        if KEY.fullmatch(line):
            if code in UNSPACED:
                # Headings and the name line stay whole: the manual's
                # index reads them.
                text = break_points(text)
            if text[:1] in (".", "'"):
                text = "\\&" + text
        lines.append(text)
        if line.startswith(".TH ") and code != "en":
            # English hyphenation patterns would split other languages'
            # words in the wrong places.
            lines.append(".nh")
            if code in UNSPACED:
                lines.append(".ad l")
    return "\n".join(lines) + "\n"


def main():
    template_path, texts_dir, output = sys.argv[1:4]
    with open(template_path, encoding="utf-8") as f:
        template = f.read().splitlines()
    used = {key for line in template for key in KEY.findall(line)}
    english = read_texts(os.path.join(texts_dir, "en.txt"))
    if set(english) != used:
        sys.exit(f"make_man_pages: en.txt and the template differ in {sorted(set(english) ^ used)}")
    for code in ["en"] + list(LOCALE_CODES.values()):
        path = os.path.join(texts_dir, f"{code}.txt")
        texts = english if code == "en" else read_texts(path)
        missing, extra = used - set(texts), set(texts) - used
        if missing or extra:
            sys.exit(f"make_man_pages: {path}: missing {sorted(missing)}, unknown {sorted(extra)}")
        if '"' in texts["manual"]:
            sys.exit(f"make_man_pages: {path}: the manual's name is quoted in the page and cannot hold a quote")
        folder = output if code == "en" else os.path.join(output, code)
        os.makedirs(folder, exist_ok=True)
        page = render(template, texts, code, path)
        with open(os.path.join(folder, "meterix.1"), "w", encoding="utf-8") as f:
            f.write(page)


if __name__ == "__main__":
    main()
