// The steps that every timing program shares: reading the command line,
// obtaining and freeing the buffers, and printing the result line.
#pragma once

#include <cstdint>

// L, the number of points (K or M) and nrep, as the command line gives them.
struct bench_args {
    int32_t L;
    int32_t points;
    int32_t nrep;
};

// Reads "L points [nrep]" as atoi does: leading blanks and a sign are taken,
// a number ends at its first non-digit, and text that is no number reads 0.
// nrep is 1 when only two arguments are given; further arguments are ignored.
// False (print the usage line) with fewer than two arguments, a negative L or
// point count, or a number that does not fit a 32-bit signed integer.
bool read_bench_args(int argc, char **argv, bench_args *args);

// One buffer to obtain from zarnix_malloc.
struct buffer_request {
    const char *name;
    int64_t bytes;
};

// Obtains the buffers in order. When one cannot be had, writes one line on
// standard error naming it and its byte count, frees those obtained so far
// and returns false.
bool alloc_buffers(const buffer_request *requests, int count, void **buffers);

// The line alloc_buffers writes for a buffer it cannot have, for a caller
// that refuses one itself (a table beyond the machine's memory).
void report_refused_buffer(const buffer_request &request);

// Frees the buffers with zarnix_free, in order.
void free_buffers(void *const *buffers, int count);

// A program's exit status when the library could not make its plan.
constexpr int null_plan_status = 3;

// Right after a create call gave a null plan: one line on standard error
// naming the transform, the sizes passed and the reason errno gives, e.g.
// "cannot make the chirp Z plan for L = 1, K = 1073741825: sizes beyond what
// the library can plan". `transform` is "chirp Z" or "Goertzel", `points_name`
// "K" or "M".
void report_null_plan(const char *transform, int64_t L, const char *points_name, int64_t points);

// "L, mean\n" with the mean (end - start) / nrep in milliseconds; "L, nan\n"
// when nrep is 0 or negative and the mean means nothing.
void print_result_line(int32_t L, double start_ms, double end_ms, int32_t nrep);
