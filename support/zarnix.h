/* The zarnix transform library: allocator, chirp Z-transform and Goertzel.
 *
 * Plans are opaque handles, returned and passed by value; a copy of a handle
 * is the plan itself. Every call accepts a null plan and then does nothing
 * (and fails with EINVAL). Calls that return int give 0 on success and -1
 * when they fail.
 *
 * Errors, one rule for every call: a call that fails returns -1 (a plan or
 * zarnix_malloc: null) with errno saying why, and has written none of its
 * outputs; a plan that cannot be made leaves nothing allocated.
 *   EINVAL     an invalid argument: a null plan; a null `in`, `out` or
 *              Goertzel point list where there is something to read or
 *              write; a negative size or W; a chirp Z plan's option other
 *              than 0 or 1; a chirp Z d or o (of a plan or a run), or a
 *              Goertzel point (of a plan or a direct call), NaN or infinite.
 *   ENOMEM     memory cannot be had (a plan's tables, a run's scratch,
 *              zarnix_malloc), or a plan's tables would take more than the
 *              machine's physical memory.
 *   EOVERFLOW  sizes the library cannot plan or run: an FFT length beyond
 *              2^31 - 1 (what FFTW plans), or a count or byte count beyond
 *              64 bits (a plan's lengths and tables, a run's W L samples or
 *              its W K or W M outputs).
 *
 * The library never ends the calling process, whatever the sizes asked for.
 * It writes to standard error in two cases only:
 * - the FFT wisdom file named by ZARNIX_FFT_WISDOM cannot be used (a folder,
 *   unreadable, not wisdom of this FFTW (garbage, cut short, or written by
 *   another FFTW build), or not writable, its folder missing included): one
 *   line, "zarnix: FFT wisdom file PATH PROBLEM; CONSEQUENCE", at most once
 *   in the process, when a chirp Z plan is made or destroyed; the file is not
 *   used again and the plans are made as without it. Unset, the library
 *   writes nothing.
 * - a broken internal invariant, a fault of the library itself: one line,
 *   "zarnix: internal error: ...", and the process ends with status 3.
 */
#ifndef ZARNIX_H
#define ZARNIX_H

#include <stdint.h>

#include "complex_types.h"

#if defined(_WIN32)
#if defined(ZARNIX_BUILDING_LIBRARY)
#define ZARNIX_API __declspec(dllexport)
#else
#define ZARNIX_API __declspec(dllimport)
#endif
#else
#define ZARNIX_API __attribute__((visibility("default")))
#endif

/* Threads. Every call may be made from any thread:
 * - Plans of both kinds may be created and destroyed on several threads at
 *   once. Chirp Z plans share FFTW's planner, which the library serialises,
 *   so making or destroying one waits while another thread's is planned.
 * - One plan may be run on several threads at once, each call with its own
 *   `in` and `out`: a run does not change the plan, except that a chirp Z
 *   run takes the scratch the plan keeps for one run with an atomic
 *   exchange and gives it back (a run that finds it taken by another thread
 *   allocates its own), and a chirp Z run with reals other than the plan's
 *   may replace the tables the plan keeps for other reals, under a lock; a
 *   run never reads tables another run is building. A plan must not be
 *   destroyed while a call runs on it.
 * - The direct Goertzel calls (gga_d, gga_s, gga_cd, gga_cs), zarnix_malloc
 *   and zarnix_free may be called on any thread.
 * - The wisdom file named by ZARNIX_FFT_WISDOM may be shared by programs
 *   running at once: each merges its wisdom with the file's under a lock
 *   and replaces the file whole.
 * FFTW: the library links its own FFTW in privately (libzarnix.so exports
 * no FFTW symbol, zarnix.dll only the functions below), so a program's own
 * FFTW, on any thread, has a planner and wisdom of its own and needs no care.
 * A library built against the system's shared FFTW (ZARNIX_SYSTEM_FFTW)
 * shares that FFTW's planner and wisdom with the program: a program that
 * then calls FFTW's planner itself on other threads while zarnix plans are
 * made must make it thread-safe (fftw_make_planner_thread_safe), since the
 * library's lock covers only its own calls. */

#ifdef __cplusplus
extern "C" {
#endif

/* Sample types. Each transform has a plan for double signals (_d) and one
 * for float signals (_s); a plan also runs complex signals of its
 * precision (_cd: complex_d samples, _cs: complex_s), whose transform is
 * the same sum with complex f. Sizes, angles and points are the same types
 * for every sample type (int64_t and double); a float plan's tables are
 * computed in double or double-double and rounded once, and its outputs
 * are complex_s. A Goertzel run of complex signals takes them a piece of
 * 16384 samples at a time (at few points, fewer than fill a group of
 * vectors, more), split at few points into scratch of two real ones; past
 * one piece it keeps the sums of every group of points in scratch too (the
 * direct call also their tables), and returns -1 with errno ENOMEM when it
 * cannot get its scratch. */
typedef struct zarnix_chzt_plan *chzt_plan_d;
typedef struct zarnix_chzt_plan_s *chzt_plan_s;
typedef struct zarnix_gga_plan *gga_plan_d;
typedef struct zarnix_gga_plan_s *gga_plan_s;

/* 64-byte aligned memory of at least `bytes` bytes. A request of 0 bytes
 * gives a pointer that zarnix_free accepts; a negative one gives NULL with
 * errno EINVAL, and memory that cannot be had NULL with errno ENOMEM. */
ZARNIX_API void *zarnix_malloc(int64_t bytes);
/* Frees what zarnix_malloc returned; NULL does nothing. */
ZARNIX_API void zarnix_free(void *p);

/* Chirp Z-transform plan for signals of L samples and K outputs:
 *   c[k] = sum_{n<L} f[n] exp(-i n (o + k d)),
 * d the angular step and o the start angle, in radians per sample. K comes
 * before L: the timing programs' interface fixes this order, and it stays.
 * Since n and k are whole, d and o count modulo 2 pi: the plan reduces them
 * exactly first, so every finite d and o, however large, gives the transform
 * to full accuracy. A NaN or infinite d or o gives a null plan with errno EINVAL.
 * When K is small next to L the plan cuts the signal into blocks of a short
 * FFT, taken in superblocks of S samples; otherwise it makes one FFT of
 * N >= L + K - 1. An estimate of a run's cost decides.
 * Memory: a plan holds its tables and one run's scratch. With blocks, that
 * is the tables of one superblock (about 2 MB up to K = 1000, 19 MB at
 * K = 16384), which do not grow with L, and a row of K values for each of
 * the ceil(L / S) superblocks, 16 K L / S bytes, which does. S grows with K
 * (7616 samples at K = 10, 26432 at 100, 57694 at 1000, fft_length 1), so
 * a plan takes about 0.021, 0.061 and 0.28 bytes a sample. Measured peak
 * resident memory of making a double plan: K = 10, 100 MB at L = 2^32 and
 * 1.4 GB at 2^36; K = 100, 266 MB and 4.1 GB; K = 1000, 1.2 GB at 2^32.
 * Runs that computed those rows instead took up to 32% longer (L = 2^20,
 * K = 10 to 1000), so the plan keeps them; planning computes them once
 * (0.3 s at L = 2^32, K = 10; 3.6 s at K = 1000). With one FFT the plan
 * takes 16 (L + 4 N + 3 K) bytes (201 MB at L = K = 2^20), and for one
 * output about 32 sqrt(L) bytes (2 MB at L = 2^32). A float plan takes half
 * of each, and while it is made 32 N bytes more. A run with other reals adds
 * tables as large as the plan's (below).
 * effort: 0 measures the FFTs the plan makes (slower planning, fastest run),
 * 1 estimates them.
 * fft_length: 1 takes every FFT length from the numbers with prime factors
 * 2, 3, 5 and 7 only, 0 from the powers of two; a one-FFT plan takes the
 * smallest such N >= L + K - 1.
 * A plan that cannot be made is null, with errno set (see the top of this
 * file). */
ZARNIX_API chzt_plan_d create_chzt_plan_fact_d(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length);
/* Transforms W signals of L samples, one after the other in `in`, into W
 * blocks of K values in `out`.
 * Reals other than the plan's (not the same bits) still give the transform
 * for the reals given. The first run with such a pair builds tables for it,
 * which costs about what filling the plan's own tables did (no FFT is
 * planned again): about 35 runs' time at L = 2^10, 25 at L = 2^16 and 3 at
 * L = 2^20, with K = 100. The plan keeps them, in place of the previous other
 * pair's, so that later runs with the same pair cost what a run with the
 * plan's own reals does (within 3% here); runs that alternate between two
 * other pairs build tables at every call. The kept tables take as much
 * memory as the plan's own (released with the plan).
 * Returns -1 with errno ENOMEM when the run cannot get its scratch or, for
 * other reals, their tables, -1 with errno EINVAL when d or o is NaN or
 * infinite, and -1 with errno EOVERFLOW when W L samples or W K outputs are
 * beyond 64 bits (see the top of this file), writing nothing in each case. */
ZARNIX_API int chzt_with_plan_fact_d(chzt_plan_d plan, const double *in, int64_t W, double d,
                                     double o, complex_d *out);
ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d plan);
/* Complex signals: W signals of L complex_d samples, the same sum with
 * complex f, through the same plan (the same tables; only the premultiply
 * of the samples differs, so a complex run costs about what a real one
 * does). */
ZARNIX_API int chzt_with_plan_fact_cd(chzt_plan_d plan, const complex_d *in, int64_t W, double d,
                                      double o, complex_d *out);
/* Float signals: the same plan, sizes and errors on FFTW's float library,
 * real (_s) and complex (_cs) runs; a float plan keeps the tables of the
 * last other reals as a double plan does. */
ZARNIX_API chzt_plan_s create_chzt_plan_fact_s(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length);
ZARNIX_API int chzt_with_plan_fact_s(chzt_plan_s plan, const float *in, int64_t W, double d,
                                     double o, complex_s *out);
ZARNIX_API int chzt_with_plan_fact_cs(chzt_plan_s plan, const complex_s *in, int64_t W, double d,
                                      double o, complex_s *out);
ZARNIX_API int destroy_chzt_plan_s(chzt_plan_s plan);

/* What a chirp Z plan chose, filled in by zarnix_describe_chzt_plan_d or _s:
 * its form, its FFT length and its memory. */
enum zarnix_chzt_form {
    ZARNIX_CHZT_CLASSIC = 0,     /* one FFT of fft_points >= L + K - 1 over the whole signal */
    ZARNIX_CHZT_PARTITIONED = 1, /* blocks of `block` samples, each through an FFT of
                                    fft_points, for few outputs of a long signal */
    ZARNIX_CHZT_DIRECT = 2,      /* no FFT: one output of a double plan summed directly */
    ZARNIX_CHZT_FOLDED = 3       /* a grid plan's: the signal folded into q sums, their DFT
                                    (fft_points = q), the outputs picked from it */
};
struct zarnix_chzt_plan_info {
    int form;           /* an enum zarnix_chzt_form */
    int64_t fft_points; /* the FFT length; 0 in the direct form and when L or K is 0 */
    int64_t block;      /* samples per block in the partitioned form, 0 in the others */
    int64_t plan_bytes; /* what the plan holds from its creation to its destruction: its
                           tables, the scratch it keeps for a run and, once a run was given
                           reals other than the plan's, the tables it keeps for them (as
                           many bytes again); FFTW's own plans are not counted */
    int64_t run_bytes;  /* the scratch a run works in: the one the plan keeps (counted in
                           plan_bytes), or a new one for a run that finds it in use by
                           another thread */
    int64_t grid;       /* q of a grid plan (below), 0 for a plan of reals */
    double step, start; /* the plan's own reals d and o: those it was made with, or for a
                           grid plan the doubles its runs must be given */
};
/* Fills *info for `plan`. Returns 0, or -1 with errno EINVAL and *info
 * unchanged when plan or info is null. A plan of L or K 0 is classic with
 * no FFT and no bytes. A float plan is never direct. */
ZARNIX_API int zarnix_describe_chzt_plan_d(chzt_plan_d plan, struct zarnix_chzt_plan_info *info);
ZARNIX_API int zarnix_describe_chzt_plan_s(chzt_plan_s plan, struct zarnix_chzt_plan_info *info);

/* Grid plans: a chirp Z plan whose start and step are fractions of a turn,
 *   c[k] = sum_{n<L} f[n] exp(-2 pi i n (a + k b) / q),
 * for any 64-bit a and b (negative ones too) and q > 0. Every phase is
 * reduced in integers (n (2 a + n b), 2 n0 k + k^2 and the like modulo 2 q,
 * with 128-bit products), and each table value is the sine and cosine of
 * that exact fraction of a turn, so the transform is exact whatever L, K, a,
 * b and q are: the drift that the double nearest 2 pi b / q gives a plan of
 * reals (n k times its rounding) is not there. When the grid repeats within
 * the signal (q small next to L, or up to a few L for many outputs) the plan
 * folds the signal into q sums, g[r] = sum_j f[r + j q], compensated, in one
 * pass, takes their DFT (an FFT of q) and picks c[k] = G[(a + k b) mod q]
 * (describe: ZARNIX_CHZT_FOLDED, fft_points q); otherwise it is a chirp Z
 * plan of the forms above on the exact phases, of the same cost. A cost
 * estimate decides. At L = 2^20 and 100 outputs on the 1/100 grid a folded
 * double run took 0.07 of the partitioned plan's of reals (0.10 and 1.49 ms,
 * one core). effort and fft_length are those of create_chzt_plan_fact_d.
 * A grid plan is run by the same calls as a plan of reals, given its own
 * reals (zarnix_describe_chzt_plan_d: step and start, the doubles nearest
 * 2 pi b' / q and 2 pi a' / q for a', b' the residues of a and b modulo q in
 * (-q / 2, q / 2]); the run then computes the grid's transform, exact. A run
 * given other reals fails with EINVAL (it keeps no tables for others). A
 * plan that cannot be made is null with errno EINVAL (q <= 0 among the other
 * invalid arguments), ENOMEM or EOVERFLOW (no form can take the sizes: a
 * chirp Z form's FFT past its limit, and q past an FFT's length for the
 * fold). */
ZARNIX_API chzt_plan_d create_chzt_plan_grid_d(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length);
ZARNIX_API chzt_plan_s create_chzt_plan_grid_s(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length);

/* Goertzel plan for M points of signals of L samples:
 *   c[m] = sum_{n<L} f[n] exp(-2 pi i p[m] n),
 * each point p a normalized frequency in cycles per sample, every finite
 * double taken. The arguments come in the order points, M, L: the timing
 * programs' interface fixes this order, and it stays. The plan takes what it
 * needs from `points` when it is built. A plan that cannot be made comes back
 * null with errno ENOMEM, EOVERFLOW or EINVAL (a point NaN or infinite among
 * them; see the top of this file). */
ZARNIX_API gga_plan_d create_gga_plan_d(const double *points, int64_t M, int64_t L);
/* W signals of L samples in `in`, W blocks of M values in `out`. A planned
 * run of any sample type takes at most 40 KB of the calling thread's stack. */
ZARNIX_API int gga_with_plan_d(gga_plan_d plan, const double *in, complex_d *out, int64_t W);
ZARNIX_API int destroy_gga_plan_d(gga_plan_d plan);
/* The same values as the planned call, bit for bit, with no plan. The
 * arguments come in the order in, points, L, W, M, out: the timing programs'
 * interface fixes this order, and it stays. Allocates nothing: its scratch,
 * for 512 points at a time, is on the stack, and with the kernels' own it
 * takes at most 56 KB of the calling thread's stack (gga_s too); returns -1
 * only for invalid arguments (EINVAL, a point NaN or infinite among them) and
 * sizes beyond 64 bits (EOVERFLOW). */
ZARNIX_API int gga_d(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_d *out);

/* Float signals: the same calls, with a plan of their own. */
ZARNIX_API gga_plan_s create_gga_plan_s(const double *points, int64_t M, int64_t L);
ZARNIX_API int gga_with_plan_s(gga_plan_s plan, const float *in, complex_s *out, int64_t W);
ZARNIX_API int destroy_gga_plan_s(gga_plan_s plan);
ZARNIX_API int gga_s(const float *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_s *out);

/* Complex signals, c[m] = sum_{n<L} f[n] exp(-2 pi i p[m] n) with complex
 * f: runs of the plan of their precision, and direct calls that give the
 * planned values bit for bit. At few points, or past 16384 samples, they
 * allocate scratch (see the sample types above). The direct calls take at
 * most 80 KB of the calling thread's stack. */
ZARNIX_API int gga_with_plan_cd(gga_plan_d plan, const complex_d *in, complex_d *out, int64_t W);
ZARNIX_API int gga_with_plan_cs(gga_plan_s plan, const complex_s *in, complex_s *out, int64_t W);
ZARNIX_API int gga_cd(const complex_d *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_d *out);
ZARNIX_API int gga_cs(const complex_s *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_s *out);

/* Goertzel grid plans: the M points are fractions a[m] / q of one common
 * denominator q > 0, any 64-bit a[m] (negative ones too),
 *   c[m] = sum_{n<L} f[n] exp(-2 pi i a[m] n / q),
 * with every phase reduced in integers (128-bit products) and each sine and
 * cosine taken of the exact fraction, so the values are those of the exact
 * points, not of the doubles nearest them. Two forms, chosen by a fixed
 * estimate of a run's cost:
 * - folded, when q is small next to L (or a little past it, as a
 *   zero-padded DFT): the signal is folded into q sums in one pass,
 *   compensated (each sample less the median of 63 samples spread over the
 *   signal, so that the sums round at the size of the signal's variation),
 *   and c[m] is picked from their real FFT at a[m] mod q. At q = 100,
 *   L = 2^20 and 100 points a run takes about 0.03 of the planned Goertzel's
 *   on the same points as doubles. The plan holds 24 bytes a point and one
 *   run's scratch, 64 to 100 bytes per unit of q (a run on another thread
 *   at the same time allocates its own).
 * - by tables, when q is large next to L: blocks of 128 samples summed
 *   against tables of the exact phases and turned by the exact phase of the
 *   block's start, the signal's mean taken out first and added back in
 *   closed form (for q up to 2^62); 2 kB a point and 32 sqrt(L / 128)
 *   bytes more a point; a run at 100 points and L = 2^20 takes about 4.4
 *   times the planned Goertzel's.
 * The plans are gga_plan_d and gga_plan_s, run and destroyed by the calls
 * above for real and complex signals, with their checks and errors; a run
 * of the folded form may also fail with ENOMEM (its scratch). A plan that
 * cannot be made is null with errno EINVAL (q <= 0, a null `a` with M > 0,
 * a negative M or L), ENOMEM or EOVERFLOW (the tables' bytes past 64 bits).
 * Plans are made with FFTW's estimate (no measuring), so that the direct
 * calls below make the same FFT. */
ZARNIX_API gga_plan_d create_gga_plan_grid_d(const int64_t *a, int64_t M, int64_t q, int64_t L);
ZARNIX_API gga_plan_s create_gga_plan_grid_s(const int64_t *a, int64_t M, int64_t q, int64_t L);
/* The same values as a grid plan's run, bit for bit, with no plan kept: in
 * the order of gga_d, with the points as a[] over q. These calls make the
 * plan's part, run it and release it (they allocate, and may fail with
 * ENOMEM), with the checks of gga_d: EINVAL for q <= 0, a null `a`, `in` or
 * `out` where there is something to read or write, a negative size or W;
 * EOVERFLOW for W L samples or W M outputs past 64 bits; nothing written on
 * failure. */
ZARNIX_API int gga_grid_d(const double *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                          int64_t M, complex_d *out);
ZARNIX_API int gga_grid_s(const float *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                          int64_t M, complex_s *out);
ZARNIX_API int gga_grid_cd(const complex_d *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                           int64_t M, complex_d *out);
ZARNIX_API int gga_grid_cs(const complex_s *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                           int64_t M, complex_s *out);

/* What this build is, as lines of "key value": the library's version
 * (zarnix), FFTW's version (fftw), and the instruction sets chosen on this
 * processor for the Goertzel kernels (goertzel_isa) and the chirp Z-transform
 * loops (chzt_isa). The text is the library's own; do not free it. */
ZARNIX_API const char *zarnix_build_info(void);

#ifdef __cplusplus
}
#endif

#endif
