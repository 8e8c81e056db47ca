"""The statistics of cells, computed once as data: per-cell summaries with
their ratio to the reference and zarnix's lead over the fastest peer, the
A/B comparison, the crossovers, and the cells a --fail-above gate rejects."""

import math
import statistics

from . import stats
from .registry import CHZT_NAMES, PLAN_TIMES, TYPED_NAMES, lookup


def cells_of(rows, library=None):
    """{(program, L, points): [ms, ...]} of the rows (of one library in A/B rows)."""
    cells = {}
    for r in rows:
        if library is not None and r.get("library", "") != library:
            continue
        cells.setdefault((r["program"], int(r["L"]), int(r["points"])), []).append(float(r["ms_per_call"]))
    return cells


def program_order(programs):
    order = {p: i for i, p in enumerate(programs)}
    return lambda name: order.get(name, len(order))


def calls_to_beat(plan_s, planned_ms, direct_ms):
    """The number of calls after which a plan of plan_s seconds and
    planned_ms per call has cost less than the direct call's direct_ms per
    call: "never" when the plan saves nothing per call."""
    saved = direct_ms - planned_ms
    # Rounded first: the figures have six decimals, and 100.0000000001 is 100.
    return "never" if saved <= 0 else math.ceil(round(plan_s * 1000 / saved, 6))


def summarize(rows, programs, library=None, plan_times=None, program_of=lookup, plan_shapes=()):
    """Per program, L and points: median, minimum, maximum, coefficient of
    variation, the median's 95% interval, its reference program (the
    planned Goertzel of its sample type) and the median's ratio to the
    reference's with its 95% interval (None where undefined); with
    plan_times ({(program, L, points): {column: seconds}}), the plan's
    creation times and, for a program with a direct call, the calls after
    which the planned one has cost less; with plan_shapes (records of
    program, L, points and the plan's form and sizes), its plan's form,
    FFT length, block length and bytes; its side (zarnix, peer, reference
    cost) and, for zarnix's programs, how many times faster it is than the
    fastest peer of its cell that computes the same points on signals of
    its sample type (vs_peer, with its 95% interval; None without such a
    peer: the peers take real double signals; None for a grid program,
    which no peer computes)."""
    cells = cells_of(rows, library)
    out = []
    for (program, L, points), ms in cells.items():
        out.append({"program": program, "L": L, "points": points, "runs": len(ms), "ms": ms,
                    "median_ms": statistics.median(ms), "min_ms": min(ms), "max_ms": max(ms),
                    "cv": stats.cv(ms), "median_ci": stats.median_interval(ms)})
    by_cell = {(s["program"], s["L"], s["points"]): s for s in out}
    shapes = {(p["program"], p["L"], p["points"]): p for p in plan_shapes}
    for s in out:
        program = program_of(s["program"])
        reference = program.reference or program.name
        ref = by_cell.get((reference, s["L"], s["points"]))
        s["reference"] = reference
        s["ratio"] = s["median_ms"] / ref["median_ms"] if ref and ref["median_ms"] else None
        # The reference's ratio to itself is 1 by definition: no interval.
        s["ratio_ci"] = (stats.ratio_interval(ref["ms"], s["ms"])
                         if ref and s["ratio"] is not None and ref is not s else None)
    for s in out:
        times = (plan_times or {}).get((s["program"], s["L"], s["points"]), {})
        s.update({column: times.get(column) for column, _, _ in PLAN_TIMES})
        s["plan_shape"] = shapes.get((s["program"], s["L"], s["points"]))
        program = program_of(s["program"])
        direct = by_cell.get((program.direct, s["L"], s["points"])) if program.direct else None
        s["calls_to_beat_direct"] = (calls_to_beat(s["plan_s"], s["median_ms"], direct["median_ms"])
                                     if direct and s["plan_s"] is not None else None)
        s["side"] = program.side
        s["fastest_peer"], s["vs_peer"], s["vs_peer_ci"] = None, None, None
        peers = [t for t in out if (t["L"], t["points"]) == (s["L"], s["points"])
                 and program_of(t["program"]).side == "peer" and program_of(t["program"]).kind == program.kind
                 and program_of(t["program"]).sample == program.sample]
        if program.zarnix and not program.grid and peers and s["median_ms"] > 0:
            fastest = min(peers, key=lambda t: t["median_ms"])
            s["fastest_peer"] = fastest["program"]
            s["vs_peer"] = fastest["median_ms"] / s["median_ms"]
            s["vs_peer_ci"] = stats.ratio_interval(s["ms"], fastest["ms"])
    rank = program_order(programs)
    out.sort(key=lambda s: (s["L"], s["points"], rank(s["program"])))
    return out


def completed(rows, runs, libraries=(None,)):
    """The rows of the cells whose runs all finished (on every library);
    a cell cut short would mislead."""
    done = None
    for lib in libraries:
        full = {c for c, ms in cells_of(rows, lib).items() if len(ms) >= runs}
        done = full if done is None else done & full
    return [r for r in rows if (r["program"], int(r["L"]), int(r["points"])) in done], len(done)


def compare_cells(cells_a, cells_b, threshold, programs=TYPED_NAMES):
    """Per cell that both hold: medians, ratio B/A, its 95% interval, the U
    test's p and its Holm adjustment across the cells, the smallest change
    the cell's runs could detect at the adjusted level, and the verdict for
    B, which is on the adjusted p: "unresolved" where the runs could not
    have detected a change of the threshold."""
    rank = program_order(programs)
    shared = sorted(set(cells_a) & set(cells_b), key=lambda c: (c[1], c[2], rank(c[0])))
    out = []
    for cell in shared:
        a, b = cells_a[cell], cells_b[cell]
        ma, mb = statistics.median(a), statistics.median(b)
        out.append({"program": cell[0], "L": cell[1], "points": cell[2], "runs_a": len(a), "runs_b": len(b),
                    "a_ms": a, "b_ms": b, "median_a_ms": ma, "median_b_ms": mb,
                    "ratio": mb / ma if ma > 0 else None, "ratio_ci": stats.ratio_interval(a, b),
                    "p_value": stats.mann_whitney_p(a, b),
                    "detectable": stats.detectable_change(a, b, cells=len(shared))})
    for c, p in zip(out, stats.holm([c["p_value"] for c in out])):
        c["p_adjusted"] = p
        c["verdict"] = stats.verdict(c["ratio"], p, c["detectable"], threshold)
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


def crossovers(summary, programs):
    """{chirp Z program: its crossover (or None)} against its reference, for
    the chirp Z programs among programs, in their order."""
    out = {}
    for c in [p for p in CHZT_NAMES if p in programs]:
        ref = {s["points"]: s["median_ms"] for s in summary if s["program"] == lookup(c).reference}
        out[c] = crossover({s["points"]: s["median_ms"] for s in summary if s["program"] == c}, ref)
    return out


def resolved_crossover(cells_by_points, points):
    """The smallest of points (sorted, those the reference also has) from
    which the ratio's 95% interval lies below 1 at that and every larger
    point: where the program beats its reference beyond the noise. None when
    it does not at the largest. cells_by_points maps points -> a summary."""
    found = None
    for p in sorted(points, reverse=True):
        ci = cells_by_points[p]["ratio_ci"] if p in cells_by_points else None
        if ci is None or ci[1] >= 1:
            break
        found = p
    return found


def best_chzt(summary, programs, sample="d"):
    """{points: summary row} of zarnix's faster chirp Z-transform program of
    the sample type at each number of points (of those the peers compute:
    not the grid program)."""
    best = {}
    for s in summary:
        program = lookup(s["program"])
        if (s["program"] in CHZT_NAMES and s["program"] in programs and program.sample == sample
                and not program.grid):
            if s["points"] not in best or s["median_ms"] < best[s["points"]]["median_ms"]:
                best[s["points"]] = s
    return best


def peer_crossovers(summary, programs, program_of=lookup):
    """{peer: (crossover, resolved, intervals)} for the peers among
    programs, in their order: the crossover of the medians of zarnix's
    faster chirp Z-transform program of the peer's sample type against the
    peer (or None); from which number of points that holds beyond the 95%
    interval of their ratio at every larger one (None where it does not,
    the runs being too few or the intervals holding 1); and those
    intervals, {points: interval or None}."""
    out = {}
    for p in programs:
        peer = program_of(p)
        if peer.side != "peer":
            continue
        best = best_chzt(summary, programs, peer.sample)
        theirs = {s["points"]: s for s in summary if s["program"] == p}
        shared = sorted(set(best) & set(theirs))
        k = crossover({q: best[q]["median_ms"] for q in shared}, {q: theirs[q]["median_ms"] for q in shared})
        ratios = {q: {"ratio_ci": stats.ratio_interval(theirs[q]["ms"], best[q]["ms"])} for q in shared}
        resolved = resolved_crossover(ratios, shared) if k is not None else None
        out[p] = (k, resolved, {q: r["ratio_ci"] for q, r in ratios.items()})
    return out


def fail_above(cells, pct):
    """Cells significantly slower by more than pct percent."""
    if pct is None:
        return []
    return [c for c in cells if c["verdict"] == "slower" and (c["ratio"] - 1) * 100 > pct]


def hidden_above(cells, pct):
    """Cells that could hide a slowdown of more than pct percent: not called
    slower or faster, and their runs cannot detect a change of pct (no
    detectable change, or one above pct). A gate cannot pass them."""
    if pct is None:
        return []
    return [c for c in cells if c["verdict"] not in ("slower", "faster")
            and (c["detectable"] is None or c["detectable"] * 100 > pct)]
