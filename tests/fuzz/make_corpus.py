#!/usr/bin/env python3
"""Writes the seed inputs of zarnix_fuzz into tests/fuzz/corpus/.

Each seed is written in the byte script that fuzz_zarnix.cpp reads: the
helpers below give the bytes of one item each, in the harness's order."""
import os
import struct


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


# Reals: an index into the harness's table of specials, or k / 1024.
ZERO, ONE, TENTH, STEP, HUGE, DBL_MAX, INF, NINF, NAN = 0, 2, 4, 5, 10, 11, 12, 13, 14


def special(i):
    return u8(i)


def moderate(k):
    return u8(16) + struct.pack("<h", k)


def size(n):
    return u16(n)


NEGATIVE_11 = u16(0xFFF5)


def option(v):
    return u8({0: 0, 1: 1, 2: 2, -1: 3}[v])


def count(w):
    return u8(w + 1)


def samples(seed, scale, specials=()):
    b = u32(seed) + scale + u8(len(specials))
    for at, value in specials:
        b += u16(at) + value
    return b


# The sample types, as the harness's first byte numbers them: the transform
# in its low bit, the type in the next two.
TYPES = {"d": 0, "s": 1, "cd": 2, "cs": 3}


def chzt(L, K, d, o, effort, fft_length, runs, sample="d"):
    b = u8(2 * TYPES[sample]) + size(L) + size(K) + d + o + option(effort) + option(fft_length) + u8(len(runs))
    for w, how, reals, sig in runs:
        b += count(w) + u8(how) + reals + sig
    return b


def gga(M, L, points, runs, sample="d"):
    b = u8(2 * TYPES[sample] + 1) + size(M) + size(L) + points + u8(len(runs))
    for w, sig in runs:
        b += count(w) + sig
    return b


seeds = {
    "chzt_small_repeated_and_other_reals": chzt(
        64, 10, special(STEP), special(TENTH), 1, 1,
        [(1, 2, b"", samples(1234, special(ONE))),
         (2, 1, moderate(512) + special(ZERO), samples(99, special(ONE), [(5, special(NAN))]))]),
    "chzt_measured_power_of_two": chzt(
        97, 45, moderate(-300), moderate(2000), 0, 0, [(1, 2, b"", samples(7, moderate(1024)))]),
    "chzt_negative_size": chzt(0, 0, special(STEP), special(TENTH), 1, 1, []).replace(
        size(0) + size(0), NEGATIVE_11 + size(8), 1),
    "chzt_empty_signal": chzt(0, 5, special(STEP), special(TENTH), 1, 1,
                              [(3, 0, b"", samples(1, special(ONE))), (-1, 0, b"", samples(1, special(ONE)))]),
    "chzt_huge_reals": chzt(300, 300, special(HUGE), special(INF), 1, 1,
                            [(1, 1, special(DBL_MAX) + special(NINF), samples(5, special(HUGE)))]),
    "gga_points_and_four_signals": gga(
        37, 100, samples(3, moderate(768)),
        [(1, samples(11, special(ONE))), (4, samples(12, moderate(100), [(3, special(INF))]))]),
    "gga_special_points_refused_count": gga(
        9, 64, samples(4, special(ONE), [(0, special(NAN)), (1, special(INF)), (2, special(DBL_MAX))]),
        [(-1, samples(1, special(ONE))), (2, samples(2, special(ONE)))]),
    "gga_empty_signal": gga(3, 0, samples(5, special(ONE)), [(2, samples(1, special(ONE)))]),
}

# The other sample types: each type's plan run with its own reals, repeated,
# and with other reals twice (the second run takes the tables the plan kept),
# in both forms; Goertzel plans at many points and at few (where complex
# signals are split into scratch), with signals large enough that float sums
# of them overflow.
for t in ("s", "cd", "cs"):
    other = moderate(300) + moderate(-700)
    seeds[f"chzt_{t}_classic_other_reals_kept"] = chzt(
        200, 150, special(STEP), special(TENTH), 1, 1,
        [(1, 2, b"", samples(21, special(ONE))), (2, 3, other, samples(22, special(ONE))),
         (1, 3, other, samples(23, moderate(-2048), [(7, special(ZERO))]))], t)
    seeds[f"chzt_{t}_blocks_measured_other_reals"] = chzt(
        3000, 20, moderate(100), special(ZERO), 0, 0,
        [(1, 1, special(TENTH) + special(STEP), samples(31, special(ONE))),
         (1, 3, special(TENTH) + special(STEP), samples(32, special(ONE), [(99, special(NAN))]))], t)
    seeds[f"gga_{t}_points_and_four_signals"] = gga(
        37, 100, samples(3, moderate(768)),
        [(1, samples(11, special(ONE))), (4, samples(12, moderate(100), [(3, special(INF))]))], t)
    seeds[f"gga_{t}_few_points_huge_samples"] = gga(
        3, 500, samples(6, moderate(200)),
        [(2, samples(13, special(HUGE))), (-1, samples(1, special(ONE))), (0, samples(1, special(ONE)))], t)

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
