"""Arrays in and out of the library's runs: the sample type a call takes,
the signals along one axis as W rows of L contiguous samples (one copy at
most), and the outputs put back in the input's shape."""

import numbers

import numpy as np

_AxisError = getattr(np, "exceptions", np).AxisError

# The sample types the library runs, by kind and item size: (sample type,
# output type, whether the float plans run it).
_TYPES = {
    ("f", 4): (np.float32, np.complex64, True),
    ("f", 8): (np.float64, np.complex128, False),
    ("c", 8): (np.complex64, np.complex64, True),
    ("c", 16): (np.complex128, np.complex128, False),
}
INT64_MAX = 2**63 - 1


def sample_type(dtype):
    """(sample type, output type, single) of an input dtype: integers and
    bools are taken as float64; any other dtype not run by the library is a
    TypeError."""
    if dtype.kind in "biu":
        return np.float64, np.complex128, False
    try:
        return _TYPES[(dtype.kind, dtype.itemsize)]
    except KeyError:
        raise TypeError(f"zarnix transforms float32, float64, complex64 and complex128 samples "
                        f"(integers and bools as float64), not {dtype}") from None


def signals(x, axis):
    """(rows, batch shape, axis, single, output type): x's signals along axis
    as an aligned C-contiguous (W, L) array of the sample type the library
    runs, copied once when x is not laid out so or not of that type."""
    x, L, _ = one_call(x, axis)
    sample, out_type, single = sample_type(x.dtype)
    axis = int(axis) % x.ndim
    moved = np.moveaxis(x, axis, -1)
    rows = np.require(moved, dtype=sample, requirements=["C", "A"]).reshape(-1, L)
    return rows, moved.shape[:-1], axis, single, out_type


def outputs(out, batch, axis):
    """The (W, K) outputs of a run in the input's shape, K along axis."""
    return np.moveaxis(out.reshape(batch + (out.shape[1],)), -1, axis)


def count(value, name):
    """A positive whole number of points or samples, as SciPy checks them,
    that the library's 64-bit sizes hold."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1:
        raise ValueError(f"{name} must be a positive integer, not {value!r}")
    if value > INT64_MAX:
        raise ValueError(f"{name} = {value} is beyond the library's 64-bit sizes")
    return int(value)


def call(plan, x, axis):
    """A plan's call on x along axis (any layout and sample type): the rows
    laid out once, one run, the outputs in x's shape."""
    rows, batch, axis, single, out_type = signals(x, axis)
    if rows.shape[1] != plan._length:
        raise ValueError(f"{type(plan).__name__} defined for length {plan._length}, not {rows.shape[1]}")
    out = np.empty((rows.shape[0], plan._outputs), dtype=out_type)
    plan.run(rows, out)
    return outputs(out, batch, axis)


def one_call(x, axis):
    """(x as an array, L, single) for a call that makes its plan: L the
    length along axis, single whether float plans run x."""
    x = np.asarray(x)
    single = sample_type(x.dtype)[2]
    if x.ndim == 0:
        raise _AxisError("a 0-d input has no axis to transform: give an array of signals")
    if not isinstance(axis, numbers.Integral) or not -x.ndim <= axis < x.ndim:
        raise _AxisError(f"axis {axis} is out of bounds for an array of dimension {x.ndim}")
    L = x.shape[axis]
    if L == 0:
        raise ValueError("the signals are empty: the axis transformed has length 0")
    return x, L, single
