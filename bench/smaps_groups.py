#!/usr/bin/env python3
"""Groups a process's smaps by owner and prints resident (and proportional) MB per group.

  smaps_groups.py [--pss] [--min MB] A.smaps [B.smaps ...]

One column per file (e.g. the app_start bench's TAVIK_BENCH_SMAPS copies: idle, dictation-1,
dictation-20), the last column the change from the first file to the last. Groups: a shared
library or file by its name (its .bss, the unnamed mapping right after its data, included);
[heap] (the main arena); glibc's thread arenas (64 MiB reservations); thread stacks (a guard page
before them); the sound server's shared memory; other anonymous mappings.
"""

import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict
from functools import lru_cache

HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ \d+\s*(.*)$")
ARENA = 64 << 20


def mappings(path):
    out = []
    cur = None
    with open(path) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                cur = {"start": int(m[1], 16), "end": int(m[2], 16), "perms": m[3], "name": m[4].strip(),
                       "Rss": 0, "Pss": 0}
                out.append(cur)
                continue
            key, _, rest = line.partition(":")
            if cur is not None and key in ("Rss", "Pss", "Anonymous"):
                cur[key] = int(rest.split()[0])
    return out


@lru_cache(maxsize=None)
def bss_bytes(path):
    """How far a library's writable segment reaches past its file contents, in bytes."""
    try:
        out = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    except OSError:
        return 0
    size = 0
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 7 and f[0] == "LOAD" and "W" in line[line.rfind(f[5]):]:
            vaddr, filesz, memsz = int(f[2], 16), int(f[4], 16), int(f[5], 16)
            page = 4096
            size = max(size, -(-(vaddr + memsz) // page) * page - -(-(vaddr + filesz) // page) * page)
    return size


def owner(maps, i):
    m = maps[i]
    name = m["name"]
    if name == "[heap]":
        return "[heap] main arena"
    if name.startswith("[stack"):
        return "[stack] main thread"
    if name.startswith("["):
        return name
    if "memfd:pulseaudio" in name or name.startswith("/dev/shm/pulse-shm"):
        return "PulseAudio shared memory"
    if name.startswith("/SYSV") or "SYSV" in name:
        return "SysV shared memory (X11 MIT-SHM)"
    if name.startswith("/memfd:"):
        return "memfd " + name[len("/memfd:"):].replace(" (deleted)", "")
    if name:
        base = os.path.basename(name)
        if base.endswith(".ttc") or base.endswith(".otf") or base.endswith(".ttf"):
            return "font " + base
        return re.sub(r"\.so[.0-9]*$", ".so", base)
    # Anonymous: the .bss of the file mapped just before it, a thread's arena, a stack, or other.
    prev = maps[i - 1] if i else None
    if prev and prev["end"] == m["start"] and prev["name"].startswith("/") and "w" in prev["perms"] \
            and "w" in m["perms"] and 0 < m["end"] - m["start"] <= bss_bytes(prev["name"]):
        return owner(maps, i - 1)
    nxt = maps[i + 1] if i + 1 < len(maps) else None
    if m["start"] % ARENA == 0 and m["perms"].startswith("rw") and (
            m["end"] - m["start"] == ARENA or
            (nxt and not nxt["name"] and nxt["perms"] == "---p" and nxt["end"] - m["start"] == ARENA)):
        return "glibc thread arenas"
    if prev and not prev["name"] and prev["perms"] == "---p" and prev["end"] == m["start"] \
            and prev["end"] - prev["start"] <= 64 << 10 and m["end"] - m["start"] >= 128 << 10:
        return "thread stacks"
    return "anonymous (mmap'd blocks, Qt, libraries)"


def groups(path, key):
    maps = mappings(path)
    out = defaultdict(int)
    for i, m in enumerate(maps):
        out[owner(maps, i)] += m[key]
    return out, sum(m[key] for m in maps)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pss", action="store_true", help="proportional set size in place of resident")
    ap.add_argument("--min", type=float, default=0.2, help="hide groups under this many MB in every file")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    key = "Pss" if a.pss else "Rss"
    cols = [groups(f, key) for f in a.files]
    names = sorted({g for c, _ in cols for g in c}, key=lambda g: -max(c.get(g, 0) for c, _ in cols))
    heads = [os.path.splitext(os.path.basename(f))[0] for f in a.files]
    delta = len(cols) > 1
    print("| owner | " + " | ".join(heads) + (" | change |" if delta else " |"))
    print("|---|" + "---:|" * (len(cols) + delta))
    rest = [0] * len(cols)
    for g in names:
        vals = [c.get(g, 0) / 1024 for c, _ in cols]
        if max(vals) < a.min:
            for j, v in enumerate(vals):
                rest[j] += v
            continue
        cells = [f"{v:.1f}" for v in vals] + ([f"{vals[-1] - vals[0]:+.1f}"] if delta else [])
        print(f"| {g} | " + " | ".join(cells) + " |")
    cells = [f"{v:.1f}" for v in rest] + ([f"{rest[-1] - rest[0]:+.1f}"] if delta else [])
    print("| the rest | " + " | ".join(cells) + " |")
    tot = [t / 1024 for _, t in cols]
    cells = [f"{v:.1f}" for v in tot] + ([f"{tot[-1] - tot[0]:+.1f}"] if delta else [])
    print(f"| **total {key}** | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    sys.exit(main())
