"""zarnix: the chirp Z-transform with scipy.signal's calling convention, on
the unit circle and exact on grids of fractions of a turn, and the Goertzel
algorithm at any frequencies, over the zarnix library.

    czt, CZT, zoom_fft, ZoomFFT, czt_points   as in scipy.signal
    goertzel, Goertzel                        X[m] = sum x[n] exp(-2 pi i f[m] n / fs)
"""

from ._chirpz import CZT, ZoomFFT, czt, czt_points, zoom_fft
from ._goertzel import Goertzel, goertzel
from ._zarnix import build_info

__all__ = ["czt", "CZT", "zoom_fft", "ZoomFFT", "czt_points", "goertzel", "Goertzel", "build_info"]
