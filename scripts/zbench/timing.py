"""The timing loop: every program on every A/B side at every cell,
calibrated, then run round by round in a seeded random order."""

import os
import random
import statistics
import tempfile

from .grid import BY_NAME, PLAN_TIMES
from .process import calibrate, run_plan_time, run_program


def time_plans(plan, tool, runner, side, L, k, plan_times, progress):
    """plan_times[(program, L, k)][column] = seconds of each planned
    program's plan creation, once per PLAN_TIMES entry (a Goertzel plan,
    which makes no FFT, only once)."""
    for program in plan.programs:
        kind = BY_NAME[program].plan_kind
        if kind is None:
            continue
        for column, effort, with_wisdom in PLAN_TIMES[:1] if kind == "gga" else PLAN_TIMES:
            progress.now(f"L={L} K=M={k}: the plan time of {program}, {column}")
            with tempfile.TemporaryDirectory() as fresh:
                env = side.env if with_wisdom else dict(side.env, ZARNIX_FFT_WISDOM=os.path.join(fresh, "fresh.wisdom"))
                seconds = run_plan_time(tool, kind, L, k, effort, env, runner, plan.cpus)
            plan_times.setdefault((program, L, k), {})[column] = seconds


def time_cells(plan, paths, runner, sides, rows, progress, tool=None, plan_times=None):
    """Runs every unit (program, side) at every (L, points): calibrates
    each, then its runs interleaved with the other units' in a seeded random
    order, round by round, so that drift of the machine hits them alike.
    Every figure goes to rows (a results.RowFile) as soon as it is measured.
    With tool (zarnix_plan_time), the plans' creation is then timed once
    per cell into plan_times, with the wisdom the cell's runs left."""
    units = [(p, side) for p in plan.programs for side in sides]
    rng = random.Random(plan.seed)
    for L, k in plan.cells():
        nreps = {}
        for program, side in units:
            where = f"{program}{' ' + side.name if side.name else ''} L={L} K=M={k}"

            def trial(n):
                progress.now(f"{where}: calibrating, nrep={n}")
                return run_program(paths[program], L, k, n, side.env, runner, plan.cpus)
            nreps[(program, side.name)] = calibrate(trial, plan.target * 1000)
        for r in range(plan.runs):
            order = list(units)
            rng.shuffle(order)
            for program, side in order:
                nrep = nreps[(program, side.name)]
                progress.now(f"L={L} K=M={k}: run {r + 1} of {plan.runs}, "
                             f"{' '.join(filter(None, (program, side.name)))} nrep={nrep}")
                figure = run_program(paths[program], L, k, nrep, side.env, runner, plan.cpus)
                row = {"program": program, "L": L, "points": k, "nrep": nrep, "ms_per_call": figure}
                if side.name:
                    row["library"] = side.name
                rows.write(row)
        for program in plan.programs:
            ms = {side.name: statistics.median(float(x["ms_per_call"]) for x in rows.rows
                                               if x["program"] == program and x["L"] == L
                                               and x["points"] == k and x.get("library", "") == side.name)
                  for side in sides}
            figures = ", ".join(f"{name + ' ' if name else ''}{v:.6f}" for name, v in ms.items())
            progress.finished(f"{program} L={L} K=M={k}, median ms {figures}")
        if tool:
            time_plans(plan, tool, runner, sides[0], L, k, plan_times, progress)
