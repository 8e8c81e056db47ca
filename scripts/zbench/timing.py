"""The timing loop: every program on every A/B side at every cell,
calibrated, then run round by round in a seeded random order; with --runs
auto, more rounds for the cells whose B/A is not yet known well enough."""

import itertools
import os
import random
import statistics
import tempfile
import time

from . import stats
from .registry import PLAN_TIMES
from .process import calibrate, first_nrep, gather_wisdom, run_plan_time, run_program
from .progress import duration


def time_plans(plan, tool, runner, side, L, k, plan_times, progress, next_cpu, plan_shapes=None):
    """plan_times[(program, L, k)][column] = seconds of each planned
    program's plan creation, once per PLAN_TIMES entry (a Goertzel plan,
    which makes no FFT, only once), each on the CPU next_cpu() gives; the
    plan's form and sizes, where the tool prints them, appended to
    plan_shapes as {program, L, points, form, ...}, from the plan made with
    the programs' own FFT effort (the first entry)."""
    for program in plan.programs:
        kind = plan.program(program).plan_kind
        if kind is None:
            continue
        for column, effort, with_wisdom in PLAN_TIMES[:1] if kind.startswith("gga") else PLAN_TIMES:
            progress.now(f"L={L} K=M={k}: the plan time of {program}, {column}")
            with tempfile.TemporaryDirectory() as fresh:
                env = side.env if with_wisdom else dict(side.env, ZARNIX_FFT_WISDOM=os.path.join(fresh, "fresh.wisdom"))
                seconds, shape = run_plan_time(tool, kind, L, k, effort, env, runner, one_cpu(next_cpu()))
            plan_times.setdefault((program, L, k), {})[column] = seconds
            if shape and plan_shapes is not None and column == PLAN_TIMES[0][0]:
                plan_shapes.append({"program": program, "L": L, "points": k, **shape})


def time_cells(plan, paths, runner, sides, rows, progress, tool=None, plan_times=None, peer_wisdom=None,
               plan_shapes=None):
    """Runs every unit (program, side) at every (L, points): calibrates
    each, then its runs interleaved with the other units' in a seeded random
    order, round by round, so that drift of the machine hits them alike.
    The FFTW peers first measure their FFTs once per cell into the file
    peer_wisdom, which every run of theirs then reads, as the library's
    runs read theirs. Each unit's calibration starts from its figure at the
    cell before, scaled to the new cell, so that one trial mostly finds nrep.
    Every figure goes to rows (a results.RowFile) as soon as it is measured.
    With tool (zarnix_plan_time), the plans' creation is then timed once
    per cell into plan_times (and the plans' forms into plan_shapes), with
    the wisdom the cell's runs left. With
    --cpus each process runs on one CPU of the set, the next in turn, so
    that it does not move between CPUs."""
    units = [(p, side) for p in plan.programs for side in sides]
    rng = random.Random(plan.seed)
    next_cpu = itertools.cycle(plan.cpus).__next__ if plan.cpus else lambda: None
    # Per (program, side, L, points): nrep, the seconds of its last run, its figures.
    nreps, took, figures = {}, {}, {}
    # Per (program, side): (L, points, median ms) of the last cell it ran,
    # from which its calibration at the next cell starts.
    last = {}

    stdin = {p: peer_wisdom for p in plan.programs if peer_wisdom and plan.program(p).fftw_wisdom}

    def run_once(program, side, L, k, nrep):
        return run_program(paths[program], L, k, nrep, side.env, runner, one_cpu(next_cpu()),
                           stdin.get(program))

    def one_round(L, k, round_units, what):
        order = list(round_units)
        rng.shuffle(order)
        for program, side in order:
            key = (program, side.name, L, k)
            progress.now(f"L={L} K=M={k}: {what}, {' '.join(filter(None, (program, side.name)))} "
                         f"nrep={nreps[key]}")
            t0 = time.monotonic()
            figure = run_once(program, side, L, k, nreps[key])
            took[key] = time.monotonic() - t0
            figures.setdefault(key, []).append(float(figure))
            row = {"program": program, "L": L, "points": k, "nrep": nreps[key], "ms_per_call": figure}
            if side.name:
                row["library"] = side.name
            rows.write(row)

    for L, k in plan.cells():
        for program, side in units:
            where = f"{program}{' ' + side.name if side.name else ''} L={L} K=M={k}"
            if program in stdin:
                progress.now(f"{where}: measuring its FFTs")
                gather_wisdom(paths[program], L, k, side.env, one_cpu(next_cpu()), peer_wisdom, runner)

            def trial(n):
                progress.now(f"{where}: calibrating, nrep={n}")
                return run_once(program, side, L, k, n)
            start = first_nrep(plan.target * 1000, last.get((program, side.name)), L, k)
            nreps[(program, side.name, L, k)] = calibrate(trial, plan.target * 1000, start=start)
        for r in range(plan.runs):
            one_round(L, k, units, f"run {r + 1} of {plan.runs}")
        for program in plan.programs:
            ms = {side.name: statistics.median(figures[(program, side.name, L, k)]) for side in sides}
            last.update({(program, name): (L, k, v) for name, v in ms.items()})
            shown = ", ".join(f"{name + ' ' if name else ''}{v:.6f}" for name, v in ms.items())
            progress.finished(f"{program} L={L} K=M={k}, median ms {shown}")
        if tool:
            time_plans(plan, tool, runner, sides[0], L, k, plan_times, progress, next_cpu, plan_shapes)
    if plan.runs_auto:
        more_rounds(plan, units, one_round, took, figures, progress)


def one_cpu(cpu):
    return None if cpu is None else [cpu]


def auto_target(plan):
    """The change (a fraction) --runs auto makes every cell able to detect:
    the threshold, or --fail-above when that is smaller."""
    return min(plan.threshold, plan.fail_above if plan.fail_above is not None else plan.threshold) / 100


def more_rounds(plan, units, one_round, took, figures, progress):
    """--runs auto: after the first rounds, further rounds of the programs
    whose runs cannot yet detect a change of auto_target (the rule of the
    verdicts: the detectable change at Holm's level over the cells), cell
    after cell, while a round still fits within --max-time of the start
    (its length taken from the last one). The rule stops on the intervals'
    width and the number of runs, never on a p-value, so it does not go on
    until a difference looks significant."""
    deadline = progress.start + plan.max_time
    target = auto_target(plan)
    extra = 0
    while True:
        cells = [(p, L, k) for (p, side, L, k) in figures if side == "A"]
        todo = {(p, L, k) for p, L, k in cells
                if not stats.detects(figures[(p, "A", L, k)], figures[(p, "B", L, k)], target, len(cells))}
        if not todo:
            return
        extra += 1
        progress.note(f"more runs, round {extra}: {len(todo)} cell(s) unresolved")
        ran = False
        for L, k in sorted({(L, k) for _, L, k in todo}):
            round_units = [(p, side) for p, side in units if (p, L, k) in todo]
            if time.monotonic() + sum(took[(p, side.name, L, k)] for p, side in round_units) > deadline:
                continue
            left = duration(max(0.0, deadline - time.monotonic()))
            one_round(L, k, round_units, f"more runs ({len(todo)} cells unresolved, {left} of --max-time left)")
            ran = True
        if not ran:
            return
