"""Tests of scripts/bench --accuracy (scripts/sweep.py --accuracy, carried
out by scripts/zbench/modes/accuracy.py): on a stand-in zarnix_accuracy written to a
temporary folder, and once on the real program from $ZARNIX_BIN_DIR."""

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
from zbench import plots, registry, tables  # noqa: E402

BIN_DIR = os.environ.get("ZARNIX_BIN_DIR", os.path.join(HERE, "..", "build", "bin"))
HEADER = ",".join(registry.ACCURACY_FIELDS)
# Two rows whose errors grow with L; every call is logged to $CALLS.
STAND_IN = f"""echo "$1 $2" >> "$CALLS"
echo "{HEADER}"
echo "zarnix_x,$1,$2,$(($1 / 1024))e-16,$(($1 / 512))e-16,1"
echo "peer_y,$1,$2,$(($1 / 1024))e-10,$(($1 / 512))e-10,0"
"""
# The same with each row's yardstick last, as a newer zarnix_accuracy prints.
WITH_YARDSTICK = f"""echo "$1 $2" >> "$CALLS"
echo "{HEADER},{registry.YARDSTICK}"
echo "zarnix_x,$1,$2,$(($1 / 1024))e-16,$(($1 / 512))e-16,1,1e-16"
echo "peer_y,$1,$2,$(($1 / 1024))e-10,$(($1 / 512))e-10,0,2e-16"
"""


class StandIn(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.tmp.name, "bin")
        self.out = os.path.join(self.tmp.name, "out")
        os.mkdir(self.bin)
        self.calls = os.path.join(self.tmp.name, "calls")
        self.env = dict(os.environ, CALLS=self.calls)

    def tearDown(self):
        self.tmp.cleanup()

    def write_program(self, body):
        path = os.path.join(self.bin, registry.ACCURACY_PROGRAM)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def run_accuracy(self, *args):
        return subprocess.run([sys.executable, SWEEP, "--accuracy", "--bin-dir", self.bin,
                               "--out", self.out] + list(args),
                              capture_output=True, text=True, env=self.env)

    def logged_calls(self):
        with open(self.calls) as f:
            return f.read().splitlines()

    def read_rows(self):
        with open(os.path.join(self.out, "accuracy.csv"), newline="") as f:
            return list(csv.DictReader(f))

    def read_meta(self):
        with open(os.path.join(self.out, "meta.json")) as f:
            return json.load(f)

    def test_writes_rows_meta_and_plot_script(self):
        self.write_program(STAND_IN)
        r = self.run_accuracy("--sizes", "2^10,4096", "--points", "5,7")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.logged_calls(), ["1024 5", "1024 7", "4096 5", "4096 7"])

        rows = self.read_rows()
        self.assertEqual(list(rows[0]), registry.ACCURACY_FILE_FIELDS)
        self.assertEqual({row[registry.YARDSTICK] for row in rows}, {""})  # this program gives none
        self.assertEqual([(row["name"], row["L"], row["points"]) for row in rows],
                         [(n, L, m) for L in ("1024", "4096") for m in ("5", "7")
                          for n in ("zarnix_x", "peer_y")])
        self.assertEqual(float(rows[-1]["rel_l2_error"]), 4e-10)

        meta = self.read_meta()
        self.assertEqual(meta["mode"], "accuracy")
        self.assertEqual(meta["programs"], [registry.ACCURACY_PROGRAM])
        self.assertEqual((meta["sizes"], meta["points"]), ([1024, 4096], [5, 7]))
        self.assertIn("--accuracy", meta["command_line"])
        self.assertLessEqual(meta["start"], meta["end"])
        self.assertNotIn("stopped", meta)

        # The table: one line per row name and number of points.
        self.assertIn("zarnix_x (5 points)", r.stdout)
        self.assertIn("4.0e-10", r.stdout)
        self.assertNotIn("yardstick", r.stdout)
        with open(os.path.join(self.out, "accuracy.gp")) as f:
            script = f.read()
        self.assertEqual(script.count("<< EOD"), 4)
        self.assertIn("set logscale x 2", script)
        self.assertIn("set logscale y", script)
        self.assertIn(f"eps = {2.0 ** -52!r}", script)
        self.assertIn("title 'peer_y (7 points)'", script)
        if shutil.which("gnuplot"):
            with open(os.path.join(self.out, "accuracy.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            with open(os.path.join(self.out, "accuracy.svg")) as f:
                self.assertIn("<svg", f.read())

    def test_the_yardstick_stands_beside_each_error(self):
        self.write_program(WITH_YARDSTICK)
        r = self.run_accuracy("--sizes", "2^10,4096", "--points", "5")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = self.read_rows()
        self.assertEqual([row[registry.YARDSTICK] for row in rows], ["1e-16", "2e-16"] * 2)
        self.assertIn("in brackets the yardstick", r.stdout)
        self.assertRegex(r.stdout, r"\npeer_y +1\.0e-10 \(2\.0e-16\) +4\.0e-10 \(2\.0e-16\)\n")
        self.assertRegex(r.stdout, r"\nzarnix_x +1\.0e-16 \(1\.0e-16\) +4\.0e-16 \(1\.0e-16\)\n")

    def test_a_table_of_many_sizes_goes_on_in_blocks(self):
        # Eleven sizes with their yardsticks: two blocks, each within 160 characters.
        self.write_program(WITH_YARDSTICK)
        r = self.run_accuracy("--sizes", ",".join(f"2^{e}" for e in range(10, 21)))
        self.assertEqual(r.returncode, 0, r.stderr)
        table = r.stdout[r.stdout.index("relative L2 error"):].splitlines()
        self.assertLessEqual(max(len(line) for line in table), 160)
        self.assertEqual(sum(1 for line in table if line.startswith("zarnix_x")), 2)
        self.assertEqual(sorted(int(v) for line in table if line.split() and line.split()[0].isdigit()
                                for v in line.split()), [2 ** e for e in range(10, 21)])

    def test_an_accuracy_csv_written_before_the_yardstick_still_loads(self):
        old = os.path.join(self.tmp.name, "accuracy.csv")
        with open(old, "w") as f:
            f.write(HEADER + "\nzarnix_x,1024,5,1e-16,2e-16,1\n")
        with open(old, newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertIn("1.0e-16", tables.format_accuracy(rows))
        self.assertIn("title 'zarnix_x'", plots.accuracy_script(rows, "t", "accuracy"))

    def test_default_sizes_and_points(self):
        self.write_program(STAND_IN)
        r = self.run_accuracy()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.logged_calls(), [f"{2 ** e} 100" for e in range(10, 21)])

    def test_cpus_pin_the_program(self):
        usable = sorted(os.sched_getaffinity(0))
        self.write_program('grep Cpus_allowed_list /proc/self/status >> "$CALLS"\n' + STAND_IN)
        r = self.run_accuracy("--sizes", "1024", "--cpus", str(usable[-1]))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.logged_calls()[0].split(), ["Cpus_allowed_list:", str(usable[-1])])

    def test_stops_at_a_refusal_and_keeps_the_rows_so_far(self):
        self.write_program('if [ "$1" -gt 2000 ]; then echo "too long" >&2; exit 1; fi\n'
                           + STAND_IN)
        r = self.run_accuracy("--sizes", "1024,4096,8192", "--points", "3")
        self.assertEqual(r.returncode, 1)
        self.assertIn("zarnix_accuracy 4096 3 exited with status 1", r.stderr)
        self.assertIn("too long", r.stderr)
        self.assertEqual([row["L"] for row in self.read_rows()], ["1024", "1024"])
        self.assertIn("4096", self.read_meta()["stopped"])

    def test_rejects_output_that_is_not_rows(self):
        for body in ['echo "1024, 0.5"\n',
                     f'echo "{HEADER}"\n',
                     f'echo "{HEADER},other"; echo "zarnix_x,1024,3,1e-16,2e-16,0,1e-16"\n',
                     f'echo "{HEADER},{registry.YARDSTICK}"; echo "zarnix_x,1024,3,1e-16,2e-16,0,big"\n',
                     f'echo "{HEADER},{registry.YARDSTICK}"; echo "zarnix_x,1024,3,1e-16,2e-16,0"\n',
                     f'echo "{HEADER}"; echo "zarnix_x,1024,3,1e-16,2e-16,0,1e-16"\n',
                     f'echo "{HEADER}"; echo "zarnix_x,999,3,1e-16,2e-16,0"\n',
                     f'echo "{HEADER}"; echo "zarnix_x,1024,3,nope,2e-16,0"\n']:
            with self.subTest(body=body):
                self.write_program(body)
                shutil.rmtree(self.out, ignore_errors=True)  # a folder with results is refused
                r = self.run_accuracy("--sizes", "1024", "--points", "3")
                self.assertEqual(r.returncode, 1)
                self.assertIn("printed no accuracy rows", r.stderr)

    def test_missing_program(self):
        r = self.run_accuracy("--sizes", "1024")
        self.assertEqual(r.returncode, 1)
        self.assertIn("no program zarnix_accuracy", r.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_crossover_is_another_run(self):
        self.write_program(STAND_IN)
        r = self.run_accuracy("--crossover", "1024")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--accuracy and --crossover", r.stderr)


class RealProgram(unittest.TestCase):
    @unittest.skipUnless(os.access(os.path.join(BIN_DIR, registry.ACCURACY_PROGRAM), os.X_OK),
                         "zarnix_accuracy is not built")
    def test_small_run(self):
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([sys.executable, SWEEP, "--accuracy", "--sizes", "512,2^10",
                                "--points", "4", "--bin-dir", BIN_DIR, "--out", out],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(out, "accuracy.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
            names = [row["name"] for row in rows if row["L"] == "1024"]
            for name in ("zarnix_chzt_opt1", "peer_gga_textbook", "zarnix_chzt_grid_cs", "zarnix_gga_grid_large_q",
                         "zarnix_chzt_opt1_near_grid", "zarnix_gga_plan_near_grid"):
                self.assertIn(name, names)
            # The SciPy row comes through the Python peer when it was built.
            if os.access(os.path.join(BIN_DIR, registry.SCIPY_PEER.name), os.X_OK):
                self.assertIn("peer_chzt_scipy", names)
            self.assertEqual(len(rows), 2 * len(names))
            for row in rows:  # double signals within a few double epsilons, float ones a few float ones
                name = row["name"]
                single = name.endswith(("_s", "_cs"))
                if name.endswith("_near_grid"):  # reals near the grid: they drift from it
                    continue
                if "_grid" in name:  # the grid plans against the exact grids
                    self.assertLess(float(row["rel_l2_error"]), 1e-6 if single else 1e-15, row)
                elif name.startswith("zarnix_chzt"):
                    self.assertLess(float(row["rel_l2_error"]), 2e-6 if single else 2e-15, row)


if __name__ == "__main__":
    unittest.main()
