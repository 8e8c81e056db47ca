"""scripts/bench --accuracy: runs zarnix_accuracy over the sizes and points,
writes accuracy.csv, meta.json and accuracy.png / accuracy.svg into a
results folder laid out as a sweep's. Called from sweep.py, whose options,
results folder and meta.json it shares."""

import csv
import json
import os
import subprocess
import sys

import sweep

PROGRAM = "zarnix_accuracy"
FIELDS = ["name", "L", "points", "rel_l2_error", "max_rel_error", "worst_index"]
# Double precision's epsilon, 2^-52: the spacing of doubles just above 1.
DOUBLE_EPSILON = 2.0 ** -52
# One colour per line, apart enough for the program's ten rows.
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf"]


def run_accuracy(bin_dir, L, points, cpus=None):
    """Runs zarnix_accuracy L points, on `cpus` when given (its reference
    threads use them all); returns its rows as dicts, or raises
    sweep.RunError naming the arguments and what the program printed."""
    args = [os.path.join(bin_dir, PROGRAM), str(L), str(points)]
    shown = " ".join([PROGRAM] + args[1:])
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    try:
        r = subprocess.run(args, capture_output=True, text=True, timeout=sweep.TIMEOUT_S,
                           preexec_fn=pin)
    except subprocess.TimeoutExpired:
        raise sweep.RunError(f"{shown} did not finish within {sweep.TIMEOUT_S} s")
    except OSError as e:
        raise sweep.RunError(f"{shown} could not be started: {e}")
    lines = r.stdout.splitlines()
    rows = [dict(zip(FIELDS, line.split(","))) for line in lines[1:]]
    good = (r.returncode == 0 and lines and lines[0] == ",".join(FIELDS) and rows
            and all(valid_row(row, L, points) for row in rows))
    if not good:
        what = f"exited with status {r.returncode}" if r.returncode != 0 else "printed no accuracy rows"
        msg = f"{shown} {what}; it printed {r.stdout!r}"
        if r.stderr:
            msg += f" and on stderr {r.stderr.strip()!r}"
        raise sweep.RunError(msg)
    return rows


def valid_row(row, L, points):
    try:
        return (len(row) == len(FIELDS) and row["name"] and int(row["L"]) == L
                and int(row["points"]) == points and float(row["rel_l2_error"]) >= 0
                and float(row["max_rel_error"]) >= 0 and int(row["worst_index"]) >= 0)
    except ValueError:
        return False


def measure(args, csv_file):
    """Every size and number of points; every row goes to csv_file as soon
    as it is measured. Returns the rows."""
    writer = csv.DictWriter(csv_file, FIELDS)
    writer.writeheader()
    csv_file.flush()
    rows = []
    cells = [(L, m) for L in args.sizes for m in args.points]
    progress = sweep.Progress(len(cells))
    try:
        for L, m in cells:
            progress.now(f"{PROGRAM} L={L} points={m}")
            for row in run_accuracy(args.bin_dir, L, m, args.cpus):
                writer.writerow(row)
                rows.append(row)
            csv_file.flush()
            progress.finished(f"{PROGRAM} L={L} points={m}")
    finally:
        progress.clear()
    return rows


def series_of(rows):
    """[(title, [(L, rel_l2), ...])] in the order the program prints its rows,
    one per row name (and per number of points when there are several)."""
    several = len({r["points"] for r in rows}) > 1
    series = {}
    for r in rows:
        key = r["name"] + (f" ({r['points']} points)" if several else "")
        series.setdefault(key, []).append((int(r["L"]), float(r["rel_l2_error"])))
    return [(k, sorted(v)) for k, v in series.items()]


def format_table(rows):
    """Relative L2 error per row name (lines) and L (columns)."""
    sizes = sorted({int(r["L"]) for r in rows})
    series = series_of(rows)
    width = max(len(name) for name, _ in series)
    lines = ["relative L2 error against the exact reference",
             f"{'':<{width}}" + "".join(f"{L:>10}" for L in sizes)]
    for name, pts in series:
        by_L = dict(pts)
        lines.append(f"{name:<{width}}" + "".join(
            f"{by_L[L]:>10.1e}" if L in by_L else f"{'':>10}" for L in sizes))
    return "\n".join(lines)


def gnuplot_script(rows, title, stem):
    """Relative L2 error against L, log-log: one line per row name, the
    library's solid, the references' dashed, and a line at double epsilon.
    Lines that lie on top of each other (the planned and the direct Goertzel
    give the same values) differ in their point marks."""
    series = series_of(rows)
    out = []
    for i, (_, pts) in enumerate(series):
        out.append(f"$d{i} << EOD")
        # A zero error cannot be drawn on a log scale: shown at 1e-20.
        out += [f"{L} {max(e, 1e-20):.6g}" for L, e in pts]
        out.append("EOD")
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%.0e'",
            "set xlabel 'L (samples)'", "set ylabel 'relative L2 error'",
            f"set title '{title}' noenhanced", "set key outside right top Left reverse noenhanced",
            "set grid", "set yrange [1e-17:*]", f"eps = {DOUBLE_EPSILON!r}"]
    plots = []
    for i, (name, _) in enumerate(series):
        dash = 2 if name.startswith("reference_") else 1
        colour = COLOURS[i % len(COLOURS)]
        # Filled circles, open squares, triangles, ... in turn.
        mark = [7, 4, 9, 6, 13, 12][i % 6]
        plots.append(f"$d{i} using 1:2 with linespoints lc rgb '{colour}' dt {dash} "
                     f"pt {mark} ps 0.9 title '{name}'")
    plots.append("eps with lines lc rgb 'black' dt 3 title 'double epsilon 2^-52'")
    out += ["set terminal pngcairo size 1200,700", f"set output '{stem}.png'",
            "plot " + ", \\\n     ".join(plots),
            "set terminal svg size 1200,700 dynamic", f"set output '{stem}.svg'", "replot",
            "unset output"]
    return "\n".join(out) + "\n"


def main(args, argv):
    if not os.access(os.path.join(args.bin_dir, PROGRAM), os.X_OK):
        print(f"no program {PROGRAM} in {args.bin_dir}; build it with "
              "cmake --preset release && cmake --build --preset release", file=sys.stderr)
        return 1
    args.programs = [PROGRAM]
    args.program_paths, args.runner = sweep.find_programs(args.bin_dir, args.programs)
    out_dir = sweep.make_out_dir(args)
    args.wisdom_path = None
    meta = sweep.collect_meta(args, argv, [sweep.Library("", dict(os.environ))],
                              args.cpus or sweep.machine.usable_cpus(), sweep.now())
    meta.update(mode="accuracy", programs=[PROGRAM])
    for unused in ("runs", "target_s"):
        meta.pop(unused, None)
    status = 0
    with open(os.path.join(out_dir, "accuracy.csv"), "w", newline="") as csv_file:
        try:
            rows = measure(args, csv_file)
        except sweep.RunError as e:
            print(f"accuracy run stopped: {e}", file=sys.stderr)
            print(f"the rows measured so far are in {os.path.join(out_dir, 'accuracy.csv')}",
                  file=sys.stderr)
            meta["stopped"] = str(e)
            rows, status = None, 1
    meta["end"] = sweep.now()
    with open(os.path.join(out_dir, "meta.json"), "w") as f:
        json.dump(meta, f, indent=2)
        f.write("\n")
    if rows is None:
        return status

    print(format_table(rows))
    stem = "accuracy"
    fixed = f", {args.points[0]} points" if len(args.points) == 1 else ""
    script = gnuplot_script(rows, "relative L2 error against an exact double-double "
                                  f"reference{fixed}; dashed: not the library", stem)
    status = sweep.draw_or_say(out_dir, stem, script) or status
    print(f"results in {out_dir}")
    return status
