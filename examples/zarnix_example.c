/* Plan, run and destroy each zarnix transform on one signal, and check the
 * outputs against the sums they stand for. Exits 0 when every output agrees.
 * Build: cc zarnix_example.c $(pkg-config --cflags --libs zarnix) -lm */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <zarnix/zarnix.h>

enum { L = 1000, K = 4, M = 3 };

/* Reports a failed call with what errno says. */
static int failed(const char *call) {
    fprintf(stderr, "%s: %s\n", call, strerror(errno));
    return 1;
}

/* How far out is from the naive sum of f[n] exp(-i n theta(k)), theta(k) =
 * start + k step, for `count` outputs, relative to the sum of |f[n]|. */
static double worst_error(const double *f, const complex_d *out, int count, double start,
                          double step) {
    double scale = 0, worst = 0;
    for (int n = 0; n < L; ++n) scale += fabs(f[n]);
    for (int k = 0; k < count; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < L; ++n) {
            re += f[n] * cos(n * (start + k * step));
            im -= f[n] * sin(n * (start + k * step));
        }
        worst = fmax(worst, hypot(out[k].re - re, out[k].im - im) / scale);
    }
    return worst;
}

int main(void) {
    const double pi = 3.14159265358979323846;
    double f[L];
    for (int n = 0; n < L; ++n) f[n] = sin(0.05 * n) + 0.25 * cos(0.3 * n);

    /* Chirp Z-transform: c[k] = sum_n f[n] exp(-i n (o + k d)), k < K.
     * create_chzt_plan_fact_d(K, L, d, o, effort, fft_length): K before L,
     * an order fixed by the timing programs' interface. effort 1 estimates
     * the FFTs (0 measures them: slower planning, faster runs); fft_length 1
     * takes FFT lengths with prime factors 2, 3, 5 and 7 (0: powers of two). */
    const double d = 2 * pi / 100, o = 0.1;
    complex_d c[K];
    chzt_plan_d chzt = create_chzt_plan_fact_d(K, L, d, o, 1, 1);
    if (chzt == NULL) return failed("create_chzt_plan_fact_d");
    /* chzt_with_plan_fact_d(plan, in, W, d, o, out): W signals of L samples,
     * K outputs each; the plan's own d and o, or any others. */
    if (chzt_with_plan_fact_d(chzt, f, 1, d, o, c) != 0) return failed("chzt_with_plan_fact_d");
    struct zarnix_chzt_plan_info info;
    if (zarnix_describe_chzt_plan_d(chzt, &info) != 0) return failed("zarnix_describe_chzt_plan_d");
    const char *const forms[] = {"classic", "partitioned", "direct"};
    printf("chirp Z plan: %s, FFT of %lld points, %lld bytes\n", forms[info.form],
           (long long)info.fft_points, (long long)info.plan_bytes);
    destroy_chzt_plan_d(chzt);

    /* Goertzel: g[m] = sum_n f[n] exp(-2 pi i p[m] n), p in cycles per sample.
     * create_gga_plan_d(points, M, L) and gga_with_plan_d(plan, in, out, W),
     * orders fixed by the timing programs' interface as well. */
    const double points[M] = {0.01, 0.125, 0.3};
    complex_d g[M], h[M];
    gga_plan_d gga = create_gga_plan_d(points, M, L);
    if (gga == NULL) return failed("create_gga_plan_d");
    if (gga_with_plan_d(gga, f, g, 1) != 0) return failed("gga_with_plan_d");
    destroy_gga_plan_d(gga);

    /* The same values, bit for bit, with no plan: gga_d(in, points, L, W, M,
     * out), in that fixed order. */
    if (gga_d(f, points, L, 1, M, h) != 0) return failed("gga_d");
    if (memcmp(g, h, sizeof g) != 0) {
        fprintf(stderr, "gga_d differs from gga_with_plan_d\n");
        return 1;
    }

    for (int k = 0; k < K; ++k) printf("c[%d] = %+.6f %+.6fi\n", k, c[k].re, c[k].im);
    for (int m = 0; m < M; ++m) printf("g[%d] = %+.6f %+.6fi\n", m, g[m].re, g[m].im);

    /* Each point is one output of a chirp Z step of 0 from the angle 2 pi p. */
    double worst = worst_error(f, c, K, o, d);
    for (int m = 0; m < M; ++m)
        worst = fmax(worst, worst_error(f, &g[m], 1, 2 * pi * points[m], 0));
    printf("largest error against the naive sums: %.1e\n", worst);
    if (!(worst <= 1e-12)) {
        fprintf(stderr, "the outputs do not agree with the naive sums\n");
        return 1;
    }
    return 0;
}
