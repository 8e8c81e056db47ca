#!/usr/bin/env python3
"""Runs the timing programs over a grid of sizes, repeats every measurement
as separate processes and writes runs.csv, summary.csv, meta.json and the
plots into a results folder. Standard library only; gnuplot draws the plots.

Sweep mode (default): L over the sizes, K = M over the points, every program.
Crossover mode (--crossover L): L fixed, K = M from 1 to 4096, and the number
of points from which each chirp Z-transform program beats the planned
Goertzel."""

import argparse
import csv
import json
import math
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

PROGRAMS = ["bench_chzt_fact_opt1", "bench_chzt_fact_opt0", "bench_gga_plan", "bench_gga"]
CHZT_PROGRAMS = ["bench_chzt_fact_opt1", "bench_chzt_fact_opt0"]
REFERENCE = "bench_gga_plan"

DEFAULT_SIZES = [2**e for e in range(10, 21)]
DEFAULT_POINTS = [100]
CROSSOVER_POINTS = [2**e for e in range(0, 13)]
QUICK_SIZES = [2**10, 2**12, 2**14]
QUICK_CROSSOVER_POINTS = [1, 16, 256, 4096]
DEFAULT_RUNS = 5
TARGET_S = 0.2
QUICK_TARGET_S = 0.02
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
SUMMARY_FIELDS = ["program", "L", "points", "runs", "median_ms", "min_ms", "max_ms",
                  "ratio_to_" + REFERENCE]


class RunError(Exception):
    """A program failed or printed something other than "L, figure"."""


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
    v = int(text)
    if v < 1:
        raise argparse.ArgumentTypeError(f"must be >= 1: {text}")
    return v


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="scripts/bench",
        description="Times the four programs over many sizes, repeating every measurement, "
                    "and writes a table, CSV files and plots into results/<date>-<time>/.")
    p.add_argument("--crossover", metavar="L", type=positive_int,
                   help="at this L, vary K = M from 1 to 4096 and report from which number "
                        "of points each chirp Z-transform beats the planned Goertzel")
    p.add_argument("--accuracy", action="store_true",
                   help="instead of timing, the errors of every transform against an exact "
                        "reference (zarnix_accuracy), into accuracy.csv and accuracy.png")
    p.add_argument("--quick", action="store_true",
                   help=f"a first look: L in {QUICK_SIZES}, 1 run each, {QUICK_TARGET_S} s per run")
    p.add_argument("--sizes", type=parse_int_list, help="L values, e.g. 1024,2^12 (default 2^10..2^20)")
    p.add_argument("--points", type=parse_int_list,
                   help="K = M values (default 100; 1..4096 in crossover mode)")
    p.add_argument("--runs", type=positive_int, help=f"processes per program and size (default {DEFAULT_RUNS})")
    p.add_argument("--programs", type=parse_programs, default=list(PROGRAMS),
                   help="comma-separated subset of " + ", ".join(PROGRAMS))
    p.add_argument("--out", help="results folder (default results/<date>-<time>/)")
    p.add_argument("--bin-dir", default=os.path.join(TOP, "build", "bin"),
                   help="folder of the programs (default build/bin)")
    p.add_argument("--target", type=float,
                   help=f"seconds of timed calls one run should last (default {TARGET_S})")
    a = p.parse_args(argv)
    if a.accuracy and a.crossover is not None:
        p.error("--accuracy and --crossover are different runs; give one")
    if a.crossover is not None and a.sizes:
        p.error("--crossover fixes L; do not give --sizes with it")
    if a.crossover is not None and (REFERENCE not in a.programs
                                    or not any(c in a.programs for c in CHZT_PROGRAMS)):
        p.error(f"--crossover needs {REFERENCE} and a chirp Z-transform program")
    if a.crossover is not None:
        a.sizes = [a.crossover]
        a.points = a.points or (QUICK_CROSSOVER_POINTS if a.quick else CROSSOVER_POINTS)
    a.sizes = a.sizes or (QUICK_SIZES if a.quick else DEFAULT_SIZES)
    a.points = a.points or DEFAULT_POINTS
    a.runs = a.runs or (1 if a.quick else DEFAULT_RUNS)
    a.target = a.target or (QUICK_TARGET_S if a.quick else TARGET_S)
    return a


def parse_line(text, L):
    """The figure (ms per call) from a program's output "L, figure\\n", or None
    when the output is anything else: another L, more lines, nan, negative."""
    m = re.fullmatch(r"(\d+), (\d+\.\d+)\n?", text)
    if not m or int(m.group(1)) != L:
        return None
    return m.group(2)


def run_program(bin_dir, program, L, points, nrep, env):
    """Runs one process; returns the figure as printed, or raises RunError
    with a message naming the program, its arguments and what it printed."""
    args = [os.path.join(bin_dir, program), str(L), str(points), str(nrep)]
    shown = " ".join([program] + args[1:])
    try:
        r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise RunError(f"{shown} did not finish within {TIMEOUT_S} s")
    except OSError as e:
        raise RunError(f"{shown} could not be started: {e}")
    figure = parse_line(r.stdout, L) if r.returncode == 0 else None
    if figure is None:
        what = f"exited with status {r.returncode}" if r.returncode != 0 else "printed a line that is not 'L, figure'"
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


def summarize(rows, programs):
    """Per program, L and points: median, minimum, maximum of the figures
    and the median's ratio to the planned Goertzel's (None when undefined)."""
    cells = {}
    for r in rows:
        cells.setdefault((r["program"], r["L"], r["points"]), []).append(float(r["ms_per_call"]))
    out = []
    for (program, L, points), ms in cells.items():
        out.append({"program": program, "L": L, "points": points, "runs": len(ms),
                    "median_ms": statistics.median(ms), "min_ms": min(ms), "max_ms": max(ms)})
    medians = {(s["program"], s["L"], s["points"]): s["median_ms"] for s in out}
    for s in out:
        ref = medians.get((REFERENCE, s["L"], s["points"]))
        s["ratio"] = s["median_ms"] / ref if ref else None
    order = {p: i for i, p in enumerate(programs)}
    out.sort(key=lambda s: (s["L"], s["points"], order.get(s["program"], len(order))))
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


def crossover_line(summary, programs, L):
    ref = {s["points"]: s["median_ms"] for s in summary if s["program"] == REFERENCE}
    largest = max(ref) if ref else 0
    parts = []
    for c in [p for p in CHZT_PROGRAMS if p in programs]:
        ms = {s["points"]: s["median_ms"] for s in summary if s["program"] == c}
        k = crossover(ms, ref)
        if k is None:
            parts.append(f"{c} does not beat {REFERENCE} up to K = M = {largest}")
        else:
            parts.append(f"{c} beats {REFERENCE} from K = M = {k} on "
                         f"({ms[k]:.6f} ms against {ref[k]:.6f} ms)")
    return f"At L = {L}: " + "; ".join(parts) + "."


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or None


def command_output(args):
    """First line of a command's output, or None when it cannot be run."""
    try:
        r = subprocess.run(args, capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    lines = r.stdout.strip().splitlines()
    return lines[0] if r.returncode == 0 and lines else None


def cmake_cache(bin_dir):
    """CMAKE_* entries of the build tree that holds bin_dir."""
    values = {}
    try:
        with open(os.path.join(bin_dir, "..", "CMakeCache.txt")) as f:
            for line in f:
                m = re.match(r"(CMAKE_CXX_COMPILER|CMAKE_BUILD_TYPE):\w+=(.*)", line)
                if m:
                    values[m.group(1)] = m.group(2).strip()
    except OSError:
        pass
    return values


def collect_meta(args, argv, start):
    cache = cmake_cache(args.bin_dir)
    cxx = cache.get("CMAKE_CXX_COMPILER")
    fftw = command_output(["pkg-config", "--modversion", "fftw3"]) or \
        command_output(["dpkg-query", "-W", "-f=${Version}\n", "libfftw3-double3"])
    return {
        "cpu_model": cpu_model(),
        "cpu_count": os.cpu_count(),
        # Fewer when the sweep runs pinned (taskset) or in a container with a CPU set.
        "cpus_usable": len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None,
        "compiler": cxx,
        "compiler_version": command_output([cxx, "--version"]) if cxx else None,
        "fftw_version": fftw,
        "build_type": cache.get("CMAKE_BUILD_TYPE"),
        "commit": command_output(["git", "-C", TOP, "rev-parse", "--short", "HEAD"]),
        "command_line": shlex.join(["scripts/sweep.py"] + argv),
        "mode": "crossover" if args.crossover is not None else "sweep",
        "programs": args.programs, "sizes": args.sizes, "points": args.points,
        "runs": args.runs, "target_s": args.target,
        "start": start, "end": None,
    }


def now():
    return time.strftime("%Y-%m-%dT%H:%M:%S%z")


def progress(text):
    """One progress line on stderr, overwritten in place; silent when stderr
    is not a terminal (a log file or a test)."""
    if sys.stderr.isatty():
        sys.stderr.write("\r\033[K" + text)
        sys.stderr.flush()


def sweep(args, env, runs_file):
    """Runs every program at every size; every figure goes to runs_file as
    soon as it is measured. Returns the rows."""
    writer = csv.DictWriter(runs_file, RUN_FIELDS)
    writer.writeheader()
    runs_file.flush()
    rows = []
    cells = [(L, k, p) for L in args.sizes for k in args.points for p in args.programs]
    for i, (L, k, program) in enumerate(cells):
        where = f"[{i + 1}/{len(cells)}] {program} L={L} K=M={k}"
        def trial(n):
            progress(f"{where}: calibrating, nrep={n}")
            return run_program(args.bin_dir, program, L, k, n, env)
        nrep = calibrate(trial, args.target * 1000)
        for r in range(args.runs):
            progress(f"{where} nrep={nrep}: run {r + 1} of {args.runs}, {args.runs - r - 1} left")
            figure = run_program(args.bin_dir, program, L, k, nrep, env)
            row = {"program": program, "L": L, "points": k, "nrep": nrep, "ms_per_call": figure}
            writer.writerow(row)
            runs_file.flush()
            rows.append(row)
    progress("")
    return rows


def write_summary(path, summary):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(SUMMARY_FIELDS)
        for s in summary:
            ratio = "" if s["ratio"] is None else f"{s['ratio']:.4f}"
            w.writerow([s["program"], s["L"], s["points"], s["runs"], f"{s['median_ms']:.6f}",
                        f"{s['min_ms']:.6f}", f"{s['max_ms']:.6f}", ratio])


def format_table(summary, programs, runs):
    """Median ms per call per program and size, with the ratio to the planned
    Goertzel in brackets."""
    width = max(len(p) for p in programs) + 2
    lines = [f"median ms per call over {runs} run(s); (ratio to {REFERENCE}, below 1 is faster)",
             f"{'L':>9} {'K = M':>6}" + "".join(f"{p:>{width}}" for p in programs)]
    by_cell = {(s["program"], s["L"], s["points"]): s for s in summary}
    for L, k in sorted({(s["L"], s["points"]) for s in summary}):
        line = f"{L:>9} {k:>6}"
        for p in programs:
            s = by_cell.get((p, L, k))
            text = "" if s is None else f"{s['median_ms']:.6f}"
            if s is not None and p != REFERENCE:
                text += " (-)" if s["ratio"] is None else f" ({s['ratio']:.2f})"
            line += f"{text:>{width}}"
        lines.append(line)
    return "\n".join(lines)


def gnuplot_script(summary, programs, x_key, xlabel, title, stem, marks=()):
    """A gnuplot script drawing ms per call against x_key on log-log axes:
    one line per program (and per fixed other size if there are several),
    a band from minimum to maximum, into stem.png and stem.svg."""
    other = "points" if x_key == "L" else "L"
    several = len({s[other] for s in summary}) > 1
    series = []
    for p in programs:
        for o in sorted({s[other] for s in summary if s["program"] == p}):
            pts = sorted((s[x_key], s["median_ms"], s["min_ms"], s["max_ms"])
                         for s in summary if s["program"] == p and s[other] == o)
            name = p + (f" ({'K = M' if other == 'points' else 'L'} = {o})" if several else "")
            series.append((name, pts))
    out = []
    for i, (_, pts) in enumerate(series):
        out.append(f"$d{i} << EOD")
        out += [" ".join(f"{max(v, PLOT_FLOOR_MS):.6g}" if j else str(v) for j, v in enumerate(pt))
                for pt in pts]
        out.append("EOD")
    # Both axes run over powers of two, so base-2 ticks read as sizes.
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%g'",
            f"set xlabel '{xlabel}'", "set ylabel 'ms per call'",
            f"set title '{title}' noenhanced", "set key top left noenhanced", "set grid",
            "set style fill transparent solid 0.15 noborder"]
    for i, (x, text) in enumerate(marks):
        out.append(f"set arrow from {x}, graph 0 to {x}, graph 1 nohead dashtype 2 lc rgb 'gray40'")
        out.append(f"set label '{text}' at {x}, graph {0.05 + 0.05 * i} left offset 0.5, 0 "
                   "noenhanced font ',9'")
    plots = []
    for i, (name, _) in enumerate(series):
        plots.append(f"$d{i} using 1:3:4 with filledcurves lc {i + 1} notitle")
        plots.append(f"$d{i} using 1:2 with linespoints lc {i + 1} pt 7 ps 0.6 title '{name}'")
    out += ["set terminal pngcairo size 1000,700", f"set output '{stem}.png'",
            "plot " + ", \\\n     ".join(plots),
            "set terminal svg size 1000,700 dynamic", f"set output '{stem}.svg'", "replot",
            "unset output"]
    return "\n".join(out) + "\n"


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


def make_out_dir(args):
    if args.out:
        out = args.out
    else:
        base = os.path.join(TOP, "results", time.strftime("%Y%m%d-%H%M%S"))
        out, n = base, 1
        while os.path.exists(out):
            n += 1
            out = f"{base}-{n}"
    os.makedirs(out, exist_ok=True)
    return out


def main(argv):
    args = parse_args(argv)
    if args.accuracy:
        import accuracy  # scripts/accuracy.py
        return accuracy.main(args, argv)
    missing = [p for p in args.programs if not os.access(os.path.join(args.bin_dir, p), os.X_OK)]
    if missing:
        print(f"no program {', '.join(missing)} in {args.bin_dir}; build it with "
              "cmake --preset release && cmake --build --preset release", file=sys.stderr)
        return 1
    out_dir = make_out_dir(args)
    env = dict(os.environ, ZARNIX_FFT_WISDOM=os.path.join(os.path.abspath(out_dir), "fftw.wisdom"))
    meta = collect_meta(args, argv, now())
    status = 0
    with open(os.path.join(out_dir, "runs.csv"), "w", newline="") as runs_file:
        try:
            rows = sweep(args, env, runs_file)
        except RunError as e:
            progress("")
            print(f"sweep stopped: {e}", file=sys.stderr)
            print(f"the rows measured so far are in {os.path.join(out_dir, 'runs.csv')}", file=sys.stderr)
            meta["stopped"] = str(e)
            rows, status = None, 1
    meta["end"] = now()
    with open(os.path.join(out_dir, "meta.json"), "w") as f:
        json.dump(meta, f, indent=2)
        f.write("\n")
    if rows is None:
        return status

    summary = summarize(rows, args.programs)
    write_summary(os.path.join(out_dir, "summary.csv"), summary)
    print(format_table(summary, args.programs, args.runs))
    if args.crossover is not None:
        line = crossover_line(summary, args.programs, args.crossover)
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
    error = draw(out_dir, stem, script)
    if error == "gnuplot not found":
        print("gnuplot not found: the CSV files are written, the plots are not; "
              "Debian's gnuplot-nox draws them (apt-get install gnuplot-nox), "
              f"then run: cd {out_dir} && gnuplot {stem}.gp", file=sys.stderr)
    elif error:
        print(error, file=sys.stderr)
        status = 1
    print(f"results in {out_dir}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
