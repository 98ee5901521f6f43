#!/usr/bin/env python3
"""Writes the desktop entry or the AppStream file with the program's own
translations, taken from resources/languages.txt, so that a text the menu or
a software centre shows is translated once, where every other text is.

    translate_desktop_file.py LANGUAGES TEMPLATE OUTPUT

In the template a text to translate is an English key in braces.  A desktop
entry line `Key={text}` gets a `Key[code]=` line for every language after
it; an XML line `<tag>{text}</tag>` gets a copy with `xml:lang` for every
language.  A key missing from a language stops the build: the menu would
otherwise show English in that language without anyone noticing.
"""
import re
import sys
from xml.sax.saxutils import escape

# The locale code each section of languages.txt stands for (the same codes
# the program reads from LANG, core/settings/language.cpp).
LOCALE_CODES = {
    "Russian": "ru", "French": "fr", "German": "de", "Chinese (Simplified)": "zh_CN",
    "Chinese (Traditional)": "zh_TW", "Polish": "pl", "Italian": "it", "Portuguese": "pt",
    "Swedish": "sv", "Spanish": "es", "Korean": "ko", "Finnish": "fi", "Czech": "cs", "Dutch": "nl",
    "Japanese": "ja", "Norwegian": "nb", "Danish": "da", "Greek": "el", "Ukrainian": "uk",
    "Turkish": "tr", "Romanian": "ro", "Hungarian": "hu", "Bulgarian": "bg", "Slovak": "sk",
    "Slovenian": "sl",
}

KEY = re.compile(r"\{([^{}]+)\}")


def read_sections(path):
    """{language: {English key: translation}} in the file's order."""
    sections = {}
    current = None
    with open(path, encoding="utf-8-sig") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif current is not None and line and not line.startswith(";") and "=" in line:
                key, text = line.split("=", 1)
                current[key.strip()] = text.strip()
    return sections


def translate(line, table, language, xml):
    def one(match):
        key = match.group(1)
        if key not in table:
            sys.exit(f"translate_desktop_file: '{key}' has no {language} translation in languages.txt")
        return escape(table[key]) if xml else table[key]

    text = KEY.sub(one, line)
    # Sentences joined by a blank read wrongly after a full-width stop.
    return re.sub(r"([。！？]) ", r"\1", text)


def main():
    languages, template, output = sys.argv[1:4]
    sections = read_sections(languages)
    missing = set(LOCALE_CODES) - set(sections)
    if missing:
        sys.exit(f"translate_desktop_file: no section for {', '.join(sorted(missing))} in languages.txt")
    xml = template.endswith(".xml.in")
    lines = []
    with open(template, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not KEY.search(line):
                lines.append(line)
                continue
            lines.append(translate(line, sections["English"], "English", xml))
            for language, code in LOCALE_CODES.items():
                text = translate(line, sections[language], language, xml)
                if xml:
                    text = re.sub(r"<(\w+)>", rf'<\1 xml:lang="{code}">', text, count=1)
                else:
                    text = re.sub(r"^([^=]+)=", rf"\1[{code}]=", text, count=1)
                lines.append(text)
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
