"""Accuracy mode (--accuracy): zarnix_accuracy over the sizes and points,
into accuracy.csv, meta.json and accuracy.png / accuracy.svg in a results
folder laid out as a sweep's."""

import os
import sys

from .. import emulation
from ..registry import ABSide, ACCURACY_FILE_FIELDS, ACCURACY_PROGRAM, SCIPY_PEER, left_out_line
from ..builds import not_runnable
from ..plots import accuracy_script, draw_or_say
from ..process import find_programs, run_accuracy
from ..session import Session
from ..tables import format_accuracy

STEM = "accuracy"


def scipy_peer(bin_dir):
    """The SciPy peer's path, or None with one line when it was not built."""
    path = os.path.join(bin_dir, SCIPY_PEER.name)
    if os.access(path, os.X_OK):
        return path
    print(left_out_line(SCIPY_PEER), file=sys.stderr)
    return None


def measure(plan, path, rows, progress, runner=()):
    """Every size and number of points; every row goes to rows (a
    results.RowFile) as soon as it is measured. runner runs the program
    (qemu-user for another machine's build: errors do not depend on time)."""
    scipy = scipy_peer(plan.bin_dir)
    for L, m in plan.cells():
        progress.now(f"{ACCURACY_PROGRAM} L={L} points={m}")
        for row in run_accuracy(path, L, m, plan.cpus, scipy, runner):
            rows.write(row)
        progress.finished(f"{ACCURACY_PROGRAM} L={L} points={m}")


def script(plan, rows):
    fixed = f", {plan.points[0]} points" if len(plan.points) == 1 else ""
    return accuracy_script(rows, "relative L2 error against an exact double-double "
                                 f"reference{fixed}; open marks: the peers", STEM)


def run(plan):
    path = os.path.join(plan.bin_dir, ACCURACY_PROGRAM)
    if not os.path.exists(path):
        print(f"no program {ACCURACY_PROGRAM} in {plan.bin_dir}; build it with "
              "cmake --preset release && cmake --build --preset release", file=sys.stderr)
        return 1
    if not_runnable(path):
        print(f"{path} cannot be run: {not_runnable(path)}", file=sys.stderr)
        return 1
    paths, runner = find_programs(plan.bin_dir, plan.programs)
    session = Session(plan, paths, runner, [ABSide("", dict(os.environ))], "accuracy.csv",
                      ACCURACY_FILE_FIELDS, "accuracy run")

    def summarise(rows):
        # A cell's rows are written together once its process has ended, so
        # the rows on file are those of completed cells: their plot script.
        done = len({(r["L"], r["points"]) for r in rows})
        if not done:
            return done, None
        print(format_accuracy(rows))
        draw_or_say(session.out_dir, STEM, script(plan, rows))
        return done, os.path.join(session.out_dir, STEM + ".gp")

    emulator = runner if emulation.emulated(runner) else ()
    status = session.run(lambda rows, progress: measure(plan, path, rows, progress, emulator),
                         len(plan.cells()), summarise)
    if status is not None:
        return status
    print(format_accuracy(session.rows))
    status = draw_or_say(session.out_dir, STEM, script(plan, session.rows))
    print(f"results in {session.out_dir}")
    return status
