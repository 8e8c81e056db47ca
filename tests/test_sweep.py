"""Tests of scripts/sweep.py: on the real programs, on stand-in programs
written to a temporary folder, and on synthetic figures.

The real programs are looked for in $ZARNIX_BIN_DIR, their build type in
$ZARNIX_BUILD_TYPE (CTest sets both)."""

import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.join(HERE, "..", "scripts", "sweep.py")
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
import sweep  # noqa: E402

BIN_DIR = os.environ.get("ZARNIX_BIN_DIR", os.path.join(HERE, "..", "build", "bin"))
WORKING = 'printf "%s, 1.000000\\n" "$1"'


def write_programs(folder, bodies):
    """Stand-ins for the four programs: sh scripts called as `prog L N nrep`.
    bodies maps a program name to its script body; the rest print 1 ms."""
    for name in sweep.PROGRAMS:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + bodies.get(name, WORKING) + "\n")
        os.chmod(path, 0o755)


def run_sweep(args, env=None):
    return subprocess.run([sys.executable, SWEEP] + args, capture_output=True, text=True, env=env)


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
            self.assertEqual(list(runs[0]), sweep.RUN_FIELDS)
            cells = {(row["program"], int(row["L"]), int(row["points"])) for row in runs}
            self.assertEqual(cells, {(p, L, 100) for p in sweep.PROGRAMS for L in sweep.QUICK_SIZES})
            for row in runs:
                self.assertGreaterEqual(int(row["nrep"]), 1)
                self.assertGreaterEqual(float(row["ms_per_call"]), 0.0)

            summary = read_csv(os.path.join(out, "summary.csv"))
            self.assertEqual(list(summary[0]), sweep.SUMMARY_FIELDS)
            self.assertEqual(len(summary), len(cells))
            for s in summary:
                self.assertLessEqual(float(s["min_ms"]), float(s["median_ms"]))
                self.assertLessEqual(float(s["median_ms"]), float(s["max_ms"]))
                if s["program"] == sweep.REFERENCE and s["ratio_to_bench_gga_plan"]:
                    self.assertEqual(float(s["ratio_to_bench_gga_plan"]), 1.0)

            with open(os.path.join(out, "meta.json")) as f:
                meta = json.load(f)
            self.assertEqual(meta["build_type"], os.environ.get("ZARNIX_BUILD_TYPE", "Release"))
            self.assertTrue(meta["compiler"] and meta["compiler_version"] and meta["fftw_version"])
            self.assertEqual(meta["cpu_count"], os.cpu_count())
            self.assertLessEqual(meta["start"], meta["end"])

            with open(os.path.join(out, "sweep.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            with open(os.path.join(out, "sweep.svg")) as f:
                self.assertIn("<svg", f.read())
            for p in sweep.PROGRAMS:  # the table names every program
                self.assertIn(p, r.stdout)


class BrokenProgram(unittest.TestCase):
    # bench_gga, the last program of each size, works at L = 1024 and breaks at 2048.
    CASES = [
        ("garbage", 'if [ "$1" = 2048 ]; then echo "segment 7 not ready"; else ' + WORKING + "; fi",
         "segment 7 not ready"),
        ("nan", 'if [ "$1" = 2048 ]; then echo "$1, nan"; else ' + WORKING + "; fi", "2048, nan"),
        ("exit 3", 'if [ "$1" = 2048 ]; then echo half; echo "no buffer" >&2; exit 3; fi; ' + WORKING,
         "status 3"),
    ]

    def test_stops_with_message_and_keeps_rows_so_far(self):
        for name, body, shown in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                bin_dir, out = os.path.join(tmp, "bin"), os.path.join(tmp, "out")
                os.mkdir(bin_dir)
                write_programs(bin_dir, {"bench_gga": body})
                r = run_sweep(["--sizes", "1024,2048,4096", "--runs", "2", "--target", "1e-6",
                               "--bin-dir", bin_dir, "--out", out])
                self.assertEqual(r.returncode, 1)
                self.assertIn("bench_gga 2048 100 1", r.stderr)
                self.assertIn(shown, r.stderr)
                rows = read_csv(os.path.join(out, "runs.csv"))
                done = [(p, L) for L in (1024, 2048) for p in sweep.PROGRAMS][:-1]
                self.assertEqual([(row["program"], int(row["L"])) for row in rows],
                                 [c for c in done for _ in range(2)])
                self.assertFalse(os.path.exists(os.path.join(out, "summary.csv")))

    def test_rows_are_on_disk_when_the_driver_is_killed(self):
        # At L = 2048 the stand-in kills the driver itself, as an out-of-memory
        # killer or a job timeout would; nothing of the driver runs after that.
        body = 'if [ "$1" = 2048 ]; then kill -9 $PPID; sleep 1; fi; ' + WORKING
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir, out = os.path.join(tmp, "bin"), os.path.join(tmp, "out")
            os.mkdir(bin_dir)
            write_programs(bin_dir, {"bench_gga": body})
            r = run_sweep(["--sizes", "1024,2048", "--runs", "1", "--target", "1e-6",
                           "--bin-dir", bin_dir, "--out", out])
            self.assertEqual(r.returncode, -9)
            rows = read_csv(os.path.join(out, "runs.csv"))
            self.assertEqual(len(rows), 4 + 3)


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
                self.assertEqual(sweep.crossover(ms, ref), expected)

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
            self.assertIn("At L = 4096: bench_chzt_fact_opt1 beats bench_gga_plan from K = M = 128 on", r.stdout)
            self.assertIn("bench_chzt_fact_opt0 does not beat bench_gga_plan up to K = M = 4096", r.stdout)
            points = sorted({int(row["points"]) for row in read_csv(os.path.join(out, "runs.csv"))})
            self.assertEqual(points, [2**e for e in range(13)])
            for image in ("crossover.png", "crossover.svg"):
                self.assertGreater(os.path.getsize(os.path.join(out, image)), 0)


class Calibration(unittest.TestCase):
    def test_doubles_until_target_or_cap(self):
        # (printed ms per call, target ms, expected nrep)
        cases = [(1.0, 200.0, 256), (300.0, 200.0, 1), (0.0, 200.0, 1024), (0.05, 1.0, 32)]
        for mean, target, expected in cases:
            with self.subTest(mean=mean, target=target):
                tried = []
                nrep = sweep.calibrate(lambda n: tried.append(n) or f"{mean:.6f}", target, cap=1024)
                self.assertEqual(nrep, expected)
                self.assertEqual(tried, [2**i for i in range(len(tried))])


class Output(unittest.TestCase):
    def test_only_the_line_L_figure_is_a_figure(self):
        cases = [("1024, 0.000043\n", "0.000043"), ("1024, 12.500000", "12.500000"),
                 ("1024, nan\n", None), ("2048, 1.000000\n", None), ("1024, -1.000000\n", None),
                 ("1024, 1.000000\n1024, 1.000000\n", None), ("", None),
                 ("Correct parameters: L, M, nrep\n", None)]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(sweep.parse_line(text, 1024), expected)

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
            self.assertEqual(len(read_csv(os.path.join(out, "summary.csv"))), 4)
            self.assertFalse(os.path.exists(os.path.join(out, "sweep.png")))


if __name__ == "__main__":
    unittest.main()
