"""gnuplot scripts of the sweep, crossover, A/B and accuracy plots, and
drawing them into PNG and SVG."""

import math
import os
import shutil
import subprocess
import sys

from .registry import BASE_NAMES, TYPES, lookup
from .tables import accuracy_series

# The programs print ms to six decimals, so 0.000000 means "below 1e-6 ms";
# the log-scale plots show such a figure at that floor.
PLOT_FLOOR_MS = 1e-6
# Double precision's epsilon, 2^-52: the spacing of doubles just above 1.
DOUBLE_EPSILON = 2.0 ** -52
# One colour per program (the same in every sample type) or per row family
# of the accuracy plot, apart enough for zarnix_accuracy's twelve families;
# past them, darker shades of the same colours.
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#17becf", "#bcbd22", "#000080", "#808000", "#7f7f7f"]
# The sample type of a line shows in its dashes and its marks, so that the
# d and cd lines of one program (of one colour) stay apart: d solid with
# circles, s long dashes with squares, cd short dashes with triangles, cs
# dash-dot with diamonds. A peer's marks are open, zarnix's filled.
TYPE_DASHES = {"d": "1", "s": "(14,6)", "cd": "(5,4)", "cs": "(14,4,3,4)"}
FILLED_MARKS = {"d": 7, "s": 5, "cd": 9, "cs": 13}
OPEN_MARKS = {"d": 6, "s": 4, "cd": 8, "cs": 12}
# A legend below the plot: the canvas grows by a row's height per row.
KEY_ROW_PX = 18
KEY_CHAR_PX = 7.5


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


def colour(i):
    """The i-th colour: COLOURS, then darker shades of them."""
    base = COLOURS[i % len(COLOURS)]
    shade = 0.65 ** (i // len(COLOURS))
    return "#" + "".join(f"{int(int(base[k:k + 2], 16) * shade):02x}" for k in (1, 3, 5))


def key_below(titles, width):
    """gnuplot lines for a legend below the plot, in as many columns as the
    longest title lets fit in width pixels, and the extra height its rows
    take."""
    longest = max((len(t) for t in titles), default=0)
    cols = max(1, min(4, int((width - 40) // (longest * KEY_CHAR_PX + 70))))
    rows = math.ceil(len(titles) / cols)
    # Filled column by column, so that the lines read in their order.
    return ([f"set key outside below center vertical Left reverse noenhanced maxrows {rows} "
             "font ',10' spacing 1.1 samplen 3"], rows * KEY_ROW_PX + 45)


def line_family(name):
    """(family, sample type) of a program's or an accuracy row's name:
    the name without its type's suffix ("zarnix_gga_plan_cs_near_0" is
    ("zarnix_gga_plan_near_0", "cs")), and the type, d when none."""
    parts = name.split("_")
    types = [p for p in parts if p in TYPES and p != "d"]
    sample = types[0] if types else "d"
    return "_".join(p for p in parts if p != sample or sample == "d"), sample


def line_styles(families, fixed=BASE_NAMES):
    """{family: colour}: the families of fixed (the programs' base
    names) the first colours, so that each keeps its colour in every plot;
    the other families the next ones in the order first seen."""
    others = [f for f in dict.fromkeys(families) if f not in fixed]
    return {**{f: colour(i) for i, f in enumerate(fixed)},
            **{f: colour(len(fixed) + i) for i, f in enumerate(others)}}


def style(colour_of, name, side, sample):
    """The lc, dt, lw and pt of one line."""
    if side == "reference cost":
        return f"lc rgb '{colour_of}' dt (1,4) lw 0.8 pt 1"
    marks = OPEN_MARKS if side == "peer" else FILLED_MARKS
    width = 1.2 if side == "peer" else 1.6
    return f"lc rgb '{colour_of}' dt {TYPE_DASHES[sample]} lw {width} pt {marks[sample]}"


def terminals(stem, plots, size="1000,700"):
    return [f"set terminal pngcairo size {size}", f"set output '{stem}.png'",
            "plot " + ", \\\n     ".join(plots),
            f"set terminal svg size {size} dynamic", f"set output '{stem}.svg'", "replot",
            "unset output"]


def gnuplot_script(summary, programs, x_key, xlabel, title, stem, marks=(), program_of=lookup):
    """A gnuplot script drawing ms per call against x_key on log-log axes:
    one line per program (and per fixed other size if there are several),
    a band from minimum to maximum (none for a reference cost), into
    stem.png and stem.svg, the legend below. A line's colour is its base
    program's (at each value of the other size when there are several),
    its dashes and marks its sample type's; a peer's marks are open, a
    reference cost thin and dotted. Each mark (x, text) is a dashed
    vertical line with its label, which stands on the side of the line
    where it fits inside the plot."""
    series = series_of(summary, programs, x_key, with_program=True)
    families = [program_of(p).base_name + name[len(p):] for name, _, p in series]
    colours = line_styles(families)
    out = data_blocks(series, lambda s: (s[x_key], max(s["median_ms"], PLOT_FLOOR_MS),
                                         max(s["min_ms"], PLOT_FLOOR_MS), max(s["max_ms"], PLOT_FLOOR_MS)))
    xs = sorted({s[x_key] for s in summary})
    # Both axes run over powers of two, so base-2 ticks read as sizes.
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%g'",
            f"set xlabel '{xlabel}'", "set ylabel 'ms per call'",
            f"set title '{title}' noenhanced", "set grid",
            "set style fill transparent solid 0.15 noborder"]
    titles = [name if program_of(p).side == "zarnix" else f"{name} ({program_of(p).side})"
              for name, _, p in series]
    key, extra = key_below(titles, 1000)
    out += key
    if len(xs) > 1:
        out.append(f"set xrange [{xs[0]}:{xs[-1]}]")
    for i, (x, text) in enumerate(marks):
        # Right of the line in the left half of the plot, left of it in the right half.
        right_half = len(xs) > 1 and (x / xs[0]) ** 2 > xs[-1] / xs[0]
        side = "right offset -0.5, 0" if right_half else "left offset 0.5, 0"
        out.append(f"set arrow from {x}, graph 0 to {x}, graph 1 nohead dashtype 2 lc rgb 'gray40'")
        out.append(f"set label '{text}' at {x}, graph {0.05 + 0.05 * i} {side} noenhanced font ',9'")
    plots = []
    for i, ((name, _, program), label, family) in enumerate(zip(series, titles, families)):
        p = program_of(program)
        if p.side != "reference cost":
            plots.append(f"$d{i} using 1:3:4 with filledcurves lc rgb '{colours[family]}' notitle")
        plots.append(f"$d{i} using 1:2 with linespoints {style(colours[family], name, p.side, p.sample)} "
                     f"ps 0.7 title '{label}'")
    return "\n".join(out + terminals(stem, plots, f"1000,{600 + extra}")) + "\n"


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


def compare_script(cells, names, stem, program_of=lookup):
    """Ratio B/A against L (or against K = M when L is fixed) with its 95%
    interval, one line per program (coloured and dashed as in the sweep's
    plot), the legend below, and a line at 1."""
    x_key = "L" if len({c["L"] for c in cells}) > 1 else "points"
    series = series_of(cells, list(dict.fromkeys(c["program"] for c in cells)), x_key, with_program=True)
    families = [program_of(p).base_name + name[len(p):] for name, _, p in series]
    colours = line_styles(families)
    samples = [program_of(p).sample for _, _, p in series]
    series = [(n, [c for c in pts if c["ratio"]]) for n, pts, _ in series]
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
            "set grid", "set offsets graph 0.03, graph 0.03, 0, 0"]
    key, extra = key_below(["no change"] + [n for n, _ in series], 1000)
    out += key
    # The line at 1 stays inside the plot, clear of the frame.
    ys = [v for c in cells if c["ratio"] for v in (c["ratio_ci"] or (c["ratio"], c["ratio"]))] or [1]
    lo, hi = min(ys + [1]) / 1.15, max(ys + [1]) * 1.15
    out.append(f"set yrange [{lo:.6g}:{hi:.6g}]")
    out.append("set ytics (" + ", ".join(f"'{t:g}' {t:g}" for t in ratio_tics(lo, hi)) + ")")
    plots = ["1 with lines dashtype 2 lc rgb 'black' title 'no change'"]
    for i, ((name, _), family, sample) in enumerate(zip(series, families, samples)):
        plots.append(f"$d{i} using 1:2:3:4 with yerrorlines {style(colours[family], name, 'zarnix', sample)} "
                     f"ps 0.7 title '{name}'")
    return "\n".join(out + terminals(stem, plots, f"1000,{600 + extra}")) + "\n"


def accuracy_script(rows, title, stem):
    """Relative L2 error against L, log-log: one line per row name, its
    colour its family's (the name without the sample type), its dashes and
    marks its type's, the peers' marks open; a line at double epsilon; the
    legend below. Lines that lie on top of each other (the planned and the
    direct Goertzel give the same values) differ in the size of their
    marks."""
    series = accuracy_series(rows)
    kinds = [line_family(name.split(" (")[0]) for name, _ in series]
    order = list(dict.fromkeys(f for f, _ in kinds))
    colours = line_styles(order, fixed=())
    # A zero error cannot be drawn on a log scale: shown at 1e-20.
    out = data_blocks(series, lambda pt: (pt[0], max(pt[1], 1e-20)))
    out += ["set logscale x 2", "set logscale y", "set format x '2^{%L}'", "set format y '%.0e'",
            "set xlabel 'L (samples)'", "set ylabel 'relative L2 error'",
            f"set title '{title}' noenhanced", "set grid", "set yrange [1e-17:*]",
            f"eps = {DOUBLE_EPSILON!r}"]
    key, extra = key_below([name for name, _ in series] + ["double epsilon 2^-52"], 1200)
    out += key
    plots = []
    for i, ((name, _), (family, sample)) in enumerate(zip(series, kinds)):
        side = "peer" if name.startswith("peer_") else "zarnix"
        size = 1.2 if order.index(family) % 2 == 0 else 0.7
        plots.append(f"$d{i} using 1:2 with linespoints {style(colours[family], name, side, sample)} "
                     f"ps {size} title '{name}'")
    plots.append("eps with lines lc rgb 'black' dt (1,4) title 'double epsilon 2^-52'")
    return "\n".join(out + terminals(stem, plots, f"1200,{600 + extra}")) + "\n"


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
