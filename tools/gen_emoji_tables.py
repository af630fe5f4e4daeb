#!/usr/bin/env python3
"""Emoji hint tables from CLDR's emoji annotations (Debian package unicode-cldr-core).

For each keyboard language, writes tavik_emoji_<language>.tsv: one line per keyword, the
keyword in lower case, a tab, then the emoji it names separated by tabs, best first; lines in
ascending byte order of their keywords, as the emoji-hint reader's halving search needs.

Keywords are an annotation's " | "-separated words and its spoken name. An emoji is an annotated
sequence whose first character is a symbol of general category So (this leaves out the
punctuation and mathematical signs CLDR also annotates) other than a lone skin-tone modifier.
Best first: emoji whose spoken name is the keyword itself, then the rest in the file's order.

usage: gen_emoji_tables.py --cldr <annotations dir> --out <dir>
"""
import argparse
import os
import sys
import unicodedata
import xml.etree.ElementTree as ET

LANGUAGES = ["ja", "zh", "zh_Hant", "en", "ko", "es", "fr", "de", "pt"]


def is_emoji(cp: str) -> bool:
    first = cp[0]
    if "\U0001F3FB" <= first <= "\U0001F3FF" and len(cp) == 1:
        return False
    return unicodedata.category(first) == "So"


def clean(word: str) -> str:
    # A keyword never holds a tab or line break: those would break the table's lines.
    return " ".join(word.replace("\t", " ").split()).lower()


def table(path: str) -> list:
    keywords = {}  # keyword -> [(rank, order, emoji)]
    order = 0
    for node in ET.parse(path).getroot().iter("annotation"):
        cp = node.get("cp") or ""
        if not cp or not is_emoji(cp) or not node.text:
            continue
        order += 1
        if node.get("type") == "tts":
            words, rank = [node.text], 0
        else:
            words, rank = node.text.split("|"), 1
        for word in words:
            key = clean(word)
            if key:
                keywords.setdefault(key, []).append((rank, order, cp))
    lines = []
    for key in sorted(keywords, key=lambda k: k.encode("utf-8")):
        seen, emoji = set(), []
        for _, _, cp in sorted(keywords[key]):
            if cp not in seen:
                seen.add(cp)
                emoji.append(cp)
        lines.append(key + "\t" + "\t".join(emoji))
    return lines


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cldr", required=True, help="CLDR common/annotations directory")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for language in LANGUAGES:
        source = os.path.join(args.cldr, language + ".xml")
        lines = table(source)
        if not lines:
            print(f"gen_emoji_tables: no emoji annotations in {source}", file=sys.stderr)
            return 1
        with open(os.path.join(args.out, f"tavik_emoji_{language}.tsv"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
