#!/usr/bin/env python3
"""The built manual pages as man shows them: each of the 26 formats without
a single warning (groff -ww, and man's own run), its name line is found by
the manual's index, and every paragraph of its language is in what the
reader sees.  Then the generator is fed broken language files and must
refuse each one.

    check_man_pages.py GENERATOR TEMPLATE TEXTS BUILT_PAGES
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

generator, template, texts_dir, built = sys.argv[1:5]
sys.path.insert(0, os.path.dirname(os.path.abspath(generator)))
from make_man_pages import read_texts  # noqa: E402
from translate_desktop_file import LOCALE_CODES  # noqa: E402

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}")


def run(args, **env):
    return subprocess.run(args, capture_output=True, text=True, env={**os.environ, **env})


def visible(text):
    """The letters and digits a reader sees of a troff text: blanks,
    hyphens and punctuation go (the formatter breaks lines, hyphenates and
    draws quotes as it likes), and so do the differences of Unicode forms
    (it writes the Greek acute accent as the oxia)."""
    text = re.sub(r"\\f[BIR]|\\:|\\&|\\\(..|\\\[[^]]+\]", "", text)
    text = unicodedata.normalize("NFD", text)
    return "".join(ch for ch in text if unicodedata.category(ch)[0] in "LMN")


codes = ["en"] + list(LOCALE_CODES.values())
for code in codes:
    page = os.path.join(built, "meterix.1") if code == "en" else os.path.join(built, code, "meterix.1")
    if not os.path.isfile(page):
        fail(f"{code}: no page at {page}")
        continue
    groff = run(["groff", "-k", "-man", "-Tutf8", "-ww", "-z", page])
    if groff.returncode != 0 or groff.stderr:
        fail(f"{code}: groff -ww: {groff.stderr.strip()}")
    shown = run(["man", "--warnings", "-l", page], MANWIDTH="80", MAN_KEEP_FORMATTING="", LANG="C.UTF-8")
    if shown.returncode != 0 or shown.stderr:
        fail(f"{code}: man --warnings -l: {shown.stderr.strip()}")
    # The overstrikes of bold and underlined letters removed.
    seen = visible(re.sub(r".\x08", "", shown.stdout))
    texts = read_texts(os.path.join(texts_dir, f"{code}.txt"))
    for key, text in texts.items():
        if visible(text) not in seen:
            fail(f"{code}: {key} is not on the page")
    index = run(["lexgrog", page])
    summary = texts["summary"]
    if index.returncode != 0 or f'"meterix - {summary}"' not in index.stdout:
        fail(f"{code}: the index reads the name line as {index.stdout.strip()!r}")


# Broken language files: each must stop the build with a message naming it.
def broken(case, change):
    with tempfile.TemporaryDirectory() as work:
        texts = os.path.join(work, "texts")
        shutil.copytree(texts_dir, texts)
        path = os.path.join(texts, "de.txt")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(change(lines)) + "\n")
        result = run([sys.executable, generator, template, texts, os.path.join(work, "out")])
        if result.returncode == 0:
            fail(f"the generator accepted {case}")
        elif "de.txt" not in result.stderr:
            fail(f"the generator refused {case} without naming the file: {result.stderr.strip()}")


def without(key):
    return lambda lines: [l for l in lines if not l.startswith(key + " = ")]


cases = [
    ("a missing paragraph", without("files.lock")),
    ("a paragraph English does not have", lambda lines: lines + ["files.extra = Noch ein Absatz."]),
    ("a key twice", lambda lines: lines + [next(l for l in lines if l.startswith("env.home = "))]),
    ("an empty paragraph", lambda lines: [re.sub(r"^(env\.home = ).*", r"\1", l) for l in lines]),
    ("a quote in the manual's name", lambda lines: [re.sub(r"^manual = ", 'manual = "', l) for l in lines]),
]
for case, change in cases:
    broken(case, change)
with tempfile.TemporaryDirectory() as work:
    texts = os.path.join(work, "texts")
    shutil.copytree(texts_dir, texts)
    os.remove(os.path.join(texts, "sl.txt"))
    result = run([sys.executable, generator, template, texts, os.path.join(work, "out")])
    if result.returncode == 0 or "sl.txt" not in result.stderr:
        fail(f"a language without its file: exit {result.returncode}, {result.stderr.strip()}")

if not failures:
    print(f"ok: {len(codes)} manual pages, {len(read_texts(os.path.join(texts_dir, 'en.txt')))} texts each")
sys.exit(1 if failures else 0)
