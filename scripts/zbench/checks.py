"""Checks made before anything runs (and, through --check-options, before
scripts/bench builds): folders, libraries, CPUs."""

import os

from . import builds, machine, stats
from .errors import Refused
from .registry import TOP

# The files a run writes into its results folder: a folder that holds one of
# them holds results, which a new run would overwrite.
RESULT_FILES = ("runs.csv", "accuracy.csv", "summary.csv", "compare.csv", "meta.json")


def check_writable_folder(folder, what):
    """Creates folder if needed and writes a probe file in it; Refused when
    it cannot."""
    made = []
    try:
        parent = os.path.abspath(folder)
        while not os.path.exists(parent):
            made.append(parent)
            parent = os.path.dirname(parent)
        os.makedirs(folder, exist_ok=True)
        probe = os.path.join(folder, f".write-test-{os.getpid()}")
        with open(probe, "w") as f:
            f.write("")
        os.remove(probe)
        # A check leaves nothing behind; the run makes the folder when it starts.
        for d in made:
            os.rmdir(d)
    except OSError as e:
        raise Refused(f"cannot write the {what} {folder}: {e.strerror or e}")


# How FFTW's exported wisdom begins: a file that begins otherwise is not
# wisdom, and the library would leave it alone.
WISDOM_START = b"(fftw-3."


def check_wisdom_file(path):
    """--wisdom: an existing file must be FFTW wisdom (or empty: no wisdom
    yet) that can be read; the folder, existing, must take a new file, as
    the library replaces the file through a new one and keeps a lock file
    beside it. Refused otherwise: the library would ignore the file, and
    every run would measure its FFTs again."""
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise Refused(f"--wisdom {path} is a folder, not a file")
    if not os.path.isdir(folder):
        raise Refused(f"--wisdom {path}: there is no folder {folder} (the library writes the file, "
                      "not its folder)")
    if os.path.exists(path):
        try:
            with open(path, "rb") as f:
                start = f.read(len(WISDOM_START))
        except OSError as e:
            raise Refused(f"--wisdom {path}: cannot read it: {e.strerror or e}")
        if start and start != WISDOM_START:
            raise Refused(f"--wisdom {path} is not FFTW wisdom (it does not begin with "
                          f"{WISDOM_START.decode()!r}): the library would not use it, and every run "
                          "would measure its FFTs again; name a wisdom file or a new file")
    probe = os.path.join(folder, f".write-test-{os.getpid()}")
    try:
        with open(probe, "w") as f:
            f.write("")
        os.remove(probe)
    except OSError as e:
        raise Refused(f"--wisdom {path}: cannot write in {folder}, where the library replaces the file "
                      f"and keeps its lock: {e.strerror or e}")


def against_library(given):
    """The libzarnix.so.1 of another build: the file given, or the one in
    the folder given or its lib/; loadable, and defining the functions the
    programs call. Returns (its folder, its path); Refused otherwise."""
    if os.path.isfile(given):
        folder = os.path.dirname(os.path.abspath(given))
        # The loader looks for the name libzarnix.so.1 in the folder put first
        # on its path, so that name there must be this file.
        named = os.path.join(folder, builds.LIBRARY)
        if not (os.path.exists(named) and os.path.samefile(named, given)):
            raise Refused(f"--against {given}: the programs load {builds.LIBRARY} by that name; "
                          f"{named} is not this file (give the folder of a {builds.LIBRARY})")
        candidates = [(folder, named)]
    else:
        candidates = [(cand, os.path.join(cand, builds.LIBRARY)) for cand in (given, os.path.join(given, "lib"))]
    for cand, path in candidates:
        if os.path.isfile(path):
            reason = builds.library_loadable(path)
            if reason:
                raise Refused(f"--against {given}: {path} cannot be loaded: {reason}")
            missing = builds.missing_entry_points(path)
            if missing:
                raise Refused(f"--against {given}: {path} is not zarnix: it does not define "
                              f"{', '.join(missing)}")
            return os.path.abspath(cand), os.path.abspath(path)
    raise Refused(f"--against {given}: no {builds.LIBRARY} in {given} or {os.path.join(given, 'lib')}")


def check_gate_runs(plan):
    """Refused when --fail-above is given with runs too few for any cell to
    reach the level Holm's correction asks over the cells: no cell could
    fail the gate, whatever the libraries."""
    if plan.fail_above is None or plan.mode != "ab" or plan.runs_auto:
        return
    cells = len(plan.cells()) * len(plan.programs)
    need = stats.fewest_runs(cells)
    if plan.runs < need:
        raise Refused(f"--fail-above {plan.fail_above:g} with --runs {plan.runs}: over {cells} cells Holm's "
                      f"correction asks a p below {stats.ALPHA / cells:.3g}, and at {plan.runs} runs each the "
                      f"U test gives {stats.smallest_p(plan.runs, plan.runs):.3g} at best, so no cell could "
                      f"be called slower; give --runs {need} or more (more where the runs spread), or "
                      "--runs auto")


def check_options(plan):
    """What can be checked without the programs."""
    check_gate_runs(plan)
    if plan.compare:
        for folder in plan.compare:
            if not os.path.isfile(os.path.join(folder, "runs.csv")):
                raise Refused(f"--compare: {folder} is not a results folder (no runs.csv in it)")
    if plan.against:
        against_library(plan.against)
    for u in plan.user_peers:
        reason = builds.not_runnable(u.path)
        if reason:
            raise Refused(f"--peer {u.path}: {reason}")
    if plan.cpus:
        allowed = set(machine.usable_cpus())
        if allowed and not set(plan.cpus) <= allowed:
            raise Refused(f"--cpus {','.join(map(str, plan.cpus))}: CPU(s) "
                          f"{','.join(str(c) for c in plan.cpus if c not in allowed)} are not usable here "
                          f"(usable: {machine.compact_cpus(sorted(allowed))})")
    if plan.wisdom:
        check_wisdom_file(plan.wisdom)
    if plan.out:
        if os.path.exists(plan.out) and not os.path.isdir(plan.out):
            raise Refused(f"cannot write the results folder {plan.out}: it is a file")
        held = [f for f in RESULT_FILES if os.path.exists(os.path.join(plan.out, f))]
        if held:
            raise Refused(f"--out {plan.out} already holds results ({', '.join(held)}); "
                          "give a new folder, or leave --out out for a dated one")
        check_writable_folder(plan.out, "results folder")
    else:
        check_writable_folder(os.path.join(TOP, "results"), "results folder")
