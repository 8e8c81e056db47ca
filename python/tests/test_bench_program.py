"""bench_chzt_python on the chirp Z programs' command lines: the usage line,
the result line and the statuses. It runs from a build tree's bin/
(ZARNIX_BIN_DIR, which CTest sets); without one the tests are skipped."""

import os
import subprocess
import unittest

BIN_DIR = os.environ.get("ZARNIX_BIN_DIR")
PROGRAM = os.path.join(BIN_DIR or "", "bench_chzt_python")
USAGE = "Correct parameters: L, K, nrep\n"


@unittest.skipUnless(BIN_DIR and os.access(PROGRAM, os.X_OK), "no bench_chzt_python built (ZARNIX_BIN_DIR)")
class CommandLine(unittest.TestCase):
    CASES = [
        ([], 1, USAGE, ""),
        (["1024"], 1, USAGE, ""),
        (["-5", "10"], 1, USAGE, ""),
        (["1024", "2147483648"], 1, USAGE, ""),
        (["1024", "100"], 0, r"1024, \d+\.\d{6}\n", ""),
        (["  +300x", "7", "3", "extra"], 0, r"300, \d+\.\d{6}\n", ""),
        (["1024", "100", "0"], 0, "1024, nan\n", ""),
        (["0", "100", "5"], 0, r"0, \d+\.\d{6}\n", ""),
    ]

    def test_cases(self):
        for args, status, out, err in self.CASES:
            with self.subTest(args=args):
                r = subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, status, r.stderr)
                if status == 0:
                    self.assertRegex(r.stdout, "^" + out + "$")
                else:
                    self.assertEqual(r.stdout, out)
                self.assertEqual(r.stderr, err)

    def test_buffers_beyond_the_memory_refused(self):
        # The first of the signal (8 L bytes) and the output (16 K) that the
        # machine's memory cannot hold, before anything is allocated.
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        L = K = 2**31 - 1
        refused = [(name, n) for name, n in (("signal", 8 * L), ("output", 16 * K)) if n > memory]
        if not refused:
            self.skipTest("this machine's memory holds both buffers")
        r = subprocess.run([PROGRAM, str(L), str(K)], capture_output=True, text=True, timeout=120)
        self.assertEqual((r.returncode, r.stdout), (2, ""))
        self.assertEqual(r.stderr, f"cannot allocate the {refused[0][0]} buffer: {refused[0][1]} bytes\n")
