#include "accuracy_rows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "exact_reference.h"
#include "gga_points.h"
#include "peer_methods.h"
#if defined(ZARNIX_HAVE_DFT_MATRIX)
#include "dft_matrix.h"
#endif
#include "zarnix.h"

namespace {

// The seed of every accuracy run's signal.
constexpr unsigned signal_seed = 20261220;

// Errors of got[i] against exact[i], i < n.
accuracy_row errors_of(const char *name, int64_t L, const complex_d *got, const exact::ddc *ref,
                       int64_t n) {
    accuracy_row row{name, L, n, 0.0, 0.0, 0};
    double err2 = 0.0, norm2 = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        // got - exact, the exact value's two parts taken away in turn.
        const double dr = (got[i].re - ref[i].re.hi) - ref[i].re.lo;
        const double di = (got[i].im - ref[i].im.hi) - ref[i].im.lo;
        const double e2 = dr * dr + di * di;
        const double r2 = ref[i].re.hi * ref[i].re.hi + ref[i].im.hi * ref[i].im.hi;
        err2 += e2;
        norm2 += r2;
        const double rel = std::sqrt(e2 / r2);
        if (i == 0 || rel > row.max_rel || std::isnan(rel)) {
            row.max_rel = rel;
            row.worst = i;
        }
    }
    row.rel_l2 = std::sqrt(err2 / norm2);
    return row;
}

// The library's chirp Z-transform with FFT length option `fft_length`.
// Effort 1 (FFTW estimates): measuring the FFTs would take most of a run.
bool library_chzt(const double *f, int64_t L, int64_t K, int fft_length, complex_d *out) {
    const chzt_plan_d plan =
        create_chzt_plan_fact_d(K, L, accuracy_angular_step, accuracy_start_angle, 1, fft_length);
    const bool ok = plan != nullptr && chzt_with_plan_fact_d(plan, f, 1, accuracy_angular_step,
                                                             accuracy_start_angle, out) == 0;
    destroy_chzt_plan_d(plan);
    return ok;
}

bool library_gga_plan(const double *f, int64_t L, const double *points, int64_t M, complex_d *out) {
    const gga_plan_d plan = create_gga_plan_d(points, M, L);
    const bool ok = plan != nullptr && gga_with_plan_d(plan, f, out, 1) == 0;
    destroy_gga_plan_d(plan);
    return ok;
}

}  // namespace

std::vector<double> accuracy_signal(int64_t L) {
    std::vector<double> f(static_cast<size_t>(L));
    srand(signal_seed);
    for (double &x : f) x = double(draw_15bit()) / 32767.0;
    return f;
}

std::vector<double> points_near_zero(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    for (int64_t i = 0; i < M; ++i) p[size_t(i)] = 1e-6 * double(i + 1);
    return p;
}

std::vector<double> points_near_half(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    for (int64_t i = 0; i < M; ++i) p[size_t(i)] = 0.5 - 1e-6 * double(i + 1);
    return p;
}

bool accuracy_rows(int64_t L, int64_t M, int threads, const char *scipy_peer,
                   std::vector<accuracy_row> *rows, std::string *error) {
    const std::vector<double> f = accuracy_signal(L);
    std::vector<double> programs_points(static_cast<size_t>(M));
    fill_gga_points_d(programs_points.data(), M);
    const std::vector<double> near_zero = points_near_zero(M), near_half = points_near_half(M);

    // The exact values.
    const size_t outputs = size_t(M);
    std::vector<exact::ddc> exact_chzt(outputs), exact_points(outputs), exact_zero(outputs),
        exact_half(outputs);
    exact::chzt_exact(f.data(), L, accuracy_angular_step, accuracy_start_angle, M,
                      exact_chzt.data(), threads);
    exact::gga_exact(f.data(), L, programs_points.data(), M, exact_points.data(), threads);
    exact::gga_exact(f.data(), L, near_zero.data(), M, exact_zero.data(), threads);
    exact::gga_exact(f.data(), L, near_half.data(), M, exact_half.data(), threads);

    std::vector<complex_d> got(outputs);
    auto add = [&](const char *name, const std::vector<exact::ddc> &ref) {
        rows->push_back(errors_of(name, L, got.data(), ref.data(), M));
    };
    auto fail = [&](const std::string &why) {
        *error = why;
        return false;
    };
    auto refused = [&](const char *call) {
        return fail(std::string("the library refused ") + call);
    };

    // The library.
    for (int option : {1, 0}) {
        if (!library_chzt(f.data(), L, M, option, got.data()))
            return refused(option == 1 ? "the chirp Z-transform (option 1)"
                                       : "the chirp Z-transform (option 0)");
        add(option == 1 ? "zarnix_chzt_opt1" : "zarnix_chzt_opt0", exact_chzt);
    }
    if (!library_gga_plan(f.data(), L, programs_points.data(), M, got.data()))
        return refused("the planned Goertzel");
    add("zarnix_gga_plan", exact_points);
    if (gga_d(f.data(), programs_points.data(), L, 1, M, got.data()) != 0)
        return refused("the direct Goertzel");
    add("zarnix_gga", exact_points);
    if (!library_gga_plan(f.data(), L, near_zero.data(), M, got.data()))
        return refused("the planned Goertzel near 0");
    add("zarnix_gga_plan_near_0", exact_zero);
    if (!library_gga_plan(f.data(), L, near_half.data(), M, got.data()))
        return refused("the planned Goertzel near 1/2");
    add("zarnix_gga_plan_near_half", exact_half);

    // The peers, not the library.
    textbook_goertzel(f.data(), L, programs_points.data(), M, got.data());
    add("peer_gga_textbook", exact_points);
    textbook_goertzel(f.data(), L, near_zero.data(), M, got.data());
    add("peer_gga_textbook_near_0", exact_zero);
    textbook_goertzel(f.data(), L, near_half.data(), M, got.data());
    add("peer_gga_textbook_near_half", exact_half);
    // FFTW estimates: measuring the FFT would take most of a run.
    common_chzt chzt;
    if (!make_common_chzt(L, M, accuracy_angular_step, accuracy_start_angle, FFTW_ESTIMATE, &chzt))
        return fail("FFTW refused the common chirp Z-transform");
    run_common_chzt(chzt, f.data(), got.data());
    free_common_chzt(&chzt);
    add("peer_chzt_common", exact_chzt);
#if defined(ZARNIX_HAVE_DFT_MATRIX)
    const int64_t table_bytes = dft_table_bytes(L, M);
    std::vector<double> table;
    if (table_bytes <= physical_memory_bytes() / 2) {
        table.resize(size_t(table_bytes / 8));
        fill_dft_table(L, M, accuracy_angular_step, accuracy_start_angle, table.data());
        run_dft_matrix(table.data(), L, M, f.data(), got.data());
        add("peer_dft_matrix", exact_chzt);
    } else {
        fprintf(stderr,
                "zarnix_accuracy: the DFT matrix's table (%lld bytes) is beyond half the "
                "memory: its row is left out\n",
                (long long)table_bytes);
    }
#endif
    if (scipy_peer != nullptr) {
        std::string why;
        if (!run_values_program(scipy_peer, f.data(), L, M, got.data(), &why))
            return fail(std::string("the SciPy peer: ") + why);
        add("peer_chzt_scipy", exact_chzt);
    }
    return true;
}
