"""Tests of scripts/sweep.py: on the real programs, on stand-in programs
written to a temporary folder, and on synthetic figures.

The real programs are looked for in $ZARNIX_BIN_DIR, their build type in
$ZARNIX_BUILD_TYPE (CTest sets both)."""

import ast
import contextlib
import io
import csv
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.join(HERE, "..", "scripts", "sweep.py")
BENCH = os.path.join(HERE, "..", "scripts", "bench")
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
from zbench import cells, cli, registry, plots, process, results, stats, tables  # noqa: E402

BIN_DIR = os.environ.get("ZARNIX_BIN_DIR", os.path.join(HERE, "..", "build", "bin"))
REAL_LIBRARY = os.path.join(BIN_DIR, "..", "lib", "libzarnix.so.1")
WORKING = 'printf "%s, 1.000000\\n" "$1"'
# The accuracy stand-in: a header and two rows per call, as zarnix_accuracy prints.
ACCURACY_WORKING = ('echo "' + ",".join(registry.ACCURACY_FIELDS) + '"; '
                    'echo "zarnix_x,$1,$2,1e-16,2e-16,1"; echo "reference_y,$1,$2,1e-10,2e-10,0"')
# A stand-in whose figure is 1 ms, or that times the factor in the file
# "slower" when the folder first on the loader's path holds one, with up to
# 1% noise (below L = 2048, up to $NOISE_BELOW_2048): B/A of two stand-in
# libraries is then the factor or within 1% of 1.
LIBRARY_SPEED = ('f=1; d=${LD_LIBRARY_PATH%%:*}; [ -n "$d" ] && [ -e "$d/slower" ] && f=$(cat "$d/slower"); '
                 'n=0.01; [ "$1" -lt 2048 ] && n=${NOISE_BELOW_2048:-0.01}; '
                 'awk -v L="$1" -v f="$f" -v n="$n" -v s="$$" '
                 '"BEGIN { srand(s); printf \\"%s, %.6f\\\\n\\", L, f * (1 + n * rand()) }"')
FAST = ["--target", "1e-6"]


# What an FFTW peer prints for --wisdom L K.
WISDOM = '[ "$1" = --wisdom ] && { echo "(fftw-3.3.10 fftw_wisdom)"; exit 0; }; '


def write_programs(folder, bodies, peers=True):
    """Stand-ins for the programs of every sample type, the peers (without
    peers=False; sh scripts called as `prog L N nrep`) and zarnix_accuracy.
    bodies maps a program name to its script body; the rest print 1 ms (or,
    zarnix_accuracy, its rows)."""
    for name in registry.TYPED_NAMES + (registry.PEER_NAMES if peers else []) + [registry.ACCURACY_PROGRAM]:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            default = ACCURACY_WORKING if name == registry.ACCURACY_PROGRAM else WORKING
            if registry.lookup(name).fftw_wisdom:
                default = WISDOM + default
            f.write("#!/bin/sh\n" + bodies.get(name, default) + "\n")
        os.chmod(path, 0o755)


def write_programs_to(folder, bodies):
    """More stand-ins in folder: name -> sh script body."""
    for name, body in bodies.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(folder, name), 0o755)


def run_sweep(args, env=None):
    return subprocess.run([sys.executable, SWEEP] + args, capture_output=True, text=True, env=env)


def stand_ins(tmp, bodies=None, name="bin", peers=True):
    bin_dir = os.path.join(tmp, name)
    os.mkdir(bin_dir)
    write_programs(bin_dir, bodies or {}, peers)
    return bin_dir


def stand_in_library(tmp, name, slower=None):
    """A folder with a loadable libzarnix.so.1 (a copy of the real one) and,
    for the stand-in programs, a file saying how much slower it is."""
    folder = os.path.join(tmp, name)
    os.makedirs(folder)
    shutil.copy(REAL_LIBRARY, os.path.join(folder, "libzarnix.so.1"))
    if slower:
        with open(os.path.join(folder, "slower"), "w") as f:
            f.write(f"{slower}\n")
    return folder


def read_meta(out):
    with open(os.path.join(out, "meta.json")) as f:
        return json.load(f)


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class RealPrograms(unittest.TestCase):
    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot (Debian's gnuplot-nox) draws the plots")
    def test_quick_sweep_writes_csv_meta_and_both_images(self):
        with tempfile.TemporaryDirectory() as out:
            r = run_sweep(["--quick", "--target", "0.005", "--bin-dir", BIN_DIR, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("calibrating", r.stderr)  # no progress line off a terminal

            runs = read_csv(os.path.join(out, "runs.csv"))
            self.assertEqual(list(runs[0]), results.RUN_FIELDS)
            cells = {(row["program"], int(row["L"]), int(row["points"])) for row in runs}
            # The peers built beside the programs run with them; one not built is named.
            built = [p for p in registry.PEER_NAMES if os.access(os.path.join(BIN_DIR, p), os.X_OK)]
            for p in set(registry.PEER_NAMES) - set(built):
                self.assertIn(f"{p} is left out", r.stderr)
            self.assertEqual(cells, {(p, L, 100) for p in registry.BASE_NAMES + built for L in registry.QUICK_SIZES})
            for row in runs:
                self.assertGreaterEqual(int(row["nrep"]), 1)
                self.assertGreaterEqual(float(row["ms_per_call"]), 0.0)

            summary = read_csv(os.path.join(out, "summary.csv"))
            self.assertEqual(list(summary[0]), results.SUMMARY_FIELDS)
            self.assertEqual(len(summary), len(cells))
            for s in summary:
                self.assertLessEqual(float(s["min_ms"]), float(s["median_ms"]))
                self.assertLessEqual(float(s["median_ms"]), float(s["max_ms"]))
                if s["program"] == registry.REFERENCE and s["ratio_to_reference"]:
                    self.assertEqual(float(s["ratio_to_reference"]), 1.0)
                self.assertEqual(s["side"], registry.lookup(s["program"]).side)
                # zarnix's programs against the fastest peer of their kind;
                # the grid programs against none.
                kind = registry.lookup(s["program"]).kind
                peers = {t["program"]: float(t["median_ms"]) for t in summary
                         if t["side"] == "peer" and registry.lookup(t["program"]).kind == kind and t["L"] == s["L"]}
                if s["side"] == "zarnix" and peers and not registry.lookup(s["program"]).grid:
                    self.assertEqual(s["fastest_peer"], min(peers, key=peers.get))
                    self.assertAlmostEqual(float(s["times_faster_than_fastest_peer"]),
                                           min(peers.values()) / float(s["median_ms"]), delta=1e-3 * float(
                                               s["times_faster_than_fastest_peer"]) + 1e-4)
                else:
                    self.assertEqual(s["times_faster_than_fastest_peer"], "")

            with open(os.path.join(out, "meta.json")) as f:
                meta = json.load(f)
            self.assertEqual(meta["build_type"], os.environ.get("ZARNIX_BUILD_TYPE", "Release"))
            self.assertTrue(meta["compiler"] and meta["compiler_version"] and meta["fftw_version"])
            # The FFTW the library reports, with its codelet sets, and the one the build linked.
            self.assertEqual(meta["fftw_version"], meta["library"]["chosen_at_run_time"]["fftw"])
            self.assertTrue(meta["fftw_root"])
            self.assertEqual(meta["cpu_count"], os.cpu_count())
            self.assertLessEqual(meta["start"], meta["end"])

            with open(os.path.join(out, "sweep.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            with open(os.path.join(out, "sweep.svg")) as f:
                self.assertIn("<svg", f.read())
            for p in registry.BASE_NAMES:  # the table names every program
                self.assertIn(p, r.stdout)


class Mode:
    """A measuring mode run on stand-ins whose program `program` misbehaves
    (runs body) in the second cell, when `trigger` holds, and works before.
    first_cell_rows: the rows the first cell leaves with --runs N; cells:
    the cells it counts as completed (one per program in the timing modes)."""

    def __init__(self, name, args, trigger, program, shown, first_cell_rows, cells=len(registry.BASE_NAMES),
                 data="runs.csv", summary="summary.csv", table="median ms per call", plot="sweep"):
        self.name, self.args, self.trigger, self.program = name, args, trigger, program
        self.shown, self.first_cell_rows, self.cells = shown, first_cell_rows, cells
        self.data, self.summary, self.table, self.plot = data, summary, table, plot

    def working(self):
        return ACCURACY_WORKING if self.program == registry.ACCURACY_PROGRAM else WORKING

    def run(self, tmp, body, runs):
        """Runs the mode with body in the broken program once the trigger
        holds; returns (the process, its results folder)."""
        bodies = {self.program: f"if {self.trigger}; then {body}; fi; {self.working()}"}
        bin_dir, out = stand_ins(tmp, bodies), os.path.join(tmp, "out")
        args = [a if a != "LIBRARY" else stand_in_library(tmp, "other") for a in self.args]
        # zarnix_accuracy runs once per cell: no runs or timing target.
        timing = [] if self.program == registry.ACCURACY_PROGRAM else ["--runs", str(runs), *FAST]
        return run_sweep(args + timing + ["--bin-dir", bin_dir, "--out", out]), out

    def skip_reason(self):
        if "LIBRARY" in self.args and not os.path.isfile(REAL_LIBRARY):
            return "needs the built libzarnix.so.1 to copy"
        return None


N = len(registry.BASE_NAMES)
# A sweep and a crossover run time the peers beside the programs.
WITH_PEERS = N + len(registry.PEER_NAMES)
MEASURING_MODES = [
    Mode("sweep", ["--sizes", "1024,2048,4096"], '[ "$1" = 2048 ]', "bench_gga", "bench_gga 2048 100 1",
         lambda runs: WITH_PEERS * runs, cells=WITH_PEERS),
    Mode("crossover", ["--crossover", "1024", "--points", "1,2,4"], '[ "$2" = 2 ]', "bench_gga",
         "bench_gga 1024 2 1", lambda runs: WITH_PEERS * runs, cells=WITH_PEERS, plot="crossover"),
    Mode("against", ["--against", "LIBRARY", "--sizes", "1024,2048,4096"], '[ "$1" = 2048 ]',
         "bench_gga", "bench_gga 2048 100 1", lambda runs: 2 * N * runs, table="B/A, median ms per call",
         plot="compare"),
    Mode("accuracy", ["--accuracy", "--sizes", "1024,2048,4096"], '[ "$1" = 2048 ]',
         registry.ACCURACY_PROGRAM, "zarnix_accuracy 2048 100", lambda runs: 2, cells=1,
         data="accuracy.csv", summary="accuracy.gp", table="relative L2 error", plot="accuracy"),
]


class BrokenProgram(unittest.TestCase):
    # The program works in the first cell and breaks in the second.
    CASES = [
        ("garbage", 'echo "segment 7 not ready"; exit 0', "segment 7 not ready"),
        ("nan", 'echo "$1, nan"; exit 0', ", nan"),
        ("exit 3", 'echo half; echo "no buffer" >&2; exit 3', "status 3"),
        ("killed by a signal", "kill -SEGV $$", "was killed by SIGSEGV"),
    ]

    def test_every_mode_stops_with_message_and_keeps_rows_so_far(self):
        for mode in MEASURING_MODES:
            for name, body, shown in self.CASES:
                with self.subTest(mode=mode.name, case=name), tempfile.TemporaryDirectory() as tmp:
                    if mode.skip_reason():
                        self.skipTest(mode.skip_reason())
                    r, out = mode.run(tmp, body, runs=2)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    said = [line for line in r.stderr.splitlines() if not line.startswith("cell ")]
                    self.assertEqual(len(said), 2, r.stderr)
                    self.assertIn(f"{mode.shown}", said[0])
                    self.assertIn(shown, said[0])
                    self.assertIn(os.path.join(out, mode.data), said[1])
                    # The first cell finished; the second stopped while its
                    # programs were calibrated (or at its one run), before any
                    # of its rows.
                    rows = read_csv(os.path.join(out, mode.data))
                    self.assertEqual(len(rows), mode.first_cell_rows(2))
                    self.assertEqual(len({(row["L"], row["points"]) for row in rows}), 1)
                    self.assertFalse(os.path.exists(os.path.join(out, mode.summary)))
                    self.assertNotIn(mode.table, r.stdout)
                    self.assertIn(mode.shown, read_meta(out)["stopped"])

    def test_rows_are_on_disk_when_the_driver_is_killed(self):
        # At L = 2048 the stand-in kills the driver itself, as an out-of-memory
        # killer or a job timeout would; nothing of the driver runs after that.
        body = 'if [ "$1" = 2048 ]; then kill -9 $PPID; sleep 1; fi; ' + WORKING
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out = stand_ins(tmp, {"bench_gga": body}), os.path.join(tmp, "out")
            r = run_sweep(["--sizes", "1024,2048", "--runs", "1", "--target", "1e-6",
                           "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, -9)
            rows = read_csv(os.path.join(out, "runs.csv"))
            self.assertEqual(len(rows), WITH_PEERS)


class Interruption(unittest.TestCase):
    # In the second cell the program sends the signal to the driver and waits
    # to be ended; "program" is the program itself ended by Ctrl-C, which
    # reaches the whole process group.
    CASES = [("SIGINT", "kill -INT $PPID; sleep 30", 130), ("SIGTERM", "kill -TERM $PPID; sleep 30", 143),
             ("SIGINT", "kill -INT $$", 130)]

    def test_every_mode_keeps_rows_writes_summary_of_completed_cells_and_says_where(self):
        for mode in MEASURING_MODES:
            for name, body, status in self.CASES:
                with self.subTest(mode=mode.name, case=body), tempfile.TemporaryDirectory() as tmp:
                    if mode.skip_reason():
                        self.skipTest(mode.skip_reason())
                    r, out = mode.run(tmp, body, runs=3)
                    self.assertEqual(r.returncode, status, r.stderr)
                    last = [line for line in r.stderr.splitlines() if not line.startswith("cell ")]
                    self.assertEqual(len(last), 1, r.stderr)
                    self.assertIn(f"interrupted by {name}", last[0])
                    self.assertIn(os.path.join(out, mode.data), last[0])
                    self.assertIn(f"the {mode.cells} completed cell(s) are summarised in "
                                  + os.path.join(out, mode.summary), last[0])
                    rows = read_csv(os.path.join(out, mode.data))
                    self.assertEqual(len(rows), mode.first_cell_rows(3))
                    meta = read_meta(out)
                    self.assertEqual(meta["interrupted"], name)
                    self.assertLessEqual(meta["start"], meta["end"])
                    if mode.summary == "summary.csv":
                        summary = read_csv(os.path.join(out, mode.summary))
                        first = (rows[0]["L"], rows[0]["points"])
                        programs = registry.BASE_NAMES + (registry.PEER_NAMES if mode.cells == WITH_PEERS else [])
                        self.assertEqual(sorted((s["program"], s["L"], s["points"], s["runs"]) for s in summary),
                                         sorted((p, *first, "3") for p in programs))
                    else:
                        with open(os.path.join(out, mode.summary)) as f:
                            self.assertEqual(f.read().count("<< EOD"), 2)  # its two rows' lines
                    # The table and the plot of the completed cell.
                    self.assertIn(mode.table, r.stdout)
                    self.assertRegex(r.stdout, rf"\b{rows[0]['L']}\b")
                    if shutil.which("gnuplot"):
                        self.assertGreater(os.path.getsize(os.path.join(out, mode.plot + ".png")), 0)


class Layering(unittest.TestCase):
    """Each module of scripts/zbench imports only modules of lower layers;
    a module that imports one of its own layer or above fails here."""
    LAYERS = [["errors"], ["registry", "system_text"], ["stats", "machine", "builds", "wine", "emulation"],
              ["process", "progress", "checks"],
              ["results", "cells", "timing"], ["meta", "tables"], ["plots", "session"], ["reports"],
              ["modes.sweep", "modes.against", "modes.compare", "modes.accuracy"], ["cli"]]

    def imports(self, path, module):
        """The zbench modules that the file path (module `module`) imports."""
        package = module.rsplit(".", 1)[0] if "." in module else ""
        with open(path) as f:
            tree = ast.parse(f.read(), path)
        out = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                out |= {a.name[len("zbench."):] for a in node.names if a.name.startswith("zbench.")}
            elif isinstance(node, ast.ImportFrom):
                if node.level == 0:
                    base = node.module[len("zbench."):] if (node.module or "").startswith("zbench.") else None
                    if node.module == "zbench":
                        base = ""
                else:
                    parts = package.split(".") if package else []
                    parts = parts[:len(parts) - (node.level - 1)]
                    base = ".".join(parts + ([node.module] if node.module else []))
                if base is None:
                    continue
                if node.module is None or base in ("", "modes"):
                    out |= {f"{base}.{a.name}".lstrip(".") for a in node.names}
                else:
                    out.add(base)
        return out

    def test_no_module_imports_its_own_layer_or_above(self):
        layer = {m: i for i, names in enumerate(self.LAYERS) for m in names}
        root = os.path.join(HERE, "..", "scripts", "zbench")
        found = []
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(".py") or name == "__init__.py":
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)[:-3].replace(os.sep, ".")
                found.append(rel)
                with self.subTest(rel):
                    self.assertIn(rel, layer, "a new module needs its place in LAYERS")
                    for imported in self.imports(os.path.join(folder, name), rel):
                        self.assertIn(imported, layer, f"{rel} imports {imported}")
                        self.assertLess(layer[imported], layer[rel], f"{rel} imports {imported}")
        self.assertEqual(sorted(found), sorted(layer))

    def test_the_check_reads_relative_and_absolute_imports(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "m.py")
            with open(path, "w") as f:
                f.write("import os\nfrom .. import cells, plots\nfrom ..registry import Plan\n"
                        "from . import compare\nfrom zbench.session import Session\nimport zbench.cli\n")
            self.assertEqual(self.imports(path, "modes.sweep"),
                             {"cells", "plots", "registry", "modes.compare", "session", "cli"})


class Crossover(unittest.TestCase):
    def test_smallest_points_from_which_program_stays_faster(self):
        ref = {1: 1.0, 2: 2.0, 4: 4.0, 8: 8.0}
        cases = [
            ("beats from the middle", {1: 3.0, 2: 3.0, 4: 3.0, 8: 3.0}, 4),
            ("beats everywhere", {1: 0.5, 2: 0.5, 4: 0.5, 8: 0.5}, 1),
            ("never beats", {1: 9.0, 2: 9.0, 4: 9.0, 8: 9.0}, None),
            ("equal is not beating", {1: 3.0, 2: 3.0, 4: 4.0, 8: 4.0}, 8),
            ("an early lucky point does not count", {1: 0.5, 2: 3.0, 4: 3.0, 8: 3.0}, 4),
            ("faster early, slower at the end", {1: 0.5, 2: 1.0, 4: 3.0, 8: 9.0}, None),
        ]
        for name, ms, expected in cases:
            with self.subTest(name):
                self.assertEqual(cells.crossover(ms, ref), expected)

    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot (Debian's gnuplot-nox) draws the plots")
    def test_crossover_mode_reports_each_chzt_program_and_plots(self):
        # The planned Goertzel costs K ms; opt1 a flat 100 ms, opt0 a flat 5000 ms.
        bodies = {"bench_gga_plan": 'printf "%s, %s.000000\\n" "$1" "$2"',
                  "bench_chzt_fact_opt1": 'printf "%s, 100.000000\\n" "$1"',
                  "bench_chzt_fact_opt0": 'printf "%s, 5000.000000\\n" "$1"'}
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out = os.path.join(tmp, "bin"), os.path.join(tmp, "out")
            os.mkdir(bin_dir)
            write_programs(bin_dir, bodies)
            r = run_sweep(["--crossover", "4096", "--runs", "1", "--target", "1e-6",
                           "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            # One run gives no interval: the median's crossover, said to be unresolved.
            self.assertIn("At L = 4096: bench_chzt_fact_opt1's median is below bench_gga_plan's from K = M = 128 "
                          "on (100.000000 ms against 128.000000 ms); unresolved at 64 to 4096, where the runs "
                          "are too few for an interval: try --runs 15;", r.stdout)
            self.assertIn("bench_chzt_fact_opt0 does not beat bench_gga_plan up to K = M = 4096", r.stdout)
            points = sorted({int(row["points"]) for row in read_csv(os.path.join(out, "runs.csv"))})
            self.assertEqual(points, [2**e for e in range(13)])
            for image in ("crossover.png", "crossover.svg"):
                self.assertGreater(os.path.getsize(os.path.join(out, image)), 0)


class Calibration(unittest.TestCase):
    def test_a_few_trials_reach_the_target_or_cap(self):
        # (printed ms per call, target ms, expected nrep, the trials)
        cases = [(1.0, 200.0, 220, [1, 220]), (300.0, 200.0, 1, [1]),
                 (0.0, 200.0, 1024, [2**i for i in range(11)]), (0.05, 1.0, 22, [1, 22]),
                 (0.0001, 200.0, 1024, [1, 1024]), (199.0, 200.0, 2, [1, 2])]
        for mean, target, expected, trials in cases:
            with self.subTest(mean=mean, target=target):
                tried = []
                nrep = process.calibrate(lambda n: tried.append(n) or f"{mean:.6f}", target, cap=1024)
                self.assertEqual(nrep, expected)
                self.assertEqual(tried, trials)

    def test_a_start_from_the_cell_before_is_kept_grown_or_scaled_down(self):
        # (start, expected trials): right, short, within 1.5 times the
        # target (kept, as a last trial from 1 may land), 5 times over.
        for start, trials in ((220, [220]), (50, [50, 220]), (290, [290]), (1000, [1000, 220])):
            with self.subTest(start=start):
                tried = []
                nrep = process.calibrate(lambda n: tried.append(n) or "1.000000", 200.0, start=start)
                self.assertEqual((nrep, tried), (trials[-1], trials))

    def test_the_start_is_the_last_cells_figure_grown_to_the_new_cell(self):
        last = (1024, 100, 1.0)
        cases = [(None, 2048, 100, 1), ((1024, 100, 0.0), 2048, 100, 1), (last, 1024, 100, 220),
                 (last, 2048, 100, 110), (last, 1024, 400, 55), (last, 512, 100, 220), (last, 512, 50, 220)]
        for previous, L, points, expected in cases:
            with self.subTest(previous=previous, L=L, points=points):
                self.assertEqual(process.first_nrep(200.0, previous, L, points), expected)

    def test_the_next_cell_starts_from_the_cell_before(self):
        # A stand-in whose call lasts L / 1024 ms: at 2048 the first trial
        # (from 1 ms at 1024, twice the work) already lasts the target.
        body = 'echo "$1 $3" >> "$LOG"; awk -v L="$1" "BEGIN { printf \\"%s, %.6f\\n\\", L, L / 1024 }"'
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, log = stand_ins(tmp, {"bench_gga": body}), os.path.join(tmp, "log")
            r = run_sweep(["--sizes", "1024,2048", "--runs", "2", "--target", "0.1", "--programs", "bench_gga",
                           "--no-peers", "--bin-dir", bin_dir, "--out", os.path.join(tmp, "out")],
                          env=dict(os.environ, LOG=log))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log) as f:
                self.assertEqual(f.read().split("\n"), ["1024 1", "1024 110", "1024 110", "1024 110",
                                                        "2048 55", "2048 55", "2048 55", ""])

    def test_slower_first_calls_only_add_trials(self):
        # A first call 8 times slower than the rest: the runs still last
        # the target and not much more.
        tried = []
        nrep = process.calibrate(lambda n: tried.append(n) or f"{(8.0 + n - 1) / n:.6f}", 200.0)
        self.assertEqual(tried, [1, 28, 176, 212])
        self.assertEqual(nrep, 212)


class Output(unittest.TestCase):
    def test_only_the_line_L_figure_is_a_figure(self):
        cases = [("1024, 0.000043\n", "0.000043"), ("1024, 12.500000", "12.500000"),
                 ("1024, nan\n", None), ("2048, 1.000000\n", None), ("1024, -1.000000\n", None),
                 ("1024, 1.000000\n1024, 1.000000\n", None), ("", None),
                 ("Correct parameters: L, M, nrep\n", None)]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(process.parse_line(text, 1024), expected)

    def test_without_gnuplot_csv_is_written_and_the_package_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out, empty = (os.path.join(tmp, d) for d in ("bin", "out", "empty"))
            os.mkdir(bin_dir)
            os.mkdir(empty)
            write_programs(bin_dir, {})
            r = run_sweep(["--sizes", "1024", "--runs", "1", "--target", "1e-6",
                           "--bin-dir", bin_dir, "--out", out], env=dict(os.environ, PATH=empty))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("gnuplot-nox", r.stderr)
            self.assertEqual(len(read_csv(os.path.join(out, "summary.csv"))), WITH_PEERS)
            self.assertFalse(os.path.exists(os.path.join(out, "sweep.png")))

    def test_a_signal_while_the_plots_are_drawn_ends_with_one_line(self):
        # A stand-in gnuplot sends SIGINT to the driver, its parent.
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out, path = (os.path.join(tmp, d) for d in ("bin", "out", "path"))
            os.mkdir(bin_dir)
            os.mkdir(path)
            write_programs(bin_dir, {})
            gnuplot = os.path.join(path, "gnuplot")
            with open(gnuplot, "w") as f:
                f.write("#!/bin/sh\nkill -INT $PPID\nsleep 30\n")
            os.chmod(gnuplot, 0o755)
            r = run_sweep(["--sizes", "1024", "--runs", "1", "--target", "1e-6",
                           "--bin-dir", bin_dir, "--out", out],
                          env=dict(os.environ, PATH=path + os.pathsep + os.environ["PATH"]))
            self.assertEqual(r.returncode, 130, r.stderr)
            self.assertNotIn("Traceback", r.stderr)
            last = [line for line in r.stderr.splitlines() if not line.startswith("cell ")]
            self.assertEqual(last, [f"interrupted by SIGINT while the results were written: the rows are in "
                                    f"{os.path.join(out, 'runs.csv')}"], r.stderr)
            self.assertEqual(len(read_csv(os.path.join(out, "runs.csv"))), WITH_PEERS)
            self.assertIn("end", read_meta(out))


def line_looks(script):
    """{title: (colour, dashes, mark)} of the titled lines of a gnuplot
    script, as gnuplot draws them: "lc N" is the N-th of its 8 default
    colours, in turn; no dt is solid."""
    looks = {}
    for m in re.finditer(r"with \w+ (.*) title '([^']*)'", script):
        style, title = m.group(1), m.group(2)
        colour = re.search(r"lc rgb '([^']+)'|lc (\d+)", style)
        colour = colour.group(1) or (int(colour.group(2)) - 1) % 8 if colour else None
        dash = re.search(r"dt (\([\d,]+\)|\d+)", style)
        mark = re.search(r"pt (\d+)", style)
        looks[title] = (colour, dash.group(1) if dash else "1", mark.group(1) if mark else None)
    return looks


class Plots(unittest.TestCase):
    def summary_of_every_type(self, points=(100,)):
        rows = [{"program": p, "L": str(L), "points": str(k), "ms_per_call": f"{i + 1}.0"}
                for i, p in enumerate(registry.TYPED_NAMES + registry.PEER_NAMES)
                for L in (1024, 4096) for k in points]
        return cells.summarize(rows, registry.TYPED_NAMES + registry.PEER_NAMES)

    def test_every_line_of_every_type_looks_its_own_and_the_legend_is_below(self):
        programs = registry.TYPED_NAMES + registry.PEER_NAMES
        for name, points in (("one K", (100,)), ("two K", (10, 100))):
            with self.subTest(name):
                script = plots.gnuplot_script(self.summary_of_every_type(points), programs, "L", "L", "t", "sweep")
                looks = line_looks(script)
                self.assertEqual(len(looks), len(programs) * len(points))
                self.assertEqual(len(set(looks.values())), len(looks), looks)
                if len(points) == 1:
                    # One colour per program in every type; the type in the dashes.
                    for n in registry.BASE_NAMES:
                        colours = {looks[registry.typed(n, t)][0] for t in registry.TYPES}
                        dashes = {looks[registry.typed(n, t)][1] for t in registry.TYPES}
                        self.assertEqual((len(colours), len(dashes)), (1, 4))
                self.assertIn("set key outside below", script)
        cells_ = [{"program": p, "L": L, "points": 100, "ratio": 1.0, "ratio_ci": (0.99, 1.01)}
                  for p in registry.TYPED_NAMES for L in (1024, 4096)]
        script = plots.compare_script(cells_, ("A", "B"), "compare")
        looks = line_looks(script)
        self.assertEqual(len(set(looks.values())), len(looks), looks)
        self.assertIn("set key outside below", script)

    def test_the_accuracy_legend_is_below_and_the_canvas_grows_with_it(self):
        # zarnix_accuracy's thirty rows of every type: a line each, the d and cd
        # rows of one transform in one colour with other dashes, the peers'
        # marks open; the legend below the plot, the canvas taller for it.
        names = [f"zarnix_{n}{'' if t == 'd' else '_' + t}" for n in ("chzt_opt1", "gga_plan") for t in registry.TYPES]
        names += ["peer_gga_textbook", "peer_gga_textbook_s"]
        rows = [{"name": n, "L": str(L), "points": "100", "rel_l2_error": "1e-16"} for n in names for L in (1024, 4096)]
        few = plots.accuracy_script(rows[:4], "t", "accuracy")
        many = plots.accuracy_script(rows, "t", "accuracy")
        looks = line_looks(many)
        self.assertEqual(len(set(looks.values())), len(looks), looks)
        self.assertEqual(looks["zarnix_gga_plan"][0], looks["zarnix_gga_plan_cd"][0])
        self.assertNotEqual(looks["zarnix_gga_plan"][1], looks["zarnix_gga_plan_cd"][1])
        self.assertEqual(looks["peer_gga_textbook"][2], "6")
        self.assertIn("set key outside below", many)
        self.assertNotIn("outside right", many)
        height = [int(re.search(r"size 1200,(\d+)", s).group(1)) for s in (few, many)]
        self.assertGreater(height[1], height[0])

    def test_ratio_axis_reads_near_1_and_names_the_one_L(self):
        # B/A from 0.92 to 1.31 at L = 4096, over K = M: ticks every 0.1.
        cells_ = [{"program": "bench_gga", "L": 4096, "points": k, "ratio": r, "ratio_ci": (r * 0.97, r * 1.03)}
                  for k, r in ((1, 0.92), (16, 1.08), (256, 1.31))]
        script = plots.compare_script(cells_, ("A lib", "B lib"), "compare")
        tics = re.search(r"^set ytics \((.*)\)$", script, re.M)
        self.assertIsNotNone(tics, script)
        labels = re.findall(r"'([\d.]+)'", tics.group(1))
        for label in ("0.9", "1", "1.1", "1.2", "1.3"):
            self.assertIn(label, labels)
        self.assertIn("B/A with its 95% interval at L = 4096;", script)
        # Over a wide range, 1, 2, 5 in every decade.
        self.assertEqual(plots.ratio_tics(0.87, 80), [1, 2, 5, 10, 20, 50])


class Statistics(unittest.TestCase):
    def test_against_hand_computed_cases(self):
        # Two-sided exact U test: 2 min(P(W <= w), P(W >= w)) over the C(m + n, m)
        # splits. [1,1,2] vs [2,3,3]: doubled mid-ranks 3,3,7,7,11,11; x's sum 13
        # is the smallest of the 20 splits' sums, reached 2 ways.
        cases = [
            ("separated 3 and 3", stats.mann_whitney_p, ([1, 2, 3], [4, 5, 6]), 2 / 20),
            ("separated 4 and 4", stats.mann_whitney_p, ([1, 2, 3, 4], [5, 6, 7, 8]), 2 / 70),
            ("interleaved: U = 3 of 9", stats.mann_whitney_p, ([1, 3, 5], [2, 4, 6]), 2 * 7 / 20),
            ("ties", stats.mann_whitney_p, ([1, 1, 2], [2, 3, 3]), 2 * 2 / 20),
            ("all equal", stats.mann_whitney_p, ([1, 1, 1], [1, 1, 1]), 1.0),
            # 9 and 9 fully separated: 2 / C(18, 9).
            ("separated 9 and 9", stats.mann_whitney_p, (list(range(9)), list(range(9, 18))), 2 / 48620),
            # Of the 25 ratios y/x, the 3rd smallest and 3rd largest: for 5 and 5,
            # P(U <= 2) = 4/252 <= 0.025 < P(U <= 3) = 7/252.
            ("ratio 5 and 5", stats.ratio_interval, ([10, 11, 12, 13, 14], [20, 21, 22, 23, 24]),
             (20 / 13, 22 / 10)),
            ("ratio of equal figures", stats.ratio_interval, ([2.0] * 4, [3.0] * 4), (1.5, 1.5)),
            ("ratio, too few runs", stats.ratio_interval, ([1, 2, 3], [4, 5, 6]), None),
            # P(Bin(9, 1/2) <= 1) = 10/512 <= 0.025 < P(<= 2): the 2nd and 8th.
            ("median of 9", stats.median_interval, ([9, 1, 8, 2, 7, 3, 6, 4, 5],), (2, 8)),
            ("median of 6", stats.median_interval, ([6, 5, 4, 3, 2, 1],), (1, 6)),
            ("median of 5: below 95%", stats.median_interval, ([1, 2, 3, 4, 5],), None),
            ("cv", stats.cv, ([1.0, 2.0, 3.0],), 0.5),
        ]
        for name, f, args, expected in cases:
            with self.subTest(name):
                got = f(*args)
                if expected is None:
                    self.assertIsNone(got)
                elif isinstance(expected, tuple):
                    self.assertEqual(len(got), 2)
                    for g, e in zip(got, expected):
                        self.assertAlmostEqual(g, e, places=12)
                else:
                    self.assertAlmostEqual(got, expected, places=12)

    def test_large_samples_use_the_normal_approximation(self):
        # 25 and 25 fully separated: the exact p is 2 / C(50, 25), about 1.6e-14;
        # the approximation must agree that it is tiny, and equal samples give 1.
        self.assertLess(stats.mann_whitney_p(list(range(25)), list(range(25, 50))), 1e-8)
        self.assertEqual(stats.mann_whitney_p([1.0] * 25, [1.0] * 25), 1.0)

    def test_crossover_line_says_when_unresolved(self):
        # The planned Goertzel and opt1 at 128, 256 and 512 points, 5 runs each:
        # opt1 is clearly slower at 128, clearly faster at 512, and at 256 its
        # runs interleave with the reference's.
        ref = {128: [1.0, 1.1, 1.2, 1.3, 1.4], 256: [1.0, 1.1, 1.2, 1.3, 1.4], 512: [1.0, 1.1, 1.2, 1.3, 1.4]}
        lower, higher = [0.95, 1.05, 1.15, 1.25, 1.35], [1.05, 1.15, 1.25, 1.35, 1.45]
        cases = [
            ("overlap below", {128: [3.0] * 5, 256: higher, 512: [0.5] * 5},
             "opt1 beats bench_gga_plan from K = M = 512 on (0.500000 ms against 1.200000 ms); "
             "unresolved at 256, where the intervals overlap: try --runs 15."),
            # A lower median whose interval holds 1 is not where it beats.
            ("lower median, overlap", {128: [3.0] * 5, 256: lower, 512: [0.5] * 5},
             "opt1 beats bench_gga_plan from K = M = 512 on (0.500000 ms against 1.200000 ms); its median "
             "is lower from K = M = 256 on; unresolved at 256, where the intervals overlap: try --runs 15."),
            ("never resolved", {128: [3.0] * 5, 256: lower, 512: lower},
             "opt1's median is below bench_gga_plan's from K = M = 256 on (1.150000 ms against 1.200000 ms); "
             "unresolved at 256 and 512, where the intervals overlap: try --runs 15."),
            ("resolved", {128: [3.0] * 5, 256: [2.0] * 5, 512: [0.5] * 5},
             "opt1 beats bench_gga_plan from K = M = 512 on (0.500000 ms against 1.200000 ms)."),
        ]
        for name, opt1, expected in cases:
            with self.subTest(name):
                rows = [{"program": p, "L": 4096, "points": k, "nrep": 1, "ms_per_call": str(v)}
                        for p, figures in (("bench_gga_plan", ref), ("bench_chzt_fact_opt1", opt1))
                        for k, vs in figures.items() for v in vs]
                summary = cells.summarize(rows, registry.BASE_NAMES)
                line = tables.crossover_line(summary, ["bench_chzt_fact_opt1", "bench_gga_plan"], 4096, 5)
                self.assertTrue(line.endswith(expected), line)


@unittest.skipUnless(os.path.isfile(REAL_LIBRARY), "needs the built libzarnix.so.1 to copy")
class AgainstAnotherLibrary(unittest.TestCase):
    # (case, B is slower, expected verdict in every cell, status with --fail-above 10)
    CASES = [("20% slower", 1.2, "slower", 1), ("the same library", None, "same", 0)]

    def test_sides_on_different_ffts_keep_wisdom_files_of_their_own(self):
        # FFTW reads no wisdom another build wrote. The stand-in zarnix_info
        # reports another FFTW when the folder first on the loader's path
        # holds a file "other-fftw"; the programs append to their wisdom file.
        info = ('d=${LD_LIBRARY_PATH%%:*}; f=fftw-3.3.10-sse2-avx; '
                '[ -n "$d" ] && [ -e "$d/other-fftw" ] && f=fftw-3.3.10-fma-sse2-avx-avx2-avx2_128-avx512; '
                'printf "zarnix 1.0.0\\nfftw %s\\n" "$f"')
        body = 'echo "$1" >> "$ZARNIX_FFT_WISDOM"; ' + WORKING
        for other, files in ((True, ["fftw-A.wisdom", "fftw-B.wisdom"]), (False, ["fftw.wisdom"])):
            with self.subTest(other_fftw=other), tempfile.TemporaryDirectory() as tmp:
                bin_dir = stand_ins(tmp, {p: body for p in registry.BASE_NAMES})
                with open(os.path.join(bin_dir, "zarnix_info"), "w") as f:
                    f.write("#!/bin/sh\n" + info + "\n")
                os.chmod(os.path.join(bin_dir, "zarnix_info"), 0o755)
                lib, out = stand_in_library(tmp, "other"), os.path.join(tmp, "out")
                if other:
                    open(os.path.join(lib, "other-fftw"), "w").close()
                r = run_sweep(["--against", lib, "--sizes", "1024", "--runs", "2", *FAST,
                               "--programs", "bench_gga", "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(f for f in os.listdir(out) if f.endswith(".wisdom")), files)
                for name in files:  # each side's calibration and runs
                    with open(os.path.join(out, name)) as f:
                        self.assertGreaterEqual(len(f.read().split()), 3 if other else 6)
                meta = read_meta(out)
                sides = {k: v["chosen_at_run_time"]["fftw"] for k, v in meta["libraries"].items()}
                self.assertEqual(len(set(sides.values())), 2 if other else 1)
                wisdom = {k: os.path.join(out, n) for k, n in zip("AB", files * 2)} if other else \
                    os.path.join(out, files[0])
                self.assertEqual(meta["wisdom"], wisdom)

    def test_verdicts_and_gate(self):
        for name, slower, verdict, status in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                bin_dir = stand_ins(tmp, {p: LIBRARY_SPEED for p in registry.BASE_NAMES})
                lib, out = stand_in_library(tmp, "other", slower), os.path.join(tmp, "out")
                r = run_sweep(["--against", lib, "--sizes", "1024,2048", *FAST, "--seed", "7",
                               "--fail-above", "10", "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, status, r.stderr)
                cells = read_csv(os.path.join(out, "compare.csv"))
                self.assertEqual(list(cells[0]), results.COMPARE_FIELDS)
                self.assertEqual(len(cells), 2 * N)
                self.assertEqual({c["verdict"] for c in cells}, {verdict})
                for c in cells:
                    self.assertEqual((c["runs_a"], c["runs_b"]), ("9", "9"))  # the A/B default
                    lo, ratio, hi = float(c["ratio_lo"]), float(c["ratio"]), float(c["ratio_hi"])
                    self.assertLessEqual(lo, ratio)
                    self.assertLessEqual(ratio, hi)
                    self.assertAlmostEqual(ratio, slower or 1.0, delta=0.015)
                    self.assertGreaterEqual(float(c["p_adjusted"]), float(c["p_value"]))
                g = re.search(rf"geometric mean of B/A over {2 * N} cells: ([\d.]+)", r.stdout)
                self.assertAlmostEqual(float(g.group(1)), slower or 1.0, delta=0.015)
                for c in cells:  # the terminal table shows every cell's verdict
                    self.assertRegex(r.stdout, rf"{c['program']} +{c['L']} .* {c['verdict']}\n")

                meta = read_meta(out)
                self.assertEqual(meta["seed"], 7)
                b = meta["libraries"]["B"]
                with open(os.path.join(lib, "libzarnix.so.1"), "rb") as f:
                    self.assertEqual(b["sha256"], hashlib.sha256(f.read()).hexdigest())
                self.assertEqual(b["soname"], "libzarnix.so.1")
                # Each round runs every program on both libraries, in a random order.
                rows = read_csv(os.path.join(out, "runs.csv"))
                rounds = [rows[i:i + 2 * N] for i in range(0, len(rows), 2 * N)]
                self.assertEqual(len(rounds), 2 * 9)
                for rnd in rounds:
                    self.assertEqual(sorted((x["program"], x["library"]) for x in rnd),
                                     sorted((p, lib_) for p in registry.BASE_NAMES for lib_ in "AB"))
                self.assertGreater(len({tuple((x["program"], x["library"]) for x in rnd) for rnd in rounds}), 1)
                if shutil.which("gnuplot"):
                    for image in ("compare.png", "compare.svg"):
                        self.assertGreater(os.path.getsize(os.path.join(out, image)), 0)

    def test_a_10pct_slowdown_is_found_where_the_runs_can_detect_it(self):
        # Up to 40% noise at L = 1024, 1% at 2048: at 9 runs the first cannot
        # detect 10%, the second can, and must call it slower. The same
        # library with the same noise is the same at 2048 and unresolved at
        # 1024, where a 5% gate cannot pass it: the gate fails either way.
        env = dict(os.environ, NOISE_BELOW_2048="0.4")
        for slower in (1.1, None):
            with self.subTest(slower=slower), tempfile.TemporaryDirectory() as tmp:
                bin_dir = stand_ins(tmp, {p: LIBRARY_SPEED for p in registry.BASE_NAMES})
                lib, out = stand_in_library(tmp, "other", slower), os.path.join(tmp, "out")
                r = run_sweep(["--against", lib, "--sizes", "1024,2048", *FAST, "--seed", "5",
                               "--fail-above", "5", "--bin-dir", bin_dir, "--out", out], env)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                cells = read_csv(os.path.join(out, "compare.csv"))
                self.assertGreater(min(float(c["detectable_pct"]) for c in cells if c["L"] == "1024"), 10)
                self.assertLess(max(float(c["detectable_pct"]) for c in cells if c["L"] == "2048"), 2)
                for c in cells:
                    if c["L"] == "2048":
                        self.assertEqual(c["verdict"], "slower" if slower else "same", c)
                    elif not slower:
                        # Never the same; now and then (within Holm's 5%) a
                        # cell called changed by chance.
                        self.assertNotEqual(c["verdict"], "same", c)
                if not slower:
                    self.assertRegex(r.stderr, rf"[1-{N}] cell\(s\) unresolved at --fail-above 5%: .*L=1024 "
                                               r"K=M=100 \(\d+\.\d%\); about \d+ runs each \(--runs \d+\) would resolve them")
                # The threshold (2%) and the gate (5%) are below what L = 1024 can detect:
                # one line each before the table, with the runs that would do.
                for what in ("--threshold 2%", "--fail-above 5%"):
                    line = re.search(rf"^{what} is below the smallest change {N} of the {2 * N} cells could detect "
                                     r".*: about (\d+) runs each", r.stdout, re.M)
                    self.assertIsNotNone(line, r.stdout)
                    self.assertGreater(int(line.group(1)), 9)
                    self.assertLess(r.stdout.index(what), r.stdout.index("B/A, median ms"))
                # About 0.04 of a cell each at 9 runs a side.
                self.assertIn(f"p < 0.05 alone would call about {0.04 * 2 * N:.1f} of these {2 * N} cells changed "
                              "by chance", r.stdout)

    def test_few_runs_leave_a_50_times_slower_library_unresolved_and_a_gate_refuses_them(self):
        # At 5 runs Holm's correction over the 2 N cells cannot reach 0.05: no cell
        # can be called slower, so none is called the same. A gate asked with
        # such runs is refused before anything runs, naming the runs needed.
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp, {p: LIBRARY_SPEED for p in registry.BASE_NAMES})
            lib, out = stand_in_library(tmp, "other", 50), os.path.join(tmp, "out")
            args = ["--against", lib, "--sizes", "1024,2048", "--runs", "5", *FAST, "--bin-dir", bin_dir]
            r = run_sweep(args + ["--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            cells = read_csv(os.path.join(out, "compare.csv"))
            self.assertEqual([c["verdict"] for c in cells], ["unresolved"] * (2 * N))
            self.assertTrue(all(float(c["ratio_lo"]) > 49 for c in cells), cells)
            self.assertIn(f"; {2 * N} unresolved", r.stdout)
            gated = os.path.join(tmp, "gated")
            r = run_sweep(args + ["--fail-above", "5", "--out", gated])
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"--fail-above 5 with --runs 5: over {2 * N} cells", r.stderr)
            self.assertIn("give --runs 6 or more", r.stderr)
            self.assertFalse(os.path.exists(gated))

    def test_runs_auto_adds_rounds_to_unresolved_cells_within_the_time(self):
        # The same library, up to 40% noise at L = 1024 and 1% at 2048: at a 10%
        # threshold 9 runs resolve 2048 (they detect about 1%) but not 1024
        # (about 30%), which more runs resolve, so that its cells read the
        # same; at 1.5% (thousands of runs) and 10 s, 1024 stays unresolved
        # and is named.
        env = dict(os.environ, NOISE_BELOW_2048="0.4")
        for threshold, max_time, unresolved in (("10", "60", 0), ("1.5", "10", N)):
            with self.subTest(threshold=threshold), tempfile.TemporaryDirectory() as tmp:
                bin_dir = stand_ins(tmp, {p: LIBRARY_SPEED for p in registry.BASE_NAMES})
                lib, out = stand_in_library(tmp, "other"), os.path.join(tmp, "out")
                r = run_sweep(["--against", lib, "--sizes", "1024,2048", *FAST, "--seed", "2", "--runs", "auto",
                               "--max-time", max_time, "--threshold", threshold,
                               "--bin-dir", bin_dir, "--out", out], env)
                self.assertEqual(r.returncode, 0, r.stderr)
                cells = read_csv(os.path.join(out, "compare.csv"))
                runs = {L: {int(c["runs_a"]) for c in cells if c["L"] == L} for L in ("1024", "2048")}
                self.assertEqual(runs["2048"], {9})
                self.assertGreater(min(runs["1024"]), 9)
                for c in cells:
                    self.assertEqual(c["runs_a"], c["runs_b"])
                    if c["L"] == "2048" or not unresolved:
                        self.assertLessEqual(float(c["detectable_pct"]), float(threshold), c)
                        self.assertIn(c["verdict"], ("same", "faster", "slower"), c)  # rarely by chance
                    else:
                        self.assertEqual(c["verdict"], "unresolved", c)
                if unresolved:
                    self.assertRegex(r.stdout, rf"--runs auto: 9 to \d+ runs per cell; {N} of {2 * N} cells stayed "
                                               r"unresolved \(their runs cannot detect 1.5%\) within --max-time "
                                               r"10 s: bench_chzt_fact_opt1 L=1024 K=M=100 \(detectable ")
                    self.assertLess(read_meta(out)["elapsed_s"], 10 + 3)
                else:
                    self.assertRegex(r.stdout, r"--runs auto: 9 to \d+ runs per cell; every cell's runs detect "
                                               r"a change of 10%")
                self.assertTrue(read_meta(out)["runs_auto"])

    def test_the_same_seed_gives_the_same_order(self):
        orders = []
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, lib = stand_ins(tmp), stand_in_library(tmp, "other")
            for i in range(2):
                out = os.path.join(tmp, f"out{i}")
                r = run_sweep(["--against", lib, "--sizes", "1024", "--runs", "4", *FAST, "--seed", "3",
                               "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, 0, r.stderr)
                orders.append([(x["program"], x["library"]) for x in read_csv(os.path.join(out, "runs.csv"))])
        self.assertEqual(orders[0], orders[1])


class RefusedBeforeAnythingRuns(unittest.TestCase):
    """Options, folders and libraries that cannot be used: scripts/bench
    refuses them with one line before it builds (a cmake on the path that
    leaves a mark shows whether it did)."""

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as tmp:
            fake_bin = os.path.join(tmp, "fake-bin")
            os.mkdir(fake_bin)
            mark = os.path.join(tmp, "built")
            with open(os.path.join(fake_bin, "cmake"), "w") as f:
                f.write(f"#!/bin/sh\ntouch {mark}\n")
            os.chmod(os.path.join(fake_bin, "cmake"), 0o755)
            empty, a_file = os.path.join(tmp, "empty"), os.path.join(tmp, "a-file")
            os.mkdir(empty)
            open(a_file, "w").close()
            broken = os.path.join(tmp, "broken")
            os.mkdir(broken)
            with open(os.path.join(broken, "libzarnix.so.1"), "w") as f:
                f.write("not a library\n")
            text, not_executable = os.path.join(tmp, "notes.txt"), os.path.join(tmp, "my_czt")
            for path in (text, not_executable):
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n")
            held = os.path.join(tmp, "held")
            os.mkdir(held)
            with open(os.path.join(held, "runs.csv"), "w") as f:
                f.write("program,L,points,nrep,ms_per_call\n")
            cases = [
                (["--runs", "0"], "--runs: must be >= 1"),
                (["--programs", "bench_gga_s"], "give --programs bench_gga --types s"),
                (["--programs", "zarnix_accuracy"], "unknown program 'zarnix_accuracy'"),
                (["--out", held], f"--out {held} already holds results (runs.csv)"),
                (["--compare", held, held, "--out", held], "already holds results"),
                (["--runs", "auto"], "--runs auto adds runs until B/A is known well enough: give it with --against"),
                (["--max-time", "10m"], "--max-time bounds --runs auto: give it with --runs auto"),
                (["--against", empty, "--runs", "auto", "--max-time", "soon"], "--max-time: not a duration"),
                (["--target", "0"], "--target: must be > 0"),
                (["--target", "-1"], "--target: must be > 0"),
                (["--against", empty], f"no libzarnix.so.1 in {empty} or {empty}/lib"),
                (["--against", broken], "cannot be loaded"),
                (["--out", os.path.join(a_file, "sub")], "cannot write the results folder"),
                (["--out", a_file], "cannot write the results folder"),
                (["--cpus", "100000"], "--cpus 100000: CPU(s) 100000 are not usable here"),
                (["--compare", empty, empty], f"{empty} is not a results folder"),
                (["--wisdom", text], f"--wisdom {text} is not FFTW wisdom (it does not begin with '(fftw-3.')"),
                (["--wisdom", os.path.join(tmp, "gone", "w")], f"there is no folder {os.path.join(tmp, 'gone')}"),
                (["--wisdom", empty], "is a folder, not a file"),
                (["--accuracy", "--against", empty], "--accuracy measures the errors of the one library"),
                (["--accuracy", "--wisdom", text], "--wisdom: of no use with --accuracy"),
                (["--accuracy", "--runs", "3", "--types", "s"], "--runs, --types: of no use with --accuracy"),
                (["--compare", held, held, "--accuracy"], "--accuracy: of no use with --compare"),
                (["--crossover", "4096", "--against", empty], "--crossover and --against are different runs; "
                                                             "give one (an A/B over the crossover's points: "
                                                             "--against DIR --sizes 4096 --points 1,2,4,"),
                (["--peer", not_executable], f"--peer {not_executable}: it is not executable (chmod +x"),
                (["--peer", os.path.join(tmp, "none")], "there is no file there"),
            ]
            env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"])
            for args, shown in cases:
                with self.subTest(args=args):
                    r = subprocess.run([BENCH] + args, capture_output=True, text=True, env=env)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(shown, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertFalse(os.path.exists(mark), "scripts/bench built before refusing")
            with open(os.path.join(held, "runs.csv")) as f:
                self.assertEqual(f.read(), "program,L,points,nrep,ms_per_call\n")


    def test_the_driver_says_which_runs_need_the_build(self):
        # scripts/bench builds build/bin only when the driver says so.
        cases = [([], "yes"), (["--quick", "--accuracy"], "yes"), (["--against", "/x"], "yes"),
                 (["--crossover", "4096"], "yes"), (["--bin-dir", "/x"], "no"),
                 (["--accuracy", "--bin-dir=/x"], "no"), (["--compare", "/a", "/b"], "no")]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run_sweep(["--needs-build"] + args)
                self.assertEqual((r.returncode, r.stdout), (0, expected + "\n"), r.stderr)

    @unittest.skipUnless(shutil.which("cc") and os.path.isfile(REAL_LIBRARY),
                         "a C compiler builds a library that is not zarnix; the real one is accepted")
    def test_against_takes_the_library_file_and_refuses_one_that_is_not_zarnix(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "x.c")
            with open(src, "w") as f:
                f.write("int gga_d(void) { return 0; }\n")
            other = os.path.join(tmp, "other")
            os.mkdir(other)
            subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(other, "libzarnix.so.1"), src],
                           check=True)
            renamed = os.path.join(tmp, "libzarnix-copy.so")
            shutil.copy(REAL_LIBRARY, renamed)
            cases = [(REAL_LIBRARY, 0, ""), (os.path.dirname(REAL_LIBRARY), 0, ""),
                     (other, 2, "is not zarnix: it does not define zarnix_malloc"),
                     (os.path.join(other, "libzarnix.so.1"), 2, "is not zarnix"),
                     (renamed, 2, "by that name")]
            for given, status, shown in cases:
                with self.subTest(given=given):
                    r = run_sweep(["--check-options", "--against", given])
                    self.assertEqual((r.returncode, len(r.stderr.splitlines())), (status, 1 if status else 0),
                                     r.stderr)
                    self.assertIn(shown, r.stderr)

    @unittest.skipUnless(shutil.which("cc"), "a C compiler builds the library with a missing dependency")
    def test_library_whose_dependency_is_missing(self):
        # libzarnix.so.1 needs libgone.so, which is deleted after linking: the
        # file is a library, but the loader cannot load it.
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "x.c")
            with open(src, "w") as f:
                f.write("int gone(void) { return 1; }\n")
            lib = os.path.join(tmp, "lib")
            os.mkdir(lib)
            subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(tmp, "libgone.so"), src], check=True)
            subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(lib, "libzarnix.so.1"), src,
                            "-Wl,--no-as-needed", "-L" + tmp, "-lgone"], check=True)
            os.remove(os.path.join(tmp, "libgone.so"))
            r = run_sweep(["--check-options", "--against", tmp])
            self.assertEqual(r.returncode, 2)
            self.assertIn("libgone.so, which the loader does not find", r.stderr)
            self.assertEqual(len(r.stderr.splitlines()), 1)


def fake_tools(folder, scripts):
    """Executables in folder (made), each a sh script body; returns a PATH
    with folder first."""
    os.makedirs(folder, exist_ok=True)
    for name, body in scripts.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(folder, name), 0o755)
    return folder + os.pathsep + os.environ["PATH"]


class BuildAndPackages(unittest.TestCase):
    """What scripts/bench and scripts/deps.sh say while they build and
    install: one line each, the rest in a log."""
    # A build that prints its progress and fails.
    CMAKE = 'for i in 1 2 3; do echo "[ ${i}0%] Building CXX object step$i.o"; done; echo "error: boom"; exit 1'

    def test_build_is_announced_logged_and_its_failure_shown(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, PATH=fake_tools(os.path.join(tmp, "bin"), {"cmake": self.CMAKE}), TMPDIR=tmp)
            r = subprocess.run([BENCH, "--quick"], capture_output=True, text=True, env=env)
            self.assertEqual(r.returncode, 1, r.stderr)
            lines = r.stderr.splitlines()
            self.assertTrue(lines[0].startswith("building the Release programs in build/"), r.stderr)
            self.assertIn("the build failed (status 1)", lines[1])
            log = re.search(r"all of it in (\S+):", lines[1]).group(1)
            with open(log) as f:
                self.assertIn("[ 30%] Building CXX object step3.o\nerror: boom\n", f.read())
            self.assertEqual(lines[-1], "error: boom")

            # On a terminal the progress is shown in place, one line overwritten.
            import pty
            leader, follower = pty.openpty()
            p = subprocess.Popen([BENCH, "--quick"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=follower, env=env)
            os.close(follower)
            shown = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            os.close(leader)
            self.assertEqual(p.wait(), 1)
            self.assertIn(b"\r\x1b[K[ 20%] Building CXX object step2.o", shown)

    @unittest.skipUnless(os.getuid() == 0, "as root deps.sh runs apt-get itself")
    def test_apt_output_goes_to_a_log_named_in_one_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = fake_tools(os.path.join(tmp, "bin"), {
                "dpkg-query": "exit 1",
                "apt-get": 'i=0; while [ $i -lt 300 ]; do echo "apt line $i"; i=$((i + 1)); done'})
            deps = os.path.join(HERE, "..", "scripts", "deps.sh")
            r = subprocess.run(["bash", "-c", f"source {deps} && ensure_packages pkg-a pkg-b"],
                               capture_output=True, text=True, env=dict(os.environ, PATH=path, TMPDIR=tmp))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
            self.assertIn("Installing the Debian packages pkg-a pkg-b", r.stderr)
            log = re.search(r"apt-get's output: (\S+)\)", r.stderr).group(1)
            with open(log) as f:
                self.assertEqual(len(f.read().splitlines()), 2 * 300)  # update and install


class CompareFolders(unittest.TestCase):
    def sweep_into(self, tmp, name, slower, sizes="1024,2048", runs=9):
        bin_dir = stand_ins(tmp, {p: LIBRARY_SPEED for p in registry.BASE_NAMES}, "bin-" + name)
        env = dict(os.environ)
        if slower:
            env["LD_LIBRARY_PATH"] = stand_in_library(tmp, "lib-" + name, slower=1.2)
        out = os.path.join(tmp, name)
        r = run_sweep(["--sizes", sizes, "--runs", str(runs), *FAST, "--no-peers", "--bin-dir", bin_dir, "--out", out],
                      env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    @unittest.skipUnless(os.path.isfile(REAL_LIBRARY), "needs the built libzarnix.so.1 to copy")
    def test_statistics_of_two_folders_and_their_differences(self):
        # (meta.json key, NEW's value, the words of the one warning)
        differences = [("build_type", "Debug", ["build type", "Debug"]),
                       ("fftw_version", "fftw-3.3.10-fma-sse2-avx-avx2-avx2_128-avx512",
                        ["FFTW version", "fftw-3.3.10-fma-sse2-avx-avx2-avx2_128-avx512"])]
        with tempfile.TemporaryDirectory() as tmp:
            old, new = self.sweep_into(tmp, "old", False), self.sweep_into(tmp, "new", True)
            measured = read_meta(new)
            for key, value, words in differences:
                with self.subTest(key):
                    with open(os.path.join(new, "meta.json"), "w") as f:
                        json.dump(dict(measured, **{key: value}), f)
                    out = os.path.join(tmp, "cmp-" + key)
                    r = run_sweep(["--compare", old, new, "--fail-above", "10", "--out", out])
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual({c["verdict"] for c in read_csv(os.path.join(out, "compare.csv"))},
                                     {"slower"})
                    self.assertIn("The two folders were not measured alike:", r.stdout)
                    warned = [line for line in r.stdout.splitlines() if line.startswith("  - ")]
                    self.assertEqual(len(warned), 1, r.stdout)
                    for word in words:
                        self.assertIn(word, warned[0])

    def test_warns_as_a_sweep_does_and_says_what_it_left_out(self):
        # old: 9 runs at two sizes, native; new: 1 run at one size, "Windows".
        with tempfile.TemporaryDirectory() as tmp:
            old, new = self.sweep_into(tmp, "old", False), self.sweep_into(tmp, "new", False, "1024", 1)
            meta = read_meta(new)
            meta["runner"] = ["/usr/bin/wine"]
            with open(os.path.join(new, "meta.json"), "w") as f:
                json.dump(meta, f)
            r = run_sweep(["--compare", old, new, "--out", os.path.join(tmp, "cmp")])
            self.assertEqual(r.returncode, 0, r.stderr)
            warned = [line for line in r.stdout.splitlines() if line.startswith("  - ")]
            self.assertEqual(warned, [f"  - {old} timed native programs, {new} Windows programs through Wine",
                                      f"  - 1 run(s) per cell in {new}: fewer than 9, the intervals are wide "
                                      "or missing and small changes cannot be told from noise"])
            self.assertIn(f"compared the {N} cells both hold; left out, not in the other folder: {N} of {old}, "
                          f"0 of {new}", r.stdout)
            self.assertEqual(len(read_csv(os.path.join(tmp, "cmp", "compare.csv"))), N)

    def test_refuses_folders_that_share_no_cell(self):
        with tempfile.TemporaryDirectory() as tmp:
            old, new = self.sweep_into(tmp, "old", False, "1024"), self.sweep_into(tmp, "new", False, "4096")
            r = run_sweep(["--compare", old, new, "--out", os.path.join(tmp, "cmp")])
            self.assertEqual(r.returncode, 2)
            self.assertIn("share no cell", r.stderr)
            self.assertIn("at L = 1024, K = M = 100", r.stderr)
            self.assertIn("at L = 4096, K = M = 100", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(tmp, "cmp")))


class Peers(unittest.TestCase):
    def programs(self, *args):
        return list(cli.parse_args(list(args))[0].programs)

    def test_which_runs_take_the_peers(self):
        self.assertEqual(self.programs(), registry.BASE_NAMES + registry.PEER_NAMES)
        self.assertEqual(self.programs("--no-peers"), registry.BASE_NAMES)
        self.assertEqual(self.programs("--programs", "bench_gga_plan"),
                         ["bench_gga_plan", "peer_gga_textbook", "peer_fft_full"])
        self.assertEqual(self.programs("--crossover", "1024", "--programs", "bench_chzt_fact_opt1,bench_gga_plan"),
                         ["bench_chzt_fact_opt1", "bench_gga_plan", "peer_chzt_common", "peer_chzt_scipy",
                          "peer_dft_matrix", "peer_gga_textbook", "peer_fft_full", "bench_chzt_python"])
        # A list that names a peer is taken as it is.
        self.assertEqual(self.programs("--programs", "bench_gga_plan,peer_dft_matrix"),
                         ["bench_gga_plan", "peer_dft_matrix"])
        self.assertEqual(self.programs("--against", "x"), registry.BASE_NAMES)
        with tempfile.TemporaryDirectory() as tmp:
            mine = os.path.join(tmp, "my_czt")
            self.assertEqual(self.programs("--no-peers", "--peer", mine)[-1], "my_czt")
            for args in (["--accuracy", "--peer", mine], ["--against", "x", "--peer", mine],
                         ["--peer", os.path.join(tmp, "bench_gga")], ["--programs", "peer_dft_matrix"]):
                with self.subTest(args=args), contextlib.redirect_stderr(io.StringIO()):
                    with self.assertRaises(SystemExit):
                        cli.parse_args(args)

    def test_fastest_peer_table_and_a_missing_peer(self):
        # zarnix's programs 1 ms, peer_chzt_common 2.5 ms, the other peers 3 ms,
        # and the user's program 2 ms; SciPy's peer is not there.
        slow = 'printf "%s, 3.000000\\n" "$1"'
        with tempfile.TemporaryDirectory() as tmp:
            bodies = {p: (WISDOM if registry.lookup(p).fftw_wisdom else "") + slow for p in registry.PEER_NAMES}
            bodies["peer_chzt_common"] = WISDOM + 'printf "%s, 2.500000\\n" "$1"'
            bin_dir, out = stand_ins(tmp, bodies), os.path.join(tmp, "out")
            os.remove(os.path.join(bin_dir, "peer_chzt_scipy"))
            mine = os.path.join(tmp, "my_czt")
            with open(mine, "w") as f:
                f.write('#!/bin/sh\nprintf "%s, 2.000000\\n" "$1"\n')
            os.chmod(mine, 0o755)
            r = run_sweep(["--sizes", "1024", "--runs", "6", *FAST, "--peer", mine, "--bin-dir", bin_dir,
                           "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            left = [line for line in r.stderr.splitlines() if "left out" in line]
            self.assertEqual(left, ["peer_chzt_scipy is left out: it needs the Debian package python3-scipy "
                                    "(sudo apt-get install -y python3-scipy, then rebuild)"])
            summary = {s["program"]: s for s in read_csv(os.path.join(out, "summary.csv"))}
            self.assertEqual(set(summary), set(registry.BASE_NAMES + registry.PEER_NAMES + ["my_czt"]) - {"peer_chzt_scipy"})
            self.assertEqual(summary["my_czt"]["side"], "peer")
            self.assertEqual(summary["peer_fft_full"]["side"], "reference cost")
            chzt, gga = summary["bench_chzt_fact_opt1"], summary["bench_gga_plan"]
            self.assertEqual((chzt["side"], chzt["fastest_peer"], chzt["times_faster_than_fastest_peer"]),
                             ("zarnix", "my_czt", "2.0000"))
            self.assertEqual((gga["fastest_peer"], gga["times_faster_than_fastest_peer"]),
                             ("peer_gga_textbook", "3.0000"))
            self.assertEqual((gga["times_faster_lo"], gga["times_faster_hi"]), ("3.0000", "3.0000"))
            self.assertEqual(summary["peer_dft_matrix"]["times_faster_than_fastest_peer"], "")
            self.assertIn("L = 1024, K = M = 100, chirp Z: zarnix (bench_chzt_fact_opt1) is 2.00 times faster "
                          "than the fastest peer (my_czt), 95% interval 2.00 - 2.00", r.stdout)
            self.assertIn("Goertzel: zarnix (bench_gga_plan) is 3.00 times faster than the fastest peer "
                          "(peer_gga_textbook)", r.stdout)
            # The first header line marks each column.
            lines = r.stdout.splitlines()
            head = next(i for i, line in enumerate(lines) if line.split()[:1] == ["L"])
            # bench_chzt_python is zarnix's, among the peers' programs.
            self.assertEqual(lines[head - 1].split(), ["zarnix"] * (N + 1) + ["peer"] * 3 + ["reference", "cost", "peer"])
            self.assertEqual(read_meta(out)["peers"]["my_czt"]["path"], os.path.realpath(mine))
            # Peers with open marks, the whole-spectrum FFT thin, dotted and without a band.
            with open(os.path.join(out, "sweep.gp")) as f:
                script = f.read()
            self.assertRegex(script, r"pt 6 ps [\d.]+ title 'peer_chzt_common \(peer\)'")
            self.assertRegex(script, r"dt \(1,4\) lw 0.8 .* title 'peer_fft_full \(reference cost\)'")
            self.assertEqual(script.count("filledcurves"), len(summary) - 1)

    def test_fftw_peers_measure_once_per_cell_and_runs_read_the_wisdom(self):
        # --wisdom prints what it was given and one line of its own; a timed
        # run logs what it reads on its standard input.
        body = ('if [ "$1" = --wisdom ]; then echo "(fftw-3.3.10 fftw_wisdom"; grep -v fftw_wisdom; '
                'echo " (L $2 K $3))"; exit 0; fi; echo "run $1: $(cat | tr -d "\\n")" >> "$LOG"; ' + WORKING)
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp, {"peer_chzt_common": body})
            log, out = os.path.join(tmp, "log"), os.path.join(tmp, "out")
            r = run_sweep(["--sizes", "1024,2048", "--runs", "2", *FAST, "--programs",
                           "bench_chzt_fact_opt1,peer_chzt_common", "--bin-dir", bin_dir, "--out", out],
                          env=dict(os.environ, LOG=log))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log) as f:
                runs = f.read().splitlines()
            self.assertEqual(len(runs), 2 * (1 + 2))  # calibration and 2 runs per cell
            self.assertTrue(all(r.startswith("run 1024: (fftw-3.3.10 fftw_wisdom (L 1024 K 100))")
                                for r in runs[:3]), runs)
            # The second cell's measurement was given the first cell's wisdom.
            self.assertTrue(all(r.startswith("run 2048: (fftw-3.3.10 fftw_wisdom (L 1024 K 100))"
                                             " (L 2048 K 100))") for r in runs[3:]), runs)

    def test_crossover_line_names_each_peer_by_the_rule_of_the_rest(self):
        # 6 runs give an interval of each ratio: the crossover is claimed.
        # One run gives none: the line says the medians' crossover is
        # unresolved, as it does of the programs against their reference.
        # The grid chirp Z, fastest of all, is set against its reference but
        # not against the peers, which compute no grid.
        programs = ["bench_chzt_fact_opt1", "bench_gga_plan", "bench_chzt_grid", "peer_chzt_common",
                    "peer_gga_textbook"]
        cases = [(6, "zarnix's chirp Z (the faster of its programs) beats peer_chzt_common from K = M = 4 on; "
                     "beats peer_gga_textbook from K = M = 4 on."),
                 (1, "zarnix's chirp Z (the faster of its programs) has a median below peer_chzt_common's from "
                     "K = M = 4 on, unresolved: the runs are too few for an interval; try --runs 15; has a "
                     "median below peer_gga_textbook's from K = M = 4 on, unresolved")]
        for runs, expected in cases:
            with self.subTest(runs=runs):
                rows = [{"program": p, "L": "4096", "points": str(k), "ms_per_call": str(ms)}
                        for k, chzt, gga, peer in ((1, 5.0, 1.0, 2.0), (4, 5.0, 4.0, 6.0), (16, 5.0, 16.0, 9.0))
                        for p, ms in (("bench_chzt_fact_opt1", chzt), ("bench_gga_plan", gga),
                                      ("bench_chzt_grid", 0.5), ("peer_chzt_common", peer),
                                      ("peer_gga_textbook", 2 * gga))
                        for _ in range(runs)]
                line = tables.crossover_line(cells.summarize(rows, programs), programs, 4096, runs)
                self.assertIn(expected, line)
                self.assertIn("bench_chzt_grid" + (" beats bench_gga_plan from K = M = 1 on" if runs > 1
                                                   else "'s median is below bench_gga_plan's from K = M = 1 on"),
                              line)
                self.assertEqual("beats peer" in line, runs > 1, line)

    def test_each_type_is_set_only_against_peers_of_its_type(self):
        # The float programs are the fastest, the peers take double signals:
        # only the double programs have a fastest peer (not the grid ones,
        # whose transforms no peer computes), and the table says which types
        # have none; with s alone, that there is none at all.
        bodies = {registry.typed(n, t): f'printf "%s, {f:.6f}\\n" "$1"'
                  for t, f in (("d", 0.5), ("s", 0.1), ("cd", 0.9), ("cs", 0.2)) for n in registry.BASE_NAMES}
        # zarnix from Python, slower than the C programs and faster than the peers.
        bodies["bench_chzt_python"] = 'printf "%s, 0.600000\\n" "$1"'
        for types, line in (("d,s,cd,cs", "no peer takes real float (s), complex double (cd), complex float "
                                          "(cs) signals: the peers take real double signals, so only the "
                                          "programs of type d are set against them\n"),
                            ("s", "no peer takes real float (s) signals: the peers take real double signals, "
                                  "so only the programs of type d are set against them (add d to --types)\n")):
            with self.subTest(types=types), tempfile.TemporaryDirectory() as tmp:
                bin_dir, out = stand_ins(tmp, bodies), os.path.join(tmp, "out")
                r = run_sweep(["--types", types, "--sizes", "1024", "--runs", "1", *FAST,
                               "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(line, r.stdout + "\n")
                for s in read_csv(os.path.join(out, "summary.csv")):
                    program = registry.lookup(s["program"])
                    with_peer = program.zarnix and program.sample == "d" and not program.grid
                    self.assertEqual(s["fastest_peer"] != "", with_peer, s)
                    self.assertEqual(s["times_faster_than_fastest_peer"] != "", with_peer, s)
                    if with_peer:
                        self.assertEqual(s["times_faster_than_fastest_peer"],
                                         "1.6667" if s["program"] == "bench_chzt_python" else "2.0000")
                lead = [x for x in r.stdout.splitlines() if "times faster than the fastest peer" in x]
                self.assertEqual(len(lead), 2 if "d" in types else 0, r.stdout)
                for x in lead:
                    self.assertRegex(x, r"zarnix \(bench_(chzt_fact_opt1|gga_plan)\) is 2.00 times faster")


class SampleTypes(unittest.TestCase):
    # Each type's programs print their own figure: float half the double
    # one, complex double twice it.
    FIGURES = {"d": 1.0, "s": 0.5, "cd": 2.0, "cs": 1.0}

    def bodies(self, planned_factor=1.0):
        return {registry.typed(n, t): f'printf "%s, %.6f\\n" "$1" {f * (planned_factor if n == "bench_gga_plan" else 1)}'
                for t, f in self.FIGURES.items() for n in registry.BASE_NAMES}

    def test_types_run_each_types_programs_with_ratios_to_their_own_reference(self):
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out = stand_ins(tmp, self.bodies(planned_factor=2.0)), os.path.join(tmp, "out")
            r = run_sweep(["--types", "s,cd", "--sizes", "1024", "--runs", "1", *FAST,
                           "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            rows = read_csv(os.path.join(out, "runs.csv"))
            expected = {registry.typed(n, t) for t in ("s", "cd") for n in registry.BASE_NAMES}
            self.assertEqual({x["program"] for x in rows}, expected)
            for x in rows:  # each line is its own type's figure
                t = registry.lookup(x["program"]).sample
                factor = 2.0 if x["program"].startswith("bench_gga_plan") else 1.0
                self.assertAlmostEqual(float(x["ms_per_call"]), self.FIGURES[t] * factor)
            for s_ in read_csv(os.path.join(out, "summary.csv")):
                self.assertEqual(s_["reference"], registry.typed(registry.REFERENCE,
                                                                 registry.lookup(s_["program"]).sample))
                if not s_["program"].startswith("bench_gga_plan"):  # half their planned Goertzel's
                    self.assertAlmostEqual(float(s_["ratio_to_reference"]), 0.5, msg=s_["program"])
            self.assertIn("ratio to bench_gga_plan of its sample type", r.stdout)
            # One table per type, each with its own type's programs.
            lines = r.stdout.splitlines()
            for t in ("s", "cd"):
                title = lines.index(f"{registry.SAMPLE_NAMES[t]} ({t}):")
                head = lines[title + 2].split()
                self.assertEqual(head[:3], ["L", "K", "="])
                self.assertEqual(sorted(head[4:]), sorted(registry.typed(n, t) for n in registry.BASE_NAMES))

    @unittest.skipUnless(os.path.isfile(REAL_LIBRARY), "needs the built libzarnix.so.1 to copy")
    def test_against_another_library_times_every_type_asked_for(self):
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp, {p: LIBRARY_SPEED for p in registry.TYPED_NAMES})
            lib, out = stand_in_library(tmp, "other", slower=1.2), os.path.join(tmp, "out")
            r = run_sweep(["--against", lib, "--types", "d,cs", "--sizes", "1024", "--runs", "9",
                           *FAST, "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            cells = read_csv(os.path.join(out, "compare.csv"))
            self.assertEqual(sorted(c["program"] for c in cells),
                             sorted(registry.typed(n, t) for t in ("d", "cs") for n in registry.BASE_NAMES))
            self.assertEqual({c["verdict"] for c in cells}, {"slower"})

    def test_plans_of_every_type_asked_for_are_timed(self):
        # The stand-in tool says which plan it was asked for; each planned
        # program of each type gets its own plan times.
        tool = ('echo "$*" >> "$(dirname "$0")/asked"; case "$1" in gga*) echo 0.000100 ;; '
                '*) echo 0.250000 ;; esac')
        types = ("d", "s", "cs")
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out = stand_ins(tmp, self.bodies()), os.path.join(tmp, "out")
            write_programs_to(bin_dir, {registry.PLAN_TIME_PROGRAM: tool})
            r = run_sweep(["--types", ",".join(types), "--sizes", "1024", "--runs", "1", *FAST,
                           "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            summary = {s_["program"]: s_ for s_ in read_csv(os.path.join(out, "summary.csv"))}
            with open(os.path.join(bin_dir, "asked")) as f:
                asked = sorted(line.split()[0] for line in f.read().splitlines())
            self.assertEqual(asked, sorted(registry.typed(k, t) for t in types
                                           for k, times in (("chzt_opt1", 3), ("chzt_opt0", 3), ("gga", 1),
                                                            ("chzt_grid", 3), ("gga_grid", 1))
                                           for _ in range(times)))
            # One table per type, its programs in its header.
            lines = r.stdout.splitlines()
            start = next(i for i, line in enumerate(lines) if line.startswith("plan creation in s"))
            heads = [lines[i + 1] for i in range(start, len(lines) - 1)
                     if lines[i].endswith("):") and lines[i + 1].split()[:3] == ["L", "K", "="]]
            self.assertEqual(len(heads), len(types))
            for t, head in zip(types, heads):
                self.assertEqual(lines[lines.index(head) - 1], f"{registry.SAMPLE_NAMES[t]} ({t}):")
                for n in registry.PLAN_KINDS:
                    self.assertEqual(summary[registry.typed(n, t)]["plan_s"],
                                     "0.000100" if registry.PLAN_KINDS[n].startswith("gga") else "0.250000")
                    self.assertIn(f" {registry.typed(n, t)} ", head + " ")
                self.assertEqual(summary[registry.typed("bench_gga", t)]["plan_s"], "")

    def test_unknown_type_is_refused(self):
        r = run_sweep(["--types", "d,q", "--check-options"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown sample type 'q'", r.stderr)


class Driver(unittest.TestCase):
    def test_a_program_that_is_not_executable_is_named_so(self):
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp)
            os.chmod(os.path.join(bin_dir, "bench_gga"), 0o644)
            r = run_sweep(["--sizes", "1024", "--runs", "1", *FAST, "--bin-dir", bin_dir,
                           "--out", os.path.join(tmp, "out")])
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(f"{os.path.join(bin_dir, 'bench_gga')} cannot be run: it is not executable", r.stderr)

    def test_table_columns_stay_apart(self):
        # A wide figure in the last column must not run into the column before.
        body = 'printf "%s, 1000.010224\\n" "$1"'
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp, {"bench_gga": body})
            r = run_sweep(["--sizes", "1024,1048576", "--programs", "bench_gga", "--no-peers", "--runs", "1",
                           *FAST, "--bin-dir", bin_dir, "--out", os.path.join(tmp, "out")])
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.splitlines()
            head = next(i for i, line in enumerate(lines) if line.split()[:1] == ["L"])
            table = lines[head:head + 3]
            self.assertEqual(table[1].split(), ["1024", "100", "1000.010224", "(-)"])
            self.assertEqual(table[2].split(), ["1048576", "100", "1000.010224", "(-)"])
            # Right-aligned: every column ends where its header ends.
            ends = [table[0].index(h) + len(h) for h in ("L", "K = M", "bench_gga")]
            for line in table[1:]:
                for end, value in zip(ends, [line.split()[0], line.split()[1], "(-)"]):
                    self.assertEqual(line[end - len(value):end], value, line)

    def test_few_runs_warn_in_a_sweep_and_the_reference_has_no_ratio_interval(self):
        # Whole, and interrupted at the second size, whose table of the
        # first size comes with the same warning.
        interrupt = 'if [ "$1" = 2048 ]; then kill -INT $PPID; sleep 30; fi; ' + WORKING
        for name, bodies, status in (("whole", {}, 0), ("interrupted", {"bench_gga": interrupt}, 130)):
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                bin_dir = stand_ins(tmp, dict({p: LIBRARY_SPEED for p in registry.BASE_NAMES}, **bodies))
                out = os.path.join(tmp, "out")
                r = run_sweep(["--sizes", "1024,2048", "--runs", "5", *FAST, "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn("  - 5 run(s) per cell: fewer than 9", r.stdout)
                self.assertLess(r.stdout.index("5 run(s) per cell"), r.stdout.index("median ms per call"))
                self.assertIn("5 run(s) per cell: fewer than 9", " ".join(read_meta(out)["warnings"]))
                for s in read_csv(os.path.join(out, "summary.csv")):
                    reference = s["program"] == registry.REFERENCE
                    self.assertEqual(s["ratio_lo"] == "" and s["ratio_hi"] == "", reference, s)
                    self.assertEqual(s["reference"], registry.REFERENCE)
                    if reference:
                        self.assertEqual(s["ratio_to_reference"], "1.0000")

    def test_plan_times_per_cell_and_the_calls_after_which_the_plan_pays(self):
        # The stand-in tool: 0.25 s measuring with a fresh wisdom file, 0.01 s
        # with the sweep's, 0.005 s estimating; a Goertzel plan 0.1 ms. The
        # direct call costs 0.001 ms more per call at L = 1024 (the plan pays
        # after 100 calls) and less at 2048 (never).
        tool = ('echo "$*" >> "$(dirname "$0")/asked"; case "$1 $4 $(basename "$ZARNIX_FFT_WISDOM")" in '
                'gga*) echo 0.000100 ;; *" 1 "*) echo 0.005000 ;; *fresh.wisdom) echo 0.250000 ;; '
                '*" 0 fftw.wisdom") echo 0.010000 ;; esac')
        direct = 'if [ "$1" = 1024 ]; then echo "$1, 1.001000"; else echo "$1, 0.900000"; fi'
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp, {"bench_gga": direct})
            write_programs_to(bin_dir, {registry.PLAN_TIME_PROGRAM: tool})
            out = os.path.join(tmp, "out")
            r = run_sweep(["--sizes", "1024,2048", "--runs", "2", *FAST, "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            summary = {(s["program"], s["L"]): s for s in read_csv(os.path.join(out, "summary.csv"))}
            for L, calls in (("1024", "100"), ("2048", "never")):
                for p in ("bench_chzt_fact_opt1", "bench_chzt_fact_opt0"):
                    self.assertEqual([summary[p, L][c] for c in ("plan_s", "plan_wisdom_s", "plan_estimate_s")],
                                     ["0.250000", "0.010000", "0.005000"])
                gga = summary["bench_gga_plan", L]
                self.assertEqual((gga["plan_s"], gga["plan_wisdom_s"], gga["calls_to_beat_direct"]),
                                 ("0.000100", "", calls))
                self.assertEqual(summary["bench_gga", L]["plan_s"], "")
            chzt = r" +0.25 / 0.01 / 0.005"  # each chirp Z program's column, then the Goertzel plans'
            self.assertRegex(r.stdout, rf"\n1024 +100{chzt}{chzt} +0.0001{chzt} +0.0001 +100\n")
            self.assertRegex(r.stdout, r"\n2048 +100 .* never\n")
            with open(os.path.join(bin_dir, "asked")) as f:  # once per cell and kind of timing
                self.assertEqual(sorted(f.read().splitlines()), sorted(
                    f"{kind} {L} 100 {e}" for L in (1024, 2048)
                    for kind, efforts in (("chzt_opt1", "001"), ("chzt_opt0", "001"), ("gga", "0"),
                                          ("chzt_grid", "001"), ("gga_grid", "0")) for e in efforts))
            # A tool that prints the seconds alone tells no plan's form.
            self.assertEqual(read_meta(out)["plans"], [])
            self.assertEqual({s["plan_form"] for s in summary.values()}, {""})

    def test_the_form_and_sizes_of_each_chirp_z_plan_go_to_meta_and_the_summary(self):
        # The stand-in tool's second line for a chirp Z plan: its form, FFT
        # length, block and bytes, which differ with the effort (1 estimates)
        # so that only the programs' own effort's is kept. A second line of
        # another shape stops the run.
        tool = ('case "$1" in gga*) echo 0.000100 ;; *) echo 0.250000; '
                'echo "plan form=$(case "$1" in chzt_opt1) echo partitioned ;; chzt_grid) echo folded ;; '
                '*) echo classic ;; esac) '
                'fft_points=$((2 * $2)) block=$([ "$1" = chzt_opt1 ] && echo 512 || echo 0) '
                'plan_bytes=$((1000 + $4)) run_bytes=64" ;; esac')
        for name, body, status in (("two lines", tool, 0),
                                   ("a second line of another shape",
                                    'echo 0.250000; echo "plan form=round fft_points=1"', 1)):
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                bin_dir = stand_ins(tmp)
                write_programs_to(bin_dir, {registry.PLAN_TIME_PROGRAM: body})
                out = os.path.join(tmp, "out")
                r = run_sweep(["--sizes", "1024,2048", "--runs", "1", *FAST, "--no-peers", "--bin-dir", bin_dir,
                               "--out", out])
                self.assertEqual(r.returncode, status, r.stderr)
                if status:
                    self.assertIn("printed a second line that is not the plan's form and sizes", r.stderr)
                    continue
                self.assertEqual(read_meta(out)["plans"], [
                    {"program": p, "L": L, "points": 100, "form": form, "fft_points": 2 * L, "block": block,
                     "plan_bytes": 1000, "run_bytes": 64}
                    for L in (1024, 2048)
                    for p, form, block in (("bench_chzt_fact_opt1", "partitioned", 512),
                                           ("bench_chzt_fact_opt0", "classic", 0),
                                           ("bench_chzt_grid", "folded", 0))])
                summary = {(s["program"], s["L"]): s for s in read_csv(os.path.join(out, "summary.csv"))}
                s = summary["bench_chzt_fact_opt1", "2048"]
                self.assertEqual([s[c] for c in ("plan_form", "plan_fft_points", "plan_block", "plan_bytes",
                                                 "run_bytes")], ["partitioned", "4096", "512", "1000", "64"])
                self.assertEqual(summary["bench_gga_plan", "1024"]["plan_form"], "")

    def test_wisdom_file_is_used_and_kept_across_sweeps(self):
        # The stand-in appends to the wisdom file the library would use,
        # which begins as FFTW's wisdom does.
        body = ('[ -s "$ZARNIX_FFT_WISDOM" ] || echo "(fftw-3.3.10 fftw_wisdom)" > "$ZARNIX_FFT_WISDOM"; '
                'echo "$1" >> "$ZARNIX_FFT_WISDOM"; ' + WORKING)
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = stand_ins(tmp, {"bench_gga": body})
            wisdom = os.path.join(tmp, "mine.wisdom")
            for i in range(2):
                out = os.path.join(tmp, f"out{i}")
                r = run_sweep(["--sizes", "1024", "--runs", "2", *FAST, "--wisdom", wisdom,
                               "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "fftw.wisdom")))
                self.assertEqual(read_meta(out)["wisdom"], wisdom)
            with open(wisdom) as f:
                self.assertEqual(len(f.read().split()), 2 + 2 * (1 + 2))  # calibration and 2 runs, twice
            out = os.path.join(tmp, "default")
            r = run_sweep(["--sizes", "1024", "--runs", "2", *FAST, "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.isfile(os.path.join(out, "fftw.wisdom")))

    @unittest.skipUnless(hasattr(os, "sched_getaffinity"), "CPU affinity is Linux's")
    def test_cpus_pin_every_program_and_progress_goes_to_the_log(self):
        # Each process on one CPU of the set, every CPU of it in turn.
        cpus = sorted(os.sched_getaffinity(0))[-2:]
        body = 'grep Cpus_allowed_list /proc/self/status | cut -f2 >> "$ZARNIX_FFT_WISDOM"; ' + WORKING
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out = stand_ins(tmp, {p: (WISDOM if registry.lookup(p).fftw_wisdom else "") + body
                                               for p in registry.BASE_NAMES + registry.PEER_NAMES}), os.path.join(tmp, "out")
            given = ",".join(map(str, cpus))
            r = run_sweep(["--sizes", "1024,2048", "--runs", "2", *FAST, "--cpus", given,
                           "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(out, "fftw.wisdom")) as f:
                self.assertEqual(set(f.read().split()), set(map(str, cpus)))
            meta = read_meta(out)
            self.assertEqual((meta["cpus"], meta["cpus_usable"]), (cpus, len(cpus)))
            for key in ("hostname", "governors", "boost", "load_average_start", "load_average_end",
                        "isolated_cpus", "aslr", "command_line", "seed"):
                self.assertIn(key, meta)
            self.assertEqual(set(meta["cpu_use"]), {"busy_s", "ours_s", "others_s", "capacity_s"})
            self.assertIn(f"--cpus {given}", meta["command_line"])
            # Off a terminal: one plain line per finished cell.
            done = [line for line in r.stderr.splitlines() if line.startswith("cell ")]
            self.assertEqual(len(done), 2 * WITH_PEERS)
            self.assertTrue(done[-1].startswith(f"cell {2 * WITH_PEERS}/{2 * WITH_PEERS} done: "
                                                f"{registry.PEER_NAMES[-1]} L=2048 K=M=100"), done[-1])

    def test_windows_build_is_swept_through_wine_or_refused(self):
        # The stand-ins are .exe files printing Windows line ends, and the
        # prefix and display they see; "wine" is a shell that runs them;
        # "wineserver" stays up until it is ended, and says how it ran. The
        # build tree's CMake files name a cross compiler, as a toolchain
        # file's build does (the compiler is not in its cache).
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, tools = os.path.join(tmp, "bin"), os.path.join(tmp, "tools")
            os.mkdir(bin_dir)
            seen = os.path.join(tmp, "seen")
            for name in registry.BASE_NAMES:
                with open(os.path.join(bin_dir, name + ".exe"), "w") as f:
                    f.write(f'echo "$WINEPREFIX ${{DISPLAY:-no display}}" >> {seen}; '
                            'printf "%s, 1.000000\\r\\n" "$1"\n')
            server = os.path.join(tmp, "server")
            fake_tools(tools, {"wine": 'exec /bin/sh "$@"',
                               "wineserver": '[ "$1" = -w ] && exit 0; '
                                             f'echo "started $* $WINEPREFIX" >> {server}; '
                                             f'trap \'echo stopped >> {server}; exit 0\' INT; '
                                             'while :; do sleep 0.05; done'})
            with open(os.path.join(tmp, "CMakeCache.txt"), "w") as f:
                f.write("CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_TOOLCHAIN_FILE:FILEPATH=/src/cmake/mingw.cmake\n"
                        "FFTW3_ROOT:UNINITIALIZED=/cache/fftw-mingw\n")
            os.makedirs(os.path.join(tmp, "CMakeFiles", "3.25.1"))
            with open(os.path.join(tmp, "CMakeFiles", "3.25.1", "CMakeCXXCompiler.cmake"), "w") as f:
                f.write('set(CMAKE_CXX_COMPILER "/bin/true")\nset(CMAKE_CXX_COMPILER_VERSION "12.0.0")\n')
            with open(os.path.join(tmp, "CMakeFiles", "3.25.1", "CMakeSystem.cmake"), "w") as f:
                f.write('set(CMAKE_SYSTEM_NAME "Windows")\n')
            no_wine = os.path.join(tmp, "no-wine")
            os.mkdir(no_wine)
            for name, path, status, shown in [("through Wine", tools, 0, ""),
                                              ("refused", no_wine, 2, "holds a Windows build")]:
                with self.subTest(name):
                    out = os.path.join(tmp, "out-" + name)
                    r = run_sweep(["--sizes", "1024", "--runs", "1", *FAST, "--bin-dir", bin_dir,
                                   "--out", out], env=dict(os.environ, PATH=path, DISPLAY=":0"))
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertIn(shown, r.stderr)
                    if status != 0:
                        self.assertIn("Wine", r.stderr)
                        continue
                    self.assertEqual(len(read_csv(os.path.join(out, "summary.csv"))), N)
                    prefix = os.path.join(tmp, "wineprefix")
                    with open(seen) as f:  # every run in the build's prefix, with no display
                        self.assertEqual(set(f.read().splitlines()), {f"{prefix} no display"})
                    with open(server) as f:  # one server for the run, ended at its end
                        self.assertEqual(f.read().splitlines(), [f"started -f -p30 {prefix}", "stopped"])
                    meta = read_meta(out)
                    self.assertEqual((meta["compiler"], meta["target_system"], meta["toolchain_file"],
                                      meta["fftw_root"]),
                                     ("/bin/true", "Windows", "/src/cmake/mingw.cmake", "/cache/fftw-mingw"))
                    self.assertEqual(meta["wine"]["prefix"], prefix)


class Emulated(unittest.TestCase):
    """An aarch64 build's programs swept under qemu-user: the check runs every
    cell, says once that the times are not timings, and draws nothing from
    them."""
    # The 20 bytes of a little-endian 64-bit ELF header up to e_machine, 183 (aarch64).
    AARCH64_ELF = b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x02\x00\xb7\x00"

    def setUp(self):
        tmp = self.enterContext(tempfile.TemporaryDirectory())
        # The programs' bodies are sh stand-ins; bin/ holds files with an
        # aarch64 header under the same names, which the stand-in
        # qemu-aarch64 runs by their stand-ins, logging each call.
        self.tmp, self.seen = tmp, os.path.join(tmp, "seen")
        scripts = stand_ins(tmp, name="scripts")
        self.bin_dir = os.path.join(tmp, "bin")
        os.mkdir(self.bin_dir)
        for name in os.listdir(scripts):
            with open(os.path.join(self.bin_dir, name), "wb") as f:
                f.write(self.AARCH64_ELF + bytes(44))
            os.chmod(os.path.join(self.bin_dir, name), 0o755)
        self.sysroot = os.path.join(tmp, "sysroot")
        os.mkdir(self.sysroot)
        self.path = fake_tools(os.path.join(tmp, "tools"), {
            "qemu-aarch64": f'echo "$*" >> {self.seen}; [ "$1" = -L ] && shift 2; '
                            f'p=$(basename "$1"); shift; exec /bin/sh {scripts}/"$p" "$@"'})
        self.env = dict(os.environ, PATH=self.path, QEMU_LD_PREFIX=self.sysroot)

    def sweep(self, args, out, env=None):
        return run_sweep(args + ["--runs", "1", *FAST, "--bin-dir", self.bin_dir, "--out", out],
                         env=env or self.env)

    def test_sweep_and_crossover_run_every_cell_under_qemu_and_draw_nothing(self):
        for mode, args in [("sweep", ["--sizes", "1024,2048"]), ("crossover", ["--crossover", "1024"])]:
            with self.subTest(mode):
                out = os.path.join(self.tmp, "out-" + mode)
                r = self.sweep(args, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                said = (r.stdout + r.stderr).count("times under emulation are not timings")
                self.assertEqual(said, 1, r.stdout + r.stderr)
                self.assertNotIn("beats", r.stdout)
                self.assertNotIn("faster than", r.stdout)
                runs = read_csv(os.path.join(out, "runs.csv"))
                self.assertEqual({row["program"] for row in runs} >= set(registry.BASE_NAMES), True)
                # No plot, no crossover line or file: only the rows and the table.
                made = set(os.listdir(out))
                self.assertFalse(made & {f"{mode}.png", f"{mode}.svg", f"{mode}.gp", "crossover.txt"}, made)
                meta = read_meta(out)
                self.assertEqual(meta["emulation"]["emulator"][1:], ["-L", self.sysroot])
                self.assertTrue(meta["emulation"]["emulator"][0].endswith("qemu-aarch64"))
                with open(self.seen) as f:  # every program through the emulator, with the loader's folder
                    calls = f.read().splitlines()
                self.assertTrue(calls and all(c.startswith(f"-L {self.sysroot} {self.bin_dir}/") for c in calls))
                self.assertTrue({c.split()[2].rsplit("/", 1)[1] for c in calls} >= set(registry.BASE_NAMES))
                os.remove(self.seen)

    def test_a_verdict_is_refused_and_a_missing_emulator_named(self):
        out = os.path.join(self.tmp, "out")
        self.assertEqual(self.sweep(["--sizes", "1024"], out).returncode, 0)
        os.remove(self.seen)
        lib = stand_in_library(self.tmp, "other")
        no_qemu = dict(self.env, PATH=fake_tools(os.path.join(self.tmp, "empty"), {}).split(os.pathsep)[0])
        compare = run_sweep(["--compare", out, out, "--out", os.path.join(self.tmp, "out-compare")], self.env)
        for name, r, shown in [
                ("against", self.sweep(["--against", lib, "--sizes", "1024"], os.path.join(self.tmp, "out-ab")),
                 "times under emulation are not timings"),
                ("compare", compare, "timed programs under emulation"),
                ("no emulator", self.sweep(["--sizes", "1024"], os.path.join(self.tmp, "out-none"), no_qemu),
                 "apt-get install qemu-user")]:
            with self.subTest(name):
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(shown, r.stderr)
                self.assertFalse(os.path.exists(self.seen), "a program ran")


if __name__ == "__main__":
    unittest.main()
