#!/usr/bin/env python3
"""Runs one data generator into the shared prebuilt-data cache, once.

The cache directory's name already carries the generator's hash and the source package's
version, so a directory that is complete is never rebuilt. The generator writes into a private
temporary directory that is renamed into place when it succeeds, so builds running at the same
time in other checkouts never see half a result.

usage: prebuilt_run.py <cache dir> <command...>   ("{out}" in the command names the output directory)
"""
import os
import shutil
import subprocess
import sys
import tempfile

MARK = ".complete"


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    target = os.path.abspath(sys.argv[1])
    command = sys.argv[2:]
    if os.path.exists(os.path.join(target, MARK)):
        return 0
    parent = os.path.dirname(target)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=os.path.basename(target) + ".", suffix=".tmp", dir=parent)
    try:
        result = subprocess.run([a.replace("{out}", work) for a in command])
        if result.returncode != 0:
            print(f"prebuilt: generator failed ({result.returncode}): {' '.join(command)}", file=sys.stderr)
            return 1
        with open(os.path.join(work, MARK), "w") as f:
            f.write(" ".join(command) + "\n")
        os.chmod(work, 0o755)
        try:
            os.rename(work, target)
        except OSError:
            # Another build finished the same data first; theirs is identical.
            if not os.path.exists(os.path.join(target, MARK)):
                shutil.rmtree(target, ignore_errors=True)
                os.rename(work, target)
    finally:
        if os.path.isdir(work):
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
