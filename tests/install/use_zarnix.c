/* A user's C program built against an installed zarnix: it makes a chirp Z
 * and a Goertzel plan, runs them, and checks the values against direct sums. */
#include <math.h>
#include <stdio.h>
#include <zarnix/zarnix.h>

/* Enum constants are integer constant expressions in C, so the arrays sized by them are ordinary
   fixed-size arrays. */
enum { L = 16, K = 5 };

/* Compares each part by absolute error; a NaN fails `<=`, so it counts as a mismatch. */
static int close_to(complex_d got, double re, double im, const char *what, int k) {
    if (fabs(got.re - re) <= 1e-9 && fabs(got.im - im) <= 1e-9) return 1;
    fprintf(stderr, "%s[%d] = (%.17g, %.17g), expected (%.17g, %.17g)\n", what, k, got.re, got.im,
            re, im);
    return 0;
}

int main(void) {
    const double pi = 3.14159265358979323846;
    /* d and o are radians, the points cycles per sample: 0.25 turns the phase by pi/2 each sample. */
    const double d = 2 * pi / 100, o = 0.1, points[2] = {0.1, 0.25};
    double f[L];
    complex_d c[K], g[2];
    int ok = 1;
    for (int n = 0; n < L; ++n) f[n] = 1.0 + 0.5 * n - 0.03 * n * n;

    chzt_plan_d chzt = create_chzt_plan_fact_d(K, L, d, o, 1, 1);
    gga_plan_d gga = create_gga_plan_d(points, 2, L);
    if (chzt == NULL || gga == NULL) {
        fprintf(stderr, "no plan\n");
        return 1;
    }
    /* The signal count 1 comes before the reals in the chirp Z call, but last in the Goertzel
       call. */
    if (chzt_with_plan_fact_d(chzt, f, 1, d, o, c) != 0 || gga_with_plan_d(gga, f, g, 1) != 0) {
        fprintf(stderr, "a call failed\n");
        return 1;
    }
    for (int k = 0; k < K; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < L; ++n) {
            re += f[n] * cos(n * (o + k * d));
            /* Minus, since exp(-i a) = cos a - i sin a. */
            im -= f[n] * sin(n * (o + k * d));
        }
        /* `&=` lets the loop go on, so every mismatch is printed. */
        ok &= close_to(c[k], re, im, "chirp Z", k);
    }
    for (int m = 0; m < 2; ++m) {
        double re = 0, im = 0;
        for (int n = 0; n < L; ++n) {
            re += f[n] * cos(2 * pi * points[m] * n);
            im -= f[n] * sin(2 * pi * points[m] * n);
        }
        ok &= close_to(g[m], re, im, "Goertzel", m);
    }
    /* Both plans are released before the verdict, so a mismatch frees them too. */
    destroy_chzt_plan_d(chzt);
    destroy_gga_plan_d(gga);
    if (!ok) return 1;
    printf("zarnix works\n");
    return 0;
}
