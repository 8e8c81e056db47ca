/*
 * Turns a timing program's arguments into sizes, obtains its buffers and prints its outcome.
 * Results go to standard output and failures to standard error, which keeps the two apart when
 * output is captured. Buffers are had all or none: a refusal is reported, then those already
 * obtained are freed.
 */
#include "bench_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zarnix.h"

namespace {

// atoi's reading, with the overflow that atoi leaves undefined detected.
bool read_int32(const char *text, int32_t *value) {
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left from
    // earlier would refuse a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = strtoll(text, &end, 10);
    // 2147483647 is taken; 2147483648 is refused, with *value left as it was.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *value = int32_t(v);
    return true;
}

}  // namespace

bool read_bench_args(int argc, char **argv, bench_args *args) {
    if (argc < 3) return false;
    args->nrep = 1;
    if (!read_int32(argv[1], &args->L) || !read_int32(argv[2], &args->points)) return false;
    if (argc > 3 && !read_int32(argv[3], &args->nrep)) return false;
    return args->L >= 0 && args->points >= 0;
}

bool alloc_buffers(const buffer_request *requests, int count, void **buffers) {
    for (int i = 0; i < count; ++i) {
        buffers[i] = zarnix_malloc(requests[i].bytes);
        if (buffers[i] == nullptr) {
            report_refused_buffer(requests[i]);
            // Entry i is null, so only entries 0 to i - 1 are freed. They keep their old
            // addresses: the caller must not free them again.
            free_buffers(buffers, i);
            return false;
        }
    }
    return true;
}

void report_refused_buffer(const buffer_request &request) {
    fprintf(stderr, "cannot allocate the %s buffer: %lld bytes\n", request.name,
            (long long)request.bytes);
}

void free_buffers(void *const *buffers, int count) {
    for (int i = 0; i < count; ++i) zarnix_free(buffers[i]);
}

void report_null_plan(const char *transform, int64_t L, const char *points_name, int64_t points) {
    // Saved first, since later calls may change errno.
    const int error = errno;
    const char *reason = error == ENOMEM      ? "not enough memory"
                         : error == EOVERFLOW ? "sizes beyond what the library can plan"
                         : error == 0         ? "no reason given"
                                              : strerror(error);
    fprintf(stderr, "cannot make the %s plan for L = %lld, %s = %lld: %s\n", transform,
            (long long)L, points_name, (long long)points, reason);
}

void print_result_line(int32_t L, double start_ms, double end_ms, int32_t nrep) {
    if (nrep <= 0) {
        printf("%i, nan\n", L);
        return;
    }
    printf("%i, %f\n", L, (end_ms - start_ms) / double(nrep));
}
