#!/usr/bin/env python3
"""Copies the conversion configurations the keyboard uses, and the dictionaries they name.

t2s.json, s2tw.json and s2hk.json as Debian ships them (libopencc-data); tavik_s2twp.json, a copy
of s2twp.json under the name the keyboard looks up; and every .ocd2 file any of them names
(libopencc1.1). The engine links these into <user dir>/opencc/ when it starts.

usage: gen_opencc_data.py [--source /usr/share/opencc] --out <dir>
"""
import argparse
import json
import os
import shutil
import sys

CONFIGS = {"t2s.json": "t2s.json", "s2tw.json": "s2tw.json", "s2hk.json": "s2hk.json",
           "tavik_s2twp.json": "s2twp.json"}


def named_files(node, out):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "file" and isinstance(value, str):
                out.add(value)
            else:
                named_files(value, out)
    elif isinstance(node, list):
        for value in node:
            named_files(value, out)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default="/usr/share/opencc")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    dictionaries = set()
    for name, source in CONFIGS.items():
        path = os.path.join(args.source, source)
        with open(path, encoding="utf-8") as f:
            named_files(json.load(f), dictionaries)
        shutil.copyfile(path, os.path.join(args.out, name))
    for name in sorted(dictionaries):
        if os.path.basename(name) != name:
            print(f"gen_opencc_data: {name}: dictionaries must sit beside the configuration", file=sys.stderr)
            return 1
        shutil.copyfile(os.path.join(args.source, name), os.path.join(args.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
