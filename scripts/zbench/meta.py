"""meta.json: what a run ran on and with, and the short names of libraries
and folders shown in titles."""

import os
import shlex
import time

from . import builds, machine
from .registry import TOP
from .system_text import command_output


def now():
    return time.strftime("%Y-%m-%dT%H:%M:%S%z")


def command_line(argv):
    # scripts/bench says how it was called; the arguments are the user's.
    return shlex.join([os.environ.get("ZARNIX_INVOKED_AS", "scripts/sweep.py")] + list(argv))


def library_side(bin_dir, probe, env, runner):
    """meta.json's record of the libzarnix that the program probe loads
    under env, and what it chose at run time."""
    path = builds.loaded_library(probe, env) if not runner else None
    if path is None and runner:
        # The DLL beside Windows programs; the build's lib/ for emulated ones
        # (their run path), which ldd here cannot follow.
        found = [p for p in (os.path.join(bin_dir, "zarnix.dll"), os.path.join(bin_dir, "..", "lib", builds.LIBRARY))
                 if os.path.isfile(p)]
        path = os.path.realpath(found[0]) if found else None
    record = builds.library_record(path)
    record["chosen_at_run_time"] = builds.library_info(bin_dir, env, runner) or "unknown"
    return record


def collect_meta(plan, paths, runner, sides, cpus, wisdom):
    """meta.json at the start of a measuring run; sides are the A/B sides
    (one, named "", outside A/B mode). The session fills in the end."""
    build = builds.build_of(plan.bin_dir)
    probe = paths[plan.programs[0]]
    records = {s.name or "library": library_side(plan.bin_dir, probe, s.env, runner) for s in sides}
    first = next(iter(records.values()))
    info = first["chosen_at_run_time"] if isinstance(first["chosen_at_run_time"], dict) else {}
    # FFTW's version string with its codelet sets, as the library reports it:
    # its own build, or the system's FFTW where it was built against that.
    fftw = info.get("fftw") or "unknown"
    meta = {
        "cpu_model": machine.cpu_model(),
        "cpu_count": os.cpu_count(),
        "cpus": cpus,
        # Fewer than cpu_count when pinned (--cpus, taskset) or in a container with a CPU set.
        "cpus_usable": len(cpus),
        **machine.machine_state(cpus),
        "load_average_start": machine.load_average(),
        "load_average_end": None,
        "compiler": build["compiler"],
        "compiler_version": build["compiler_version"],
        "fftw_version": fftw,
        "build_type": build["build_type"],
        "target_system": build["target_system"],
        "toolchain_file": build["toolchain_file"],
        "fftw_root": build["fftw_root"],
        "commit": build["source_commit"],
        "driver_commit": command_output(["git", "-C", TOP, "rev-parse", "--short", "HEAD"]),
        "command_line": command_line(plan.argv),
        "bin_dir": os.path.abspath(plan.bin_dir),
        "runner": runner or None,
        "mode": plan.mode,
        "programs": list(plan.programs), "sizes": list(plan.sizes), "points": list(plan.points),
        "runs": plan.runs, "target_s": plan.target, "seed": plan.seed,
        "runs_auto": plan.runs_auto, "max_time_s": plan.max_time,
        "wisdom": wisdom,
        "start": now(), "end": None,
    }
    peers = [p for p in plan.programs if p in paths and not plan.program(p).zarnix]
    if peers:
        env = sides[0].env
        meta["peers"] = {p: {"side": plan.program(p).side, **builds.peer_record(paths[p], env, plan.program(p).uses, fftw)}
                         for p in peers}
    if plan.mode == "ab":
        meta.update(libraries=records, threshold_pct=plan.threshold)
    else:
        meta["library"] = records["library"]
    if not plan.timed:
        for unused in ("runs", "target_s"):
            del meta[unused]
    return meta


def shown_path(path):
    """path relative to the current folder when it is inside it."""
    rel = os.path.relpath(os.path.abspath(path))
    return path if rel.startswith("..") else rel


def short(record):
    """A library's short name for titles: its build type and folder."""
    path = record.get("path") or "unknown"
    bt = record.get("build_type")
    where = shown_path(os.path.dirname(path)) if path != "unknown" else "library unknown"
    return f"{bt + ' ' if bt and bt != 'unknown' else ''}{where}"
