"""A/B mode (--against DIR): every cell on our library (A) and on another
build's (B), with the ratio B/A, its interval, a U test and a verdict."""

import dataclasses
import os

from .. import builds, cells, emulation, results, stats
from ..checks import against_library
from ..errors import Refused
from ..registry import ABSide
from ..meta import short
from ..process import base_env, find_programs
from ..progress import duration
from ..reports import finish_compare
from ..tables import print_warnings
from ..session import Session
from ..timing import time_cells


def side_b(plan, paths, runner, base):
    """The B side: the other build's library first on the loader's path.
    Refused when the programs would not load it, and under emulation."""
    if emulation.emulated(runner):
        raise Refused(f"--against: {plan.bin_dir} holds programs of another machine, run under "
                      f"{os.path.basename(runner[0])}; {emulation.NOTE}")
    if runner:
        raise Refused("--against puts a library first on the loader's path, which a Windows "
                      "build under Wine does not use; put the other zarnix.dll beside the programs")
    lib_dir, lib_path = against_library(plan.against)
    env = dict(base, LD_LIBRARY_PATH=os.pathsep.join(
        [lib_dir] + ([base["LD_LIBRARY_PATH"]] if base.get("LD_LIBRARY_PATH") else [])))
    loaded = builds.loaded_library(paths[plan.programs[0]], env)
    if loaded is not None and loaded != os.path.realpath(lib_path):
        raise Refused(f"--against {plan.against}: the programs load {loaded} even with {lib_dir} "
                      "first on the loader's path (built with RPATH rather than RUNPATH?)")
    return ABSide("B", env), lib_path


def run(plan):
    paths, runner = find_programs(plan.bin_dir, plan.programs)
    base = base_env(runner, plan.bin_dir)
    b, lib_path = side_b(plan, paths, runner, base)
    sides = [ABSide("A", dict(base)), b]
    session = Session(plan, paths, runner, sides, "runs.csv", results.AB_RUN_FIELDS, "sweep")
    libraries = session.meta["libraries"]
    libraries["A"]["given_as"] = os.path.abspath(plan.bin_dir)
    libraries["B"]["given_as"] = os.path.abspath(plan.against)
    if libraries["B"]["path"] == "unknown":
        # The loader could not be asked (programs that are not ELF files):
        # B is the library put first on its path.
        libraries["B"].update(builds.library_record(lib_path), given_as=plan.against)
    threshold = plan.threshold / 100

    names = (short(libraries["A"]), short(libraries["B"]))

    def summarise(rows):
        # compare.csv, the table and the plot of the cells that completed.
        kept, done = cells.completed(rows, plan.runs, ("A", "B"))
        results.write_summary(session.path("summary.csv"), cells.summarize(kept, plan.programs, "A"))
        compared = cells.compare_cells(cells.cells_of(kept, "A"), cells.cells_of(kept, "B"),
                                       threshold, plan.programs)
        if done:
            # No gate on a run cut short.
            finish_compare(session.out_dir, compared, names, dataclasses.replace(plan, fail_above=None))
        else:
            results.write_compare(session.path("compare.csv"), compared)
        return done, session.path("summary.csv")

    status = session.run(lambda rows, progress: time_cells(plan, paths, runner, sides, rows, progress),
                         len(plan.cells()) * len(plan.programs), summarise)
    if status is not None:
        return status

    print_warnings(session.warnings)
    rows = session.rows
    compared = cells.compare_cells(cells.cells_of(rows, "A"), cells.cells_of(rows, "B"), threshold,
                                   plan.programs)
    results.write_summary(session.path("summary.csv"), cells.summarize(rows, plan.programs, "A"))
    status = finish_compare(session.out_dir, compared, names, plan)
    session.meta["geometric_mean_ratio"] = stats.geometric_mean([c["ratio"] for c in compared])
    session.write_meta()
    print(f"results in {session.out_dir}; took {duration(session.meta['elapsed_s'])}")
    return status
