// zarnix_plan_time KIND L POINTS EFFORT: the seconds the library takes to
// create the plan a timing program makes, on one line. KIND is chzt_opt1,
// chzt_opt0 or chzt_grid (the chirp Z plan of bench_chzt_fact_opt1, _opt0 or
// bench_chzt_grid, with the FFT effort EFFORT: 0 measures, 1 estimates), gga
// or gga_grid (the plan of bench_gga_plan or bench_gga_grid; EFFORT is not
// used), for the real double programs; with a sample type's suffix (_s, _cd,
// _cs) the plan of that type's program: the float plan for _s and _cs, the
// double plan for _cd. The wisdom file, when ZARNIX_FFT_WISDOM names one, is
// read before and saved after the timed creation. For the chirp Z kinds a
// second line says what plan was made:
//   plan form=classic|partitioned|direct|folded fft_points=N block=B plan_bytes=P run_bytes=R
// (block 0 when the plan is not partitioned). Bad arguments: a usage line and
// status 1; a plan the library cannot make: a line on stderr, status 3.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "chzt_reals.h"
#include "gga_points.h"
#include "zarnix.h"

namespace {

// The whole of text as a number in [lo, hi]; false otherwise.
bool read_int(const char *text, int64_t lo, int64_t hi, int64_t *value) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Whether kind is base followed by one of the sample types' suffixes; sets
// *single for the types of float plans.
bool kind_of(const char *kind, const char *base, bool *single) {
    const size_t n = std::strlen(base);
    if (std::strncmp(kind, base, n) != 0) return false;
    const char *suffix = kind + n;
    *single = std::strcmp(suffix, "_s") == 0 || std::strcmp(suffix, "_cs") == 0;
    return *single || suffix[0] == '\0' || std::strcmp(suffix, "_cd") == 0;
}

}  // namespace

int main(int argc, char **argv) {
    int64_t L = 0, points = 0, effort = 0;
    const char *kind = argc == 5 ? argv[1] : "";
    bool single = false;
    const bool opt1 = kind_of(kind, "chzt_opt1", &single);
    const bool chzt_grid = kind_of(kind, "chzt_grid", &single);
    const bool chzt = opt1 || chzt_grid || kind_of(kind, "chzt_opt0", &single);
    const bool gga_grid = kind_of(kind, "gga_grid", &single);
    const bool gga = gga_grid || kind_of(kind, "gga", &single);
    if (argc != 5 || !(chzt || gga) || !read_int(argv[2], 1, INT32_MAX, &L) ||
        !read_int(argv[3], 1, INT32_MAX, &points) || !read_int(argv[4], 0, 1, &effort)) {
        std::puts(
            "Correct parameters: chzt_opt1|chzt_opt0|chzt_grid|gga|gga_grid[_s|_cd|_cs], L, "
            "points, effort (0 or 1)");
        return 1;
    }

    // The point list: doubles, or the grid's numerators; 8 bytes a point.
    void *point_list = nullptr;
    if (gga) {
        point_list = zarnix_malloc(points * 8);
        if (point_list == nullptr) {
            std::fprintf(stderr, "cannot obtain the point list (%lld bytes)\n",
                         static_cast<long long>(points * 8));
            return 2;
        }
        if (gga_grid)
            fill_gga_grid_points(static_cast<int64_t *>(point_list), points);
        else
            fill_gga_points_d(static_cast<double *>(point_list), points);
    }
    const double *doubles = static_cast<const double *>(point_list);
    const int64_t *numerators = static_cast<const int64_t *>(point_list);
    const int64_t q = gga_grid_denominator;

    const double d = chzt_reals::angular_step, o = chzt_reals::start_angle;
    const int fft_length = opt1 || chzt_grid ? 1 : 0;
    const int64_t ga = chzt_grid::start, gb = chzt_grid::step, gq = chzt_grid::denominator;
    const int e = static_cast<int>(effort);
    chzt_plan_d chzt_plan = nullptr;
    chzt_plan_s chzt_plan_single = nullptr;
    gga_plan_d gga_plan = nullptr;
    gga_plan_s gga_plan_single = nullptr;
    const double start = clock_ms();
    if (chzt_grid && single)
        chzt_plan_single = create_chzt_plan_grid_s(points, L, ga, gb, gq, e, fft_length);
    else if (chzt_grid)
        chzt_plan = create_chzt_plan_grid_d(points, L, ga, gb, gq, e, fft_length);
    else if (chzt && single)
        chzt_plan_single = create_chzt_plan_fact_s(points, L, d, o, e, fft_length);
    else if (chzt)
        chzt_plan = create_chzt_plan_fact_d(points, L, d, o, e, fft_length);
    else if (gga_grid && single)
        gga_plan_single = create_gga_plan_grid_s(numerators, points, q, L);
    else if (gga_grid)
        gga_plan = create_gga_plan_grid_d(numerators, points, q, L);
    else if (single)
        gga_plan_single = create_gga_plan_s(doubles, points, L);
    else
        gga_plan = create_gga_plan_d(doubles, points, L);
    const double end = clock_ms();
    const int error = errno;

    if (chzt_plan == nullptr && chzt_plan_single == nullptr && gga_plan == nullptr &&
        gga_plan_single == nullptr) {
        std::fprintf(stderr, "the library cannot make the %s plan for L = %lld, %lld points: %s\n",
                     kind, static_cast<long long>(L), static_cast<long long>(points),
                     std::strerror(error));
        zarnix_free(point_list);
        return 3;
    }
    // What the chirp Z plan chose (the call fails only for a null plan).
    zarnix_chzt_plan_info info{};
    if (chzt_plan != nullptr) zarnix_describe_chzt_plan_d(chzt_plan, &info);
    if (chzt_plan_single != nullptr) zarnix_describe_chzt_plan_s(chzt_plan_single, &info);
    // Destroying a plan saves the wisdom it learned: after the timed part.
    if (chzt_plan != nullptr) destroy_chzt_plan_d(chzt_plan);
    if (chzt_plan_single != nullptr) destroy_chzt_plan_s(chzt_plan_single);
    if (gga_plan != nullptr) destroy_gga_plan_d(gga_plan);
    if (gga_plan_single != nullptr) destroy_gga_plan_s(gga_plan_single);
    zarnix_free(point_list);
    std::printf("%.6f\n", (end - start) / 1000.0);
    if (chzt) {
        const char *form = info.form == ZARNIX_CHZT_DIRECT        ? "direct"
                           : info.form == ZARNIX_CHZT_PARTITIONED ? "partitioned"
                           : info.form == ZARNIX_CHZT_FOLDED      ? "folded"
                                                                  : "classic";
        std::printf("plan form=%s fft_points=%lld block=%lld plan_bytes=%lld run_bytes=%lld\n",
                    form, static_cast<long long>(info.fft_points),
                    static_cast<long long>(info.block), static_cast<long long>(info.plan_bytes),
                    static_cast<long long>(info.run_bytes));
    }
    return 0;
}
