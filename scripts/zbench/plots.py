"""gnuplot scripts of the sweep, crossover, A/B and accuracy plots, and
drawing them into PNG and SVG."""

import math
import os
import shutil
import subprocess
import sys

from .tables import accuracy_series

# The programs print ms to six decimals, so 0.000000 means "below 1e-6 ms";
# the log-scale plots show such a figure at that floor.
PLOT_FLOOR_MS = 1e-6
# Double precision's epsilon, 2^-52: the spacing of doubles just above 1.
DOUBLE_EPSILON = 2.0 ** -52
# One colour per line, apart enough for zarnix_accuracy's twelve rows.
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf", "#000080", "#808000"]


def series_of(summary, programs, x_key, with_program=False):
    """[(name, sorted rows)] per program and per value of the other size
    when there are several ([(name, rows, program)] with_program)."""
    other = "points" if x_key == "L" else "L"
    several = len({s[other] for s in summary}) > 1
    out = []
    for p in programs:
        for o in sorted({s[other] for s in summary if s["program"] == p}):
            pts = sorted((s for s in summary if s["program"] == p and s[other] == o), key=lambda s: s[x_key])
            name = p + (f" ({'K = M' if other == 'points' else 'L'} = {o})" if several else "")
            out.append((name, pts, p) if with_program else (name, pts))
    return out


def data_blocks(series, columns_of):
    out = []
    for i, entry in enumerate(series):
        pts = entry[1]
        out.append(f"$d{i} << EOD")
        out += [" ".join(f"{v:.6g}" if isinstance(v, float) else str(v) for v in columns_of(s)) for s in pts]
        out.append("EOD")
    return out


def terminals(stem, plots, size="1000,700"):
    return [f"set terminal pngcairo size {size}", f"set output '{stem}.png'",
            "plot " + ", \\\n     ".join(plots),
            f"set terminal svg size {size} dynamic", f"set output '{stem}.svg'", "replot",
            "unset output"]


def line_style(side):
    """zarnix's programs solid, peers dashed, a reference cost thin and dotted."""
    return {"zarnix": "dt 1 lw 1.5", "peer": "dt 2 lw 1.5", "reference cost": "dt 3 lw 0.8"}[side]


def gnuplot_script(summary, programs, x_key, xlabel, title, stem, marks=(), side_of=lambda p: "zarnix"):
    """A gnuplot script drawing ms per call against x_key on log-log axes:
    one line per program (and per fixed other size if there are several),
    a band from minimum to maximum (none for a reference cost), into
    stem.png and stem.svg; side_of(program) gives its line style. Each mark
    (x, text) is a dashed vertical line with its label, which stands on the
    side of the line where it fits inside the plot."""
    series = series_of(summary, programs, x_key, with_program=True)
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
    for i, (name, _, program) in enumerate(series):
        side = side_of(program)
        if side != "reference cost":
            plots.append(f"$d{i} using 1:3:4 with filledcurves lc {i + 1} notitle")
        label = name if side == "zarnix" else f"{name} ({side})"
        plots.append(f"$d{i} using 1:2 with linespoints lc {i + 1} {line_style(side)} pt 7 ps 0.6 "
                     f"title '{label}'")
    return "\n".join(out + terminals(stem, plots)) + "\n"


def ratio_tics(lo, hi):
    """Labelled ticks for a ratio axis from lo to hi: evenly spaced at the
    finest of a few steps that gives at most 12 (so that 0.9, 1.1, 1.3 can be
    read near 1), else 1, 2, 5 in every decade."""
    for step in (0.02, 0.05, 0.1, 0.2, 0.25, 0.5):
        first, last = math.ceil(lo / step - 1e-9), math.floor(hi / step + 1e-9)
        if last - first + 1 <= 12:
            return [round(k * step, 6) for k in range(max(first, 1), last + 1)]
    return [m * 10.0**e for e in range(math.floor(math.log10(lo)), math.ceil(math.log10(hi)) + 1)
            for m in (1, 2, 5) if lo <= m * 10.0**e <= hi]


def compare_script(cells, names, stem):
    """Ratio B/A against L (or against K = M when L is fixed) with its 95%
    interval, one line per program, and a line at 1."""
    x_key = "L" if len({c["L"] for c in cells}) > 1 else "points"
    series = series_of(cells, list(dict.fromkeys(c["program"] for c in cells)), x_key)
    series = [(n, [c for c in pts if c["ratio"]]) for n, pts in series]
    out = data_blocks(series, lambda c: (c[x_key], c["ratio"], *(c["ratio_ci"] or (c["ratio"], c["ratio"]))))
    xlabel = "L (samples)" if x_key == "L" else "K = M (output points)"
    # The size that the x axis does not show, when there is one.
    fixed = ""
    if x_key == "points":
        fixed = f" at L = {cells[0]['L']}" if cells else ""
    elif len({c["points"] for c in cells}) == 1:
        fixed = f" at K = M = {cells[0]['points']}"
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%g'",
            f"set xlabel '{xlabel}'", "set ylabel 'B/A (median ms per call), above 1: B slower'",
            f"set title 'B/A with its 95% interval{fixed}; A = {names[0]}, B = {names[1]}' noenhanced",
            "set key outside bottom center horizontal noenhanced", "set grid", "set offsets graph 0.03, graph 0.03, 0, 0"]
    # The line at 1 stays inside the plot, clear of the frame.
    ys = [v for c in cells if c["ratio"] for v in (c["ratio_ci"] or (c["ratio"], c["ratio"]))] or [1]
    lo, hi = min(ys + [1]) / 1.15, max(ys + [1]) * 1.15
    out.append(f"set yrange [{lo:.6g}:{hi:.6g}]")
    out.append("set ytics (" + ", ".join(f"'{t:g}' {t:g}" for t in ratio_tics(lo, hi)) + ")")
    plots = ["1 with lines dashtype 2 lc rgb 'black' title 'no change'"]
    for i, (name, _) in enumerate(series):
        plots.append(f"$d{i} using 1:2:3:4 with yerrorlines lc {i + 1} pt 7 ps 0.6 title '{name}'")
    return "\n".join(out + terminals(stem, plots)) + "\n"


def accuracy_script(rows, title, stem):
    """Relative L2 error against L, log-log: one line per row name, the
    library's solid, the references' dashed, and a line at double epsilon.
    Lines that lie on top of each other (the planned and the direct Goertzel
    give the same values) differ in their point marks."""
    series = accuracy_series(rows)
    # A zero error cannot be drawn on a log scale: shown at 1e-20.
    out = data_blocks(series, lambda pt: (pt[0], max(pt[1], 1e-20)))
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%.0e'",
            "set xlabel 'L (samples)'", "set ylabel 'relative L2 error'",
            f"set title '{title}' noenhanced", "set key outside right top Left reverse noenhanced",
            "set grid", "set yrange [1e-17:*]", f"eps = {DOUBLE_EPSILON!r}"]
    plots = []
    for i, (name, _) in enumerate(series):
        dash = 2 if name.startswith("peer_") else 1
        colour = COLOURS[i % len(COLOURS)]
        # Filled circles, open squares, triangles, ... in turn.
        mark = [7, 4, 9, 6, 13, 12][i % 6]
        plots.append(f"$d{i} using 1:2 with linespoints lc rgb '{colour}' dt {dash} "
                     f"pt {mark} ps 0.9 title '{name}'")
    plots.append("eps with lines lc rgb 'black' dt 3 title 'double epsilon 2^-52'")
    return "\n".join(out + terminals(stem, plots, "1200,700")) + "\n"


def write_script(out_dir, stem, script):
    """Writes stem.gp; returns its path."""
    path = os.path.join(out_dir, stem + ".gp")
    with open(path, "w") as f:
        f.write(script)
    return path


def draw(out_dir, stem, script):
    """Writes stem.gp and runs gnuplot on it. Returns an error text or None."""
    write_script(out_dir, stem, script)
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
