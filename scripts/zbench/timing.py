"""The timing loop: every program on every A/B side at every cell,
calibrated, then run round by round in a seeded random order."""

import random
import statistics

from .process import calibrate, run_program


def time_cells(plan, paths, runner, sides, rows, progress):
    """Runs every unit (program, side) at every (L, points): calibrates
    each, then its runs interleaved with the other units' in a seeded random
    order, round by round, so that drift of the machine hits them alike.
    Every figure goes to rows (a results.RowFile) as soon as it is measured."""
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
