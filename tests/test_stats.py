"""Tests of the statistics of the sweep driver that judge a comparison of
many cells: Holm's correction, the detectable change and the runs it
needs, when the runs can detect a change and so stop adding runs, and the
share of the CPUs that other processes took during a run."""

import math
import os
import random
import statistics
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
from zbench import cells, machine, stats  # noqa: E402

Z975, Z80 = 1.959964, 0.841621  # normal quantiles at 0.975 and 0.8
T975_8, T80_8 = 2.306, 0.889  # Student's t with 8 degrees of freedom, from a table
# 5 runs and 5: the 95% interval of B/A is (20/13, 22/10) (see test_sweep.py).
A5, B5 = [10, 11, 12, 13, 14], [20, 21, 22, 23, 24]
SE5 = math.log(2.2 * 13 / 20) / 2 / Z975  # 0.091246


class ManyCells(unittest.TestCase):
    def test_holm_against_hand_computed_cases(self):
        cases = [
            # Sorted 0.005, 0.01, 0.03, 0.04 of m = 4: 4 x 0.005, 3 x 0.01, 2 x 0.03, then
            # 1 x 0.04 lifted to the 0.06 before it; None is not a cell.
            ("step-down", [0.01, 0.04, 0.03, None, 0.005], [0.03, 0.06, 0.06, None, 0.02]),
            ("capped at 1", [0.5, 0.6], [1.0, 1.0]),
            ("one cell", [0.03], [0.03]),
            # 44 cells at p = 0.01 each: uncorrected all changed, adjusted none.
            ("many equal", [0.01] * 44, [0.44] * 44),
        ]
        for name, ps, expected in cases:
            with self.subTest(name):
                got = stats.holm(ps)
                self.assertEqual([g is None for g in got], [e is None for e in expected])
                for g, e in zip(got, expected):
                    if e is not None:
                        self.assertAlmostEqual(g, e, places=12)

    def test_detectable_change_and_runs_needed_by_hand(self):
        cases = [
            ("smallest p, 9 and 9", stats.smallest_p(9, 9), 2 / 48620),
            ("smallest p, 3 and 3", stats.smallest_p(3, 3), 2 / 20),
            ("standard error from the interval", stats.log_standard_error(A5, B5), 0.0912452),
            ("detectable, one cell", stats.detectable_change(A5, B5), math.exp((T975_8 + T80_8) * SE5) - 1),
            # 5 and 5 can reach p = 2/252 at best, above 0.05 / 44.
            ("detectable, 44 cells: never", stats.detectable_change(A5, B5, cells=44), None),
            ("detectable, too few runs", stats.detectable_change([1, 2, 3], [4, 5, 6]), None),
            ("detectable, no spread", stats.detectable_change([2.0] * 4, [3.0] * 4), 0.0),
            # k runs each need k >= 5 ((t sum) SE / log 1.1)^2, t with 2k - 2 degrees of
            # freedom: 36.99 at k = 36 (t sum 2.8412), 36.96 at k = 37 (2.8401).
            ("runs for 10%", stats.runs_needed(A5, B5, 0.10), 37),
            # The spread asks for 5, but 2/C(10,5) and 2/C(12,6) are above 0.05/44
            # and 2/C(14,7) = 0.00058 is below.
            ("runs for 50%, 44 cells", stats.runs_needed(A5, B5, 0.50, cells=44), 7),
            ("runs, too few to tell", stats.runs_needed([1, 2, 3], [4, 5, 6], 0.1), None),
            # U for 4 and 4: 1, 1, 2, ... of 70 splits; 2 x 1/70 <= 0.05 < 2 x 2/70.
            ("attained level, 4 and 4", stats.attained_level(4, 4), 2 / 70),
            ("attained level, 3 and 3: none", stats.attained_level(3, 3), 0.0),
            # U for 9 and 9 from 0: 1, 1, 2, 3, 5, 7, 11 of 48620; 2 x 19 is the largest
            # twice-cumulated count within 0.05/44 x 48620 = 55.25.
            ("attained level, 9 and 9 at 0.05/44", stats.attained_level(9, 9, 0.05 / 44), 38 / 48620),
            ("chance, Holm, 44 cells", stats.chance_calls([(9, 9)] * 44)[1], 44 * 38 / 48620),
            ("chance, 5 and 5 cannot reach 0.05/44", stats.chance_calls([(5, 5)] * 44)[1], 0.0),
            # Detectable 33.8% at one cell (above): 40% is detected, 30% not; 5 and 5
            # cannot reach 0.05 / 44, nor 3 and 3 give an interval.
            ("detects 40%", stats.detects(A5, B5, 0.40), True),
            ("does not detect 30%", stats.detects(A5, B5, 0.30), False),
            ("44 cells: nothing", stats.detects(A5, B5, 0.90, cells=44), False),
            ("no interval", stats.detects([1, 2, 3], [4, 5, 6], 0.90), False),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                if expected is None or isinstance(expected, bool):
                    self.assertIs(got, expected)
                else:
                    # The t quantiles are an expansion, within 0.1% of the table's.
                    self.assertAlmostEqual(got, expected, delta=0.002 * max(1, abs(expected)))

    def test_detectable_change_is_detected_at_the_stated_power(self):
        # Normal noise of 3% in logs, 9 runs each, one cell and 44: the U
        # test's power at the change called detectable should be near 80%.
        # For a known spread, the t test's detectable change is (z sum) 0.03
        # sqrt(2/9) = 3.96% at one cell; the U test needs sqrt(pi/3) more and,
        # the spread being estimated, a little more again.
        rng = random.Random(7)
        sigma, n = 0.03, 9

        def sample(shift):
            return [math.exp(rng.gauss(shift, sigma)) for _ in range(n)]

        known = math.exp((Z975 + Z80) * sigma * math.sqrt(2 / n * math.pi / 3)) - 1
        for cells in (1, 44):
            with self.subTest(cells=cells):
                predicted = statistics.median(stats.detectable_change(sample(0), sample(0), cells)
                                              for _ in range(100))
                if cells == 1:
                    self.assertGreater(predicted, known)
                    self.assertLess(predicted, 1.3 * known)
                shift = math.log1p(predicted)
                power = statistics.fmean(stats.mann_whitney_p(sample(0), sample(shift)) < 0.05 / cells
                                         for _ in range(300))
                self.assertGreater(power, 0.7)
                self.assertLess(power, 0.92)


class Verdicts(unittest.TestCase):
    def test_a_cell_is_the_same_only_where_its_runs_could_see_the_threshold(self):
        # (ratio, p, detectable change, verdict) at a 2% threshold.
        cases = [(1.10, 0.01, 0.05, "slower"), (0.90, 0.01, None, "faster"),
                 (1.01, 0.001, 0.01, "same"), (1.10, 0.2, 0.01, "same"),
                 (1.10, 0.2, None, "unresolved"), (1.00, 0.5, 0.03, "unresolved"),
                 (50.0, 0.06, None, "unresolved"), (None, 0.01, 0.01, "unresolved")]
        for ratio, p, detectable, expected in cases:
            with self.subTest(ratio=ratio, p=p, detectable=detectable):
                self.assertEqual(stats.verdict(ratio, p, detectable, 0.02), expected)

    def test_fewest_runs_that_can_reach_holms_level(self):
        # 2 / C(2k, k) below 0.05 / cells: 4 and 4 for one cell (2/70), 6 for 8
        # cells (2/252 = 0.0079 > 0.00625 > 2/924), 7 for 44.
        self.assertEqual([stats.fewest_runs(n) for n in (1, 8, 44)], [4, 6, 7])

    def test_a_50_times_slower_library_at_5_runs_is_unresolved_and_fails_the_gate(self):
        # 8 cells, B about 50 times A with narrow spread: at 5 runs Holm's
        # correction cannot reach 0.05 (8 x 2/252 = 0.063), so no cell is
        # called slower, and none may be called the same either.
        rng = random.Random(3)

        def figures(scale, runs):
            return [scale * (1 + 0.01 * rng.random()) for _ in range(runs)]

        for runs, verdict in ((5, "unresolved"), (9, "slower")):
            with self.subTest(runs=runs):
                a = {(f"p{i}", 1024, 100): figures(1.0, runs) for i in range(8)}
                b = {cell: figures(50.0, runs) for cell in a}
                compared = cells.compare_cells(a, b, 0.02, [f"p{i}" for i in range(8)])
                self.assertEqual({c["verdict"] for c in compared}, {verdict})
                failed = cells.fail_above(compared, 5) + cells.hidden_above(compared, 5)
                self.assertEqual(len(failed), 8)

    def test_the_gate_passes_a_cell_whose_runs_see_its_level(self):
        # Detectable 3%: unresolved at a 2% threshold, but a 5% gate can pass it.
        cell = {"verdict": "unresolved", "detectable": 0.03, "ratio": 1.0}
        self.assertEqual(cells.hidden_above([cell], 5), [])
        self.assertEqual(cells.hidden_above([cell], 2), [cell])
        self.assertEqual(cells.hidden_above([dict(cell, detectable=None)], 5), [dict(cell, detectable=None)])


class OtherProcesses(unittest.TestCase):
    STAT = ("cpu  9 9 9 9 9 9 9 9 0 0\n"
            "cpu2 {u} 0 {s} {i} 5 1 1 2 0 0\n"
            "cpu3 100 0 0 {i} 0 0 0 0 0 0\n"
            "cpu4 1000 0 0 0 0 0 0 0 0 0\n")

    def test_time_of_other_processes_from_proc_stat(self):
        start = machine.cpu_ticks([2, 3], self.STAT.format(u=100, s=50, i=800))
        # busy = user + nice + system + irq + softirq + steal; idle and iowait are not.
        self.assertEqual(start, {2: (100 + 50 + 1 + 1 + 2, 959), 3: (100, 900)})
        # 10 s on 2 CPUs at 100 ticks/s: 2000 ticks, of which 600 busy on CPU 2;
        # our processes took 4 s, so others 2 s, 10% of the CPUs' time.
        end = machine.cpu_ticks([2, 3], self.STAT.format(u=600, s=150, i=800 + 400))
        use = machine.cpu_use(start, {2: end[2], 3: (100, 900 + 1000)}, 4.0, hz=100)
        self.assertEqual(use, {"busy_s": 6.0, "ours_s": 4.0, "others_s": 2.0, "capacity_s": 20.0})
        state = {"governors": {}, "boost": None, "cpu_use": use}
        warns = machine.warnings(state, [2, 3], None, None, 9)
        self.assertEqual(len(warns), 1)
        self.assertIn("other processes used 10% of the time of CPU(s) 2-3", warns[0])
        quiet = dict(use, others_s=0.5)
        self.assertEqual(machine.warnings(dict(state, cpu_use=quiet), [2, 3], None, None, 9), [])


if __name__ == "__main__":
    unittest.main()
