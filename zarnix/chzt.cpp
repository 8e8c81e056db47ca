// The chirp Z-transform's entry points: plans made (sizes chosen, FFTs
// planned, tables filled), run, described and destroyed, and the choice of
// the instruction set whose loops a plan runs. The method is described in
// chzt_internal.h.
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
#include "zarnix.h"

namespace zarnix {

const chzt_kernels *chzt_kernels_for(isa_id id) {
    if (!cpu_has(id)) return nullptr;
    switch (id) {
        case isa_id::baseline:
            return &chzt_kernels_baseline;
#if defined(ZARNIX_X86_KERNELS)
        case isa_id::avx2:
            return &chzt_kernels_avx2;
#endif
        default:
            return nullptr;
    }
}

isa_id chzt_best_isa() {
#if defined(ZARNIX_X86_KERNELS)
    return best_isa(isa_id::avx2);
#else
    return isa_id::baseline;
#endif
}

std::mutex chzt_other_tables_lock;

namespace {

// Bytes of one run's scratch (-1 when they overflow).
int64_t run_bytes(const chzt_sizes &s) {
    return checked_bytes(chzt_run_values(s), sizeof(complex_d));
}

// Creates a plan of the given sizes; null with errno set when it cannot.
chzt_plan_d create_plan(int64_t K, int64_t L, double d, double o, int effort, const chzt_sizes &s,
                        const chzt_kernels *kernels) {
    const int64_t tables = chzt_table_bytes(s, K);
    const int64_t run = run_bytes(s);
    if (tables < 0 || run < 0 || tables > INT64_MAX - run) {
        errno = EOVERFLOW;
        return nullptr;
    }
    // Refuse before touching memory the machine does not have.
    if (!fits_memory(tables + run)) return nullptr;
    zarnix_chzt_plan *p = static_cast<zarnix_chzt_plan *>(alloc_table(sizeof(zarnix_chzt_plan)));
    if (p == nullptr) return nullptr;
    *p = zarnix_chzt_plan{K,       L,       d,       o,       s, chzt_tables{},
                          kernels, nullptr, nullptr, nullptr, 0, nullptr};
    complex_d *work = static_cast<complex_d *>(alloc_table(run));
    if (work == nullptr || !chzt_alloc_tables(s, K, &p->tables)) {
        const int saved = errno;
        zarnix_free(work);
        zarnix_free(p);
        errno = saved;
        return nullptr;
    }
    // The work row of the tables' FFTs becomes the scratch the plan keeps
    // for its runs.
    p->scratch = work;
    if (s.direct) {
        chzt_fill_tables(p, d, o, &p->tables, work);
        return p;
    }
    // Planned on the arrays a run uses: 64-byte aligned rows, both out of
    // place (FFTW runs those faster than in place, without a buffer of its
    // own); the forward one keeps its input, so the block's padding stays
    // zero, the backward one may overwrite the sums.
    fftw_complex *a = reinterpret_cast<fftw_complex *>(work);
    fftw_complex *b = reinterpret_cast<fftw_complex *>(work + s.fft_stride);
    fftw_complex *c = reinterpret_cast<fftw_complex *>(work + 2 * s.fft_stride);
    const unsigned flags = effort == 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
    p->forward = fft_plan_dft(int(s.N), a, b, FFTW_FORWARD, flags);
    p->backward = fft_plan_dft(int(s.N), b, c, FFTW_BACKWARD, flags | FFTW_DESTROY_INPUT);
    if (p->forward == nullptr || p->backward == nullptr) {
        // FFTW plans every size it is given memory for.
        fft_destroy(p->forward);
        fft_destroy(p->backward);
        chzt_free_tables(&p->tables);
        zarnix_free(work);
        zarnix_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    chzt_fill_tables(p, d, o, &p->tables, work);
    return p;
}

bool valid_options(int64_t K, int64_t L, int effort, int fft_length) {
    return K >= 0 && L >= 0 && (effort == 0 || effort == 1) && (fft_length == 0 || fft_length == 1);
}

// A plan with no FFTs: L or K is 0.
chzt_plan_d create_empty_plan(int64_t K, int64_t L, double d, double o,
                              const chzt_kernels *kernels) {
    zarnix_chzt_plan *p = static_cast<zarnix_chzt_plan *>(alloc_table(sizeof(zarnix_chzt_plan)));
    if (p == nullptr) return nullptr;
    *p = zarnix_chzt_plan{K,       L,       d,       o, chzt_sizes{}, chzt_tables{}, kernels,
                          nullptr, nullptr, nullptr, 0, nullptr};
    return p;
}

// A run on W signals of samples T (double or complex_d).
template <class T>
int run_with_plan(chzt_plan_d plan, const T *in, int64_t W, double d, double o, complex_d *out) {
    if (plan == nullptr) return refuse(EINVAL);
    const int ready = chzt_run_arguments(plan->L, plan->K, in, W, d, o, out, sizeof(complex_d));
    if (ready <= 0) return ready;
    complex_d *scratch = chzt_take_scratch<complex_d>(plan->scratch, run_bytes(plan->sizes));
    if (scratch == nullptr) return -1;
    if (same_bits(d, plan->d) && same_bits(o, plan->o)) {
        chzt_run_signals(plan, &plan->tables, in, W, out, scratch);
        chzt_give_back_scratch(plan->scratch, scratch);
        return 0;
    }
    // Other reals: the tables kept for them, or new ones that the plan keeps.
    auto build = [&](chzt_tables *t) {
        if (!chzt_alloc_tables(plan->sizes, plan->K, t)) return false;
        chzt_fill_tables(plan, d, o, t, scratch);
        return true;
    };
    auto *other = chzt_take_other(plan, d, o, build, chzt_free_tables);
    if (other == nullptr) {
        chzt_give_back_scratch(plan->scratch, scratch);
        return -1;
    }
    chzt_run_signals(plan, &other->tables, in, W, out, scratch);
    chzt_release_other(plan, other, chzt_free_tables);
    chzt_give_back_scratch(plan->scratch, scratch);
    return 0;
}

}  // namespace

chzt_plan_d chzt_create_plan_isa(int64_t K, int64_t L, double d, double o, int effort,
                                 int fft_length, int64_t block_fft, int64_t group, isa_id id) {
    const chzt_kernels *kernels = chzt_kernels_for(id);
    if (kernels == nullptr || !valid_options(K, L, effort, fft_length) || group < 0 ||
        block_fft < -3 || (block_fft > 0 && block_fft < K) || !std::isfinite(d) ||
        !std::isfinite(o)) {
        errno = EINVAL;
        return nullptr;
    }
    if (L == 0 || K == 0) return create_empty_plan(K, L, d, o, kernels);
    chzt_sizes s;
    bool ok;
    if (block_fft == 0)
        ok = chzt_direct_sizes(L, K, &s) || chzt_choose_sizes(L, K, fft_length, &s);
    else if (block_fft == -3)
        ok = chzt_choose_sizes(L, K, fft_length, &s);
    else if (block_fft == -2)
        ok = chzt_direct_sizes(L, K, &s);
    else if (block_fft == -1)
        ok = chzt_classic_sizes(L, K, fft_length, &s);
    else
        ok = chzt_partitioned_sizes(L, K, block_fft, group, &s);
    if (!ok) {
        errno = EOVERFLOW;
        return nullptr;
    }
    return create_plan(K, L, d, o, effort, s, kernels);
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

ZARNIX_API int chzt_with_plan_fact_d(chzt_plan_d plan, const double *in, int64_t W, double d,
                                     double o, complex_d *out) {
    return zarnix::run_with_plan(plan, in, W, d, o, out);
}

ZARNIX_API int chzt_with_plan_fact_cd(chzt_plan_d plan, const complex_d *in, int64_t W, double d,
                                      double o, complex_d *out) {
    return zarnix::run_with_plan(plan, in, W, d, o, out);
}

ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d plan) {
    using namespace zarnix;
    if (plan == nullptr) return refuse(EINVAL);
    if (plan->sizes.N > 0 || plan->sizes.direct) {
        if (plan->sizes.N > 0) {
            fft_destroy(plan->forward);
            fft_destroy(plan->backward);
            // Keep what planning learned for the next process.
            fft_save_wisdom();
        }
        chzt_free_tables(&plan->tables);
        chzt_free_other(plan->other, chzt_free_tables);
        zarnix_free(plan->scratch);
    }
    zarnix_free(plan);
    return 0;
}

int zarnix_chzt_plan_shape(chzt_plan_d plan, zarnix_chzt_shape *shape) {
    using namespace zarnix;
    if (plan == nullptr || shape == nullptr) return -1;
    const chzt_sizes &s = plan->sizes;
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
                               tables ? chzt_table_bytes(s, plan->K) : 0,
                               tables ? run_bytes(s) : 0,
                               other_builds};
    return 0;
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
