#!/usr/bin/env python3
"""Writes tavik_readings.txt: the toneless pinyin readings of every Han character.

One line per character: the character, a TAB, its readings separated by single spaces. Readings
come from the Unihan database (Debian unicode-data): kMandarin first, then kHanyuPinyin,
kHanyuPinlu, kXHC1983 and kTGHZ2013, each in field order, with tones removed, u-umlaut written v,
and no reading twice.

usage: make_t9_readings.py [--source Unihan_Readings.txt.bz2] --out <dir>
"""
import argparse
import bz2
import os
import re
import unicodedata

FIELDS = ["kMandarin", "kHanyuPinyin", "kHanyuPinlu", "kXHC1983", "kTGHZ2013"]
WORD = re.compile(r"^[a-z]+$")


def toneless(reading: str) -> str:
    out = []
    for ch in unicodedata.normalize("NFD", reading.lower()):
        if ch == "\u0308":  # the diaeresis of u-umlaut
            if out and out[-1] == "u":
                out[-1] = "v"
        elif not unicodedata.combining(ch):
            out.append(ch)
    return "".join(out)


def words(field: str, value: str):
    for item in value.split():
        if field in ("kHanyuPinyin",):
            item = item.split(":", 1)[-1]
            yield from item.split(",")
        elif field in ("kXHC1983", "kTGHZ2013"):
            yield item.split(":", 1)[-1]
        elif field == "kHanyuPinlu":
            yield item.split("(", 1)[0]
        else:
            yield item


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default="/usr/share/unicode/Unihan_Readings.txt.bz2")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    readings = {}  # code point -> field -> list of words
    with bz2.open(args.source, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 3 or parts[1] not in FIELDS:
                continue
            cp = int(parts[0][2:], 16)
            readings.setdefault(cp, {}).setdefault(parts[1], []).extend(words(parts[1], parts[2]))

    lines = []
    for cp in sorted(readings):
        seen = []
        for field in FIELDS:
            for w in readings[cp].get(field, []):
                t = toneless(w)
                if WORD.match(t) and t not in seen:
                    seen.append(t)
        if seen:
            lines.append(f"{chr(cp)}\t{' '.join(seen)}\n")
    with open(os.path.join(args.out, "tavik_readings.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.writelines(lines)
    print(f"tavik_readings.txt: {len(lines)} characters")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
