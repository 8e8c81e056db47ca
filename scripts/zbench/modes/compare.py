"""Compare mode (--compare OLD NEW): the A/B statistics of two results
folders written earlier; runs nothing."""

import os

from .. import cells, machine, results, stats
from ..errors import Refused
from ..registry import TYPED_NAMES
from ..meta import command_line, now, shown_path
from ..reports import finish_compare
from ..tables import print_warnings

# What two folders should share to be compared fairly.
META_KEYS = [("cpu_model", "CPU"), ("compiler_version", "compiler"), ("fftw_version", "FFTW version"),
             ("build_type", "build type"), ("cpus_usable", "usable cores")]


def holds(folder_cells):
    """What a folder's cells cover, in words."""
    progs = sorted({c[0] for c in folder_cells}, key=lambda p: TYPED_NAMES.index(p) if p in TYPED_NAMES else 99)
    return (f"{', '.join(progs)} at L = {','.join(map(str, sorted({c[1] for c in folder_cells})))}, "
            f"K = M = {','.join(map(str, sorted({c[2] for c in folder_cells})))}")


def run(plan):
    sides = []
    for folder in plan.compare:
        rows, meta = results.load_folder(folder)
        if rows and "library" in rows[0]:
            # An A/B folder holds two libraries; its own compare.csv compares them.
            raise Refused(f"--compare: {folder} holds an A/B run (--against); compare sweep folders")
        if meta.get("emulation"):
            raise Refused(f"--compare: {folder} timed programs under emulation; {meta['emulation']['note']}")
        sides.append((folder, cells.cells_of(rows), meta))
    (old, cells_a, meta_a), (new, cells_b, meta_b) = sides
    if not set(cells_a) & set(cells_b):
        raise Refused(f"--compare: {old} and {new} share no cell; {old} holds {holds(cells_a) or 'no rows'}; "
                      f"{new} holds {holds(cells_b) or 'no rows'}")
    warns = [f"{what}: {meta_a.get(key)} in {old}, {meta_b.get(key)} in {new}"
             for key, what in META_KEYS if meta_a.get(key) != meta_b.get(key)]
    kinds = {folder: "Windows programs through Wine" if meta.get("runner") else "native programs"
             for folder, _, meta in sides}
    if kinds[old] != kinds[new]:
        warns.append(f"{old} timed {kinds[old]}, {new} {kinds[new]}")
    print_warnings(warns, "The two folders were not measured alike:")
    shared = set(cells_a) & set(cells_b)
    trust = [w for folder, folder_cells, _ in sides
             for w in [machine.few_runs(min(len(folder_cells[c]) for c in shared), f" in {folder}")] if w]
    print_warnings(trust)
    left_out = {folder: len(set(folder_cells) - shared) for folder, folder_cells, _ in sides}
    if any(left_out.values()):
        print(f"compared the {len(shared)} cells both hold; left out, not in the other folder: "
              + ", ".join(f"{n} of {folder}" for folder, n in left_out.items()), flush=True)
    out_dir = results.make_out_dir(plan.out, "-compare")
    compared = cells.compare_cells(cells_a, cells_b, plan.threshold / 100)
    status = finish_compare(out_dir, compared, (shown_path(old), shown_path(new)), plan)
    results.write_json(os.path.join(out_dir, "meta.json"), {
        "mode": "compare", "command_line": command_line(plan.argv), "old": os.path.abspath(old),
        "new": os.path.abspath(new), "threshold_pct": plan.threshold, "differences": warns, "warnings": trust,
        "cells_left_out": left_out,
        "geometric_mean_ratio": stats.geometric_mean([c["ratio"] for c in compared]), "time": now()})
    print(f"results in {out_dir}")
    return status
