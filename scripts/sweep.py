#!/usr/bin/env python3
"""Runs the timing programs over a grid of sizes, repeats every measurement
as separate processes and writes runs.csv, summary.csv, meta.json and the
plots into a results folder. Standard library only; gnuplot draws the plots.

Sweep mode (default): L over the sizes, K = M over the points, every program.
Crossover mode (--crossover L): L fixed, K = M from 1 to 4096, and the number
of points from which each chirp Z-transform program beats the planned
Goertzel.
A/B mode (--against DIR): every cell on our library (A) and on another
build's (B), with the ratio B/A, its interval, a U test and a verdict.
Compare mode (--compare OLD NEW): the same statistics for two results
folders written earlier.

Within each (L, points) cell the runs of the programs (and libraries) are
interleaved in a seeded random order, so that drift of the machine hits them
alike."""

import argparse
import csv
import json
import os
import random
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine  # noqa: E402
import stats  # noqa: E402

PROGRAMS = ["bench_chzt_fact_opt1", "bench_chzt_fact_opt0", "bench_gga_plan", "bench_gga"]
CHZT_PROGRAMS = ["bench_chzt_fact_opt1", "bench_chzt_fact_opt0"]
REFERENCE = "bench_gga_plan"

DEFAULT_SIZES = [2**e for e in range(10, 21)]
DEFAULT_POINTS = [100]
CROSSOVER_POINTS = [2**e for e in range(0, 13)]
QUICK_SIZES = [2**10, 2**12, 2**14]
QUICK_CROSSOVER_POINTS = [1, 16, 256, 4096]
# Processes per cell: 9 give a 95% interval of each median (6 at least) and
# of every ratio.
DEFAULT_RUNS = 9
TARGET_S = 0.2
QUICK_TARGET_S = 0.02
DEFAULT_THRESHOLD_PCT = 2.0
# Placeholder or tiny transforms print ~0 ms; without a cap the doubling
# would never reach the target.
NREP_CAP = 1 << 20
# A run that takes this long is taken to hang.
TIMEOUT_S = 600
# The programs print ms to six decimals, so 0.000000 means "below 1e-6 ms";
# the log-scale plots show such a figure at that floor.
PLOT_FLOOR_MS = 1e-6

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN_FIELDS = ["program", "L", "points", "nrep", "ms_per_call"]
AB_RUN_FIELDS = ["program", "library", "L", "points", "nrep", "ms_per_call"]
SUMMARY_FIELDS = ["program", "L", "points", "runs", "median_ms", "min_ms", "max_ms", "cv",
                  "median_lo_ms", "median_hi_ms", "ratio_to_" + REFERENCE, "ratio_lo", "ratio_hi"]
COMPARE_FIELDS = ["program", "L", "points", "runs_a", "runs_b", "median_a_ms", "median_b_ms",
                  "ratio", "ratio_lo", "ratio_hi", "p_value", "verdict"]


class RunError(Exception):
    """A program failed or printed something other than "L, figure"."""


class Refused(Exception):
    """Options or folders that cannot be used; the message is one line."""


class Interrupted(Exception):
    """SIGINT or SIGTERM reached the driver; args[0] is the signal's name."""


def parse_int_list(text):
    """"1024,2^12,8192" -> [1024, 4096, 8192]; every value must be >= 1."""
    values = []
    for item in text.split(","):
        item = item.strip()
        m = re.fullmatch(r"(\d+)(?:\^(\d+))?", item)
        if not m:
            raise argparse.ArgumentTypeError(f"not a size: {item!r} (use 1024 or 2^10)")
        v = int(m.group(1)) ** int(m.group(2)) if m.group(2) else int(m.group(1))
        if v < 1 or v > 2**31 - 1:
            raise argparse.ArgumentTypeError(f"size out of range: {item!r}")
        values.append(v)
    return values


def parse_programs(text):
    names = [n.strip() for n in text.split(",") if n.strip()]
    for n in names:
        if n not in PROGRAMS:
            raise argparse.ArgumentTypeError(f"unknown program {n!r}; choose from {', '.join(PROGRAMS)}")
    if not names:
        raise argparse.ArgumentTypeError("no program given")
    return names


def positive_int(text):
    try:
        v = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}")
    if v < 1:
        raise argparse.ArgumentTypeError(f"must be >= 1: {text}")
    return v


def positive_float(text):
    try:
        v = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    if not v > 0 or v == float("inf"):
        raise argparse.ArgumentTypeError(f"must be > 0: {text}")
    return v


def percent(text):
    try:
        v = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a percentage: {text!r}")
    if not 0 <= v < float("inf"):
        raise argparse.ArgumentTypeError(f"must be >= 0: {text}")
    return v


def parse_cpus(text):
    """"2,3" or "0-3,8" -> [2, 3] or [0, 1, 2, 3, 8]."""
    cpus = set()
    for item in text.split(","):
        m = re.fullmatch(r"\s*(\d+)(?:-(\d+))?\s*", item)
        if not m or (m.group(2) and int(m.group(2)) < int(m.group(1))):
            raise argparse.ArgumentTypeError(f"not a CPU or range: {item!r} (use 2,3 or 0-3)")
        cpus.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
    return sorted(cpus)


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="scripts/bench",
        description="Times the four programs over many sizes, repeating every measurement, "
                    "and writes a table, CSV files and plots into results/<date>-<time>/. "
                    "With --against it times every cell on two library builds and says "
                    "which is faster; with --compare it does the same for two results folders.")
    p.add_argument("--crossover", metavar="L", type=positive_int,
                   help="at this L, vary K = M over 1, 2, 4, ..., 4096 (with --quick: "
                        + ", ".join(map(str, QUICK_CROSSOVER_POINTS)) + ") and report from "
                        "which number of points each chirp Z-transform beats the planned Goertzel")
    p.add_argument("--accuracy", action="store_true",
                   help="instead of timing, the errors of every transform against an exact "
                        "reference (zarnix_accuracy), into accuracy.csv and accuracy.png")
    p.add_argument("--quick", action="store_true",
                   help=f"a first look: L in {QUICK_SIZES}, 1 run each, {QUICK_TARGET_S} s per run")
    p.add_argument("--sizes", type=parse_int_list, help="L values, e.g. 1024,2^12 (default 2^10..2^20)")
    p.add_argument("--points", type=parse_int_list,
                   help="K = M values (default 100; 1..4096 in crossover mode)")
    p.add_argument("--runs", type=positive_int,
                   help=f"processes per program and size (default {DEFAULT_RUNS})")
    p.add_argument("--programs", type=parse_programs, default=list(PROGRAMS),
                   help="comma-separated subset of " + ", ".join(PROGRAMS))
    p.add_argument("--out", help="results folder (default results/<date>-<time>/)")
    p.add_argument("--bin-dir", default=os.path.join(TOP, "build", "bin"),
                   help="folder of the programs (default build/bin); a Windows build's "
                        "folder is swept through Wine")
    p.add_argument("--target", type=positive_float,
                   help=f"seconds of timed calls one run should last (default {TARGET_S})")
    p.add_argument("--against", metavar="DIR",
                   help="A/B mode: time every cell on our library (A) and on the libzarnix.so.1 "
                        "in DIR or DIR/lib (B), and compare B with A")
    p.add_argument("--compare", nargs=2, metavar=("OLD", "NEW"),
                   help="compare two results folders written earlier (NEW against OLD); runs nothing")
    p.add_argument("--threshold", type=percent, default=DEFAULT_THRESHOLD_PCT, metavar="PCT",
                   help="a cell is faster or slower only when p < 0.05 and the ratio differs "
                        f"from 1 by more than PCT percent (default {DEFAULT_THRESHOLD_PCT:g})")
    p.add_argument("--fail-above", type=percent, metavar="PCT",
                   help="exit with status 1 when any cell is significantly slower by more than PCT percent")
    p.add_argument("--seed", type=int, help="seed of the run order (default: a random one, in meta.json)")
    p.add_argument("--cpus", type=parse_cpus, metavar="LIST",
                   help="pin every program to these CPUs, e.g. 2,3 or 4-7")
    p.add_argument("--wisdom", metavar="FILE",
                   help="FFTW wisdom file to use and keep (default: a fresh fftw.wisdom in the results folder)")
    # scripts/bench checks the options with this before it builds.
    p.add_argument("--check-options", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args(argv)
    if a.accuracy and a.crossover is not None:
        p.error("--accuracy and --crossover are different runs; give one")
    if a.crossover is not None and a.sizes:
        p.error("--crossover fixes L; do not give --sizes with it")
    if a.crossover is not None and (REFERENCE not in a.programs
                                    or not any(c in a.programs for c in CHZT_PROGRAMS)):
        p.error(f"--crossover needs {REFERENCE} and a chirp Z-transform program")
    if a.compare and (a.against or a.crossover is not None or a.quick or a.sizes or a.points
                      or a.runs or a.cpus or a.wisdom):
        p.error("--compare reads two results folders and runs nothing; give it only "
                "--out, --threshold and --fail-above")
    if a.fail_above is not None and not (a.against or a.compare):
        p.error("--fail-above gates a comparison: give it with --against or --compare")
    if a.crossover is not None:
        a.sizes = [a.crossover]
        a.points = a.points or (QUICK_CROSSOVER_POINTS if a.quick else CROSSOVER_POINTS)
    a.sizes = a.sizes or (QUICK_SIZES if a.quick else DEFAULT_SIZES)
    a.points = a.points or DEFAULT_POINTS
    a.runs = a.runs or (1 if a.quick else DEFAULT_RUNS)
    a.target = a.target or (QUICK_TARGET_S if a.quick else TARGET_S)
    if a.seed is None:
        a.seed = random.SystemRandom().randrange(2**32)
    return a


# ---------------------------------------------------------------------------
# Checks made before anything runs (and, through --check-options, before
# scripts/bench builds).

def check_writable_folder(folder, what):
    """Creates folder if needed and writes a probe file in it; Refused when
    it cannot."""
    made = []
    try:
        parent = os.path.abspath(folder)
        while not os.path.exists(parent):
            made.append(parent)
            parent = os.path.dirname(parent)
        os.makedirs(folder, exist_ok=True)
        probe = os.path.join(folder, f".write-test-{os.getpid()}")
        with open(probe, "w") as f:
            f.write("")
        os.remove(probe)
        # A check leaves nothing behind; the sweep makes the folder when it runs.
        for d in made:
            os.rmdir(d)
    except OSError as e:
        raise Refused(f"cannot write the {what} {folder}: {e.strerror or e}")


def against_library(folder):
    """The libzarnix.so.1 of another build: in folder or folder/lib, and
    loadable. Refused otherwise."""
    for cand in (folder, os.path.join(folder, "lib")):
        path = os.path.join(cand, machine.LIBRARY)
        if os.path.isfile(path):
            reason = machine.library_loadable(path)
            if reason:
                raise Refused(f"--against {folder}: {path} cannot be loaded: {reason}")
            return os.path.abspath(cand), os.path.abspath(path)
    raise Refused(f"--against {folder}: no {machine.LIBRARY} in {folder} or {os.path.join(folder, 'lib')}")


def check_options(a):
    """What can be checked without the programs: folders, libraries, CPUs."""
    if a.compare:
        for folder in a.compare:
            if not os.path.isfile(os.path.join(folder, "runs.csv")):
                raise Refused(f"--compare: {folder} is not a results folder (no runs.csv in it)")
    if a.against:
        against_library(a.against)
    if a.cpus:
        allowed = set(machine.usable_cpus())
        if allowed and not set(a.cpus) <= allowed:
            raise Refused(f"--cpus {','.join(map(str, a.cpus))}: CPU(s) "
                          f"{','.join(str(c) for c in a.cpus if c not in allowed)} are not usable here "
                          f"(usable: {compact_cpus(sorted(allowed))})")
    if a.wisdom:
        check_writable_folder(os.path.dirname(os.path.abspath(a.wisdom)), "folder of the wisdom file")
        if os.path.isdir(a.wisdom):
            raise Refused(f"--wisdom {a.wisdom} is a folder, not a file")
    if a.out:
        if os.path.exists(a.out) and not os.path.isdir(a.out):
            raise Refused(f"cannot write the results folder {a.out}: it is a file")
        check_writable_folder(a.out, "results folder")
    else:
        check_writable_folder(os.path.join(TOP, "results"), "results folder")


def compact_cpus(cpus):
    """[0, 1, 2, 5] -> "0-2,5"."""
    out, i = [], 0
    while i < len(cpus):
        j = i
        while j + 1 < len(cpus) and cpus[j + 1] == cpus[j] + 1:
            j += 1
        out.append(str(cpus[i]) if i == j else f"{cpus[i]}-{cpus[j]}")
        i = j + 1
    return ",".join(out)


def find_programs(bin_dir, programs):
    """(paths by program, runner): the runner is [] for native programs and
    [wine] for a Windows build swept through Wine. Refused when the programs
    are missing or are Windows programs without Wine."""
    native = {p: os.path.join(bin_dir, p) for p in programs}
    exe = {p: os.path.join(bin_dir, p + ".exe") for p in programs}
    if os.name == "nt":
        native = exe
    if all(os.access(path, os.X_OK) for path in native.values()):
        return native, []
    if all(os.path.isfile(path) for path in exe.values()):
        wine = shutil.which("wine")
        if wine is None:
            raise Refused(f"{bin_dir} holds a Windows build ({', '.join(p + '.exe' for p in programs)}): "
                          "it is swept through Wine, which is not installed (apt-get install wine)")
        return exe, [wine]
    missing = [p for p in programs if not os.access(native[p], os.X_OK)]
    raise Refused(f"no program {', '.join(missing)} in {bin_dir}; build it with "
                  "cmake --preset release && cmake --build --preset release")


# ---------------------------------------------------------------------------
# Running the programs.

def parse_line(text, L):
    """The figure (ms per call) from a program's output "L, figure\\n", or None
    when the output is anything else: another L, more lines, nan, negative."""
    m = re.fullmatch(r"(\d+), (\d+\.\d+)(?:\r?\n)?", text)
    if not m or int(m.group(1)) != L:
        return None
    return m.group(2)


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def run_program(path, L, points, nrep, env, runner=(), cpus=None):
    """Runs one process; returns the figure as printed, or raises RunError
    with a message naming the program, its arguments and what it printed."""
    args = list(runner) + [path, str(L), str(points), str(nrep)]
    shown = " ".join([os.path.basename(path), str(L), str(points), str(nrep)])
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    try:
        r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=TIMEOUT_S,
                           preexec_fn=pin)
    except subprocess.TimeoutExpired:
        raise RunError(f"{shown} did not finish within {TIMEOUT_S} s")
    except OSError as e:
        raise RunError(f"{shown} could not be started: {e}")
    if r.returncode == -signal.SIGINT:
        # Ctrl-C reaches the whole process group; the program may end first.
        raise Interrupted("SIGINT")
    figure = parse_line(r.stdout, L) if r.returncode == 0 else None
    if figure is None:
        if r.returncode < 0:
            what = f"was killed by {signal_name(-r.returncode)}"
        elif r.returncode != 0:
            what = f"exited with status {r.returncode}"
        else:
            what = "printed a line that is not 'L, figure'"
        msg = f"{shown} {what}; it printed {r.stdout!r}"
        if r.stderr:
            msg += f" and on stderr {r.stderr.strip()!r}"
        raise RunError(msg)
    return figure


def calibrate(run, target_ms, cap=NREP_CAP):
    """Doubles nrep from 1 until the timed calls of one run last target_ms.

    run(nrep) returns the printed mean ms per call. The printed mean times
    nrep is the timed loop alone; the wall time of a run also holds process
    start, filling the signal and planning (FFT measurement on the first run
    of a size), which do not grow with nrep and would stop the doubling too
    early on the first run of every chirp Z-transform size."""
    nrep = 1
    while True:
        if float(run(nrep)) * nrep >= target_ms or nrep >= cap:
            return nrep
        nrep = min(2 * nrep, cap)


def duration(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60:02d} s"
    return f"{seconds // 3600} h {seconds // 60 % 60:02d} min"


class Progress:
    """Progress on stderr. On a terminal, one line overwritten in place with
    the cells done, the total and an estimate of the time left; elsewhere (a
    log, a test) one plain line per finished cell."""

    def __init__(self, total):
        self.total, self.done, self.start = total, 0, time.monotonic()
        self.tty = sys.stderr.isatty()

    def left(self):
        if self.done == 0:
            return "time left not known yet"
        rate = (time.monotonic() - self.start) / self.done
        return f"about {duration(rate * (self.total - self.done))} left"

    def now(self, text):
        if self.tty:
            sys.stderr.write(f"\r\033[K[{self.done}/{self.total} cells, {self.left()}] {text}")
            sys.stderr.flush()

    def finished(self, cell_text):
        self.done += 1
        if not self.tty:
            print(f"cell {self.done}/{self.total} done: {cell_text} "
                  f"({duration(time.monotonic() - self.start)} so far)", file=sys.stderr, flush=True)

    def clear(self):
        if self.tty:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def sweep(args, units, rows, writer, runs_file, progress):
    """Runs every unit (program, library) at every (L, points): calibrates
    each, then its runs interleaved with the other units' in a seeded random
    order, round by round. Every figure goes to runs_file as soon as it is
    measured, and into rows."""
    rng = random.Random(args.seed)
    for L in args.sizes:
        for k in args.points:
            nreps = {}
            for program, lib in units:
                where = f"{program}{' ' + lib.name if lib.name else ''} L={L} K=M={k}"

                def trial(n):
                    progress.now(f"{where}: calibrating, nrep={n}")
                    return run_program(program_path(args, program), L, k, n, lib.env,
                                       args.runner, args.cpus)
                nreps[(program, lib.name)] = calibrate(trial, args.target * 1000)
            for r in range(args.runs):
                order = list(units)
                rng.shuffle(order)
                for program, lib in order:
                    nrep = nreps[(program, lib.name)]
                    progress.now(f"L={L} K=M={k}: run {r + 1} of {args.runs}, "
                                 f"{' '.join(filter(None, (program, lib.name)))} nrep={nrep}")
                    figure = run_program(program_path(args, program), L, k, nrep, lib.env,
                                         args.runner, args.cpus)
                    row = {"program": program, "L": L, "points": k, "nrep": nrep, "ms_per_call": figure}
                    if lib.name:
                        row["library"] = lib.name
                    writer.writerow(row)
                    runs_file.flush()
                    rows.append(row)
            for program in dict.fromkeys(p for p, _ in units):
                ms = {lib.name: statistics.median(float(x["ms_per_call"]) for x in rows
                                                  if x["program"] == program and x["L"] == L
                                                  and x["points"] == k and x.get("library", "") == lib.name)
                      for p, lib in units if p == program}
                figures = ", ".join(f"{name + ' ' if name else ''}{v:.6f}" for name, v in ms.items())
                progress.finished(f"{program} L={L} K=M={k}, median ms {figures}")


def program_path(args, program):
    return args.program_paths[program]


# ---------------------------------------------------------------------------
# Statistics of the cells.

def cells_of(rows, library=None):
    """{(program, L, points): [ms, ...]} of the rows (of one library in A/B rows)."""
    cells = {}
    for r in rows:
        if library is not None and r.get("library", "") != library:
            continue
        cells.setdefault((r["program"], int(r["L"]), int(r["points"])), []).append(float(r["ms_per_call"]))
    return cells


def summarize(rows, programs, library=None):
    """Per program, L and points: median, minimum, maximum, coefficient of
    variation, the median's 95% interval, and the median's ratio to the
    planned Goertzel's with its 95% interval (None where undefined)."""
    cells = cells_of(rows, library)
    out = []
    for (program, L, points), ms in cells.items():
        out.append({"program": program, "L": L, "points": points, "runs": len(ms), "ms": ms,
                    "median_ms": statistics.median(ms), "min_ms": min(ms), "max_ms": max(ms),
                    "cv": stats.cv(ms), "median_ci": stats.median_interval(ms)})
    by_cell = {(s["program"], s["L"], s["points"]): s for s in out}
    for s in out:
        ref = by_cell.get((REFERENCE, s["L"], s["points"]))
        s["ratio"] = s["median_ms"] / ref["median_ms"] if ref and ref["median_ms"] else None
        s["ratio_ci"] = stats.ratio_interval(ref["ms"], s["ms"]) if ref and s["ratio"] is not None else None
    order = {p: i for i, p in enumerate(programs)}
    out.sort(key=lambda s: (s["L"], s["points"], order.get(s["program"], len(order))))
    return out


def compare_cells(cells_a, cells_b, threshold, programs=PROGRAMS):
    """Per cell that both hold: medians, ratio B/A, its 95% interval, the U
    test's p and the verdict for B."""
    order = {p: i for i, p in enumerate(programs)}
    out = []
    for cell in sorted(set(cells_a) & set(cells_b), key=lambda c: (c[1], c[2], order.get(c[0], 99))):
        a, b = cells_a[cell], cells_b[cell]
        ma, mb = statistics.median(a), statistics.median(b)
        ratio = mb / ma if ma > 0 else None
        p = stats.mann_whitney_p(a, b)
        out.append({"program": cell[0], "L": cell[1], "points": cell[2], "runs_a": len(a), "runs_b": len(b),
                    "median_a_ms": ma, "median_b_ms": mb, "ratio": ratio,
                    "ratio_ci": stats.ratio_interval(a, b), "p_value": p,
                    "verdict": stats.verdict(ratio, p, threshold)})
    return out


def crossover(ms_by_points, ref_by_points):
    """The smallest number of points from which the program is faster than
    the reference at that and at every larger measured number of points
    (None when it is not faster at the largest). Both map points -> median ms."""
    found = None
    for p in sorted(set(ms_by_points) & set(ref_by_points), reverse=True):
        if ms_by_points[p] < ref_by_points[p]:
            found = p
        else:
            break
    return found


def crossover_line(summary, programs, L, runs):
    """The crossover of each chirp Z-transform program, and where it is not
    resolved: the points at and just below it whose ratio interval holds 1
    (or that have too few runs for an interval)."""
    ref = {s["points"]: s["median_ms"] for s in summary if s["program"] == REFERENCE}
    largest = max(ref) if ref else 0
    suggest = max(15, 2 * runs + 1)
    parts = []
    for c in [p for p in CHZT_PROGRAMS if p in programs]:
        cells = {s["points"]: s for s in summary if s["program"] == c}
        ms = {p: s["median_ms"] for p, s in cells.items()}
        k = crossover(ms, ref)
        if k is None:
            text, near = f"{c} does not beat {REFERENCE} up to K = M = {largest}", [largest]
        else:
            text = (f"{c} beats {REFERENCE} from K = M = {k} on "
                    f"({ms[k]:.6f} ms against {ref[k]:.6f} ms)")
            below = [p for p in ms if p < k and p in ref]
            near = ([max(below)] if below else []) + [k]
        overlap = [p for p in near if p in cells and cells[p]["ratio_ci"] is not None
                   and cells[p]["ratio_ci"][0] <= 1 <= cells[p]["ratio_ci"][1]]
        few = [p for p in near if p in cells and cells[p]["ratio_ci"] is None]
        if overlap:
            text += f"; at {' and '.join(map(str, overlap))} the intervals overlap, try --runs {suggest}"
        if few:
            text += (f"; at {' and '.join(map(str, few))} the runs are too few for an interval, "
                     f"try --runs {suggest}")
        parts.append(text)
    return f"At L = {L}: " + "; and ".join(parts) + "."


# ---------------------------------------------------------------------------
# Output: CSV files, tables, plots.

def fmt(v, spec):
    return "" if v is None else format(v, spec)


def write_summary(path, summary):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(SUMMARY_FIELDS)
        for s in summary:
            lo, hi = s["median_ci"] or (None, None)
            rlo, rhi = s["ratio_ci"] or (None, None)
            w.writerow([s["program"], s["L"], s["points"], s["runs"], f"{s['median_ms']:.6f}",
                        f"{s['min_ms']:.6f}", f"{s['max_ms']:.6f}", fmt(s["cv"], ".4f"),
                        fmt(lo, ".6f"), fmt(hi, ".6f"), fmt(s["ratio"], ".4f"),
                        fmt(rlo, ".4f"), fmt(rhi, ".4f")])


def write_compare(path, cells):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(COMPARE_FIELDS)
        for c in cells:
            lo, hi = c["ratio_ci"] or (None, None)
            w.writerow([c["program"], c["L"], c["points"], c["runs_a"], c["runs_b"],
                        f"{c['median_a_ms']:.6f}", f"{c['median_b_ms']:.6f}", fmt(c["ratio"], ".4f"),
                        fmt(lo, ".4f"), fmt(hi, ".4f"), fmt(c["p_value"], ".4g"), c["verdict"]])


def columns(header, rows, left=()):
    """Lines of a table whose columns are as wide as their widest entry, two
    spaces apart; columns whose index is in left are left-aligned, the others
    right-aligned."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    return ["  ".join(f"{str(v):<{w}}" if i in left else f"{str(v):>{w}}"
                      for i, (v, w) in enumerate(zip(r, widths))).rstrip() for r in [header] + rows]


def format_table(summary, programs, runs):
    """Median ms per call per program and size, with the ratio to the planned
    Goertzel in brackets."""
    by_cell = {(s["program"], s["L"], s["points"]): s for s in summary}
    rows = []
    for L, k in sorted({(s["L"], s["points"]) for s in summary}):
        row = [L, k]
        for p in programs:
            s = by_cell.get((p, L, k))
            text = "" if s is None else f"{s['median_ms']:.6f}"
            if s is not None and p != REFERENCE:
                text += " (-)" if s["ratio"] is None else f" ({s['ratio']:.2f})"
            row.append(text)
        rows.append(row)
    return "\n".join([f"median ms per call over {runs} run(s); (ratio to {REFERENCE}, below 1 is faster)"]
                     + columns(["L", "K = M"] + programs, rows))


def format_compare(cells, names, threshold_pct):
    rows = []
    for c in cells:
        lo, hi = c["ratio_ci"] or (None, None)
        interval = "" if lo is None else f"{lo:.3f} - {hi:.3f}"
        rows.append([c["program"], c["L"], c["points"], f"{c['median_a_ms']:.6f}",
                     f"{c['median_b_ms']:.6f}", fmt(c["ratio"], ".3f"), interval,
                     fmt(c["p_value"], ".3g"), c["verdict"]])
    head = (f"B/A, median ms per call of B = {names[1]} against A = {names[0]}; B is faster or slower "
            f"when p < 0.05 and B/A is beyond 1 +- {threshold_pct:g}%")
    return "\n".join([head] + columns(["program", "L", "K = M", "A ms", "B ms", "B/A", "95% interval",
                                       "p", "verdict"], rows, left=(0, 8)))


def verdict_counts(cells):
    counts = {}
    for c in cells:
        counts[c["verdict"]] = counts.get(c["verdict"], 0) + 1
    return ", ".join(f"{counts[v]} {v}" for v in ("faster", "same", "slower") if v in counts)


def geomean_line(cells):
    g = stats.geometric_mean([c["ratio"] for c in cells])
    if g is None:
        return "geometric mean of B/A: undefined"
    how = f"B is {abs(g - 1) * 100:.1f}% {'slower' if g > 1 else 'faster'}" if g != 1 else "no change"
    return f"geometric mean of B/A over {len(cells)} cells: {g:.3f} ({how}); {verdict_counts(cells)}"


def series_of(summary, programs, x_key):
    """[(name, sorted rows)] per program and per value of the other size
    when there are several."""
    other = "points" if x_key == "L" else "L"
    several = len({s[other] for s in summary}) > 1
    out = []
    for p in programs:
        for o in sorted({s[other] for s in summary if s["program"] == p}):
            pts = sorted((s for s in summary if s["program"] == p and s[other] == o), key=lambda s: s[x_key])
            name = p + (f" ({'K = M' if other == 'points' else 'L'} = {o})" if several else "")
            out.append((name, pts))
    return out


def data_blocks(series, columns_of):
    out = []
    for i, (_, pts) in enumerate(series):
        out.append(f"$d{i} << EOD")
        out += [" ".join(f"{v:.6g}" if isinstance(v, float) else str(v) for v in columns_of(s)) for s in pts]
        out.append("EOD")
    return out


def terminals(stem, plots):
    return ["set terminal pngcairo size 1000,700", f"set output '{stem}.png'",
            "plot " + ", \\\n     ".join(plots),
            "set terminal svg size 1000,700 dynamic", f"set output '{stem}.svg'", "replot",
            "unset output"]


def gnuplot_script(summary, programs, x_key, xlabel, title, stem, marks=()):
    """A gnuplot script drawing ms per call against x_key on log-log axes:
    one line per program (and per fixed other size if there are several),
    a band from minimum to maximum, into stem.png and stem.svg. Each mark
    (x, text) is a dashed vertical line with its label, which stands on the
    side of the line where it fits inside the plot."""
    series = series_of(summary, programs, x_key)
    out = data_blocks(series, lambda s: (s[x_key], max(s["median_ms"], PLOT_FLOOR_MS),
                                         max(s["min_ms"], PLOT_FLOOR_MS), max(s["max_ms"], PLOT_FLOOR_MS)))
    xs = sorted({s[x_key] for s in summary})
    # Both axes run over powers of two, so base-2 ticks read as sizes.
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%g'",
            f"set xlabel '{xlabel}'", "set ylabel 'ms per call'",
            f"set title '{title}' noenhanced", "set key top left noenhanced", "set grid",
            "set style fill transparent solid 0.15 noborder"]
    if len(xs) > 1:
        out.append(f"set xrange [{xs[0]}:{xs[-1]}]")
    for i, (x, text) in enumerate(marks):
        # Right of the line in the left half of the plot, left of it in the right half.
        right_half = len(xs) > 1 and (x / xs[0]) ** 2 > xs[-1] / xs[0]
        side = "right offset -0.5, 0" if right_half else "left offset 0.5, 0"
        out.append(f"set arrow from {x}, graph 0 to {x}, graph 1 nohead dashtype 2 lc rgb 'gray40'")
        out.append(f"set label '{text}' at {x}, graph {0.05 + 0.05 * i} {side} noenhanced font ',9'")
    plots = []
    for i, (name, _) in enumerate(series):
        plots.append(f"$d{i} using 1:3:4 with filledcurves lc {i + 1} notitle")
        plots.append(f"$d{i} using 1:2 with linespoints lc {i + 1} pt 7 ps 0.6 title '{name}'")
    return "\n".join(out + terminals(stem, plots)) + "\n"


def compare_script(cells, names, stem):
    """Ratio B/A against L (or against K = M when L is fixed) with its 95%
    interval, one line per program, and a line at 1."""
    x_key = "L" if len({c["L"] for c in cells}) > 1 else "points"
    series = series_of(cells, list(dict.fromkeys(c["program"] for c in cells)), x_key)
    series = [(n, [c for c in pts if c["ratio"]]) for n, pts in series]
    out = data_blocks(series, lambda c: (c[x_key], c["ratio"], *(c["ratio_ci"] or (c["ratio"], c["ratio"]))))
    xlabel = "L (samples)" if x_key == "L" else "K = M (output points)"
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%g'",
            f"set xlabel '{xlabel}'", "set ylabel 'B/A (median ms per call), above 1: B slower'",
            f"set title 'B/A with its 95% interval; A = {names[0]}, B = {names[1]}' noenhanced",
            "set key outside bottom center horizontal noenhanced", "set grid", "set offsets graph 0.03, graph 0.03, 0, 0"]
    # The line at 1 stays inside the plot, clear of the frame.
    ys = [v for c in cells if c["ratio"] for v in (c["ratio_ci"] or (c["ratio"], c["ratio"]))] or [1]
    out.append(f"set yrange [{min(ys + [1]) / 1.15:.6g}:{max(ys + [1]) * 1.15:.6g}]")
    plots = ["1 with lines dashtype 2 lc rgb 'black' title 'no change'"]
    for i, (name, _) in enumerate(series):
        plots.append(f"$d{i} using 1:2:3:4 with yerrorlines lc {i + 1} pt 7 ps 0.6 title '{name}'")
    return "\n".join(out + terminals(stem, plots)) + "\n"


def draw(out_dir, stem, script):
    """Writes stem.gp and runs gnuplot on it. Returns an error text or None."""
    with open(os.path.join(out_dir, stem + ".gp"), "w") as f:
        f.write(script)
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        return "gnuplot not found"
    r = subprocess.run([gnuplot, stem + ".gp"], cwd=out_dir, capture_output=True, text=True)
    if r.returncode != 0:
        return f"gnuplot failed on {stem}.gp: {r.stderr.strip()}"
    return None


def draw_or_say(out_dir, stem, script):
    """Draws; returns 1 when gnuplot failed, 0 otherwise (a missing gnuplot
    is named, not an error)."""
    error = draw(out_dir, stem, script)
    if error == "gnuplot not found":
        print("gnuplot not found: the CSV files are written, the plots are not; "
              "Debian's gnuplot-nox draws them (apt-get install gnuplot-nox), "
              f"then run: cd {out_dir} && gnuplot {stem}.gp", file=sys.stderr)
    elif error:
        print(error, file=sys.stderr)
        return 1
    return 0


def make_out_dir(args, suffix=""):
    if args.out:
        out = args.out
    else:
        base = os.path.join(TOP, "results", time.strftime("%Y%m%d-%H%M%S") + suffix)
        out, n = base, 1
        while os.path.exists(out):
            n += 1
            out = f"{base}-{n}"
    os.makedirs(out, exist_ok=True)
    return out


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=2)
        f.write("\n")


def print_warnings(lines, head="The figures below are less trustworthy:"):
    if lines:
        print("\n".join([head] + [f"  - {w}" for w in lines]), flush=True)


def fail_above(cells, pct):
    """Cells significantly slower by more than pct percent."""
    if pct is None:
        return []
    return [c for c in cells if c["verdict"] == "slower" and (c["ratio"] - 1) * 100 > pct]


def report_gate(cells, pct):
    bad = fail_above(cells, pct)
    if bad:
        print(f"{len(bad)} cell(s) slower by more than {pct:g}%: "
              + ", ".join(f"{c['program']} L={c['L']} K=M={c['points']} ({c['ratio']:.3f})" for c in bad),
              file=sys.stderr)
        return 1
    return 0


# ---------------------------------------------------------------------------
# The modes.

class Library:
    """One side of a run: its name in runs.csv ("" outside A/B mode, "A" or
    "B") and the environment its programs run under."""

    def __init__(self, name, env):
        self.name, self.env = name, env


def now():
    return time.strftime("%Y-%m-%dT%H:%M:%S%z")


def command_line(argv):
    # scripts/bench says how it was called; the arguments are the user's.
    return shlex.join([os.environ.get("ZARNIX_INVOKED_AS", "scripts/sweep.py")] + argv)


def library_side(args, lib, cpus):
    """meta.json's record of the libzarnix one side's programs load, and what
    it chose at run time."""
    probe = args.program_paths[args.programs[0]]
    path = machine.loaded_library(probe, lib.env) if not args.runner else None
    if path is None and args.runner:
        dll = os.path.join(args.bin_dir, "zarnix.dll")
        path = dll if os.path.isfile(dll) else None
    record = machine.library_record(path)
    record["chosen_at_run_time"] = machine.library_info(args.bin_dir, lib.env, args.runner) or "unknown"
    return record


def collect_meta(args, argv, libs, cpus, start):
    build = machine.build_of(args.bin_dir)
    sides = {lib.name or "library": library_side(args, lib, cpus) for lib in libs}
    first = next(iter(sides.values()))
    info = first["chosen_at_run_time"] if isinstance(first["chosen_at_run_time"], dict) else {}
    fftw = info.get("fftw") or machine.command_output(["pkg-config", "--modversion", "fftw3"])
    meta = {
        "cpu_model": machine.cpu_model(),
        "cpu_count": os.cpu_count(),
        "cpus": cpus,
        # Fewer than cpu_count when pinned (--cpus, taskset) or in a container with a CPU set.
        "cpus_usable": len(cpus),
        **machine.machine_state(cpus),
        "load_average_start": machine.load_average(),
        "load_average_end": None,
        "compiler": build["compiler"],
        "compiler_version": build["compiler_version"],
        "fftw_version": fftw,
        "build_type": build["build_type"],
        "commit": build["source_commit"],
        "driver_commit": machine.command_output(["git", "-C", TOP, "rev-parse", "--short", "HEAD"]),
        "command_line": command_line(argv),
        "bin_dir": os.path.abspath(args.bin_dir),
        "runner": args.runner or None,
        "mode": ("ab" if args.against else "crossover" if args.crossover is not None else "sweep"),
        "programs": args.programs, "sizes": args.sizes, "points": args.points,
        "runs": args.runs, "target_s": args.target, "seed": args.seed,
        "wisdom": args.wisdom_path,
        "start": start, "end": None,
    }
    meta.update({"libraries": sides} if args.against else {"library": sides["library"]})
    if args.against:
        meta["threshold_pct"] = args.threshold
    return meta


def install_signal_handlers():
    def handler(number, frame):
        # A second signal ends the driver at once.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        raise Interrupted(signal_name(number))
    signal.signal(signal.SIGINT, handler)
    signal.signal(signal.SIGTERM, handler)


def measure(args, argv):
    """Sweep, crossover and A/B modes: runs the programs and reports."""
    args.program_paths, args.runner = find_programs(args.bin_dir, args.programs)
    cpus = args.cpus or machine.usable_cpus()
    base = dict(os.environ)
    if args.runner:
        base.setdefault("WINEDEBUG", "-all")
    libs = [Library("", base)]
    if args.against:
        if args.runner:
            raise Refused("--against puts a library first on the loader's path, which a Windows "
                          "build under Wine does not use; put the other zarnix.dll beside the programs")
        lib_dir, lib_path = against_library(args.against)
        env_b = dict(base, LD_LIBRARY_PATH=os.pathsep.join(
            [lib_dir] + ([base["LD_LIBRARY_PATH"]] if base.get("LD_LIBRARY_PATH") else [])))
        loaded = machine.loaded_library(args.program_paths[args.programs[0]], env_b)
        if loaded is not None and loaded != os.path.realpath(lib_path):
            raise Refused(f"--against {args.against}: the programs load {loaded} even with {lib_dir} "
                          "first on the loader's path (built with RPATH rather than RUNPATH?)")
        libs = [Library("A", base), Library("B", env_b)]
    out_dir = make_out_dir(args)
    args.wisdom_path = os.path.abspath(args.wisdom or os.path.join(out_dir, "fftw.wisdom"))
    for lib in libs:
        lib.env["ZARNIX_FFT_WISDOM"] = args.wisdom_path
    meta = collect_meta(args, argv, libs, cpus, now())
    if args.against:
        meta["libraries"]["A"]["given_as"] = os.path.abspath(args.bin_dir)
        meta["libraries"]["B"]["given_as"] = os.path.abspath(args.against)
        if meta["libraries"]["B"]["path"] == "unknown":
            # The loader could not be asked (programs that are not ELF files):
            # B is the library put first on its path.
            meta["libraries"]["B"].update(machine.library_record(lib_path), given_as=args.against)
    units = [(p, lib) for p in args.programs for lib in libs]
    total = len(args.sizes) * len(args.points) * len(args.programs)
    progress = Progress(total)
    rows, status, stopped = [], 0, None
    runs_path = os.path.join(out_dir, "runs.csv")
    install_signal_handlers()
    with open(runs_path, "w", newline="") as runs_file:
        writer = csv.DictWriter(runs_file, AB_RUN_FIELDS if args.against else RUN_FIELDS)
        writer.writeheader()
        runs_file.flush()
        try:
            sweep(args, units, rows, writer, runs_file, progress)
        except RunError as e:
            progress.clear()
            print(f"sweep stopped: {e}", file=sys.stderr)
            print(f"the rows measured so far are in {runs_path}", file=sys.stderr)
            meta["stopped"] = str(e)
            stopped, status = "error", 1
        except Interrupted as e:
            progress.clear()
            meta["interrupted"] = e.args[0]
            stopped, status = "signal", 128 + signal.Signals[e.args[0]].value
    progress.clear()
    meta["end"] = now()
    meta["load_average_end"] = machine.load_average()
    meta["elapsed_s"] = round(time.monotonic() - progress.start, 1)
    warns = machine.warnings(meta, cpus, meta["load_average_start"], meta["load_average_end"],
                             args.runs, bool(args.against))
    meta["warnings"] = warns
    write_json(os.path.join(out_dir, "meta.json"), meta)
    if stopped == "error":
        return status
    if stopped == "signal":
        # Only cells whose runs all finished; a cell cut short would mislead.
        done = {c for c, ms in cells_of(rows, "A" if args.against else None).items() if len(ms) >= args.runs}
        if args.against:
            done &= {c for c, ms in cells_of(rows, "B").items() if len(ms) >= args.runs}
        kept = [r for r in rows if (r["program"], r["L"], r["points"]) in done]
        write_summary(os.path.join(out_dir, "summary.csv"),
                      summarize(kept, args.programs, "A" if args.against else None))
        if args.against:
            write_compare(os.path.join(out_dir, "compare.csv"),
                          compare_cells(cells_of(kept, "A"), cells_of(kept, "B"), args.threshold / 100,
                                        args.programs))
        print(f"interrupted by {meta['interrupted']}: the rows measured so far are in {runs_path}; "
              f"the {len({c[0:3] for c in done})} completed cell(s) are summarised in "
              f"{os.path.join(out_dir, 'summary.csv')}", file=sys.stderr)
        return status

    print_warnings(warns)
    if args.against:
        cells = compare_cells(cells_of(rows, "A"), cells_of(rows, "B"), args.threshold / 100, args.programs)
        write_summary(os.path.join(out_dir, "summary.csv"), summarize(rows, args.programs, "A"))
        status = finish_compare(out_dir, cells, (short(meta["libraries"]["A"]),
                                                 short(meta["libraries"]["B"])), args)
        meta["geometric_mean_ratio"] = stats.geometric_mean([c["ratio"] for c in cells])
        write_json(os.path.join(out_dir, "meta.json"), meta)
        print(f"results in {out_dir}; took {duration(meta['elapsed_s'])}")
        return status

    summary = summarize(rows, args.programs)
    write_summary(os.path.join(out_dir, "summary.csv"), summary)
    print(format_table(summary, args.programs, args.runs))
    if args.crossover is not None:
        line = crossover_line(summary, args.programs, args.crossover, args.runs)
        print(line)
        with open(os.path.join(out_dir, "crossover.txt"), "w") as f:
            f.write(line + "\n")
        ref = {s["points"]: s["median_ms"] for s in summary if s["program"] == REFERENCE}
        marks = []
        for c in [p for p in CHZT_PROGRAMS if p in args.programs]:
            k = crossover({s["points"]: s["median_ms"] for s in summary if s["program"] == c}, ref)
            if k is not None:
                marks.append((k, f"{c}: K = {k}"))
        stem = "crossover"
        script = gnuplot_script(summary, args.programs, "points", "K = M (output points)",
                                f"median ms per call over {args.runs} run(s) at L = {args.crossover}, "
                                "band from min to max; dashed: crossover", stem, marks)
    else:
        stem = "sweep"
        fixed = f", K = M = {args.points[0]}" if len(args.points) == 1 else ""
        script = gnuplot_script(summary, args.programs, "L", "L (samples)",
                                f"median ms per call over {args.runs} run(s), band from min to max{fixed}",
                                stem)
    status = draw_or_say(out_dir, stem, script)
    print(f"results in {out_dir}")
    return status


def shown_path(path):
    """path relative to the current folder when it is inside it."""
    rel = os.path.relpath(os.path.abspath(path))
    return path if rel.startswith("..") else rel


def short(record):
    """A library's short name for titles: its build type and folder."""
    path = record.get("path") or "unknown"
    bt = record.get("build_type")
    where = shown_path(os.path.dirname(path)) if path != "unknown" else "library unknown"
    return f"{bt + ' ' if bt and bt != 'unknown' else ''}{where}"


def finish_compare(out_dir, cells, names, args):
    """compare.csv, the table, the geometric mean, compare.png and .svg, and
    the --fail-above gate. Returns the status."""
    write_compare(os.path.join(out_dir, "compare.csv"), cells)
    print(format_compare(cells, names, args.threshold))
    print(geomean_line(cells))
    status = draw_or_say(out_dir, "compare", compare_script(cells, names, "compare"))
    return report_gate(cells, args.fail_above) or status


def holds(cells):
    """What a folder's cells cover, in words."""
    progs = sorted({c[0] for c in cells}, key=lambda p: PROGRAMS.index(p) if p in PROGRAMS else 99)
    return (f"{', '.join(progs)} at L = {','.join(map(str, sorted({c[1] for c in cells})))}, "
            f"K = M = {','.join(map(str, sorted({c[2] for c in cells})))}")


META_KEYS = [("cpu_model", "CPU"), ("compiler_version", "compiler"), ("fftw_version", "FFTW version"),
             ("build_type", "build type"), ("cpus_usable", "usable cores")]


def compare_folders(args, argv):
    """Compare mode: the statistics of two results folders' runs.csv."""
    sides = []
    for folder in args.compare:
        with open(os.path.join(folder, "runs.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        if rows and "library" in rows[0]:
            # An A/B folder holds two libraries; its own compare.csv compares them.
            raise Refused(f"--compare: {folder} holds an A/B run (--against); compare sweep folders")
        try:
            with open(os.path.join(folder, "meta.json")) as f:
                meta = json.load(f)
        except (OSError, ValueError):
            meta = {}
        sides.append((folder, cells_of(rows), meta))
    (old, cells_a, meta_a), (new, cells_b, meta_b) = sides
    if not set(cells_a) & set(cells_b):
        raise Refused(f"--compare: {old} and {new} share no cell; {old} holds {holds(cells_a) or 'no rows'}; "
                      f"{new} holds {holds(cells_b) or 'no rows'}")
    warns = [f"{what}: {meta_a.get(key)} in {old}, {meta_b.get(key)} in {new}"
             for key, what in META_KEYS if meta_a.get(key) != meta_b.get(key)]
    print_warnings(warns, "The two folders were not measured alike:")
    out_dir = make_out_dir(args, "-compare")
    cells = compare_cells(cells_a, cells_b, args.threshold / 100)
    status = finish_compare(out_dir, cells, (shown_path(old), shown_path(new)), args)
    write_json(os.path.join(out_dir, "meta.json"), {
        "mode": "compare", "command_line": command_line(argv), "old": os.path.abspath(old),
        "new": os.path.abspath(new), "threshold_pct": args.threshold, "differences": warns,
        "geometric_mean_ratio": stats.geometric_mean([c["ratio"] for c in cells]), "time": now()})
    print(f"results in {out_dir}")
    return status


def main(argv):
    args = parse_args(argv)
    try:
        check_options(args)
        if args.check_options:
            return 0
        if args.compare:
            return compare_folders(args, argv)
        if args.accuracy:
            import accuracy  # scripts/accuracy.py
            return accuracy.main(args, argv)
        return measure(args, argv)
    except Refused as e:
        print(f"scripts/bench: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
