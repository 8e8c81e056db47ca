// zarnix_accuracy L POINTS [--force] [--scipy PATH]: the errors of the
// library's transforms, and of the peers that compute the same points,
// against an exact reference computed here. One CSV row per transform on
// standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accuracy_rows.h"
#include "exact_reference.h"

namespace {

// Reference operations (samples times outputs) per second and thread,
// below what one core of our machine does (5.1e7 with the yardstick's
// rounded terms: L = 2^20 at 100 points took 33 s of one core's time), and
// the most a run may take without --force.
constexpr double terms_per_second = 3.0e7;
constexpr double max_seconds = 180.0;

void usage() {
    fputs(
        "usage: zarnix_accuracy L POINTS [--force] [--scipy PATH]\n"
        "  L            signal length, 1 to 2147483647\n"
        "  POINTS       number of outputs of each transform, 1 to 2147483647\n"
        "  --force      run even when the exact reference would take more than a few minutes\n"
        "  --scipy PATH a row for SciPy's chirp Z-transform, through the peer program PATH\n",
        stderr);
}

// A whole number from 1 to 2^31 - 1 written in decimal digits only.
bool read_size(const char *text, int64_t *value) {
    if (*text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > 2147483647) return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The command line.
    int64_t L = 0, M = 0;
    bool force = false;
    const char *scipy_peer = nullptr;
    int sizes = 0;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        if (strcmp(argv[i], "--force") == 0)
            force = true;
        else if (strcmp(argv[i], "--scipy") == 0)
            ok = ++i < argc && (scipy_peer = argv[i]) != nullptr;
        else if (sizes < 2)
            ok = read_size(argv[i], sizes++ == 0 ? &L : &M);
        else
            ok = false;
    }
    if (!ok || sizes != 2) {
        usage();
        return 1;
    }

    // The reference's cost.
    const int threads = exact::available_threads();
    const double seconds = reference_terms(L, M) / (terms_per_second * threads);
    if (seconds > max_seconds && !force) {
        fprintf(stderr,
                "zarnix_accuracy: the exact reference for L = %lld and %lld points would take "
                "about %.0f s on %d thread(s); give --force to run it anyway\n",
                (long long)L, (long long)M, seconds, threads);
        return 1;
    }

    // The rows.
    std::vector<accuracy_row> rows;
    std::string error;
    if (!accuracy_rows(L, M, threads, scipy_peer, &rows, &error)) {
        fprintf(stderr, "zarnix_accuracy: L = %lld, %lld points: %s\n", (long long)L, (long long)M,
                error.c_str());
        return 2;
    }
    puts("name,L,points,rel_l2_error,max_rel_error,worst_index,yardstick_rel_l2");
    for (const accuracy_row &r : rows)
        printf("%s,%lld,%lld,%.6e,%.6e,%lld,%.6e\n", r.name.c_str(), (long long)r.L,
               (long long)r.points, r.rel_l2, r.max_rel, (long long)r.worst, r.yardstick_rel_l2);
    return 0;
}
