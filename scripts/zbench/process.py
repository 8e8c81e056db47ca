"""Running one program: finding it, pinning it, its result (the timing
programs' line "L, figure", zarnix_accuracy's rows), the text that says why
it failed, and the calibration of nrep."""

import math
import os
import re
import shutil
import signal
import subprocess
import sys

from . import builds, emulation, wine
from .errors import Interrupted, Refused, RunError
from .registry import ACCURACY_FIELDS, PLAN_TIME_PROGRAM, YARDSTICK, left_out_line

# Placeholder or tiny transforms print ~0 ms; without a cap the doubling
# would never reach the target.
NREP_CAP = 1 << 20
# A first trial guessed from an earlier cell that lasts more than this many
# times the target is scaled down.
OVERSHOOT = 1.5
# A run that takes this long is taken to hang.
TIMEOUT_S = 600


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def find_programs(bin_dir, programs):
    """(paths by program, runner): the runner is [] for native programs,
    [wine] for a Windows build swept through Wine and the qemu-user command
    for programs of another machine (emulation.py). Refused when the
    programs are missing, or are Windows programs without Wine or foreign
    ones without their emulator."""
    native = {p: os.path.join(bin_dir, p) for p in programs}
    exe = {p: os.path.join(bin_dir, p + ".exe") for p in programs}
    if os.name == "nt":
        native = exe
    if all(os.access(path, os.X_OK) for path in native.values()):
        return native, emulation.runner_for(native[programs[0]]) if programs else []
    if all(os.path.isfile(path) for path in exe.values()):
        wine = shutil.which("wine")
        if wine is None:
            raise Refused(f"{bin_dir} holds a Windows build ({', '.join(p + '.exe' for p in programs)}): "
                          "it is swept through Wine, which is not installed (apt-get install wine)")
        return exe, [wine]
    missing = [p for p in programs if not os.path.exists(native[p])]
    if missing:
        raise Refused(f"no program {', '.join(missing)} in {bin_dir}; build it with "
                      "cmake --preset release && cmake --build --preset release")
    p = next(p for p in programs if builds.not_runnable(native[p]))
    raise Refused(f"{native[p]} cannot be run: {builds.not_runnable(native[p])}")


def find_sweep_programs(plan):
    """(programs kept, paths, runner) of a sweep: zarnix's programs as
    find_programs finds them, the built-in peers and the programs of ours
    that need a package built beside them (one line on stderr for each that
    is not, and the rest goes on) and the --peer programs at their own
    paths."""
    zarnix = [p for p in plan.programs if plan.program(p).zarnix and not plan.program(p).package]
    paths, runner = find_programs(plan.bin_dir, zarnix)
    kept = []
    for name in plan.programs:
        program = plan.program(name)
        path = program.path or os.path.join(plan.bin_dir, name)
        if (program.zarnix and not program.package) or program.path:
            kept.append(name)
        elif runner and not emulation.emulated(runner):
            print(f"{name} is left out: the peers run on Linux only", file=sys.stderr)
            continue
        elif os.access(path, os.X_OK):
            kept.append(name)
        else:
            print(left_out_line(program), file=sys.stderr)
            continue
        paths.setdefault(name, path)
    return tuple(kept), paths, runner


def base_env(runner, bin_dir):
    """The environment every program runs under: under Wine, the prefix of
    the build that holds bin_dir."""
    if runner and not emulation.emulated(runner):
        tree = os.path.dirname(os.path.abspath(bin_dir))
        return wine.environment(os.environ, wine.prefix(bin_dir, builds.cmake_cache(tree)))
    return dict(os.environ)


def run(args, shown, env=None, cpus=None, stdin_path=None):
    """Runs one process on cpus (all when None), its standard input the file
    stdin_path (nothing when None), and returns it finished. RunError when
    it hangs or cannot start; Interrupted when Ctrl-C, which reaches the
    whole process group, ended it before the driver saw it."""
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    try:
        with open(stdin_path or os.devnull, "rb") as stdin:
            r = subprocess.run(args, stdin=stdin, capture_output=True, text=True, env=env,
                               timeout=TIMEOUT_S, preexec_fn=pin)
    except subprocess.TimeoutExpired:
        raise RunError(f"{shown} did not finish within {TIMEOUT_S} s")
    except OSError as e:
        raise RunError(f"{shown} could not be started: {e}")
    if r.returncode == -signal.SIGINT:
        raise Interrupted("SIGINT")
    return r


def failure(shown, r, bad_output):
    """The RunError of a finished process whose result cannot be used:
    its status or signal (bad_output when it exited 0), and what it printed."""
    if r.returncode < 0:
        what = f"was killed by {signal_name(-r.returncode)}"
    elif r.returncode != 0:
        what = f"exited with status {r.returncode}"
    else:
        what = bad_output
    msg = f"{shown} {what}; it printed {r.stdout!r}"
    if r.stderr:
        msg += f" and on stderr {r.stderr.strip()!r}"
    return RunError(msg)


def parse_line(text, L):
    """The figure (ms per call) from a program's output "L, figure\\n", or None
    when the output is anything else: another L, more lines, nan, negative."""
    m = re.fullmatch(r"(\d+), (\d+\.\d+)(?:\r?\n)?", text)
    if not m or int(m.group(1)) != L:
        return None
    return m.group(2)


def gather_wisdom(path, L, points, env, cpus, wisdom_path, runner=()):
    """Runs an FFTW peer as `path --wisdom L points`, the wisdom so far on its
    standard input; what it prints (that wisdom and what it measured)
    replaces the file, so that its timed runs plan without measuring."""
    shown = " ".join([os.path.basename(path), "--wisdom", str(L), str(points)])
    old = wisdom_path if os.path.isfile(wisdom_path) else None
    r = run(list(runner) + [path, "--wisdom", str(L), str(points)], shown, env, cpus, old)
    if r.returncode != 0 or not r.stdout.startswith("(fftw"):
        raise failure(shown, r, "printed no FFTW wisdom")
    with open(wisdom_path + ".tmp", "w") as f:
        f.write(r.stdout)
    os.replace(wisdom_path + ".tmp", wisdom_path)


def run_program(path, L, points, nrep, env, runner=(), cpus=None, stdin_path=None):
    """Runs one timing process; returns the figure as printed, or raises
    RunError with a message naming the program, its arguments and what it
    printed."""
    shown = " ".join([os.path.basename(path), str(L), str(points), str(nrep)])
    r = run(list(runner) + [path, str(L), str(points), str(nrep)], shown, env, cpus, stdin_path)
    figure = parse_line(r.stdout, L) if r.returncode == 0 else None
    if figure is None:
        raise failure(shown, r, "printed a line that is not 'L, figure'")
    return figure


def plan_time_tool(bin_dir, runner):
    """zarnix_plan_time beside the programs (its .exe for a Windows build),
    or None when the build has none."""
    windows = bool(runner) and not emulation.emulated(runner)
    path = os.path.join(bin_dir, PLAN_TIME_PROGRAM + (".exe" if windows else ""))
    return path if os.path.isfile(path) and (windows or os.access(path, os.X_OK)) else None


# zarnix_plan_time's second line for a chirp Z plan, where it prints one: the
# form the plan took, its FFT length, its block length (0 unless
# partitioned), and the bytes the plan and a run take.
PLAN_SHAPE = re.compile(r"plan form=(classic|partitioned|direct|folded) fft_points=(\d+) block=(\d+) "
                        r"plan_bytes=(\d+) run_bytes=(\d+)")
PLAN_SHAPE_FIELDS = ("form", "fft_points", "block", "plan_bytes", "run_bytes")


def run_plan_time(path, kind, L, points, effort, env, runner=(), cpus=None):
    """(the seconds zarnix_plan_time prints for one plan's creation, the
    plan's shape {form, fft_points, block, plan_bytes, run_bytes} from its
    second line, or None from a program that prints one line); RunError
    naming its arguments and what it printed otherwise."""
    args = [kind, str(L), str(points), str(effort)]
    shown = " ".join([os.path.basename(path)] + args)
    r = run(list(runner) + [path] + args, shown, env, cpus)
    m = (re.fullmatch(r"(\d+\.\d+)\r?\n(?:(plan [^\r\n]*)\r?\n)?", r.stdout)
         if r.returncode == 0 else None)
    shape = PLAN_SHAPE.fullmatch(m.group(2)) if m and m.group(2) else None
    if m is None:
        raise failure(shown, r, "printed a line that is not the seconds")
    if m.group(2) and shape is None:
        raise failure(shown, r, "printed a second line that is not the plan's form and sizes")
    if shape is None:
        return float(m.group(1)), None
    return float(m.group(1)), {field: (v if field == "form" else int(v))
                               for field, v in zip(PLAN_SHAPE_FIELDS, shape.groups())}


def valid_accuracy_row(row, L, points):
    try:
        return (row["name"] and int(row["L"]) == L
                and int(row["points"]) == points and float(row["rel_l2_error"]) >= 0
                and float(row["max_rel_error"]) >= 0 and int(row["worst_index"]) >= 0
                and (row.get(YARDSTICK, "") == "" or float(row[YARDSTICK]) >= 0))
    except ValueError:
        return False


def run_accuracy(path, L, points, cpus=None, scipy=None, runner=()):
    """Runs zarnix_accuracy L points, with the SciPy peer's row when scipy
    names that peer, on cpus when given (its reference threads use them
    all); returns its rows as dicts, or raises RunError naming the arguments
    and what the program printed."""
    args = [str(L), str(points)] + (["--scipy", scipy] if scipy else [])
    shown = " ".join([os.path.basename(path)] + args)
    r = run(list(runner) + [path] + args, shown, None, cpus)
    lines = r.stdout.splitlines()
    # Its columns, with the yardstick last or, from an older program, without.
    fields = lines[0].split(",") if lines else []
    split = [line.split(",") for line in lines[1:]]
    if not (r.returncode == 0 and fields in (ACCURACY_FIELDS, ACCURACY_FIELDS + [YARDSTICK]) and split
            and all(len(values) == len(fields) for values in split)
            and all(valid_accuracy_row(dict(zip(fields, values)), L, points) for values in split)):
        raise failure(shown, r, "printed no accuracy rows")
    return [dict(zip(fields, values)) for values in split]


def calibrate(run_once, target_ms, cap=NREP_CAP, start=1):
    """An nrep whose timed calls of one run last target_ms, and little more:
    from start (1 when nothing is known), each trial's timed calls T give
    the next nrep, this one times target / T and a tenth more (at least one
    more; the double when T shows nothing), until a trial reaches the target
    or the cap. Two or three trials find it from 1, and the runs last about
    the target. A start that overshoots the target by more than OVERSHOOT
    is scaled down once the same way, so that a wrong guess cannot make the
    runs longer.

    run_once(nrep) returns the printed mean ms per call. The printed mean
    times nrep is the timed loop alone; the wall time of a run also holds
    process start, filling the signal and planning (FFT measurement on the
    first run of a size), which do not grow with nrep and would stop the
    search too early on the first run of every chirp Z-transform size."""
    nrep = min(max(start, 1), cap)
    guessed = nrep > 1
    while True:
        timed = float(run_once(nrep)) * nrep
        if guessed and timed > OVERSHOOT * target_ms:
            guessed = False
            nrep = max(1, math.ceil(nrep * target_ms * 11 / (10 * timed)))
            continue
        if timed >= target_ms or nrep >= cap:
            return nrep
        guessed = False
        grown = 2 * nrep if timed <= 0 else math.ceil(nrep * target_ms * 11 / (10 * timed))
        nrep = min(max(grown, nrep + 1), cap)


def first_nrep(target_ms, last, L, points):
    """The nrep a program's calibration starts from at (L, points): its
    median ms per call at the last cell it ran, last = (L, points, ms),
    grown by how much larger the new cell is (never shrunk: a smaller cell
    only starts short), aimed at the target and a tenth more. 1 without a
    last cell or figure."""
    if last is None or last[2] <= 0:
        return 1
    ms = last[2] * max(1.0, L / last[0]) * max(1.0, points / last[1]) if last[0] and last[1] else last[2]
    return max(1, math.ceil(target_ms * 11 / (10 * ms)))
