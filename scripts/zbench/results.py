"""The results folder: its name, runs.csv written row by row, summary.csv,
compare.csv, JSON, and loading a folder written earlier."""

import csv
import json
import os
import time

from .registry import PLAN_TIMES, TOP

RUN_FIELDS = ["program", "L", "points", "nrep", "ms_per_call"]
AB_RUN_FIELDS = ["program", "library", "L", "points", "nrep", "ms_per_call"]
SUMMARY_FIELDS = ["program", "L", "points", "runs", "median_ms", "min_ms", "max_ms", "cv",
                  "median_lo_ms", "median_hi_ms", "reference", "ratio_to_reference", "ratio_lo", "ratio_hi",
                  *[column for column, _, _ in PLAN_TIMES], "calls_to_beat_direct",
                  "plan_form", "plan_fft_points", "plan_block", "plan_bytes", "run_bytes",
                  "side", "fastest_peer", "times_faster_than_fastest_peer", "times_faster_lo",
                  "times_faster_hi"]
COMPARE_FIELDS = ["program", "L", "points", "runs_a", "runs_b", "median_a_ms", "median_b_ms",
                  "ratio", "ratio_lo", "ratio_hi", "p_value", "p_adjusted", "detectable_pct", "verdict"]


def make_out_dir(out, suffix=""):
    """out, or a new results/<date>-<time><suffix>/; made."""
    if not out:
        base = os.path.join(TOP, "results", time.strftime("%Y%m%d-%H%M%S") + suffix)
        out, n = base, 1
        while os.path.exists(out):
            n += 1
            out = f"{base}-{n}"
    os.makedirs(out, exist_ok=True)
    return out


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=2)
        f.write("\n")


class RowFile:
    """A CSV file written row by row: every row is on disk as soon as it is
    written, so that a driver killed outright leaves the rows so far."""

    def __init__(self, path, fields):
        self.path, self.rows = path, []
        self.file = open(path, "w", newline="")
        self.writer = csv.DictWriter(self.file, fields)
        self.writer.writeheader()
        self.file.flush()

    def write(self, row):
        self.writer.writerow(row)
        self.file.flush()
        self.rows.append(row)

    def close(self):
        self.file.close()


def fmt(v, spec):
    return "" if v is None else format(v, spec)


def write_summary(path, summary):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(SUMMARY_FIELDS)
        for s in summary:
            lo, hi = s["median_ci"] or (None, None)
            rlo, rhi = s["ratio_ci"] or (None, None)
            plo, phi = s["vs_peer_ci"] or (None, None)
            w.writerow([s["program"], s["L"], s["points"], s["runs"], f"{s['median_ms']:.6f}",
                        f"{s['min_ms']:.6f}", f"{s['max_ms']:.6f}", fmt(s["cv"], ".4f"),
                        fmt(lo, ".6f"), fmt(hi, ".6f"), s["reference"], fmt(s["ratio"], ".4f"),
                        fmt(rlo, ".4f"), fmt(rhi, ".4f"),
                        *[fmt(s.get(column), ".6f") for column, _, _ in PLAN_TIMES],
                        "" if s.get("calls_to_beat_direct") is None else s["calls_to_beat_direct"],
                        *[(s.get("plan_shape") or {}).get(f, "")
                          for f in ("form", "fft_points", "block", "plan_bytes", "run_bytes")],
                        s["side"], s["fastest_peer"] or "", fmt(s["vs_peer"], ".4f"), fmt(plo, ".4f"),
                        fmt(phi, ".4f")])


def pct(fraction):
    return None if fraction is None else fraction * 100


def write_compare(path, cells):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(COMPARE_FIELDS)
        for c in cells:
            lo, hi = c["ratio_ci"] or (None, None)
            w.writerow([c["program"], c["L"], c["points"], c["runs_a"], c["runs_b"],
                        f"{c['median_a_ms']:.6f}", f"{c['median_b_ms']:.6f}", fmt(c["ratio"], ".4f"),
                        fmt(lo, ".4f"), fmt(hi, ".4f"), fmt(c["p_value"], ".4g"), fmt(c["p_adjusted"], ".4g"),
                        fmt(pct(c["detectable"]), ".2f"), c["verdict"]])


def load_folder(folder):
    """(rows of runs.csv, meta.json or {} when it cannot be read) of a
    results folder."""
    with open(os.path.join(folder, "runs.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    try:
        with open(os.path.join(folder, "meta.json")) as f:
            meta = json.load(f)
    except (OSError, ValueError):
        meta = {}
    return rows, meta
