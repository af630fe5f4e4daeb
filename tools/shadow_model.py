#!/usr/bin/env python3
"""Writes shadow model files (tavik_shadow.bin) for tests and benchmarks.

  shadow_model.py --out DIR DESCRIPTION...   one model per description: DIR/<name before the first dot>.bin
  shadow_model.py --corrupt --out DIR        one file per way a model can be refused, and
                                             DIR/cases.tsv: file name TAB expected message
                                             ("{path}" stands for the file's path)
  shadow_model.py --synthetic --out DIR      DIR/tavik_shadow.bin: a seeded model of benchmark size

A description is a text file of lines (blank lines and "#" comments are skipped):
  syllables <spelling>...            syllable ids in order of appearance
  start <unigram> <backoff>          costs of word 0, the sentence start (default 0 0)
  end <unigram> <backoff>            costs of word 1, the sentence end (default 0 0)
  word <text> <unigram> <backoff>
  entry <word> <reading cost> <syllable>...
  bigram <prev> <next> <cost>        "<s>" and "</s>" name the sentence start and end
Words are stored in byte order after word 0 ("") and word 1 (the byte 0x01); entries are ordered by
reading (a prefix first, equal readings in description order); each bigram run ascends by next word.
testing/shadow/model_writer lays files out the same way.
"""
import argparse
import os
import random
import struct
import sys
from array import array

HEADER = 88


def pad8(data):
    return data + b"\0" * ((-len(data)) % 8)


def offsets_and_text(items):
    offs, text, at = [0], [], 0
    for item in items:
        text.append(item)
        at += len(item)
        offs.append(at)
    return array("I", offs).tobytes(), b"".join(text)


def write_raw(syllables, words, unigram, backoff, readings, entry_word, entry_reading, runs):
    """Lays the sections out as given (nothing checked or sorted); runs: per word [(next, cost)]."""
    assert sys.byteorder == "little"
    s0, s1 = offsets_and_text([s.encode() for s in syllables])
    s2, s3 = offsets_and_text(words)
    s4 = array("H", unigram).tobytes()
    s5 = array("H", backoff).tobytes()
    eo, es = array("I", [0]), array("H")
    for reading in readings:
        es.extend(reading)
        eo.append(len(es))
    s8 = array("I", entry_word).tobytes()
    s9 = array("H", entry_reading).tobytes()
    bo, bn, bc = array("I", [0]), array("I"), array("H")
    for w in range(len(words)):
        for nxt, cost in (runs[w] if w < len(runs) else []):
            bn.append(nxt)
            bc.append(cost)
        bo.append(len(bn))
    sections = [s0, s1, s2, s3, s4, s5, eo.tobytes(), es.tobytes(), s8, s9, bo.tobytes(), bn.tobytes(), bc.tobytes()]
    body, offsets = b"", []
    for k, s in enumerate(sections):
        offsets.append(HEADER + len(body))
        body += pad8(s) if k < 12 else s
    header = b"TVSHDW\x00\x01" + struct.pack("<5I", 2, len(syllables), len(words), len(entry_word), len(bn))
    header += struct.pack("<13I", *offsets) + struct.pack("<II", HEADER + len(body), 0)
    return header + body


def build(syllables, start, end, words, entries, bigrams):
    """words: {text bytes: (unigram, backoff)}; entries: [(word, cost, [spelling])]; bigrams: [(prev, next, cost)]."""
    ordered = sorted(words)
    ids = {w: i + 2 for i, w in enumerate(ordered)}
    ids[b"<s>"], ids[b"</s>"] = 0, 1
    syl_ids = {}
    for i, s in enumerate(syllables):
        syl_ids.setdefault(s, i)
    rows = [([syl_ids[s] for s in spelled], ids[w], cost) for w, cost, spelled in entries]
    rows.sort(key=lambda r: r[0])  # stable: equal readings keep their order
    runs = [[] for _ in range(len(ordered) + 2)]
    for prev, nxt, cost in bigrams:
        runs[ids[prev]].append((ids[nxt], cost))
    for run in runs:
        run.sort(key=lambda r: r[0])
    all_words = [b"", b"\x01"] + ordered
    unigram = [start[0], end[0]] + [words[w][0] for w in ordered]
    backoff = [start[1], end[1]] + [words[w][1] for w in ordered]
    return write_raw(syllables, all_words, unigram, backoff, [r[0] for r in rows], [r[1] for r in rows],
                     [r[2] for r in rows], runs)


def parse(text):
    syllables, words, entries, bigrams = [], {}, [], []
    start = end = (0, 0)
    for number, line in enumerate(text.splitlines(), 1):
        parts = line.split("#", 1)[0].split()
        if not parts:
            continue
        kind, args = parts[0], parts[1:]
        try:
            if kind == "syllables":
                syllables.extend(args)
            elif kind == "start":
                start = (int(args[0]), int(args[1]))
            elif kind == "end":
                end = (int(args[0]), int(args[1]))
            elif kind == "word":
                word = args[0].encode()
                if word[:1] <= b"\x01":
                    raise ValueError("a word must sort after the sentence end")
                words[word] = (int(args[1]), int(args[2]))
            elif kind == "entry":
                entries.append((args[0].encode(), int(args[1]), args[2:]))
            elif kind == "bigram":
                bigrams.append((args[0].encode(), args[1].encode(), int(args[2])))
            else:
                raise ValueError("unknown line kind " + kind)
        except (IndexError, ValueError) as e:
            raise SystemExit(f"line {number}: {e}")
    return build(syllables, start, end, words, entries, bigrams)


def u32(data, at, value):
    return data[:at] + struct.pack("<I", value) + data[at + 4:]


def get32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def off(k):
    return 28 + 4 * k


def corrupt_cases():
    """(file name, bytes, expected message) for every way a file can be refused."""
    base = build(["zhong", "guo", "ren"], (0, 500), (4000, 0),
                 {"中国".encode(): (3000, 400), "中".encode(): (4000, 600), "人".encode(): (3500, 700)},
                 [(b"\xe4\xb8\xad", 200, ["zhong"]), ("中国".encode(), 100, ["zhong", "guo"]),
                  ("人".encode(), 100, ["ren"]), ("人".encode(), 300, ["ren", "ren"])],
                 [("中国".encode(), "人".encode(), 1500), (b"<s>", "中国".encode(), 900)])
    n = len(base)
    sec = [get32(base, off(k)) for k in range(13)]
    cases = []

    def case(name, data, message):
        cases.append((name, data, message))

    case("short", base[:87], "{path} 太短")
    case("all_88", b"TVSHDW\x00\x01" + struct.pack("<5I", 2, 0, 0, 0, 0) + struct.pack("<13I", *[88] * 13)
         + struct.pack("<II", 88, 0), "第 0 段太短")
    case("magic", b"TVSHDX" + base[6:], "不是影子解码器的模型文件")
    case("version", u32(base, 8, 3), "模型版本 3 不认识（要 2）")
    case("first_offset", u32(base, off(0), 80), "段偏移不对")
    case("length_plus", u32(base, 80, n + 1), "段偏移不对")
    case("length_minus", u32(base, 80, n - 1), "段偏移不对")
    case("unaligned", u32(base, off(3), sec[3] + 4), "第 3 段偏移不对")
    case("decreasing", u32(base, off(5), sec[4] - 8), "第 4 段偏移不对")
    case("past_end", u32(base, off(12), n + 8), "第 12 段偏移不对")
    # counts of 2^31 over a file of a few bytes: the size tests must not wrap
    short = bytearray(b"TVSHDW\x00\x01" + struct.pack("<5I", 2, 2**31, 2**31, 2**31, 2**31)
                      + struct.pack("<13I", 88, *[96] * 12) + struct.pack("<II", 96, 0) + b"\0" * 8)
    case("huge_counts", bytes(short), "第 0 段太短")
    case("words_section", u32(base, 16, 2**31), "第 2 段太短")
    case("bigrams_section", u32(base, 24, 2**31), "第 11 段太短")
    many = write_raw([""] * 65536, [b"", b"\x01"], [0, 0], [0, 0], [], [], [], [])
    case("syllables", many, "音节太多")
    case("syllable_offsets", u32(base, sec[0] + 4, 9), "音节偏移表不对")  # 0, 9, 8, ...
    case("syllable_text", u32(base, sec[0] + 12, 200), "音节偏移表不对")
    case("word_offsets", u32(base, sec[2] + 4, 5), "词偏移表不对")
    case("entry_offsets", u32(base, sec[6] + 16, 99), "词条偏移表不对")
    case("bigram_offsets", u32(base, sec[10] + 20, 3), "二元偏移表不对")
    case("entry_word", u32(base, sec[8], 5), "词号越界")
    case("bigram_next", u32(base, sec[11], 5), "词号越界")
    bad_syllable = bytearray(base)
    struct.pack_into("<H", bad_syllable, sec[7] + 2, 3)
    case("entry_syllable", bytes(bad_syllable), "音节号越界")
    slack = bytearray(base)
    used = get32(base, sec[6] + 4 * get32(base, 20))  # u16 elements in use
    assert sec[7] + 2 * used < sec[8]
    struct.pack_into("<H", slack, sec[7] + 2 * used, 3)
    case("entry_syllable_slack", bytes(slack), "音节号越界")
    swapped = bytearray(base)  # readings [zhong] [zhong guo] [ren] -> [zhong guo] [zhong] ...
    struct.pack_into("<HHH", swapped, sec[7], 0, 1, 0)
    struct.pack_into("<I", swapped, sec[6] + 4, 2)
    struct.pack_into("<I", swapped, sec[6] + 8, 3)
    case("entry_order", bytes(swapped), "词条没按读音排好")
    word_text = bytearray(base)
    word_text[sec[3] + 1] = 0xff  # first byte of 中 (word 2)
    case("word_utf8", bytes(word_text), "第 2 个词不是 UTF-8")
    syllable_text = bytearray(base)
    syllable_text[sec[1] + 5] = 0xc3  # first byte of guo, then a letter
    case("syllable_utf8", bytes(syllable_text), "第 1 个音节不是 UTF-8")
    case("one_word", write_raw(["a"], [b"x"], [0], [0], [], [], [], []), "模型没有句末")
    case("no_sentence_end", write_raw(["a"], [b"", b"\x02"], [0, 0], [0, 0], [], [], [], []), "模型没有句末")
    return cases


SYNTHETIC_INITIALS = ["", "b", "p", "m", "f", "d", "t", "n", "l", "g", "k", "h", "j", "q", "x", "zh", "ch", "sh",
                      "r", "z", "c", "s", "y", "w"]
SYNTHETIC_FINALS = ["a", "o", "e", "i", "u", "v", "ai", "ei", "ui", "ao", "ou", "iu", "ie", "ve", "er", "an", "en",
                    "in", "un", "ang", "eng", "ing", "ong", "ia", "ian", "iang", "iao", "iong", "ua", "uai", "uan",
                    "uang", "uo", "van", "vn"]


def synthetic(seed=7, syllable_count=420, word_count=100_000, entry_count=150_000, bigram_count=1_000_000):
    rng = random.Random(seed)
    spellings = sorted({i + f for i in SYNTHETIC_INITIALS for f in SYNTHETIC_FINALS})
    syllables = sorted(rng.sample(spellings, syllable_count))
    words = set()
    while len(words) < word_count - 2:
        length = rng.choice((1, 2, 2, 2, 3, 4))
        words.add("".join(chr(0x4E00 + rng.randrange(0x5000)) for _ in range(length)).encode())
    ordered = sorted(words)
    all_words = [b"", b"\x01"] + ordered
    unigram = [rng.randrange(1500, 20000) for _ in all_words]
    backoff = [rng.randrange(0, 3000) for _ in all_words]
    rows = []
    for i in range(entry_count):
        w = 2 + (i % len(ordered)) if i < len(ordered) else rng.randrange(2, len(all_words))
        chars = len(all_words[w].decode())
        rows.append(([rng.randrange(syllable_count) for _ in range(chars)], w, rng.randrange(0, 5000)))
    rows.sort(key=lambda r: r[0])
    per_word, extra = divmod(bigram_count, len(all_words))
    runs = []
    for w in range(len(all_words)):
        k = per_word + (1 if w < extra else 0)
        runs.append([(nxt, rng.randrange(500, 15000)) for nxt in sorted(rng.sample(range(len(all_words)), k))])
    return write_raw(syllables, all_words, unigram, backoff, [r[0] for r in rows], [r[1] for r in rows],
                     [r[2] for r in rows], runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--corrupt", action="store_true")
    parser.add_argument("--synthetic", action="store_true")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("descriptions", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.synthetic:
        data = synthetic(args.seed)
        with open(os.path.join(args.out, "tavik_shadow.bin"), "wb") as f:
            f.write(data)
    if args.corrupt:
        lines = []
        for name, data, message in corrupt_cases():
            with open(os.path.join(args.out, name + ".bin"), "wb") as f:
                f.write(data)
            lines.append(f"{name}.bin\t{message}\n")
        with open(os.path.join(args.out, "cases.tsv"), "w", encoding="utf-8") as f:
            f.writelines(lines)
    for description in args.descriptions:
        with open(description, encoding="utf-8") as f:
            data = parse(f.read())
        stem = os.path.basename(description).split(".")[0]
        with open(os.path.join(args.out, stem + ".bin"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
