// Chirp Z plans of either precision: made (sizes chosen, FFTs planned,
// tables filled), run, described and destroyed, one code for both, and the
// choice of the instruction set whose loops a plan runs; the double plans'
// entry points. The method is described in chzt_internal.h.
#include <fftw3.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "alloc.h"
#include "chzt_internal.h"
#include "chzt_other.h"
#include "chzt_scratch.h"
#include "chzt_shape.h"
#include "fft_plan.h"
#include "grid_fold.h"
#include "grid_phase.h"
#include "zarnix.h"

namespace zarnix {

template <class C>
const chzt_kernels_of<C> *chzt_kernels_for(isa_id id) {
    constexpr bool is_double = std::is_same_v<C, complex_d>;
    if (!cpu_has(id)) return nullptr;
    switch (id) {
        case isa_id::baseline:
            if constexpr (is_double)
                return &chzt_kernels_baseline;
            else
                return &chzt_kernels_single_baseline;
#if defined(ZARNIX_X86_KERNELS)
        case isa_id::avx2:
            if constexpr (is_double)
                return &chzt_kernels_avx2;
            else
                return &chzt_kernels_single_avx2;
#endif
        default:
            return nullptr;
    }
}

template const chzt_kernels *chzt_kernels_for<complex_d>(isa_id);

isa_id chzt_best_isa() {
#if defined(ZARNIX_X86_KERNELS)
    return best_isa(isa_id::avx2);
#else
    return isa_id::baseline;
#endif
}

std::mutex chzt_other_tables_lock;

namespace {

// FFTW's planner and destroyer of each precision, by the type of the arrays.
fftw_plan plan_fft(int n, complex_d *in, complex_d *out, int sign, unsigned flags) {
    return fft_plan_dft(n, reinterpret_cast<fftw_complex *>(in),
                        reinterpret_cast<fftw_complex *>(out), sign, flags);
}
fftwf_plan plan_fft(int n, complex_s *in, complex_s *out, int sign, unsigned flags) {
    return fft_plan_dft_s(n, reinterpret_cast<fftwf_complex *>(in),
                          reinterpret_cast<fftwf_complex *>(out), sign, flags);
}
void destroy_fft(fftw_plan plan) { fft_destroy(plan); }
void destroy_fft(fftwf_plan plan) { fft_destroy_s(plan); }

template <class C>
void destroy_ffts(chzt_plan<C> *p) {
    destroy_fft(p->forward);
    destroy_fft(p->backward);
    if constexpr (!std::is_same_v<C, complex_d>) fft_destroy(p->tables_fft);
}

// Bytes of the double work rows a float plan's tables are computed in (a
// double plan computes them in a row of its run scratch).
int64_t double_work_bytes(const chzt_sizes &s) {
    return checked_bytes(2 * s.fft_stride, sizeof(complex_d));
}

// Fills tables t of plan p for the phases ph: in scratch, a double plan's run
// scratch, or in double rows of their own. False (errno ENOMEM) when those
// cannot be had.
template <class C>
bool fill_tables(const chzt_plan<C> *p, const chzt_phases &ph, const chzt_tables_of<C> *t,
                 C *scratch) {
    if constexpr (std::is_same_v<C, complex_d>) {
        chzt_fill_tables<C>(p, ph, t, scratch);
        return true;
    } else {
        auto *work = static_cast<complex_d *>(alloc_table(double_work_bytes(p->sizes)));
        if (work == nullptr) return false;
        chzt_fill_tables<C>(p, ph, t, work);
        zarnix_free(work);
        return true;
    }
}

// Creates a plan of the given sizes; null with errno set when it cannot.
template <class C>
chzt_plan<C> *create_plan(int64_t K, int64_t L, double d, double o, const chzt_grid &grid,
                          int effort, const chzt_sizes &s, const chzt_kernels_of<C> *kernels) {
    constexpr bool is_double = std::is_same_v<C, complex_d>;
    const int64_t tables = chzt_table_bytes<C>(s, K);
    const int64_t run = chzt_run_bytes<C>(s);
    // A float plan's tables are computed in double rows of their own.
    const int64_t work = is_double ? 0 : double_work_bytes(s);
    if (tables < 0 || run < 0 || work < 0 || tables > INT64_MAX - run ||
        work > INT64_MAX - tables - run) {
        errno = EOVERFLOW;
        return nullptr;
    }
    // Refuse before touching memory the machine does not have.
    if (!fits_memory(tables + run + work)) return nullptr;
    auto *p = static_cast<chzt_plan<C> *>(alloc_table(sizeof(chzt_plan<C>)));
    if (p == nullptr) return nullptr;
    *p = chzt_plan<C>{{K,
                       L,
                       d,
                       o,
                       grid,
                       s,
                       {},
                       kernels,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       0,
                       nullptr,
                       nullptr}};
    C *scratch = static_cast<C *>(alloc_table(run));
    if (scratch == nullptr || !chzt_alloc_tables(s, K, &p->tables)) {
        const int saved = errno;
        zarnix_free(scratch);
        zarnix_free(p);
        errno = saved;
        return nullptr;
    }
    // The rows the FFTs are planned on become the scratch the plan keeps for
    // its runs.
    p->scratch = scratch;
    if (!s.direct) {
        // Planned on the arrays a run uses: 64-byte aligned rows, both out
        // of place (FFTW runs those faster than in place, without a buffer
        // of its own); the forward one keeps its input, so the block's
        // padding stays zero, the backward one may overwrite the sums.
        const int64_t row = chzt_row<C>(s);
        const unsigned flags = effort == 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
        p->forward = plan_fft(int(s.N), scratch, scratch + row, FFTW_FORWARD, flags);
        p->backward = plan_fft(int(s.N), scratch + row, scratch + 2 * row, FFTW_BACKWARD,
                               flags | FFTW_DESTROY_INPUT);
        if constexpr (is_double) {
            p->tables_fft = p->forward;
        } else {
            // Planned on double rows of the size the tables are filled in.
            auto *rows = static_cast<complex_d *>(alloc_table(double_work_bytes(s)));
            if (rows != nullptr)
                p->tables_fft =
                    plan_fft(int(s.N), rows, rows + s.fft_stride, FFTW_FORWARD, FFTW_ESTIMATE);
            zarnix_free(rows);
        }
    }
    // FFTW plans every size it is given memory for: a null FFT plan, like
    // tables that cannot be filled, is memory that cannot be had.
    const bool ffts =
        s.direct || (p->forward != nullptr && p->backward != nullptr && p->tables_fft != nullptr);
    const chzt_phases ph =
        grid.q > 0 ? chzt_grid_phases(grid.a, grid.b, grid.q) : chzt_real_phases(d, o);
    if (!ffts || !fill_tables<C>(p, ph, &p->tables, scratch)) {
        destroy_ffts<C>(p);
        chzt_free_tables(&p->tables);
        zarnix_free(scratch);
        zarnix_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    return p;
}

// A plan with no tables and no FFTs: of no samples or outputs, or folded.
template <class C>
chzt_plan<C> plan_without_tables(int64_t K, int64_t L, double d, double o, const chzt_grid &grid,
                                 const chzt_kernels_of<C> *kernels, grid_fold *fold) {
    return {{K,
             L,
             d,
             o,
             grid,
             chzt_sizes{},
             {},
             kernels,
             nullptr,
             nullptr,
             nullptr,
             nullptr,
             0,
             nullptr,
             fold}};
}

// A folded grid plan: its fold of the signal into q sums, whose outputs are
// the bins (a + k b) mod q. Null with errno set when it cannot be made.
template <class C>
chzt_plan<C> *create_folded_plan(int64_t K, int64_t L, double d, double o, const chzt_grid &grid,
                                 int effort, const chzt_kernels_of<C> *kernels) {
    // The bins, passed to the fold, which keeps its own copy.
    const int64_t bytes = checked_bytes(K, sizeof(int64_t)),
                  fold_bytes = grid_fold_bytes(grid.q, K);
    if (bytes < 0 || fold_bytes < 0 || bytes > INT64_MAX - fold_bytes) {
        errno = EOVERFLOW;
        return nullptr;
    }
    if (!fits_memory(bytes + fold_bytes)) return nullptr;
    auto *bins = static_cast<int64_t *>(alloc_table(bytes));
    auto *p = static_cast<chzt_plan<C> *>(alloc_table(sizeof(chzt_plan<C>)));
    if (bins == nullptr || p == nullptr) {
        zarnix_free(bins);
        zarnix_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    const int64_t q = grid.q, step = residue(grid.b, q);
    for (int64_t k = 0, bin = residue(grid.a, q); k < K; ++k, bin = add_residue(bin, step, q))
        bins[k] = bin;
    grid_fold *fold = grid_fold_create(q, L, bins, K, effort);
    zarnix_free(bins);
    if (fold == nullptr) {
        const int saved = errno;
        zarnix_free(p);
        errno = saved;
        return nullptr;
    }
    *p = plan_without_tables<C>(K, L, d, o, grid, kernels, fold);
    return p;
}

// The sizes a plan of values C takes for block_fft and group (see
// zarnix_create_chzt_plan_sized); a float plan takes no direct form.
template <class C>
bool choose_sizes(int64_t K, int64_t L, int fft_length, int64_t block_fft, int64_t group,
                  chzt_sizes *s) {
    constexpr bool is_double = std::is_same_v<C, complex_d>;
    if (block_fft == 0)
        return (is_double && chzt_direct_sizes(L, K, s)) || chzt_choose_sizes(L, K, fft_length, s);
    if (block_fft == -3) return chzt_choose_sizes(L, K, fft_length, s);
    if (block_fft == -2) return chzt_direct_sizes(L, K, s);
    if (block_fft == -1) return chzt_classic_sizes(L, K, fft_length, s);
    return chzt_partitioned_sizes(L, K, block_fft, group, s);
}

// A plan of reals (grid.q 0) or of a grid, whose reals d and o are then its own.
template <class C>
chzt_plan<C> *make_plan(int64_t K, int64_t L, double d, double o, const chzt_grid &grid, int effort,
                        int fft_length, int64_t block_fft, int64_t group, isa_id id) {
    const chzt_kernels_of<C> *kernels = chzt_kernels_for<C>(id);
    const bool valid_options =
        K >= 0 && L >= 0 && (effort == 0 || effort == 1) && (fft_length == 0 || fft_length == 1);
    const int64_t least_block_fft = grid.q > 0 ? -4 : -3;
    if (kernels == nullptr || !valid_options || group < 0 || block_fft < least_block_fft ||
        (block_fft > 0 && block_fft < K) || (block_fft == -2 && !std::is_same_v<C, complex_d>) ||
        !std::isfinite(d) || !std::isfinite(o)) {
        errno = EINVAL;
        return nullptr;
    }
    if (L == 0 || K == 0) {
        // A plan with no FFTs.
        auto *p = static_cast<chzt_plan<C> *>(alloc_table(sizeof(chzt_plan<C>)));
        if (p == nullptr) return nullptr;
        *p = plan_without_tables<C>(K, L, d, o, grid, kernels, nullptr);
        return p;
    }
    chzt_sizes s;
    const bool sized = block_fft != -4 && choose_sizes<C>(K, L, fft_length, block_fft, group, &s);
    // A grid plan folds when asked to (block_fft -4) or, left to choose, when
    // the fold is estimated to cost less than the form the sizes took (the
    // fold's estimate is infinite where no fold can be made).
    if (grid.q > 0) {
        const double fold = grid_fold_cost(grid.q, L, K);
        const bool folds = block_fft == -4 ||
                           (block_fft == 0 &&
                            (sized ? fold < chzt_estimated_ns<C>(s, L, K) : std::isfinite(fold)));
        if (folds && std::isfinite(fold))
            return create_folded_plan<C>(K, L, d, o, grid, effort, kernels);
    }
    if (!sized) {
        errno = EOVERFLOW;
        return nullptr;
    }
    return create_plan<C>(K, L, d, o, grid, effort, s, kernels);
}

}  // namespace

template <class C>
chzt_plan<C> *chzt_create_plan(int64_t K, int64_t L, double d, double o, int effort, int fft_length,
                               int64_t block_fft, int64_t group, isa_id id) {
    return make_plan<C>(K, L, d, o, chzt_grid{0, 0, 0}, effort, fft_length, block_fft, group, id);
}

template <class C>
chzt_plan<C> *chzt_create_grid_plan(int64_t K, int64_t L, int64_t a, int64_t b, int64_t q,
                                    int effort, int fft_length, int64_t block_fft, int64_t group,
                                    isa_id id) {
    if (q <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The reals of the residues in (-q / 2, q / 2], the angles nearest 0.
    auto centred = [q](int64_t x) {
        const int64_t r = residue(x, q);
        return r > q / 2 ? r - q : r;
    };
    const double d = turns_to_radians(centred(b), q), o = turns_to_radians(centred(a), q);
    return make_plan<C>(K, L, d, o, chzt_grid{q, a, b}, effort, fft_length, block_fft, group, id);
}

template <class C, class T>
int chzt_run_plan(chzt_plan<C> *plan, const T *in, int64_t W, double d, double o, C *out) {
    if (plan == nullptr) return refuse(EINVAL);
    // A grid plan runs on its own reals only: it keeps no tables for others.
    const bool own = same_bits(d, plan->d) && same_bits(o, plan->o);
    if (plan->grid.q > 0 && !own) return refuse(EINVAL);
    const int ready = chzt_run_arguments(plan->L, plan->K, in, W, d, o, out, sizeof(C));
    if (ready <= 0) return ready;
    if (plan->fold != nullptr) return grid_fold_run<T>(plan->fold, in, W, out);
    C *scratch = chzt_take_scratch<C>(plan->scratch, chzt_run_bytes<C>(plan->sizes));
    if (scratch == nullptr) return -1;
    if (own) {
        chzt_run_signals<C>(plan, &plan->tables, in, W, out, scratch);
        chzt_give_back_scratch(plan->scratch, scratch);
        return 0;
    }
    // Other reals: the tables kept for them, or new ones that the plan keeps.
    auto build = [&](chzt_tables_of<C> *t) {
        if (!chzt_alloc_tables(plan->sizes, plan->K, t)) return false;
        if (fill_tables<C>(plan, chzt_real_phases(d, o), t, scratch)) return true;
        chzt_free_tables(t);
        return false;
    };
    auto *other = chzt_take_other(plan, d, o, build);
    if (other == nullptr) {
        chzt_give_back_scratch(plan->scratch, scratch);
        return -1;
    }
    chzt_run_signals<C>(plan, &other->tables, in, W, out, scratch);
    chzt_release_other(plan, other);
    chzt_give_back_scratch(plan->scratch, scratch);
    return 0;
}

template <class C>
int chzt_destroy_plan(chzt_plan<C> *plan) {
    if (plan == nullptr) return refuse(EINVAL);
    grid_fold_destroy(plan->fold);
    if (plan->sizes.N > 0 || plan->sizes.direct) {
        if (plan->sizes.N > 0) {
            destroy_ffts<C>(plan);
            // Keep what planning learned for the next process.
            fft_save_wisdom();
        }
        chzt_free_tables(&plan->tables);
        chzt_free_other(plan->other);
        zarnix_free(plan->scratch);
    }
    zarnix_free(plan);
    return 0;
}

template <class C>
int chzt_describe_plan(chzt_plan<C> *plan, zarnix_chzt_shape *shape) {
    if (plan == nullptr || shape == nullptr) return -1;
    const chzt_sizes &s = plan->sizes;
    if (plan->fold != nullptr) {
        // The fold's bins and its scratch, whose bytes a run allocates when
        // another run holds the fold's (within the few bytes of the fold's
        // own fields).
        const int64_t q = plan->grid.q, run = grid_fold_bytes(q, 0);
        *shape = zarnix_chzt_shape{3,   q, 0, 0,       0,      0, grid_fold_bytes(q, plan->K) - run,
                                   run, 0, q, plan->d, plan->o};
        return 0;
    }
    const int64_t other_builds = chzt_other_builds(plan);
    const bool tables = s.N > 0 || s.direct;
    *shape = zarnix_chzt_shape{s.direct        ? 2
                               : s.partitioned ? 1
                                               : 0,
                               s.N,
                               s.B,
                               s.G,
                               s.J,
                               s.superblocks,
                               tables ? chzt_table_bytes<C>(s, plan->K) : 0,
                               tables ? chzt_run_bytes<C>(s) : 0,
                               other_builds,
                               plan->grid.q,
                               plan->d,
                               plan->o};
    return 0;
}

template zarnix_chzt_plan *chzt_create_plan<complex_d>(int64_t, int64_t, double, double, int, int,
                                                       int64_t, int64_t, isa_id);
template zarnix_chzt_plan_s *chzt_create_plan<complex_s>(int64_t, int64_t, double, double, int, int,
                                                         int64_t, int64_t, isa_id);
template zarnix_chzt_plan *chzt_create_grid_plan<complex_d>(int64_t, int64_t, int64_t, int64_t,
                                                            int64_t, int, int, int64_t, int64_t,
                                                            isa_id);
template zarnix_chzt_plan_s *chzt_create_grid_plan<complex_s>(int64_t, int64_t, int64_t, int64_t,
                                                              int64_t, int, int, int64_t, int64_t,
                                                              isa_id);
template int chzt_run_plan<complex_d>(zarnix_chzt_plan *, const double *, int64_t, double, double,
                                      complex_d *);
template int chzt_run_plan<complex_d>(zarnix_chzt_plan *, const complex_d *, int64_t, double,
                                      double, complex_d *);
template int chzt_run_plan<complex_s>(zarnix_chzt_plan_s *, const float *, int64_t, double, double,
                                      complex_s *);
template int chzt_run_plan<complex_s>(zarnix_chzt_plan_s *, const complex_s *, int64_t, double,
                                      double, complex_s *);
template int chzt_destroy_plan<complex_d>(zarnix_chzt_plan *);
template int chzt_destroy_plan<complex_s>(zarnix_chzt_plan_s *);
template int chzt_describe_plan<complex_d>(zarnix_chzt_plan *, zarnix_chzt_shape *);
template int chzt_describe_plan<complex_s>(zarnix_chzt_plan_s *, zarnix_chzt_shape *);
template const chzt_kernels_s *chzt_kernels_for<complex_s>(isa_id);

chzt_plan_d chzt_create_plan_isa(int64_t K, int64_t L, double d, double o, int effort,
                                 int fft_length, int64_t block_fft, int64_t group, isa_id id) {
    return chzt_create_plan<complex_d>(K, L, d, o, effort, fft_length, block_fft, group, id);
}

}  // namespace zarnix

extern "C" {

ZARNIX_API chzt_plan_d create_chzt_plan_fact_d(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    return zarnix_create_chzt_plan_sized(K, L, d, o, effort, fft_length, 0, 0);
}

chzt_plan_d zarnix_create_chzt_plan_sized(int64_t K, int64_t L, double d, double o, int effort,
                                          int fft_length, int64_t block_fft, int64_t group) {
    using namespace zarnix;
    return chzt_create_plan_isa(K, L, d, o, effort, fft_length, block_fft, group, chzt_best_isa());
}

ZARNIX_API chzt_plan_d create_chzt_plan_grid_d(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length) {
    return zarnix_create_chzt_plan_grid_sized(K, L, a, b, q, effort, fft_length, 0, 0);
}

chzt_plan_d zarnix_create_chzt_plan_grid_sized(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length,
                                               int64_t block_fft, int64_t group) {
    using namespace zarnix;
    return chzt_create_grid_plan<complex_d>(K, L, a, b, q, effort, fft_length, block_fft, group,
                                            chzt_best_isa());
}

ZARNIX_API int chzt_with_plan_fact_d(chzt_plan_d plan, const double *in, int64_t W, double d,
                                     double o, complex_d *out) {
    return zarnix::chzt_run_plan<complex_d>(plan, in, W, d, o, out);
}

ZARNIX_API int chzt_with_plan_fact_cd(chzt_plan_d plan, const complex_d *in, int64_t W, double d,
                                      double o, complex_d *out) {
    return zarnix::chzt_run_plan<complex_d>(plan, in, W, d, o, out);
}

ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d plan) {
    return zarnix::chzt_destroy_plan<complex_d>(plan);
}

int zarnix_chzt_plan_shape(chzt_plan_d plan, zarnix_chzt_shape *shape) {
    return zarnix::chzt_describe_plan<complex_d>(plan, shape);
}

int zarnix_chzt_plan_without_prefetch(chzt_plan_d plan) {
#if defined(ZARNIX_X86_KERNELS)
    if (plan != nullptr && plan->kernels == &zarnix::chzt_kernels_avx2) {
        plan->kernels = &zarnix::chzt_kernels_avx2_no_prefetch;
        return 0;
    }
#endif
    (void)plan;
    return -1;
}

}  // extern "C"
