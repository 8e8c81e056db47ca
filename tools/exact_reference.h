// The exact reference of zarnix_accuracy: direct sums in double-double
// (about 106 bits) with every phase reduced exactly, so that the result is
// right to about 1e-28 relative however long the signal. Direct sums cost
// L operations per output; the outputs are shared among threads.
#pragma once

#include <cstdint>
#include <vector>

#include "dd.h"

namespace exact {

using zarnix::dd;

// A complex double-double.
struct ddc {
    dd re;
    dd im;
};

// An angle as quadrant * pi / 2 + r radians, quadrant in 0..3, |r| about
// pi / 4 at most.
struct angle {
    int quadrant;
    dd r;
};

// a * b radians, the product taken exactly and reduced.
angle radians_of_product(double a, double b);
// The sum of two angles, reduced again.
angle add_angles(angle a, angle b);
// 2 pi t radians for t turns, t itself exact (any size): its whole turns are
// dropped exactly before the multiplication by 2 pi.
angle radians_of_turns(dd t);

// cos and sin of an angle, to about 1e-30.
void dd_sincos(angle a, dd *c, dd *s);

// The fraction of a turn n c / q mod 1 of a grid, for n >= 0, any c and
// q > 0: n c mod q taken in integers (a 128-bit product), then divided by q
// in double-double. The phase is the exact fraction's, never a double's.
dd grid_turns(int64_t n, int64_t c, int64_t q);
// The numerators (a + k b) mod q of a chirp Z grid's outputs k < K, reduced
// in integers.
std::vector<int64_t> chzt_grid_numerators(int64_t a, int64_t b, int64_t q, int64_t K);

// The chirp Z phase n (o + k d) in radians: exact products, each reduced.
angle chzt_phase(int64_t n, int64_t k, double d, double o);
// The Goertzel phase p n in turns, p n mod 1 exactly.
dd gga_turns(double p, int64_t n);

// c[k] = sum_{n<L} f[n] exp(-i n (o + k d)) for k < K.
void chzt_exact(const double *f, int64_t L, double d, double o, int64_t K, ddc *out, int threads);
// c[m] = sum_{n<L} f[n] exp(-2 pi i p[m] n) for m < M.
void gga_exact(const double *f, int64_t L, const double *points, int64_t M, ddc *out, int threads);

// Two real signals x and y of L samples whose sums are read as those of x
// and of the complex signal x + i y. `single`: their samples are floats
// (held in doubles), and their terms are rounded to float for the yardstick.
struct signal_pair {
    const double *x;
    const double *y;
    bool single;
};

// A complex double.
struct cd {
    double re;
    double im;
};

// One output of a pair: the exact sums of x and of y, and the yardstick's
// shifts: by how much each sum, of x and of x + i y, moves when every term
// t_n = f[n] exp(-i phase_n) of it is rounded once to the pair's precision
// (each part to the nearest double, or float when single) and the products
// and the sums stay exact: sum_n (round(t_n) - t_n). A sum computed in that
// precision can hardly do better than that; an ill-conditioned sum (terms
// that cancel) gets a large yardstick, so its error reads against it.
struct pair_sums {
    ddc x;
    ddc y;
    cd x_rounding;
    cd xy_rounding;
};

// The sums of `npairs` pairs at once, out[pair * K + k]: one pass over the
// samples per output, whose phase tables all pairs share and whose terms,
// formed to about 2^-100 beside the sums, give the rounding shifts. The
// exact sums are the same bits as those of the one-signal calls above.
void chzt_exact(const signal_pair *pairs, int npairs, int64_t L, double d, double o, int64_t K,
                pair_sums *out, int threads);
void gga_exact(const signal_pair *pairs, int npairs, int64_t L, const double *points, int64_t M,
               pair_sums *out, int threads);
// The same for a grid: c[i] = sum_{n<L} f[n] exp(-2 pi i n a[i] / q) for the
// numerators a[i], i < count, any 64-bit values, over q > 0; the grid chirp
// Z's outputs are those of its numerators (chzt_grid_numerators).
void grid_exact(const signal_pair *pairs, int npairs, int64_t L, const int64_t *a, int64_t count,
                int64_t q, pair_sums *out, int threads);

// The threads to use: the processors this process may run on.
int available_threads();

}  // namespace exact
