#!/usr/bin/env python3
"""Runs the benchmarks behind the speed and memory goals and prints one table of them.

Each goal is one row of GOALS below: which benchmark binary and which result in its JSON output
gives the figure, optionally the reference measured in the same run, and the comparison that
decides the verdict. Change a row there when a benchmark or counter is renamed.

  bench_table.py --build DIR [NAME...] [-- BENCHMARK FLAGS...]

NAMEs pick a subset: a row's id (e.g. codec-fresh), a binary (wire_bench or wire). Without NAMEs
every benchmark binary in DIR/bench runs, and every row is reported. The caller builds; a binary
that is missing is reported as not built. The table also goes to DIR/bench/goals.md.
"""

import argparse
import json
import operator
import os
import re
import subprocess
import sys
import time
from dataclasses import dataclass, field
from typing import Optional


@dataclass
class Figure:
    """One number from a benchmark's JSON output.

    name is matched in full as a regular expression against the result's "name"; aggregate, when
    set, picks the aggregate row of that kind (median, mean, max, p95, ...). field is a JSON key
    (real_time, cpu_time, or a counter name). Times are converted to `unit`; counters are taken
    as they are.
    """
    bench: str
    name: str
    field: str = "real_time"
    aggregate: Optional[str] = None
    cpus: Optional[int] = None  # run this binary pinned to this many cores


@dataclass
class Goal:
    id: str
    what: str
    figure: Figure
    op: str  # "<", "<=", ">", ">=", "=="
    limit: float
    unit: str = "ms"
    # With a reference the verdict compares figure/reference (or reference/figure when
    # inverse=True, for "at least 0.9x as fast") against limit.
    ref: Optional[Figure] = None
    inverse: bool = False
    # absolute=True: the verdict compares the figure itself with limit; the reference is shown
    # beside it only (a fixed goal that was set from what another program takes).
    absolute: bool = False
    # With absolute=True: also met when the figure is no more than the reference of the same run
    # (a limit taken from the reference's time on a quiet machine; a busy one slows both).
    or_within_ref: bool = False
    # With absolute=True: False shows the reference beside the figure without comparing the two
    # (a second measure of the same thing, e.g. PSS beside RSS).
    ratio: bool = True
    note: str = ""


F = Figure
# Names in `#` comments are the benchmarks and counters the rows expect; the lead fixes any row
# whose benchmark is renamed.
GOALS = [
    Goal("start", "tavikkey start to tray icon registered (median of 10)",
         F("app_start_bench", r"AppStart/signed_in:1.*", "tray_ms_median"), "<", 300, "ms"),
    Goal("idle-rss", "idle tray app resident memory 10 s after start, another program's field focused",
         F("app_start_bench", r"AppDictations/tray_host:1.*", "rss_mb_10s"), "<", 60, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:1.*", "pss_mb_10s"), absolute=True, ratio=False,
         note="reference: PSS, no goal"),
    Goal("dictation-growth", "tavikkey's RSS growth from 10 s after its 1st dictation to 10 s after its 20th",
         F("app_start_bench", r"AppDictations/tray_host:1.*", "growth_mb_1_to_20"), "<", 2, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:1.*", "pss_growth_mb_1_to_20"), absolute=True, ratio=False,
         note="reference: PSS, no goal"),
    Goal("last-byte-median", "last reply byte to text written, median",
         F("dictation_latency_bench", r"BM_LastChunkToText.*", "real_time", aggregate="median"), "<", 20, "ms"),
    Goal("last-byte-p95", "last reply byte to text written, p95",
         F("dictation_latency_bench", r"BM_LastChunkToText.*", "real_time", aggregate="p95"), "<", 40, "ms"),
    Goal("recorder-first-buffer", "confirmed press to recorder's first buffer",
         F("dictation_latency_bench", r"BM_DictationRounds.*", "confirm_to_first_buffer_ms_median"), "<", 50, "ms"),
    Goal("decoding-mean", "decoding run per key, mean CPU",
         F("decoding_run_bench", r"BM_DecodingRunPerKey.*", "mean_cpu_us_per_key"), "<", 250, "µs",
         ref=F("rime_reference_bench", r"BM_RimeConversionPerKey.*", "mean_cpu_us_per_key"),
         absolute=True, or_within_ref=True,
         note="reference: librime with luna_pinyin, the same letters key by key; also met at or under it"),
    Goal("decoding-overruns", "decoding run, keys over the lattice budget",
         F("decoding_run_bench", r"BM_DecodingRunPerKey.*", "overruns"), "==", 0, "keys",
         note="meant at load < 4"),
    *[Goal(f"page-switch-{name}", f"main window page switch to {name}",
           F("window_bench", rf"BM_PageSwitch/page:{case}/reduce_motion:1/manual_time"), "<", 16, "ms",
           note="to the end of the event-loop turn that paints the first frame, which shows the whole page (the rows "
                "below the view are built in that turn, after the frame); the page built at the switch, as the app does; "
                "under load, judge by callgrind's instructions per switch")
      for name, case in (("home", 0), ("history", 2), ("insights", 1), ("settings", 6))],
    Goal("history-load", "10,000 history entries loaded, 2 cores",
         F("history_bench", r"BM_LoadHistory.*", "real_time", cpus=2), "<", 50, "ms"),
    Goal("codec-reused", "record codec 1 MiB write+read, reused buffers",
         F("wire_bench", r"BM_CoreWriteThenReadReused"), "<=", 1.5, "µs",
         ref=F("wire_bench", r"BM_Memcpy")),
    Goal("codec-fresh", "record codec 1 MiB write+read, fresh buffers",
         F("wire_bench", r"BM_CoreWriteThenRead"), "<=", 2, "µs",
         ref=F("wire_bench", r"BM_CopyIntoFreshVector")),
    Goal("loopback", "loopback request against a bare libcurl handle",
         F("cloud_bench", r"BM_TransportLoopback.*"), "<=", 1.1, "µs",
         ref=F("cloud_bench", r"BM_BareCurlLoopback.*")),
    Goal("json", "strict JSON parse, 1000 members, speed against nlohmann",
         F("base_bench", r"BM_ParseStrict/1000"), ">=", 0.9, "µs",
         ref=F("base_bench", r"BM_ParseNlohmann/1000"), inverse=True),
    Goal("aac", "AAC encode at 16 kHz",
         F("cloud_bench", r"BM_M4AEncode/16000.*", "x_realtime"), ">=", 200, "× real time"),
    Goal("dictation-rss", "tavikkey's resident memory 10 s after its first dictation's text",
         F("app_start_bench", r"AppDictations/tray_host:1.*", "rss_mb_dictation_1"), "<", 65, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:1.*", "pss_mb_dictation_1"), absolute=True, ratio=False,
         note="reference: PSS, no goal"),
    Goal("dictation-20-rss", "tavikkey's resident memory 10 s after its 20th dictation's text",
         F("app_start_bench", r"AppDictations/tray_host:1.*", "rss_mb_dictation_20"), "<", 67, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:1.*", "pss_mb_dictation_20"), absolute=True, ratio=False,
         note="reference: PSS, no goal; the first's goal plus the growth's"),
    # A desktop with no tray host: the app opens its main window and the tray's stand-in at start.
    Goal("idle-rss-window", "tavikkey with no tray host (main window and stand-in open), 10 s after start, another program's field focused",
         F("app_start_bench", r"AppDictations/tray_host:0.*", "rss_mb_10s"), "<", 60, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:0.*", "pss_mb_10s"), absolute=True, ratio=False,
         note="reference: PSS, no goal"),
    Goal("dictation-rss-window", "tavikkey with no tray host, 10 s after its first dictation's text",
         F("app_start_bench", r"AppDictations/tray_host:0.*", "rss_mb_dictation_1"), "<", 65, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:0.*", "pss_mb_dictation_1"), absolute=True, ratio=False,
         note="reference: PSS, no goal"),
    Goal("dictation-growth-window", "tavikkey with no tray host, RSS growth from its 1st dictation to its 20th",
         F("app_start_bench", r"AppDictations/tray_host:0.*", "growth_mb_1_to_20"), "<", 2, "MB",
         ref=F("app_start_bench", r"AppDictations/tray_host:0.*", "pss_growth_mb_1_to_20"), absolute=True, ratio=False,
         note="reference: PSS, no goal"),
    *[Goal(f"page-switch-{name}-dictated", f"main window page switch to {name}, right after a dictation's text landed",
           F("window_bench", rf"BM_PageSwitchAfterDictation/page:{case}/manual_time"), "<", 16, "ms",
           note=f"as page-switch-{name}, the page built at the switch with the new entry")
      for name, case in (("home", 0), ("history", 2), ("insights", 1), ("settings", 6))],
]

OPS = {"<": operator.lt, "<=": operator.le, ">": operator.gt, ">=": operator.ge, "==": operator.eq}
TO_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
UNIT_NS = {"ns": 1, "µs": 1e3, "us": 1e3, "ms": 1e6, "s": 1e9}


def loadavg() -> str:
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def short(name: str) -> str:
    return name[:-len("_bench")] if name.endswith("_bench") else name


class Run:
    """One run of one binary: its results, or why there are none."""

    def __init__(self, error: Optional[str] = None, results=None, load: str = ""):
        self.error = error
        self.results = results or []
        self.load = load


def run_bench(bench_dir: str, bench: str, cpus: Optional[int], flags: list, not_built: set) -> Run:
    binary = os.path.join(bench_dir, bench)
    load = loadavg()
    if bench in not_built:
        return Run("failed to build", load=load)
    if not os.path.exists(binary):
        return Run("not built (no such target in this configuration)", load=load)
    suffix = f".{cpus}cpu" if cpus else ""
    out = os.path.join(bench_dir, f"{bench}{suffix}.json")
    if os.path.exists(out):
        os.remove(out)
    cmd = [binary, f"--benchmark_out={out}", "--benchmark_out_format=json"] + flags
    if cpus:
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < cpus:
            return Run(f"needs {cpus} cores, has {len(allowed)}", load=load)
        cmd = ["taskset", "-c", ",".join(map(str, allowed[:cpus]))] + cmd
        print(f"== {bench} on cores {','.join(map(str, allowed[:cpus]))} (load {load})", flush=True)
    else:
        print(f"== {bench} (load {load})", flush=True)
    rc = subprocess.call(cmd)
    try:
        with open(out) as f:
            results = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        results = []
    if rc != 0:
        return Run(f"exit status {rc}", results, load)
    return Run(None, results, load)


def find(run: Run, fig: Figure):
    """The figure's value, or a reason it has none."""
    if run.error and not run.results:
        return None, run.error
    pattern = re.compile(fig.name)
    for r in run.results:
        if fig.aggregate:
            if r.get("run_type") != "aggregate" or r.get("aggregate_name") != fig.aggregate:
                continue
            if not pattern.fullmatch(r.get("run_name", "")):
                continue
        elif not pattern.fullmatch(r.get("name", "")) or r.get("run_type") == "aggregate":
            continue
        if r.get("error_occurred"):
            return None, "failed: " + str(r.get("error_message", ""))[:60]
        if fig.field not in r:
            return None, f"no {fig.field}"
        return r, None
    what = fig.name + (f" {fig.aggregate}" if fig.aggregate else "")
    return None, f"no result {what}" + (f" ({run.error})" if run.error else "")


def value(r: dict, fig: Figure, unit: str) -> float:
    v = float(r[fig.field])
    if fig.field in ("real_time", "cpu_time") and unit in UNIT_NS:
        v = v * TO_NS[r.get("time_unit", "ns")] / UNIT_NS[unit]
    return v


def fmt(v: float) -> str:
    if v == int(v) and abs(v) < 1e6:
        return str(int(v))
    a = abs(v)
    if a >= 100:
        return f"{v:.0f}"
    if a >= 10:
        return f"{v:.1f}"
    if a >= 1:
        return f"{v:.2f}"
    return f"{v:.3g}"


def row_cells(goal: Goal, runs: dict):
    fig_run = runs.get((goal.figure.bench, goal.figure.cpus))
    r, why = find(fig_run, goal.figure)
    load = fig_run.load
    if r is None:
        return [goal.what, "—", "—", f"{goal.op} {fmt(goal.limit)}", f"NO FIGURE: {why}", load]
    fig = value(r, goal.figure, goal.unit)
    figure = f"{fmt(fig)} {goal.unit}"
    if goal.ref is None:
        ok = OPS[goal.op](fig, goal.limit)
        return [goal.what, figure, "—", f"{goal.op} {fmt(goal.limit)} {goal.unit}",
                ("met" if ok else "MISSED") + (f" ({goal.note})" if goal.note else ""), load]
    ref_run = runs.get((goal.ref.bench, goal.ref.cpus))
    rr, why = find(ref_run, goal.ref)
    if rr is None:
        return [goal.what, figure, "—", f"{goal.op} {fmt(goal.limit)}×", f"NO REFERENCE: {why}", load]
    ref = value(rr, goal.ref, goal.unit)
    if goal.absolute and not goal.ratio:
        ok = OPS[goal.op](fig, goal.limit)
        return [goal.what, figure, f"{fmt(ref)} {goal.unit}", f"{goal.op} {fmt(goal.limit)} {goal.unit}",
                ("met" if ok else "MISSED") + (f" ({goal.note})" if goal.note else ""), load]
    if goal.absolute:
        ok = OPS[goal.op](fig, goal.limit) or (goal.or_within_ref and fig <= ref)
        return [goal.what, figure, f"{fmt(ref)} {goal.unit}", f"{goal.op} {fmt(goal.limit)} {goal.unit}",
                f"{'met' if ok else 'MISSED'}: {fig / ref:.2f}× the reference" + (f" ({goal.note})" if goal.note else ""),
                load]
    ratio = (ref / fig if goal.inverse else fig / ref) if (fig and ref) else float("nan")
    ok = OPS[goal.op](ratio, goal.limit)
    return [goal.what, figure, f"{fmt(ref)} {goal.unit}", f"{goal.op} {fmt(goal.limit)}×",
            f"{'met' if ok else 'MISSED'}: {ratio:.2f}×", load]


def table(rows: list, header: list) -> str:
    widths = [max(len(str(c)) for c in col) for col in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    out = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    return "\n".join(out + [line(r) for r in rows])


def main() -> int:
    argv = sys.argv[1:]
    flags = []
    if "--" in argv:
        at = argv.index("--")
        argv, flags = argv[:at], argv[at + 1:]
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the build directory (binaries in BUILD/bench)")
    p.add_argument("--list-targets", action="store_true", help="print the binaries the NAMEs need, then exit")
    p.add_argument("--not-built", default="", help="comma-separated binaries whose build failed")
    p.add_argument("names", nargs="*")
    args = p.parse_args(argv)
    bench_dir = os.path.join(args.build, "bench")

    goal_benches = {f.bench for g in GOALS for f in (g.figure, g.ref) if f}
    if args.names:
        goals, benches = [], set()
        for n in args.names:
            picked = [g for g in GOALS if g.id == n]
            if picked:
                goals += picked
                benches |= {f.bench for g in picked for f in (g.figure, g.ref) if f}
                continue
            b = n if n.endswith("_bench") else n + "_bench"
            benches.add(b)
            goals += [g for g in GOALS if b in (g.figure.bench, g.ref.bench if g.ref else None)]
        goals = list(dict.fromkeys(id(g) for g in goals))
        goals = [g for g in GOALS if id(g) in goals]
    else:
        goals = GOALS
        built = {f for f in os.listdir(bench_dir) if f.endswith("_bench")} if os.path.isdir(bench_dir) else set()
        benches = built | goal_benches
    if args.list_targets:
        print("\n".join(sorted(benches)))
        return 0

    not_built = set(filter(None, args.not_built.split(",")))
    start_load = loadavg()
    started = time.strftime("%Y-%m-%d %H:%M:%S")
    # Each binary runs once on the cores it was given; rows that want it pinned get a run of their own.
    wanted = {(b, None) for b in benches if b not in goal_benches or
              any(f.bench == b and not f.cpus for g in goals for f in (g.figure, g.ref) if f)}
    wanted |= {(f.bench, f.cpus) for g in goals for f in (g.figure, g.ref) if f and f.cpus}
    runs = {key: run_bench(bench_dir, key[0], key[1], flags, not_built) for key in sorted(wanted, key=lambda k: (k[0], k[1] or 0))}

    header = ["goal", "figure", "reference", "goal is", "verdict", "load at start"]
    rows = [row_cells(g, runs) for g in goals]
    failed = [f"{b}{f' ({c} cores)' if c else ''}: {r.error}" for (b, c), r in sorted(runs.items(), key=lambda kv: (kv[0][0], kv[0][1] or 0)) if r.error]
    text = [f"Goals, run {started}, load average at the start {start_load} ({os.cpu_count()} cores, "
            f"affinity {len(os.sched_getaffinity(0))})", "", table(rows, header)]
    if failed:
        text += ["", "Benchmarks that did not run cleanly:"] + [f"- {f}" for f in failed]
    text = "\n".join(text)
    print("\n" + text)
    os.makedirs(bench_dir, exist_ok=True)
    with open(os.path.join(bench_dir, "goals.md"), "w") as f:
        f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
