"""The command line: options and their conflicts into a Plan, and the
dispatch to a mode."""

import argparse
import random
import re
import sys

from . import machine
from .checks import check_options
from .errors import Refused
from .registry import (ACCURACY_PROGRAM, BASE_NAMES, CHZT_NAMES, CROSSOVER_POINTS, DEFAULT_BIN_DIR,
                       DEFAULT_MAX_TIME_S, DEFAULT_POINTS, DEFAULT_RUNS, DEFAULT_SIZES, DEFAULT_THRESHOLD_PCT,
                       DEFAULT_TYPES, PEER_NAMES, QUICK_CROSSOVER_POINTS, QUICK_SIZES, QUICK_TARGET_S,
                       REFERENCE, TARGET_S, TYPES, Plan, lookup, peers_of, registered, typed, user_peer)
from .modes import accuracy, against, compare, sweep
from .progress import duration

MODES = {"sweep": sweep.run, "crossover": sweep.run, "ab": against.run, "compare": compare.run,
         "accuracy": accuracy.run}


def parse_int_list(text):
    """"1024,2^12,8192" -> [1024, 4096, 8192]; every value must be >= 1."""
    values = []
    for item in text.split(","):
        item = item.strip()
        m = re.fullmatch(r"(\d+)(?:\^(\d+))?", item)
        if not m:
            raise argparse.ArgumentTypeError(f"not a size: {item!r} (use 1024 or 2^10)")
        v = int(m.group(1)) ** int(m.group(2)) if m.group(2) else int(m.group(1))
        if v < 1 or v > 2**31 - 1:
            raise argparse.ArgumentTypeError(f"size out of range: {item!r}")
        values.append(v)
    return values


def parse_programs(text):
    names = [n.strip() for n in text.split(",") if n.strip()]
    for n in names:
        program = lookup(n) if registered(n) else None
        if program and program.zarnix and program.sample != "d":
            raise argparse.ArgumentTypeError(f"{n} is {program.base_name} of sample type {program.sample}: "
                                             f"give --programs {program.base_name} --types {program.sample}")
        if n not in BASE_NAMES and n not in PEER_NAMES:
            raise argparse.ArgumentTypeError(f"unknown program {n!r}; choose from {', '.join(BASE_NAMES + PEER_NAMES)}")
    if not names:
        raise argparse.ArgumentTypeError("no program given")
    return names


def parse_types(text):
    names = [n.strip() for n in text.split(",") if n.strip()]
    for n in names:
        if n not in TYPES:
            raise argparse.ArgumentTypeError(f"unknown sample type {n!r}; choose from {', '.join(TYPES)}")
    if not names:
        raise argparse.ArgumentTypeError("no sample type given")
    return names


def positive_int(text):
    try:
        v = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}")
    if v < 1:
        raise argparse.ArgumentTypeError(f"must be >= 1: {text}")
    return v


def runs_arg(text):
    return "auto" if text == "auto" else positive_int(text)


def duration_arg(text):
    """Seconds, or a number with s, m or h."""
    m = re.fullmatch(r"\s*(\d+(?:\.\d*)?)\s*([smh]?)\s*", text)
    if not m or float(m.group(1)) <= 0:
        raise argparse.ArgumentTypeError(f"not a duration: {text!r} (use 900, 15m or 1h)")
    return float(m.group(1)) * {"": 1, "s": 1, "m": 60, "h": 3600}[m.group(2)]


def positive_float(text):
    try:
        v = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    if not v > 0 or v == float("inf"):
        raise argparse.ArgumentTypeError(f"must be > 0: {text}")
    return v


def percent(text):
    try:
        v = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a percentage: {text!r}")
    if not 0 <= v < float("inf"):
        raise argparse.ArgumentTypeError(f"must be >= 0: {text}")
    return v


def cpu_list(text):
    try:
        return machine.parse_cpus(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e))


def parser():
    p = argparse.ArgumentParser(
        prog="scripts/bench",
        description="Times the programs and the peers beside them over many sizes, repeating "
                    "every measurement, "
                    "and writes a table, CSV files and plots into results/<date>-<time>/. "
                    "With --against it times every cell on two library builds and says "
                    "which is faster; with --compare it does the same for two results folders.")
    p.add_argument("--crossover", metavar="L", type=positive_int,
                   help="at this L, vary K = M over 1, 2, 4, ..., 4096 (with --quick: "
                        + ", ".join(map(str, QUICK_CROSSOVER_POINTS)) + ") and report from "
                        "which number of points each chirp Z-transform beats the planned Goertzel")
    p.add_argument("--accuracy", action="store_true",
                   help="instead of timing, the errors of every transform against an exact "
                        "reference (zarnix_accuracy), into accuracy.csv and accuracy.png")
    p.add_argument("--quick", action="store_true",
                   help=f"a first look: L in {QUICK_SIZES}, 1 run each, {QUICK_TARGET_S} s per run")
    p.add_argument("--sizes", type=parse_int_list, help="L values, e.g. 1024,2^12 (default 2^10..2^20)")
    p.add_argument("--points", type=parse_int_list,
                   help="K = M values (default 100; 1..4096 in crossover mode)")
    p.add_argument("--runs", type=runs_arg,
                   help=f"processes per program and size (default {DEFAULT_RUNS}); with --against, "
                        "'auto' goes on after that until every cell's runs can detect a change of the "
                        "threshold (or of --fail-above, when smaller) or --max-time runs out")
    p.add_argument("--max-time", type=duration_arg, metavar="TIME",
                   help="with --runs auto: the time the whole run may take, e.g. 900, 15m or 1h "
                        f"(default {duration(DEFAULT_MAX_TIME_S)})")
    p.add_argument("--programs", type=parse_programs,
                   help="comma-separated subset of " + ", ".join(BASE_NAMES + PEER_NAMES) + "; a sweep "
                        "adds the peers of the programs named unless the list names a peer itself")
    p.add_argument("--no-peers", action="store_true",
                   help="time zarnix's programs only, without the peers beside them")
    p.add_argument("--peer", action="append", metavar="PATH",
                   help="add a program of your own to a sweep or crossover run beside the others "
                        "(repeatable): it takes L K [nrep] and prints 'L, ms per call'")
    p.add_argument("--types", type=parse_types,
                   help="comma-separated sample types whose builds of the programs run: d (real "
                        "double, the plain names), s (real float), cd (complex double), cs "
                        "(complex float); default d. The peers take real double signals, so only "
                        "the d programs are compared with them")
    p.add_argument("--out", help="results folder (default results/<date>-<time>/)")
    p.add_argument("--bin-dir",
                   help="folder of the programs (default build/bin); a Windows build's "
                        "folder is swept through Wine")
    p.add_argument("--target", type=positive_float,
                   help=f"seconds of timed calls one run should last (default {TARGET_S})")
    p.add_argument("--against", metavar="DIR",
                   help="A/B mode: time every cell on our library (A) and on the libzarnix.so.1 "
                        "in DIR or DIR/lib, or the file DIR itself (B), and compare B with A")
    p.add_argument("--compare", nargs=2, metavar=("OLD", "NEW"),
                   help="compare two results folders written earlier (NEW against OLD); runs nothing")
    p.add_argument("--threshold", type=percent, default=DEFAULT_THRESHOLD_PCT, metavar="PCT",
                   help="a cell is faster or slower only when its p, adjusted by Holm's method "
                        "across the cells, is below 0.05 and the ratio differs "
                        f"from 1 by more than PCT percent (default {DEFAULT_THRESHOLD_PCT:g})")
    p.add_argument("--fail-above", type=percent, metavar="PCT",
                   help="exit with status 1 when any cell is significantly slower by more than PCT "
                        "percent, or its runs cannot detect a slowdown of PCT percent")
    p.add_argument("--seed", type=int, help="seed of the run order (default: a random one, in meta.json)")
    p.add_argument("--cpus", type=cpu_list, metavar="LIST",
                   help="run each timed program on one of these CPUs, the next in turn (zarnix_accuracy "
                        "on all of them), e.g. 2,3 or 4-7")
    p.add_argument("--wisdom", metavar="FILE",
                   help="FFTW wisdom file to use and keep (default: a fresh fftw.wisdom in the results folder)")
    # scripts/bench checks the options with these before it builds.
    p.add_argument("--check-options", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--needs-build", action="store_true", help=argparse.SUPPRESS)
    return p


# The options a mode has no use for, which it would otherwise drop without
# a word; the modes not named use them all.
UNUSED_BY = {
    "compare": ("against", "crossover", "accuracy", "quick", "sizes", "points", "runs", "max_time",
                "programs", "no_peers", "peer", "types", "bin_dir", "target", "seed", "cpus", "wisdom"),
    "accuracy": ("runs", "max_time", "programs", "no_peers", "types", "target", "seed", "wisdom",
                 "threshold"),
}


def given_options(p, argv):
    """The destinations of the options argv gives, whatever their values."""
    for action in p._actions:
        action.default = argparse.SUPPRESS
    return set(vars(p.parse_args(argv)))


def option_name(dest):
    return "--" + dest.replace("_", "-")


def parse_args(argv):
    """(the Plan of argv, the parsed options); exits with status 2 and the
    usage on options that conflict."""
    p = parser()
    a = p.parse_args(argv)
    given_opts = given_options(parser(), argv)
    a.types = a.types or list(DEFAULT_TYPES)
    # The programs of every type asked for, type by type, and the peers named.
    given = a.programs or list(BASE_NAMES)
    a.programs = ([typed(n, t) for t in a.types for n in given if n in BASE_NAMES]
                  + [n for n in given if n in PEER_NAMES])
    if a.accuracy and a.crossover is not None:
        p.error("--accuracy and --crossover are different runs; give one")
    if a.accuracy and a.against:
        p.error("--accuracy measures the errors of the one library of --bin-dir, and --against times "
                "two; give one (the errors of another build: --accuracy --bin-dir OTHER/bin)")
    if a.against and a.crossover is not None:
        p.error(f"--crossover and --against are different runs; give one (an A/B over the crossover's "
                f"points: --against DIR --sizes {a.crossover} --points "
                + ",".join(map(str, a.points or CROSSOVER_POINTS)) + ")")
    if a.crossover is not None and a.sizes:
        p.error("--crossover fixes L; do not give --sizes with it")
    if a.crossover is not None and not any(c in a.programs and lookup(c).reference in a.programs
                                           for c in CHZT_NAMES):
        p.error(f"--crossover needs {REFERENCE} and a chirp Z-transform program")
    if a.compare and (a.against or a.crossover is not None or a.quick or a.sizes or a.points
                      or a.runs or a.cpus or a.wisdom):
        p.error("--compare reads two results folders and runs nothing; give it only "
                "--out, --threshold and --fail-above")
    if a.runs == "auto" and not a.against:
        p.error("--runs auto adds runs until B/A is known well enough: give it with --against")
    if a.max_time is not None and a.runs != "auto":
        p.error("--max-time bounds --runs auto: give it with --runs auto")
    auto = a.runs == "auto"
    if a.fail_above is not None and not (a.against or a.compare):
        p.error("--fail-above gates a comparison: give it with --against or --compare")
    mode = ("compare" if a.compare else "accuracy" if a.accuracy else "ab" if a.against
            else "crossover" if a.crossover is not None else "sweep")
    unused = [option_name(d) for d in UNUSED_BY.get(mode, ()) if d in given_opts]
    if unused:
        p.error(f"{', '.join(unused)}: of no use with --{mode}, which would drop "
                f"{'them' if len(unused) > 1 else 'it'} without a word; leave "
                f"{'them' if len(unused) > 1 else 'it'} out")
    names = list(a.programs)
    if not any(lookup(n).zarnix for n in names):
        p.error("--programs needs one of zarnix's programs beside its peers")
    if mode not in ("sweep", "crossover") and (a.peer or any(n in PEER_NAMES for n in names)):
        p.error("peers and --peer run in a sweep or a crossover run")
    user = tuple(user_peer(path) for path in a.peer or ())
    for u in user:
        if registered(u.name) or [v.name for v in user].count(u.name) > 1:
            p.error(f"--peer {u.path}: the name {u.name} is taken; rename the program")
    if mode in ("sweep", "crossover") and not a.no_peers and not any(n in PEER_NAMES for n in names):
        names += peers_of(names)
    names += [u.name for u in user]
    if mode == "crossover":
        points = a.points or (QUICK_CROSSOVER_POINTS if a.quick else CROSSOVER_POINTS)
    else:
        points = a.points or DEFAULT_POINTS
    plan = Plan(
        mode=mode, argv=tuple(argv),
        programs=(ACCURACY_PROGRAM,) if mode == "accuracy" else tuple(names), user_peers=user,
        sizes=tuple([a.crossover] if mode == "crossover" else a.sizes or (QUICK_SIZES if a.quick else DEFAULT_SIZES)),
        points=tuple(points),
        runs=DEFAULT_RUNS if auto else a.runs or (1 if a.quick else DEFAULT_RUNS),
        runs_auto=auto, max_time=(a.max_time or DEFAULT_MAX_TIME_S) if auto else None,
        target=a.target or (QUICK_TARGET_S if a.quick else TARGET_S),
        seed=random.SystemRandom().randrange(2**32) if a.seed is None else a.seed,
        cpus=tuple(a.cpus) if a.cpus else None,
        bin_dir=a.bin_dir or DEFAULT_BIN_DIR, bin_dir_given=a.bin_dir is not None,
        out=a.out, wisdom=a.wisdom, against=a.against, compare=tuple(a.compare) if a.compare else None,
        threshold=a.threshold, fail_above=a.fail_above, crossover=a.crossover,
        with_peers=mode in ("sweep", "crossover") and not a.no_peers)
    return plan, a


def main(argv):
    plan, a = parse_args(argv)
    if a.needs_build:
        # For scripts/bench, before it checks anything else.
        print("yes" if plan.needs_build() else "no")
        return 0
    try:
        check_options(plan)
        if a.check_options:
            return 0
        return MODES[plan.mode](plan)
    except Refused as e:
        print(f"scripts/bench: {e}", file=sys.stderr)
        return 2


def entry():
    sys.exit(main(sys.argv[1:]))


if __name__ == "__main__":
    entry()
