// Chirp Z plans for float signals: made with the double plan's sizes, their
// tables computed in double and rounded once to float, run on FFTW's float
// library with float loops.
#include <fftw3.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "chzt_internal.h"
#include "chzt_other.h"
#include "chzt_scratch.h"
#include "chzt_shape.h"
#include "fft_plan.h"
#include "zarnix.h"

namespace zarnix {
namespace {

// Bytes of the float tables, or -1 when they overflow.
int64_t table_bytes(const chzt_sizes &s, int64_t K) {
    const int64_t stride = chzt_stride_s(s);
    const int64_t slice_values = s.slice_count > INT64_MAX / stride ? -1 : s.slice_count * stride;
    // The postmultiply rows and the two level rows.
    const int64_t post_values = s.superblocks > INT64_MAX / K - 2 ? -1 : (s.superblocks + 2) * K;
    if (slice_values < 0 || post_values < 0) return -1;
    const int64_t premul_values = (s.premul_count + 7) / 8 * 8;
    if (premul_values > INT64_MAX - slice_values - post_values) return -1;
    return checked_bytes(premul_values + slice_values + post_values, sizeof(complex_s));
}

// Bytes of a float run's scratch, three rows as a double run's
// (chzt_run_values); -1 when they overflow.
int64_t run_bytes(const chzt_sizes &s) {
    return checked_bytes(3 * chzt_stride_s(s), sizeof(complex_s));
}

bool alloc_tables(const chzt_sizes &s, int64_t K, chzt_tables_s *t) {
    t->memory = alloc_table(table_bytes(s, K));
    if (t->memory == nullptr) return false;
    t->premul = static_cast<complex_s *>(t->memory);
    t->slices = t->premul + (s.premul_count + 7) / 8 * 8;
    t->post = t->slices + s.slice_count * chzt_stride_s(s);
    t->level = t->post + s.superblocks * K;
    return true;
}

void free_tables(const chzt_tables_s *t) { zarnix_free(t->memory); }

complex_s rounded(complex_d z) { return {float(z.re), float(z.im)}; }

// The tables for (d, o): computed in double as a double plan's, then
// rounded. False (errno ENOMEM) when the double tables cannot be had.
bool fill_tables(const zarnix_chzt_plan_s *p, double d, double o, const chzt_tables_s *t) {
    const chzt_sizes &s = p->sizes;
    chzt_tables dt;
    complex_d *work =
        static_cast<complex_d *>(alloc_table(checked_bytes(2 * s.fft_stride, sizeof(complex_d))));
    if (work == nullptr || !chzt_alloc_tables(s, p->K, &dt)) {
        zarnix_free(work);
        errno = ENOMEM;
        return false;
    }
    zarnix_chzt_plan view = {p->K,    p->L,          d,       o,       s, dt,
                             nullptr, p->tables_fft, nullptr, nullptr, 0, nullptr};
    chzt_fill_tables(&view, d, o, &dt, work);
    for (int64_t n = 0; n < s.premul_count; ++n) t->premul[n] = rounded(dt.premul[n]);
    for (int64_t j = 0; j < s.slice_count; ++j)
        for (int64_t i = 0; i < s.N; ++i)
            t->slices[j * chzt_stride_s(s) + i] = rounded(dt.slices[j * s.fft_stride + i]);
    for (int64_t i = 0; i < s.superblocks * p->K; ++i) t->post[i] = rounded(dt.post[i]);
    for (int64_t i = 0; i < 2 * p->K; ++i) t->level[i] = rounded(dt.level[i]);
    chzt_free_tables(&dt);
    zarnix_free(work);
    return true;
}

}  // namespace

const chzt_kernels_s *chzt_kernels_single() {
#if defined(ZARNIX_X86_KERNELS)
    if (chzt_best_isa() == isa_id::avx2) return &chzt_kernels_single_avx2;
#endif
    return &chzt_kernels_single_baseline;
}

namespace {

void destroy_ffts(zarnix_chzt_plan_s *p) {
    fft_destroy_s(p->forward);
    fft_destroy_s(p->backward);
    fft_destroy(p->tables_fft);
}

}  // namespace

}  // namespace zarnix

namespace {

using namespace zarnix;

chzt_plan_s create(int64_t K, int64_t L, double d, double o, int effort, int fft_length) {
    if (K < 0 || L < 0 || (effort != 0 && effort != 1) || (fft_length != 0 && fft_length != 1) ||
        !std::isfinite(d) || !std::isfinite(o)) {
        errno = EINVAL;
        return nullptr;
    }
    auto *p = static_cast<zarnix_chzt_plan_s *>(alloc_table(sizeof(zarnix_chzt_plan_s)));
    if (p == nullptr) return nullptr;
    *p = zarnix_chzt_plan_s{K,
                            L,
                            d,
                            o,
                            chzt_sizes{},
                            {nullptr, nullptr, nullptr, nullptr, nullptr},
                            nullptr,
                            nullptr,
                            nullptr,
                            chzt_kernels_single(),
                            nullptr,
                            0,
                            nullptr};
    if (L == 0 || K == 0) return p;
    chzt_sizes s;
    if (!chzt_choose_sizes(L, K, fft_length, &s)) {
        zarnix_free(p);
        errno = EOVERFLOW;
        return nullptr;
    }
    const int64_t tables = table_bytes(s, K);
    const int64_t run = run_bytes(s);
    const int64_t double_tables = chzt_table_bytes(s, K);
    if (tables < 0 || run < 0 || double_tables < 0 || tables > INT64_MAX - run ||
        double_tables > INT64_MAX - tables - run) {
        zarnix_free(p);
        errno = EOVERFLOW;
        return nullptr;
    }
    // The double tables exist while the float ones are filled.
    if (!fits_memory(tables + run + double_tables)) {
        zarnix_free(p);
        return nullptr;
    }
    p->sizes = s;
    auto *work = static_cast<complex_s *>(alloc_table(run));
    auto *dwork =
        static_cast<complex_d *>(alloc_table(checked_bytes(2 * s.fft_stride, sizeof(complex_d))));
    if (work == nullptr || dwork == nullptr || !alloc_tables(s, K, &p->tables)) {
        zarnix_free(work);
        zarnix_free(dwork);
        zarnix_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    // Planned on the arrays a run uses, both out of place as a double plan's.
    auto *a = reinterpret_cast<fftwf_complex *>(work);
    auto *b = reinterpret_cast<fftwf_complex *>(work + chzt_stride_s(s));
    const unsigned flags = effort == 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
    p->forward = fft_plan_dft_s(int(s.N), a, b, FFTW_FORWARD, flags);
    p->backward = fft_plan_dft_s(int(s.N), b, b + chzt_stride_s(s), FFTW_BACKWARD,
                                 flags | FFTW_DESTROY_INPUT);
    p->tables_fft = fft_plan_dft(int(s.N), reinterpret_cast<fftw_complex *>(dwork),
                                 reinterpret_cast<fftw_complex *>(dwork + s.fft_stride),
                                 FFTW_FORWARD, FFTW_ESTIMATE);
    zarnix_free(dwork);
    const bool ok = p->forward != nullptr && p->backward != nullptr && p->tables_fft != nullptr &&
                    fill_tables(p, d, o, &p->tables);
    if (!ok) {
        zarnix_free(work);
        destroy_ffts(p);
        zarnix_free(p->tables.memory);
        zarnix_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    // The rows the FFTs were planned on are the scratch the plan keeps for
    // its runs.
    p->scratch = work;
    return p;
}

template <class T>
int run(chzt_plan_s plan, const T *in, int64_t W, double d, double o, complex_s *out) {
    if (plan == nullptr) return refuse(EINVAL);
    const int ready = chzt_run_arguments(plan->L, plan->K, in, W, d, o, out, sizeof(complex_s));
    if (ready <= 0) return ready;
    auto *scratch = chzt_take_scratch<complex_s>(plan->scratch, run_bytes(plan->sizes));
    if (scratch == nullptr) return -1;
    if (same_bits(d, plan->d) && same_bits(o, plan->o)) {
        chzt_run_signals_s(plan, &plan->tables, in, W, out, scratch);
        chzt_give_back_scratch(plan->scratch, scratch);
        return 0;
    }
    // Other reals: the tables kept for them, or new ones that the plan keeps.
    auto build = [&](chzt_tables_s *t) {
        if (!alloc_tables(plan->sizes, plan->K, t)) return false;
        if (fill_tables(plan, d, o, t)) return true;
        free_tables(t);
        return false;
    };
    auto *other = chzt_take_other(plan, d, o, build, free_tables);
    if (other == nullptr) {
        chzt_give_back_scratch(plan->scratch, scratch);
        return -1;
    }
    chzt_run_signals_s(plan, &other->tables, in, W, out, scratch);
    chzt_release_other(plan, other, free_tables);
    chzt_give_back_scratch(plan->scratch, scratch);
    return 0;
}

}  // namespace

extern "C" {

ZARNIX_API chzt_plan_s create_chzt_plan_fact_s(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    return create(K, L, d, o, effort, fft_length);
}

ZARNIX_API int chzt_with_plan_fact_s(chzt_plan_s plan, const float *in, int64_t W, double d,
                                     double o, complex_s *out) {
    return run(plan, in, W, d, o, out);
}

ZARNIX_API int chzt_with_plan_fact_cs(chzt_plan_s plan, const complex_s *in, int64_t W, double d,
                                      double o, complex_s *out) {
    return run(plan, in, W, d, o, out);
}

ZARNIX_API int destroy_chzt_plan_s(chzt_plan_s plan) {
    if (plan == nullptr) return refuse(EINVAL);
    if (plan->sizes.N > 0) {
        destroy_ffts(plan);
        fft_save_wisdom();
        free_tables(&plan->tables);
        chzt_free_other(plan->other, free_tables);
        zarnix_free(plan->scratch);
    }
    zarnix_free(plan);
    return 0;
}

int zarnix_chzt_plan_shape_s(chzt_plan_s plan, zarnix_chzt_shape *shape) {
    if (plan == nullptr || shape == nullptr) return -1;
    const chzt_sizes &s = plan->sizes;
    *shape = zarnix_chzt_shape{s.partitioned ? 1 : 0,
                               s.N,
                               s.B,
                               s.G,
                               s.J,
                               s.superblocks,
                               s.N > 0 ? table_bytes(s, plan->K) : 0,
                               s.N > 0 ? run_bytes(s) : 0,
                               chzt_other_builds(plan)};
    return 0;
}

}  // extern "C"
