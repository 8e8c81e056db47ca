// Grid chirp Z plans, start a / q and step b / q of a turn, of every sample
// type and in every form against sums of exact phases; on the DFT grid
// against FFTW's DFT; the runs and plans they refuse, and what describe
// says of them.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <quadmath.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "chzt_internal.h"
#include "chzt_reference.h"
#include "chzt_shape.h"
#include "grid_reference.h"
#include "test_signals.h"
#include "zarnix.h"

namespace {

constexpr int64_t max64 = INT64_MAX, min64 = INT64_MIN;

// pi in __float128.
const __float128 pi_q =
    strtoflt128("3.14159265358979323846264338327950288419716939937510582", nullptr);

// c[k] = sum_n f[n] exp(-2 pi i n (a + k b) / q) for the outputs ks, f = re +
// i im (im null: real): each output the exact sum of its point
// ((a + k b) mod q) / q.
std::vector<complex_d> grid_chzt_reference(const double *re, const double *im, int64_t L, int64_t a,
                                           int64_t b, int64_t q, const std::vector<int64_t> &ks) {
    std::vector<complex_d> c;
    for (const int64_t k : ks) {
        const int64_t point = grid_ref_residue((__int128)a + (__int128)k * b, q);
        grid_cld v = grid_point_reference(re, L, point, q);
        if (im != nullptr) v += grid_cld(0, 1) * grid_point_reference(im, L, point, q);
        c.push_back({double(v.real()), double(v.imag())});
    }
    return c;
}

// What each sample type runs through: its plan and its run.
template <class T>
struct sample_type {
    static constexpr bool single = std::is_same_v<T, float> || std::is_same_v<T, complex_s>;
    static constexpr bool complex = std::is_same_v<T, complex_d> || std::is_same_v<T, complex_s>;
    using C = std::conditional_t<single, complex_s, complex_d>;
    using plan = std::conditional_t<single, chzt_plan_s, chzt_plan_d>;
};

template <class T>
typename sample_type<T>::plan make_grid(int64_t K, int64_t L, int64_t a, int64_t b, int64_t q,
                                        int64_t block_fft, int64_t group, int effort = 1) {
    return zarnix::chzt_create_grid_plan<typename sample_type<T>::C>(
        K, L, a, b, q, effort, 1, block_fft, group, zarnix::chzt_best_isa());
}

int run(chzt_plan_d p, const double *in, int64_t W, double d, double o, complex_d *out) {
    return chzt_with_plan_fact_d(p, in, W, d, o, out);
}
int run(chzt_plan_d p, const complex_d *in, int64_t W, double d, double o, complex_d *out) {
    return chzt_with_plan_fact_cd(p, in, W, d, o, out);
}
int run(chzt_plan_s p, const float *in, int64_t W, double d, double o, complex_s *out) {
    return chzt_with_plan_fact_s(p, in, W, d, o, out);
}
int run(chzt_plan_s p, const complex_s *in, int64_t W, double d, double o, complex_s *out) {
    return chzt_with_plan_fact_cs(p, in, W, d, o, out);
}
int destroy(chzt_plan_d p) { return destroy_chzt_plan_d(p); }
int destroy(chzt_plan_s p) { return destroy_chzt_plan_s(p); }
int describe(chzt_plan_d p, zarnix_chzt_plan_info *i) { return zarnix_describe_chzt_plan_d(p, i); }
int describe(chzt_plan_s p, zarnix_chzt_plan_info *i) { return zarnix_describe_chzt_plan_s(p, i); }

// W signals of L samples T: the real parts and (complex T) imaginary parts as
// doubles for the reference, each value the sample's exactly.
template <class T>
struct signals {
    std::vector<T> in;
    std::vector<double> re, im;
};

template <class T>
signals<T> make_signals(int64_t n, unsigned seed) {
    signals<T> s;
    s.re = uniform_signal(n, seed);
    // A mean, as the programs' signals have.
    for (double &x : s.re) x = 0.5 * x + 0.5;
    if constexpr (sample_type<T>::complex) s.im = uniform_signal(n, seed + 1);
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, double>) {
            s.in.push_back(s.re[i]);
        } else if constexpr (std::is_same_v<T, float>) {
            s.in.push_back(float(s.re[i]));
            s.re[i] = double(s.in.back());
        } else if constexpr (std::is_same_v<T, complex_d>) {
            s.in.push_back({s.re[i], s.im[i]});
        } else {
            s.in.push_back({float(s.re[i]), float(s.im[i])});
            s.re[i] = s.in.back().re;
            s.im[i] = s.in.back().im;
        }
    }
    return s;
}

// sqrt(sum |got - want|^2 / sum |want|^2) over the outputs ks of W blocks of K.
template <class C>
double relative_error(const std::vector<C> &got, int64_t K, const std::vector<int64_t> &ks,
                      const std::vector<std::vector<complex_d>> &want) {
    long double err = 0, norm = 0;
    for (size_t w = 0; w < want.size(); ++w)
        for (size_t j = 0; j < ks.size(); ++j) {
            const C g = got[w * size_t(K) + size_t(ks[j])];
            const complex_d r = want[w][j];
            const long double dr = (long double)g.re - r.re, di = (long double)g.im - r.im;
            err += dr * dr + di * di;
            norm += (long double)r.re * r.re + (long double)r.im * r.im;
        }
    return double(sqrtl(err / norm));
}

// The reference's outputs ks of signal w.
template <class T>
std::vector<complex_d> reference_of(const signals<T> &s, int64_t w, int64_t L, int64_t a, int64_t b,
                                    int64_t q, const std::vector<int64_t> &ks) {
    const double *im = s.im.empty() ? nullptr : s.im.data() + w * L;
    return grid_chzt_reference(s.re.data() + w * L, im, L, a, b, q, ks);
}

// Outputs 0, stride, 2 stride, ... and K - 1.
std::vector<int64_t> outputs(int64_t K, int64_t stride) {
    std::vector<int64_t> ks;
    for (int64_t k = 0; k < K; k += stride) ks.push_back(k);
    if (ks.back() != K - 1) ks.push_back(K - 1);
    return ks;
}

// The forms a test asks for: the plan's own choice, or one forced.
enum class form { own, folded, classic, partitioned, direct };

const char *form_name(form f) {
    switch (f) {
        case form::own:
            return "own";
        case form::folded:
            return "folded";
        case form::classic:
            return "classic";
        case form::partitioned:
            return "partitioned";
        case form::direct:
            return "direct";
    }
    return "?";
}

// The hook's block_fft and group for a form: the fold, the classic form, the
// partitioned one of short blocks (many superblocks, the last one partial),
// the direct sums.
struct sizes_of_form {
    int64_t block_fft, group;
    int shape;  // zarnix_chzt_shape's partitioned; -1 for the plan's own
};

sizes_of_form sizes_for(form f, int64_t K) {
    int64_t Nb = 256;
    while (Nb < 2 * K) Nb *= 2;
    switch (f) {
        case form::folded:
            return {-4, 0, 3};
        case form::classic:
            return {-1, 0, 0};
        case form::partitioned:
            return {Nb, 0, 1};
        case form::direct:
            return {-2, 0, 2};
        default:
            return {0, 0, -1};
    }
}

struct grid_case {
    const char *name;
    int64_t L, K, a, b, q, W;
    int64_t k_stride;  // outputs checked
};

// q from 1 to past L and to 2^63 - 1; a and b large, negative, near 2^63;
// K = q (the whole DFT), K < q, K > q; W > 1.
const grid_case grid_cases[] = {
    {"q1", 300, 5, 7, -3, 1, 1, 1},
    {"q2_W2", 1001, 4, 1, 1, 2, 2, 1},
    {"q7_K_above_q", 4000, 50, -2, 5, 7, 1, 1},
    {"q100_whole_dft", 100000, 100, 0, 1, 100, 1, 1},
    {"q100_K_below_q", 65537, 37, 10, 3, 100, 1, 1},
    {"q100_near_2_63", 30011, 100, max64 - 2, min64 + 5, 100, 2, 1},
    {"q997_near_L", 1000, 64, 3, 17, 997, 1, 1},
    {"q_whole_dft_above_L", 50, 64, 0, 1, 64, 1, 1},
    {"q_above_L_near_2_63_W2", 4096, 100, max64 - 2, min64 + 5, 1000003, 2, 3},
    {"q_above_L_negative", 20000, 100, -50, -1, 300007, 1, 3},
    {"q_max", 3000, 40, max64 / 3, -(max64 / 5), max64, 1, 1},
    {"q_even_above_2_62", 2500, 30, -1, (int64_t(1) << 62) + 1, max64 - 1, 1, 1},
    {"K1", 10000, 1, 5, 0, 12345, 1, 1},
    {"K1_q3", 10000, 1, 2, 0, 3, 1, 1},
};

template <class T>
class GridChzt : public ::testing::Test {};

using sample_types = ::testing::Types<double, float, complex_d, complex_s>;
TYPED_TEST_SUITE(GridChzt, sample_types);

// Every case in every form the plan can take against the exact reference:
// relative L2 at most 1e-15 of a double plan, 1e-6 of a float plan.
TYPED_TEST(GridChzt, MatchesExactPhases) {
    using T = TypeParam;
    using C = typename sample_type<T>::C;
    const double bound = sample_type<T>::single ? 1e-6 : chzt_reference_bound(1e-15);
    for (const grid_case &c : grid_cases) {
        const signals<T> s = make_signals<T>(c.L * c.W, unsigned(c.L + c.K));
        const std::vector<int64_t> ks = outputs(c.K, c.k_stride);
        std::vector<std::vector<complex_d>> want;
        for (int64_t w = 0; w < c.W; ++w)
            want.push_back(reference_of(s, w, c.L, c.a, c.b, c.q, ks));
        for (form f : {form::own, form::folded, form::classic, form::partitioned, form::direct}) {
            if (f == form::direct && (c.K != 1 || sample_type<T>::single)) continue;
            // The fold where a plan may take it, q up to a few L: past that its
            // FFT of q costs more than the chirp Z forms (and FFTW's error on
            // a prime q of 10^6 passes 1e-15).
            if (f == form::folded && c.q > 4 * c.L) continue;
            SCOPED_TRACE(std::string(c.name) + " " + form_name(f));
            const sizes_of_form z = sizes_for(f, c.K);
            const auto plan = make_grid<T>(c.K, c.L, c.a, c.b, c.q, z.block_fft, z.group);
            ASSERT_NE(plan, nullptr) << strerror(errno);
            zarnix_chzt_shape shape{};
            if constexpr (sample_type<T>::single)
                ASSERT_EQ(zarnix_chzt_plan_shape_s(plan, &shape), 0);
            else
                ASSERT_EQ(zarnix_chzt_plan_shape(plan, &shape), 0);
            if (z.shape >= 0) {
                EXPECT_EQ(shape.partitioned, z.shape);
            }
            zarnix_chzt_plan_info info{};
            ASSERT_EQ(describe(plan, &info), 0);
            std::vector<C> out(size_t(c.W * c.K), C{NAN, NAN});
            ASSERT_EQ(run(plan, s.in.data(), c.W, info.step, info.start, out.data()), 0);
            EXPECT_LE(relative_error(out, c.K, ks, want), bound);
            EXPECT_EQ(destroy(plan), 0);
        }
    }
}

// The grid's reals, the doubles nearest 2 pi b' / q and 2 pi a' / q for the
// residues a', b' in (-q / 2, q / 2]: in __float128 here.
double nearest_radians(int64_t x, int64_t q) {
    int64_t r = x % q;
    if (r < 0) r += q;
    if (r > q / 2) r -= q;
    return double(2 * pi_q * (__float128)r / (__float128)q);
}

// What describe gives of grid plans, both precisions, each form; and that the
// plans of reals now say their reals and no grid.
TYPED_TEST(GridChzt, DescribeSaysGridAndReals) {
    using T = TypeParam;
    if constexpr (!sample_type<T>::complex) {
        const struct {
            int64_t L, K, a, b, q;
            int form;
        } cases[] = {
            // The programs' workload on its grid: folded.
            {int64_t(1) << 20, 100, 0, 1, 100, ZARNIX_CHZT_FOLDED},
            // a' = q / 2 and b' negative; q past L: a chirp Z form.
            {int64_t(1) << 20, 100, 1048577 + 5 * 2097154, -3, 2097154, ZARNIX_CHZT_PARTITIONED},
            {1000, 1000, -7, 1 + 5 * 1999, 1999, -1},
            // No fold of q past an FFT's length.
            {100, 5, max64, min64, max64, ZARNIX_CHZT_CLASSIC},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.L) + " " + std::to_string(c.q));
            const auto plan = make_grid<T>(c.K, c.L, c.a, c.b, c.q, 0, 0);
            ASSERT_NE(plan, nullptr);
            zarnix_chzt_plan_info info{};
            ASSERT_EQ(describe(plan, &info), 0);
            if (c.form >= 0) {
                EXPECT_EQ(info.form, c.form);
            }
            EXPECT_EQ(info.grid, c.q);
            EXPECT_EQ(info.step, nearest_radians(c.b, c.q));
            EXPECT_EQ(info.start, nearest_radians(c.a, c.q));
            if (c.form == ZARNIX_CHZT_FOLDED) {
                EXPECT_EQ(info.fft_points, c.q);
                EXPECT_EQ(info.block, 0);
            }
            EXPECT_GT(info.plan_bytes, 0);
            EXPECT_GT(info.run_bytes, 0);
            EXPECT_LE(info.run_bytes, info.plan_bytes);
            EXPECT_EQ(destroy(plan), 0);
        }
        // A plan of reals: no grid, its reals as made.
        const auto reals = [] {
            if constexpr (sample_type<T>::single)
                return create_chzt_plan_fact_s(100, 4096, 0.1, -2.5, 1, 1);
            else
                return create_chzt_plan_fact_d(100, 4096, 0.1, -2.5, 1, 1);
        }();
        ASSERT_NE(reals, nullptr);
        zarnix_chzt_plan_info info{};
        ASSERT_EQ(describe(reals, &info), 0);
        EXPECT_EQ(info.grid, 0);
        EXPECT_EQ(info.step, 0.1);
        EXPECT_EQ(info.start, -2.5);
        EXPECT_EQ(destroy(reals), 0);
        // The plans of no work carry their grid too.
        const auto empty = make_grid<T>(0, 10, 3, 2, 8, 0, 0);
        ASSERT_NE(empty, nullptr);
        ASSERT_EQ(describe(empty, &info), 0);
        EXPECT_EQ(info.grid, 8);
        EXPECT_EQ(info.step, nearest_radians(2, 8));
        EXPECT_EQ(info.start, nearest_radians(3, 8));
        EXPECT_EQ(destroy(empty), 0);
    }
}

// A grid plan runs on its own reals only: others, NaN and its reals' order
// swapped fail with EINVAL and write nothing, in every form; the other
// refusals of a run are those of a plan of reals.
TYPED_TEST(GridChzt, RunsRefuseOtherReals) {
    using T = TypeParam;
    using C = typename sample_type<T>::C;
    const int64_t L = 5000, K = 20, q = 40;
    const signals<T> s = make_signals<T>(2 * L, 5);
    for (form f : {form::folded, form::partitioned}) {
        SCOPED_TRACE(form_name(f));
        const sizes_of_form z = sizes_for(f, K);
        const auto plan = make_grid<T>(K, L, 3, 1, q, z.block_fft, z.group);
        ASSERT_NE(plan, nullptr);
        zarnix_chzt_plan_info info{};
        ASSERT_EQ(describe(plan, &info), 0);
        const double d = info.step, o = info.start;
        const double refused[][2] = {{std::nextafter(d, 1.0), o},
                                     {d, std::nextafter(o, 1.0)},
                                     {o, d},
                                     {NAN, o},
                                     {d, INFINITY}};
        std::vector<C> out(size_t(2 * K), C{7, 7});
        for (const auto &r : refused) {
            errno = 0;
            EXPECT_EQ(run(plan, s.in.data(), 2, r[0], r[1], out.data()), -1);
            EXPECT_EQ(errno, EINVAL);
        }
        // Even where there is nothing to compute.
        errno = 0;
        EXPECT_EQ(run(plan, s.in.data(), 0, d, -o, out.data()), -1);
        EXPECT_EQ(errno, EINVAL);
        for (const C &v : out) EXPECT_TRUE(v.re == 7 && v.im == 7);
        const struct {
            const T *in;
            int64_t W;
            C *out;
            int err;
        } bad[] = {{nullptr, 1, out.data(), EINVAL},
                   {s.in.data(), 1, nullptr, EINVAL},
                   {s.in.data(), -1, out.data(), EINVAL},
                   {s.in.data(), max64 / 1000, out.data(), EOVERFLOW}};
        for (const auto &b : bad) {
            errno = 0;
            EXPECT_EQ(run(plan, b.in, b.W, d, o, b.out), -1);
            EXPECT_EQ(errno, b.err);
        }
        errno = 0;
        EXPECT_EQ(run(decltype(plan){}, s.in.data(), 1, d, o, out.data()), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(run(plan, s.in.data(), 2, d, o, out.data()), 0);
        EXPECT_EQ(destroy(plan), 0);
    }
}

// The arguments a grid plan refuses, of both precisions, with their errno.
TYPED_TEST(GridChzt, PlansRefuseBadArguments) {
    using T = TypeParam;
    if constexpr (!sample_type<T>::complex) {
        const struct {
            int64_t K, L, q;
            int effort, fft_length, err;
        } cases[] = {
            {10, 100, 0, 1, 1, EINVAL},
            {10, 100, -1, 1, 1, EINVAL},
            {10, 100, min64, 1, 1, EINVAL},
            {-1, 100, 10, 1, 1, EINVAL},
            {10, -1, 10, 1, 1, EINVAL},
            {10, 100, 10, 2, 1, EINVAL},
            {10, 100, 10, 1, -1, EINVAL},
            // No form can take these: no FFT of q, nor of L + K.
            {int64_t(1) << 40, int64_t(1) << 40, int64_t(1) << 50, 1, 1, EOVERFLOW},
            {100, int64_t(1) << 62, int64_t(1) << 40, 1, 1, EOVERFLOW},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.K) + " " + std::to_string(c.L) + " " +
                         std::to_string(c.q));
            errno = 0;
            if constexpr (sample_type<T>::single)
                EXPECT_EQ(create_chzt_plan_grid_s(c.K, c.L, 1, 1, c.q, c.effort, c.fft_length),
                          nullptr);
            else
                EXPECT_EQ(create_chzt_plan_grid_d(c.K, c.L, 1, 1, c.q, c.effort, c.fft_length),
                          nullptr);
            EXPECT_EQ(errno, c.err);
        }
        // The fold is for grid plans only.
        errno = 0;
        if constexpr (sample_type<T>::single)
            EXPECT_EQ(zarnix::chzt_create_plan<complex_s>(10, 100, 0.1, 0.2, 1, 1, -4, 0,
                                                          zarnix::chzt_best_isa()),
                      nullptr);
        else
            EXPECT_EQ(zarnix_create_chzt_plan_sized(10, 100, 0.1, 0.2, 1, 1, -4, 0), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
}

// The exact DFT of the signal folded into q sums, every output: the fold
// in long double, then a radix-2 FFT in long double (q a power of two) or the
// direct sums (others), with twiddles from exact fractions j / q of a turn;
// good to about 1e-18.
std::vector<complex_d> exact_dft_of_fold(const std::vector<double> &f, int64_t q) {
    using cld = std::pair<long double, long double>;
    const long double two_pi = 6.283185307179586476925286766559L;
    std::vector<cld> x(size_t(q), {0.0L, 0.0L});
    for (size_t n = 0; n < f.size(); ++n) x[n % size_t(q)].first += f[n];
    auto twiddle = [&](int64_t j, int64_t m) {  // exp(-2 pi i j / m)
        const long double t = (long double)(j > m / 2 ? j - m : j) / (long double)m;
        return cld(cosl(two_pi * t), -sinl(two_pi * t));
    };
    auto mul = [](cld a, cld b) {
        return cld(a.first * b.first - a.second * b.second,
                   a.first * b.second + a.second * b.first);
    };
    std::vector<cld> X(static_cast<size_t>(q));
    if ((q & (q - 1)) == 0) {
        // Bit-reversed order, then butterflies of doubling length.
        int bits = 0;
        while ((int64_t(1) << bits) < q) ++bits;
        for (int64_t i = 0; i < q; ++i) {
            int64_t r = 0;
            for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            X[size_t(r)] = x[size_t(i)];
        }
        for (int64_t m = 2; m <= q; m *= 2)
            for (int64_t j = 0; j < m / 2; ++j) {
                const cld w = twiddle(j, m);
                for (int64_t i = j; i < q; i += m) {
                    const cld u = X[size_t(i)], v = mul(w, X[size_t(i + m / 2)]);
                    X[size_t(i)] = {u.first + v.first, u.second + v.second};
                    X[size_t(i + m / 2)] = {u.first - v.first, u.second - v.second};
                }
            }
    } else {
        for (int64_t k = 0; k < q; ++k) {
            cld sum = {0.0L, 0.0L};
            for (int64_t r = 0; r < q; ++r) {
                const cld t = mul(x[size_t(r)], twiddle(int64_t((__int128)r * k % q), q));
                sum = {sum.first + t.first, sum.second + t.second};
            }
            X[size_t(k)] = sum;
        }
    }
    std::vector<complex_d> out(static_cast<size_t>(q));
    for (int64_t k = 0; k < q; ++k)
        out[size_t(k)] = {double(X[size_t(k)].first), double(X[size_t(k)].second)};
    return out;
}

// On the DFT grid (a = 0, b = 1, q = K) the plan is the DFT of the signal
// (q = L) or of its fold into q sums (q < L); the first K of the L-point DFT
// when q = L > K. Every output at most 1e-15 (relative L2) from the exact
// DFT and from FFTW's, in the plan's own form and in the chirp Z form.
TEST(GridChztDft, MatchesExactAndFftw) {
    const struct {
        int64_t L, K, q;
    } cases[] = {
        {4096, 4096, 4096},
        {65536, 65536, 65536},
        {65536, 1000, 65536},
        {65536, 1000, 1000},
        {int64_t(1) << 20, int64_t(1) << 20, int64_t(1) << 20},
        {int64_t(1) << 20, 4096, 4096},
    };
    for (const auto &c : cases) {
        const std::vector<double> f = uniform_signal(c.L, unsigned(c.L + c.K));
        std::vector<int64_t> all(size_t(c.K));
        for (int64_t k = 0; k < c.K; ++k) all[size_t(k)] = k;
        const std::vector<complex_d> exact = exact_dft_of_fold(f, c.q);
        const std::vector<std::vector<complex_d>> want = {
            std::vector<complex_d>(exact.begin(), exact.begin() + c.K)};
        // FFTW's DFT of the signal folded in long double.
        std::vector<long double> folded(size_t(c.q), 0.0L);
        for (int64_t n = 0; n < c.L; ++n) folded[size_t(n % c.q)] += f[size_t(n)];
        std::vector<complex_d> dft_in(size_t(c.q)), dft(size_t(c.q));
        for (int64_t r = 0; r < c.q; ++r) dft_in[size_t(r)] = {double(folded[size_t(r)]), 0.0};
        const fftw_plan p = fftw_plan_dft_1d(
            int(c.q), reinterpret_cast<fftw_complex *>(dft_in.data()),
            reinterpret_cast<fftw_complex *>(dft.data()), FFTW_FORWARD, FFTW_ESTIMATE);
        ASSERT_NE(p, nullptr);
        fftw_execute(p);
        fftw_destroy_plan(p);
        const std::vector<std::vector<complex_d>> fftw_out = {
            std::vector<complex_d>(dft.begin(), dft.begin() + c.K)};
        for (const int64_t block_fft : {int64_t(0), int64_t(-3)}) {
            SCOPED_TRACE(std::to_string(c.L) + " " + std::to_string(c.K) + " " +
                         std::to_string(c.q) + " " + std::to_string(block_fft));
            const chzt_plan_d plan =
                zarnix_create_chzt_plan_grid_sized(c.K, c.L, 0, 1, c.q, 1, 1, block_fft, 0);
            ASSERT_NE(plan, nullptr);
            zarnix_chzt_plan_info info{};
            ASSERT_EQ(zarnix_describe_chzt_plan_d(plan, &info), 0);
            if (block_fft == -3) {
                EXPECT_NE(info.form, ZARNIX_CHZT_FOLDED);
            }
            std::vector<complex_d> out(size_t(c.K));
            ASSERT_EQ(chzt_with_plan_fact_d(plan, f.data(), 1, info.step, info.start, out.data()),
                      0);
            EXPECT_LE(relative_error(out, c.K, all, want), 1e-15);
            EXPECT_LE(relative_error(out, c.K, all, fftw_out), 1e-15);
            EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
        }
    }
}

// exp(i pi r / q) within an ulp of each part, on fractions up to
// q = 2^63 - 1 and r up to 2 q - 1, against __float128 sines and cosines of
// the angle less its nearest quarter turns (taken off in integers, so that
// the parts near 0 keep their relative accuracy in the reference too).
TEST(GridChztPhase, HalfTurnsWithinAnUlp) {
    const int64_t qs[] = {1,         2,    3, 7, 100, 1000003, INT_MAX, (int64_t(1) << 62) + 3,
                          max64 - 1, max64};
    for (const int64_t q : qs) {
        const uint64_t two_q = 2 * uint64_t(q);
        std::vector<uint64_t> rs = {0,
                                    1,
                                    uint64_t(q) / 4,
                                    uint64_t(q) / 2,
                                    uint64_t(q) - 1,
                                    uint64_t(q),
                                    uint64_t(q) + 1,
                                    two_q / 3,
                                    two_q - 1};
        uint64_t x = uint64_t(q) * 0x9E3779B97F4A7C15ULL + 1;
        for (int i = 0; i < 200; ++i) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            rs.push_back(x % two_q);
        }
        for (const uint64_t r : rs) {
            if (r >= two_q) continue;
            // r / (2 q) of a turn = j quarter turns + s / (8 q) of a turn.
            const unsigned __int128 four_r = (unsigned __int128)4 * r;
            const int j = int((four_r + uint64_t(q)) / two_q);
            const __int128 s = (__int128)four_r - (__int128)j * two_q;
            const __float128 angle = pi_q / 4 * (__float128)s / (__float128)q;
            const __float128 c = cosq(angle), sn = sinq(angle);
            const __float128 turned[4][2] = {{c, sn}, {-sn, c}, {-c, -sn}, {sn, -c}};
            const complex_d z = zarnix::unit_half_turns(r, q);
            const double got[2] = {z.re, z.im};
            for (int part = 0; part < 2; ++part) {
                const __float128 exact = turned[j & 3][part];
                const double want = double(exact);
                const double ulp = std::fabs(std::nextafter(want, INFINITY) - want);
                EXPECT_LE(double(fabsq((__float128)got[part] - exact)), ulp)
                    << "r " << r << " q " << q << " part " << part << " got " << got[part]
                    << " want " << want;
            }
        }
    }
}

}  // namespace
