#!/usr/bin/env python3
"""Next-word prediction tables.

From a UTF-8 corpus: for every word, the context it follows (the previous word in lower case with
straight apostrophes, "<s>" at the start of a line or after ". ! ? …", "," after a comma) is
counted, and each context keeps its most frequent followers, best first. Lines are
"context TAB word TAB word ...", in ascending byte order of the contexts.

With --synthetic MB: a table of about MB megabytes of made-up words with the same shape, for
benchmarks (deterministic).

usage: gen_predict_table.py (--corpus FILE --language LANG | --synthetic MB) --out DIR [--keep N]
"""
import argparse
import collections
import os
import random
import re
import sys

WORD = re.compile(r"[^\W\d_](?:[\w'’ʼ-]*[^\W_])?|[,.!?…]|\n")
SENTENCE_END = {".", "!", "?", "…", "\n"}


def context_of(word: str) -> str:
    word = word.lstrip("'’ʼ-").replace("’", "'").replace("ʼ", "'")
    return word.lower()


def from_corpus(path: str, keep: int) -> list:
    followers = collections.defaultdict(collections.Counter)
    with open(path, encoding="utf-8", errors="replace") as f:
        context = "<s>"
        for line in f:
            for token in WORD.findall(line + "\n"):
                if token in SENTENCE_END:
                    context = "<s>"
                elif token == ",":
                    context = ","
                else:
                    followers[context][token] += 1
                    context = context_of(token)
    lines = []
    for key in sorted(followers, key=lambda k: k.encode("utf-8")):
        if "\t" in key or not key:
            continue
        best = sorted(followers[key].items(), key=lambda kv: (-kv[1], kv[0]))[:keep]
        lines.append(key + "\t" + "\t".join(w for w, _ in best))
    return lines


def synthetic(megabytes: float, keep: int) -> list:
    rng = random.Random(20261216)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(50000)]
    target = int(megabytes * 1024 * 1024)
    lines, size, i = [], 0, 0
    while size < target:
        # Fixed-width base-26 keys sort in the order they are made.
        n, key = i, ""
        for _ in range(6):
            n, r = divmod(n, 26)
            key = letters[r] + key
        line = key + "\t" + "\t".join(rng.choices(vocabulary, k=keep))
        lines.append(line)
        size += len(line) + 1
        i += 1
    return lines


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus")
    parser.add_argument("--language", default="en")
    parser.add_argument("--synthetic", type=float, metavar="MB")
    parser.add_argument("--keep", type=int, default=8)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.synthetic:
        lines, name = synthetic(args.synthetic, args.keep), "tavik_predict_synthetic.tsv"
    elif args.corpus:
        lines, name = from_corpus(args.corpus, args.keep), f"tavik_predict_{args.language}.tsv"
    else:
        parser.error("give --corpus or --synthetic")
    with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
