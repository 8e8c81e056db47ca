"""The SciPy peer's module, imported: its command line read as atoi reads
it, and its transform against a direct sum in long double."""
import contextlib
import io
import os
import subprocess
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
import peer_chzt_scipy as peer  # noqa: E402


def direct_sum(x, K):
    n = np.arange(len(x), dtype=np.longdouble)
    w = np.longdouble(peer.START_ANGLE) + np.arange(K, dtype=np.longdouble) * np.longdouble(
        peer.ANGULAR_STEP)
    phase = np.outer(w, n)
    return (np.cos(phase) @ x.astype(np.longdouble), -(np.sin(phase) @ x.astype(np.longdouble)))


class Transform(unittest.TestCase):
    def test_against_a_direct_sum(self):
        for L, K in ((1, 1), (97, 45), (10, 300), (1000, 100)):
            with self.subTest(L=L, K=K):
                x = peer.fill_signal(L)
                self.assertTrue(np.all((x >= 0) & (x <= 1)))
                got = peer.make_transform(L, K)(x)
                re, im = direct_sum(x, K)
                err = np.sqrt(np.sum((got.real - re) ** 2 + (got.imag - im) ** 2)
                              / np.sum(re ** 2 + im ** 2))
                self.assertLess(float(err), 1e-15 * (8 + (L + K) ** 2 * peer.ANGULAR_STEP / 2))

    def test_the_class_is_scipy_signals_own(self):
        # Loaded from its module alone, it is the code scipy.signal.CZT runs.
        import inspect
        from scipy.signal import CZT
        loaded = peer.load_czt()
        self.assertEqual(inspect.getsourcefile(loaded), inspect.getsourcefile(CZT))
        self.assertEqual(loaded.__call__.__code__.co_code, CZT.__call__.__code__.co_code)
        self.assertEqual(loaded.__init__.__code__.co_code, CZT.__init__.__code__.co_code)
        # And the package scipy.signal, half a second to import, is not loaded.
        code = ("import sys; sys.path.insert(0, sys.argv[1]); import peer_chzt_scipy as p; "
                "p.load_czt(); print('scipy.signal' in sys.modules)")
        r = subprocess.run([sys.executable, "-c", code, os.path.dirname(peer.__file__)],
                           capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout), (0, "False\n"), r.stderr)

    def test_empty_sizes_give_zeros(self):
        self.assertEqual(peer.make_transform(64, 0)(peer.fill_signal(64)).size, 0)
        self.assertTrue(np.all(peer.make_transform(0, 5)(peer.fill_signal(0)) == 0))


class CommandLine(unittest.TestCase):
    def run_main(self, *args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = peer.main(["peer_chzt_scipy", *args])
        return status, out.getvalue()

    def test_read_as_atoi_reads(self):
        self.assertEqual(peer.read_args(["p", " +64x", "10 20", ""]), (64, 10, 0))
        self.assertEqual(peer.read_args(["p", "abc", "-0"]), (0, 0, 1))
        self.assertIsNone(peer.read_args(["p", "2147483648", "10"]))
        self.assertIsNone(peer.read_args(["p", "64", "-1"]))
        self.assertEqual(peer.read_args(["p", "64", "10", "-2147483648"]), (64, 10, -2**31))

    def test_outcomes(self):
        self.assertEqual(self.run_main("64"), (1, "Correct parameters: L, K, nrep\n"))
        self.assertEqual(self.run_main("64", "10", "0"), (0, "64, nan\n"))
        status, out = self.run_main("64", "10", "3")
        self.assertEqual(status, 0)
        self.assertRegex(out, r"^64, [0-9]+\.[0-9]{6}\n$")


if __name__ == "__main__":
    unittest.main()
