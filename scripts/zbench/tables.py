"""The text the driver prints: tables of medians, of A/B cells and of
accuracy rows, the geometric mean line, the lines on what an A/B run could
detect and left unresolved, and the crossover line."""

import statistics

from . import stats
from .cells import crossovers, peer_crossovers, resolved_crossover
from .registry import CHZT_NAMES, PLAN_TIMES, REFERENCE, SAMPLE_NAMES, TYPES, YARDSTICK, lookup, peerless_types
from .progress import duration
from .results import fmt, pct


def print_warnings(lines, head="The figures below are less trustworthy:"):
    if lines:
        print("\n".join([head] + [f"  - {w}" for w in lines]), flush=True)


def columns(header, rows, left=()):
    """Lines of a table whose columns are as wide as their widest entry, two
    spaces apart; columns whose index is in left are left-aligned, the others
    right-aligned."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    return ["  ".join(f"{str(v):<{w}}" if i in left else f"{str(v):>{w}}"
                      for i, (v, w) in enumerate(zip(r, widths))).rstrip() for r in [header] + rows]


KINDS = {"chzt": "chirp Z", "gga": "Goertzel"}


def peerless_line(programs, program_of=lookup):
    """The line saying which sample types' programs no peer is compared
    with, or None when every type has one."""
    missing = peerless_types(programs, program_of)
    if not missing:
        return None
    names = ", ".join(f"{SAMPLE_NAMES[t]} ({t})" for t in missing)
    with_d = any(program_of(p).zarnix and program_of(p).sample == "d" for p in programs)
    return (f"no peer takes {names} signals: the peers take real double signals, so only the "
            "programs of type d are set against them" + ("" if with_d else " (add d to --types)"))


def by_type(programs, program_of=lookup):
    """[(sample type, its programs)] in the order of TYPES: zarnix's programs
    of each type, the others (peers, the reference cost: real double
    signals) with the d programs, or with the first type when there are
    none."""
    types = [t for t in TYPES if any(program_of(p).zarnix and program_of(p).sample == t for p in programs)]
    groups = {t: [p for p in programs if program_of(p).zarnix and program_of(p).sample == t] for t in types}
    others = [p for p in programs if not program_of(p).zarnix]
    if others:
        groups["d" if "d" in groups else types[0]] += others
    return [(t, groups[t]) for t in types]


def format_table(summary, programs, runs, program_of=lookup, with_peers=False, lead=True):
    """Median ms per call per program and size, with the ratio to the planned
    Goertzel in brackets, one table per sample type; a first header line
    marks each column zarnix, peer or reference cost. With peers, then per
    cell and kind of points: zarnix's best program against the fastest peer
    of its sample type (unless lead is False); with_peers (the peers were
    asked for), a line naming the types no peer takes."""
    by_cell = {(s["program"], s["L"], s["points"]): s for s in summary}
    groups = by_type(programs, program_of)
    of_type = "" if [t for t, _ in groups] == ["d"] else " of its sample type"
    lines = [f"median ms per call over {runs} run(s); (ratio to {REFERENCE}{of_type}, below 1 is faster)"]
    for t, group in groups:
        rows = []
        for L, k in sorted({(s["L"], s["points"]) for s in summary}):
            row = [L, k]
            for p in group:
                s = by_cell.get((p, L, k))
                text = "" if s is None else f"{s['median_ms']:.6f}"
                if s is not None and program_of(p).reference is not None:
                    text += " (-)" if s["ratio"] is None else f" ({s['ratio']:.2f})"
                row.append(text)
            rows.append(row)
        sides = ["", ""] + [program_of(p).side for p in group]
        table = columns(["L", "K = M"] + list(group), [sides] + rows)
        if len(groups) > 1:
            lines += ["", f"{SAMPLE_NAMES[t]} ({t}):"]
        lines += [table[1], table[0]] + table[2:]
    lead = peer_lead_lines(summary, program_of) if lead else []
    peerless = peerless_line(programs, program_of) if with_peers else None
    return "\n".join(lines + (["", "zarnix against the fastest peer that computes the same points:"] + lead
                              if lead else []) + (["", peerless] if peerless else []))


def best_zarnix(summary, L, k, kind, program_of=lookup):
    """The summary row of zarnix's fastest program of a kind in a cell that has a peer of that kind."""
    rows = [s for s in summary if (s["L"], s["points"]) == (L, k) and s["vs_peer"] is not None
            and program_of(s["program"]).kind == kind]
    return min(rows, key=lambda s: s["median_ms"]) if rows else None


def peer_lead_lines(summary, program_of=lookup):
    """One line per cell and kind of points: "zarnix is N times faster than
    the fastest peer", with the programs and the 95% interval."""
    out = []
    for L, k in sorted({(s["L"], s["points"]) for s in summary}):
        for kind, noun in KINDS.items():
            s = best_zarnix(summary, L, k, kind, program_of)
            if s is None:
                continue
            ci = s["vs_peer_ci"]
            interval = f", 95% interval {ci[0]:.2f} - {ci[1]:.2f}" if ci else ""
            how = (f"{s['vs_peer']:.2f} times faster than" if s["vs_peer"] >= 1
                   else f"{1 / s['vs_peer']:.2f} times slower than")
            out.append(f"  L = {L}, K = M = {k}, {noun}: zarnix ({s['program']}) is {how} the fastest "
                       f"peer ({s['fastest_peer']}){interval}")
    return out


def format_plan_times(summary, programs, program_of=lookup):
    """The seconds each planned program's plan took to create, per cell, and
    after how many calls a plan has cost less than the direct call, one
    table per sample type; "" when no plan was timed."""
    by_cell = {(s["program"], s["L"], s["points"]): s for s in summary}
    planned = [p for p in programs if any(by_cell.get((p, s["L"], s["points"]), {}).get("plan_s") is not None
                                          for s in summary)]
    if not planned:
        return ""
    groups = by_type(planned, program_of)
    lines = ["plan creation in s (FFTs measured with a fresh wisdom file / with the sweep's / estimated; "
             "a Goertzel plan makes no FFT); calls: after how many calls the planned program, plan "
             "included, has cost less than the direct call"]
    for t, group in groups:
        beats = [p for p in group if program_of(p).direct in programs]
        rows = []
        for L, k in sorted({(s["L"], s["points"]) for s in summary}):
            row = [L, k]
            for p in group:
                s = by_cell.get((p, L, k)) or {}
                row.append(" / ".join(fmt(s.get(c), ".3g") for c, _, _ in PLAN_TIMES if s.get(c) is not None))
            for p in beats:
                row.append((by_cell.get((p, L, k)) or {}).get("calls_to_beat_direct") or "")
            rows.append(row)
        if len(groups) > 1:
            lines += ["", f"{SAMPLE_NAMES[t]} ({t}):"]
        lines += columns(["L", "K = M"] + group + [f"calls: {p} < {program_of(p).direct}" for p in beats], rows)
    return "\n".join(lines)


def format_compare(cells, names, threshold_pct):
    rows = []
    for c in cells:
        lo, hi = c["ratio_ci"] or (None, None)
        interval = "" if lo is None else f"{lo:.3f} - {hi:.3f}"
        detectable = "none" if c["detectable"] is None else f"{pct(c['detectable']):.1f}%"
        rows.append([c["program"], c["L"], c["points"], f"{c['median_a_ms']:.6f}",
                     f"{c['median_b_ms']:.6f}", fmt(c["ratio"], ".3f"), interval,
                     fmt(c["p_value"], ".3g"), fmt(c["p_adjusted"], ".3g"), detectable, c["verdict"]])
    head = (f"B/A, median ms per call of B = {names[1]} against A = {names[0]}; B is faster or slower "
            f"when Holm's adjusted p < 0.05 and B/A is beyond 1 +- {threshold_pct:g}%, the same when not "
            f"and the runs detect {threshold_pct:g}%, else unresolved; detectable: the smallest slowdown "
            "the cell's runs detect 4 times in 5")
    return "\n".join([head] + columns(["program", "L", "K = M", "A ms", "B ms", "B/A", "95% interval",
                                       "p", "p Holm", "detectable", "verdict"], rows, left=(0, 10)))


def cell_name(c):
    return f"{c['program']} L={c['L']} K=M={c['points']}"


def power_line(cells, what, level_pct):
    """One line when level_pct (the threshold or --fail-above) is below the
    change some cells could detect, with the runs each that would make it
    detectable everywhere; None when every cell could detect it (or the
    level is 0, which no number of runs makes detectable)."""
    level = level_pct / 100
    weak = [c for c in cells if c["detectable"] is None or c["detectable"] > level]
    if not weak or level <= 0:
        return None
    known = [c for c in weak if c["detectable"] is not None]
    parts = []
    if known:
        worst = max(known, key=lambda c: c["detectable"])
        parts.append(f"median {pct(statistics.median(c['detectable'] for c in known)):.1f}%, "
                     f"up to {pct(worst['detectable']):.1f}% at {cell_name(worst)}")
    if len(known) < len(weak):
        parts.append(f"{len(weak) - len(known)} cannot detect any change at these runs")
    needed = [n for n in (stats.runs_needed(c["a_ms"], c["b_ms"], level, cells=len(cells)) for c in weak) if n]
    runs = (f"about {max(needed)} runs each (--runs {max(needed)}, or --runs auto) would make it "
            "detectable in every cell" if needed else "at least 4 runs each are needed to tell")
    return (f"{what} {level_pct:g}% is below the smallest change {len(weak)} of the {len(cells)} cells "
            f"could detect ({'; '.join(parts)}): {runs}")


def chance_line(cells):
    """How many cells would be called changed by chance at these runs."""
    uncorrected, holm = stats.chance_calls([(c["runs_a"], c["runs_b"]) for c in cells])
    return (f"with no change, p < 0.05 alone would call about {uncorrected:.1f} of these {len(cells)} "
            f"cells changed by chance; with Holm's correction at most {holm:.1%} of such runs call any "
            "cell changed")


def auto_line(cells, target_pct, max_time):
    """--runs auto: how many runs the cells took and which stayed unable to
    detect a change of target_pct."""
    runs = [min(c["runs_a"], c["runs_b"]) for c in cells]
    left = [c for c in cells if c["detectable"] is None or c["detectable"] * 100 > target_pct]
    head = f"--runs auto: {min(runs)} to {max(runs)} runs per cell; "
    if not left:
        return head + f"every cell's runs detect a change of {target_pct:g}%"
    shown = ", ".join(cell_name(c) + (f" (detectable {pct_text(c['detectable'])}, {c['runs_a']} runs)"
                                      if c["detectable"] is not None else f" ({c['runs_a']} runs)") for c in left)
    return (head + f"{len(left)} of {len(cells)} cells stayed unresolved (their runs cannot detect "
            f"{target_pct:g}%) within --max-time {duration(max_time)}: {shown}")


def verdict_counts(cells):
    counts = {}
    for c in cells:
        counts[c["verdict"]] = counts.get(c["verdict"], 0) + 1
    return ", ".join(f"{counts[v]} {v}" for v in ("faster", "same", "slower", "unresolved") if v in counts)


def geomean_line(cells):
    g = stats.geometric_mean([c["ratio"] for c in cells])
    if g is None:
        return "geometric mean of B/A: undefined"
    how = f"B is {abs(g - 1) * 100:.1f}% {'slower' if g > 1 else 'faster'}" if g != 1 else "no change"
    return f"geometric mean of B/A over {len(cells)} cells: {g:.3f} ({how}); {verdict_counts(cells)}"


def gate_line(bad, pct):
    """The line naming the cells a --fail-above gate rejects."""
    return (f"{len(bad)} cell(s) slower by more than {pct:g}%: "
            + ", ".join(f"{cell_name(c)} ({c['ratio']:.3f})" for c in bad))


def hidden_line(hidden, cells, pct):
    """The line naming the cells a --fail-above gate cannot pass because
    their runs cannot detect a slowdown of pct percent, with the runs each
    that would."""
    needed = [stats.runs_needed(c["a_ms"], c["b_ms"], pct / 100, cells=len(cells)) for c in hidden]
    floor = stats.fewest_runs(len(cells))
    if pct > 0 and all(needed):
        runs = f"about {max(needed)} runs each (--runs {max(needed)}) would resolve them"
    else:
        runs = (f"at least {max([n for n in needed if n] + [floor])} runs each are needed to tell "
                "(more where the runs spread)")
    shown = ", ".join(cell_name(c) + ("" if c["detectable"] is None else f" ({pct_text(c['detectable'])})")
                      for c in hidden[:6])
    more = f" and {len(hidden) - 6} more" if len(hidden) > 6 else ""
    return (f"{len(hidden)} cell(s) unresolved at --fail-above {pct:g}%: their runs cannot detect a "
            f"slowdown of {pct:g}% (detectable in brackets; none where no change can be detected), so "
            f"the gate cannot pass them: {shown}{more}; {runs}")


def pct_text(fraction):
    return f"{pct(fraction):.1f}%"


def span(points, measured):
    """"64 and 128", or "64 to 4096" for more than two points in a row of
    the measured ones."""
    if len(points) > 2 and measured[measured.index(points[0]):measured.index(points[-1]) + 1] == points:
        return f"{points[0]} to {points[-1]}"
    return " and ".join(map(str, points))


def peer_crossover_text(peer, k, resolved, intervals, suggest):
    """What the crossover line says of zarnix's faster chirp Z against one
    peer: that it beats the peer only where the 95% interval of their ratio
    says so, as for the programs against their reference."""
    if k is None:
        return f"does not beat {peer}"
    if resolved is not None:
        return f"beats {peer} from K = M = {resolved} on" + (
            f" (its median is lower from K = M = {k} on)" if resolved > k else "")
    after = [q for q in intervals if q >= k]
    why = ("the runs are too few for an interval" if any(intervals[q] is None for q in after)
           else "the intervals overlap")
    return (f"has a median below {peer}'s from K = M = {k} on, unresolved: {why}; "
            f"try --runs {suggest}")


def crossover_line(summary, programs, L, runs, found=None, program_of=lookup):
    """The crossover of each chirp Z-transform program: from which K = M its
    median is below the reference's at every larger K (found, from
    cells.crossovers, or computed here), the first K from which that holds
    beyond the 95% interval of the ratio, and, apart, the points where the
    intervals overlap or the runs are too few for one; then zarnix's faster
    chirp Z against each peer, by the same rule."""
    found = crossovers(summary, programs) if found is None else found
    suggest = max(15, 2 * runs + 1)
    parts = []
    for c in [p for p in CHZT_NAMES if p in programs]:
        reference = lookup(c).reference
        ref = {s["points"]: s["median_ms"] for s in summary if s["program"] == reference}
        cells = {s["points"]: s for s in summary if s["program"] == c}
        shared = sorted(p for p in cells if p in ref)
        largest = shared[-1] if shared else 0
        k = found[c]
        if k is None:
            text, near = f"{c} does not beat {reference} up to K = M = {largest}", [largest]
        else:
            resolved = resolved_crossover(cells, shared)
            below = [p for p in shared if p < k]
            near = ([below[-1]] if below else []) + [p for p in shared if p >= k and p != resolved
                                                     and (resolved is None or p < resolved)]
            if resolved is not None:
                text = (f"{c} beats {reference} from K = M = {resolved} on "
                        f"({cells[resolved]['median_ms']:.6f} ms against {ref[resolved]:.6f} ms)")
                if resolved > k:
                    text += f"; its median is lower from K = M = {k} on"
            else:
                text = (f"{c}'s median is below {reference}'s from K = M = {k} on "
                        f"({cells[k]['median_ms']:.6f} ms against {ref[k]:.6f} ms)")
        overlap = [p for p in near if p in cells and cells[p]["ratio_ci"] is not None
                   and cells[p]["ratio_ci"][0] <= 1 <= cells[p]["ratio_ci"][1]]
        few = [p for p in near if p in cells and cells[p]["ratio_ci"] is None]
        if overlap:
            text += f"; unresolved at {span(overlap, shared)}, where the intervals overlap: try --runs {suggest}"
        if few:
            text += (f"; unresolved at {span(few, shared)}, where the runs are too few for an interval: "
                     f"try --runs {suggest}")
        parts.append(text)
    line = f"At L = {L}: " + "; and ".join(parts) + "."
    peers = peer_crossovers(summary, programs, program_of)
    if peers:
        line += " zarnix's chirp Z (the faster of its programs) " + "; ".join(
            peer_crossover_text(p, *found_p, suggest) for p, found_p in peers.items()) + "."
    return line


def accuracy_series(rows):
    """[(title, [(L, rel_l2), ...])] in the order the program prints its rows,
    one per row name (and per number of points when there are several)."""
    several = len({r["points"] for r in rows}) > 1
    series = {}
    for r in rows:
        key = r["name"] + (f" ({r['points']} points)" if several else "")
        series.setdefault(key, []).append((int(r["L"]), float(r["rel_l2_error"])))
    return [(k, sorted(v)) for k, v in series.items()]


# The widest an accuracy table gets before its sizes go on in another block.
ACCURACY_WIDTH = 160


def format_accuracy(rows):
    """Relative L2 error per row name (lines) and L (columns), with the
    row's yardstick in brackets beside it where the rows have one; the
    sizes in blocks that keep the lines within ACCURACY_WIDTH."""
    sizes = sorted({int(r["L"]) for r in rows})
    series = accuracy_series(rows)
    several = len({r["points"] for r in rows}) > 1
    yardstick = {(r["name"] + (f" ({r['points']} points)" if several else ""), int(r["L"])): float(r[YARDSTICK])
                 for r in rows if r.get(YARDSTICK)}
    width = max(len(name) for name, _ in series)
    cell = 20 if yardstick else 10
    per_block = max(1, (ACCURACY_WIDTH - width) // cell)
    head = "relative L2 error against the exact reference"
    if yardstick:
        head += ("; in brackets the yardstick: the error of the same sum with each term rounded once "
                 "to the output's precision")
    lines = [head]
    for start in range(0, len(sizes), per_block):
        block = sizes[start:start + per_block]
        lines += ([""] if start else []) + [f"{'':<{width}}" + "".join(f"{L:>{cell}}" for L in block)]
        for name, pts in series:
            by_L = dict(pts)
            texts = [(f"{by_L[L]:.1e}" if L in by_L else "")
                     + (f" ({yardstick[name, L]:.1e})" if (name, L) in yardstick else "") for L in block]
            lines.append(f"{name:<{width}}" + "".join(f"{t:>{cell}}" for t in texts))
    return "\n".join(lines)
