#!/usr/bin/env python3
"""Makes the Japanese dictionary tavik_japanese.jadic from IPADIC (Debian's mecab-ipadic).

Readings are the entries' katakana readings moved to hiragana; entries whose reading holds
anything but kana and the prolonged sound mark are left out. The connection matrix is stored as
one byte per cell times a step, with no offset: connection costs are clamped below at CLAMP and
stored as (cost - CLAMP) / STEP, which adds -CLAMP to every connection. WORD_OFFSET of that is
taken back off every word cost (floored at 0, which also makes the u16 costs non-negative); the
rest stays as a per-word penalty that favours fewer, longer words.

IPADIC's costs rank the spellings of a given text, not the texts of a given reading, so three
penalties make the everyday spelling of a reading come first: a katakana spelling where the same
reading and class also has one with kanji, a proper noun, and a kanji outside the Joyo list
(Unihan's kJoyoKanji).

usage: make_jadic.py --source /usr/share/mecab/dic/ipadic --joyo Unihan_OtherMappings.txt.bz2 --out DIR
"""
import argparse
import bz2
import glob
import os
import struct
import sys
import time

CLAMP = -8000        # connection costs below this (0.2% of the matrix) are raised to it
STEP = 55            # connection_weight: (5824 - CLAMP) / 255 rounded up
WORD_OFFSET = 4000   # taken off every word cost; CLAMP + WORD_OFFSET remains per word
KATAKANA_PENALTY = 5000
PROPER_NOUN_PENALTY = 2000
RARE_KANJI_PENALTY = 3000
BOUNDARY = 0    # BOS/EOS
PROLONGED = 0x30FC


def hiragana_key(reading):
    """(hiragana text, key bytes) of a katakana reading, or None."""
    text, key = [], bytearray()
    for ch in reading:
        c = ord(ch)
        if 0x30A1 <= c <= 0x30F6:  # ァ..ヶ, ヴ ヵ ヶ included (ゔ ゕ ゖ)
            text.append(chr(c - 0x60))
            key.append(c - 0x60 - 0x3040)
        elif c == PROLONGED:
            text.append(ch)
            key.append(95)
        else:
            return None
    return ("".join(text), bytes(key)) if key else None


def joyo_kanji(path):
    kanji = set()
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            fields = line.split("\t")
            if len(fields) > 2 and fields[1] == "kJoyoKanji":
                kanji.add(chr(int(fields[0][2:], 16)))
    if len(kanji) < 2000:
        sys.exit(f"make_jadic: only {len(kanji)} Joyo kanji in {path}")
    return kanji


def has_kanji(text):
    return any(0x4E00 <= ord(ch) <= 0x9FFF for ch in text)


def unknown_classes(source):
    """(symbol class, unknown kana class) from unk.def: the DEFAULT and first HIRAGANA rows."""
    symbol = kana = None
    with open(os.path.join(source, "unk.def"), encoding="euc-jp") as f:
        for line in f:
            fields = line.split(",")
            if fields[0] == "DEFAULT" and symbol is None:
                symbol = int(fields[1])
            if fields[0] == "HIRAGANA" and kana is None:
                kana = int(fields[1])
    return symbol, kana


def particle_range(source):
    """The class ids of particles and auxiliary verbs (one run in left-id.def): a sentence rarely starts there."""
    ids = []
    with open(os.path.join(source, "left-id.def"), encoding="euc-jp") as f:
        for line in f:
            num, feature = line.split(" ", 1)
            if feature.startswith("助詞") or feature.startswith("助動詞"):
                ids.append(int(num))
    ids.sort()
    if not ids or ids[-1] - ids[0] + 1 != len(ids):
        sys.exit("make_jadic: particles are not one run of class ids")
    return ids[0], ids[-1] + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--joyo", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    started = time.monotonic()

    with open(os.path.join(args.source, "matrix.def")) as f:
        right_size, left_size = map(int, f.readline().split())
        if right_size != left_size:
            sys.exit("make_jadic: the matrix is not square")
        m = right_size
        matrix = bytearray(m * m)
        lowest = highest = 0
        clamped = 0
        for line in f:
            r, l, c = line.split()
            c = int(c)
            lowest, highest = min(lowest, c), max(highest, c)
            if c < CLAMP:
                c, clamped = CLAMP, clamped + 1
            v = (c - CLAMP + STEP // 2) // STEP
            if v > 255:
                sys.exit(f"make_jadic: connection cost {c} does not fit the step {STEP}")
            matrix[int(r) * m + int(l)] = v

    joyo = joyo_kanji(args.joyo)
    keys = {}  # key bytes -> list of (surface code, left, right, cost)
    total = kept = 0
    low_cost, high_cost = None, None
    for path in sorted(glob.glob(os.path.join(args.source, "*.csv"))):
        with open(path, encoding="euc-jp") as f:
            for line in f:
                fields = line.rstrip("\n").split(",")
                total += 1
                if len(fields) < 12:
                    continue
                surface, left, right, cost = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
                low_cost = cost if low_cost is None else min(low_cost, cost)
                high_cost = cost if high_cost is None else max(high_cost, cost)
                hk = hiragana_key(fields[11])
                if hk is None:
                    continue
                hira, key = hk
                if surface == hira:
                    code = 0xFFFF
                elif surface == fields[11]:
                    code = 0xFFFE
                else:
                    code = surface
                if fields[5] == "固有名詞":
                    cost += PROPER_NOUN_PENALTY
                if any(0x3400 <= ord(ch) <= 0x9FFF and ch not in joyo for ch in surface):
                    cost += RARE_KANJI_PENALTY
                keys.setdefault(key, []).append([code, left, right, cost])
                kept += 1
    for entries_of_key in keys.values():
        kanji_classes = {e[1] for e in entries_of_key if isinstance(e[0], str) and has_kanji(e[0])}
        for e in entries_of_key:
            if e[0] == 0xFFFE and e[1] in kanji_classes:
                e[3] += KATAKANA_PENALTY
            e[3] = min(max(0, e[3] - WORD_OFFSET), 0xFFFF)

    symbol, unknown_kana = unknown_classes(args.source)
    penalty_low, penalty_high = particle_range(args.source)

    ordered = sorted(keys)
    key_text = bytearray()
    key_offsets = [0]
    key_entries = [0]
    entries = bytearray()
    surfaces = bytearray()
    surface_at = {}
    count = 0
    for key in ordered:
        key_text += key
        key_offsets.append(len(key_text))
        # Cheapest first within a reading; Python's sort is stable for equal costs.
        for code, left, right, cost in sorted(keys[key], key=lambda e: e[3]):
            if isinstance(code, str):
                raw = code.encode("utf-8")
                if raw not in surface_at:
                    surface_at[raw] = len(surfaces)
                    surfaces += raw
                entries += struct.pack("<IHHHH", surface_at[raw], len(raw), left, right, cost)
            else:
                entries += struct.pack("<IHHHH", 0, code, left, right, cost)
            count += 1
        key_entries.append(count)

    key_text_at = 64
    key_offsets_at = key_text_at + len(key_text)
    key_entries_at = key_offsets_at + 4 * len(key_offsets)
    entries_at = key_entries_at + 4 * len(key_entries)
    surfaces_at = entries_at + len(entries)
    matrix_at = surfaces_at + len(surfaces)
    header = b"TVJA" + struct.pack("<IIIIi", 1, len(ordered), count, m, STEP)
    header += struct.pack("<HHHHHHHH", BOUNDARY, 0, symbol, 0, unknown_kana, 0, penalty_low, penalty_high)
    header += struct.pack("<IIIIII", key_text_at, key_offsets_at, key_entries_at, entries_at, surfaces_at, matrix_at)
    assert len(header) == 64

    os.makedirs(args.out, exist_ok=True)
    final = os.path.join(args.out, "tavik_japanese.jadic")
    temporary = final + ".tmp"  # renamed into place: a mapped file must never be rewritten in place
    with open(temporary, "wb") as f:
        f.write(header)
        f.write(key_text)
        f.write(struct.pack(f"<{len(key_offsets)}I", *key_offsets))
        f.write(struct.pack(f"<{len(key_entries)}I", *key_entries))
        f.write(entries)
        f.write(surfaces)
        f.write(matrix)
    os.replace(temporary, final)
    print(f"make_jadic: {total} entries read, {kept} kept under {len(ordered)} readings; {m} classes; "
          f"connections {lowest}..{highest} ({clamped} raised to {CLAMP}), step {STEP}, "
          f"{-CLAMP - WORD_OFFSET} per word; "
          f"word costs {low_cost}..{high_cost}; {os.path.getsize(final)} bytes in "
          f"{time.monotonic() - started:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
