"""Sweep mode (L over the sizes, K = M over the points) and crossover mode
(L fixed, K = M from 1 to 4096, and from which number of points each chirp
Z-transform program beats its reference and each peer): every program on
our library, and the peers beside them."""

import dataclasses

from .. import cells, plots, results, tables
from ..registry import ABSide
from ..process import base_env, find_sweep_programs, plan_time_tool
from ..tables import print_warnings
from ..session import Session
from ..timing import time_cells


def report(plan, session, rows, plan_times, plan_shapes=()):
    """summary.csv, the tables, the crossover line (in crossover mode) and
    the plots of rows. Returns the status of drawing."""
    summary = cells.summarize(rows, plan.programs, plan_times=plan_times, program_of=plan.program,
                              plan_shapes=plan_shapes)
    results.write_summary(session.path("summary.csv"), summary)
    if session.emulated:
        # The cells ran and printed their lines: that is all the times show
        # (the session said so once, at the start).
        print(tables.format_table(summary, plan.programs, plan.runs, plan.program, lead=False))
        return 0
    print(tables.format_table(summary, plan.programs, plan.runs, plan.program, plan.with_peers))
    timed = tables.format_plan_times(summary, plan.programs, plan.program)
    if timed:
        print(timed)
    if plan.mode == "crossover":
        found = cells.crossovers(summary, plan.programs)
        line = tables.crossover_line(summary, plan.programs, plan.crossover, plan.runs, found, plan.program)
        print(line)
        with open(session.path("crossover.txt"), "w") as f:
            f.write(line + "\n")
        stem = "crossover"
        # Each mark where the line says the program beats its reference, or zarnix a peer.
        marks = []
        for c, k in found.items():
            by_points = {s["points"]: s for s in summary if s["program"] == c}
            resolved = cells.resolved_crossover(by_points, sorted(by_points)) if k is not None else None
            if resolved or k:
                marks.append((resolved or k, f"{c}: K = {resolved or k}"))
        marks += [(resolved, f"zarnix beats {p}: K = {resolved}")
                  for p, (_, resolved, _) in cells.peer_crossovers(summary, plan.programs, plan.program).items()
                  if resolved is not None]
        script = plots.gnuplot_script(summary, plan.programs, "points", "K = M (output points)",
                                      f"median ms per call over {plan.runs} run(s) at L = {plan.crossover}, "
                                      "band from min to max; vertical dashes: crossovers", stem, marks, plan.program)
    else:
        stem = "sweep"
        fixed = f", K = M = {plan.points[0]}" if len(plan.points) == 1 else ""
        script = plots.gnuplot_script(summary, plan.programs, "L", "L (samples)",
                                      f"median ms per call over {plan.runs} run(s), band from min to max{fixed}",
                                      stem, program_of=plan.program)
    return plots.draw_or_say(session.out_dir, stem, script)


def run(plan):
    programs, paths, runner = find_sweep_programs(plan)
    plan = dataclasses.replace(plan, programs=programs)
    sides = [ABSide("", base_env(runner, plan.bin_dir))]
    session = Session(plan, paths, runner, sides, "runs.csv", results.RUN_FIELDS, "sweep")
    tool, plan_times = plan_time_tool(plan.bin_dir, runner), {}
    session.meta["plan_times"] = tool is not None
    # The form and sizes of each chirp Z plan timed, filled in as the run
    # goes (meta.json is written at its end, whatever ends it).
    plan_shapes = session.meta["plans"] = []
    peer_wisdom = session.path("fftw-peers.wisdom")

    def summarise(rows):
        # The table and the plots of the cells that completed.
        kept, done = cells.completed(rows, plan.runs)
        if done:
            report(plan, session, kept, plan_times, plan_shapes)
        else:
            results.write_summary(session.path("summary.csv"), [])
        return done, session.path("summary.csv")

    status = session.run(lambda rows, progress: time_cells(plan, paths, runner, sides, rows, progress,
                                                           tool, plan_times, peer_wisdom, plan_shapes),
                         len(plan.cells()) * len(plan.programs), summarise)
    if status is not None:
        return status

    print_warnings(session.warnings)
    status = report(plan, session, session.rows, plan_times, plan_shapes)
    print(f"results in {session.out_dir}")
    return status
