// Which form a chirp Z plan took and its sizes, for the tests and the
// benchmark. Not part of the interface, nor exported: they reach it through
// the library's objects.
#pragma once

#include <stdint.h>

#include "zarnix.h"

#ifdef __cplusplus
extern "C" {
#endif

// A classic plan is the partitioned one with a single block: B = L, G = 1,
// one superblock, and an FFT of the whole padded signal.
typedef struct zarnix_chzt_shape {
    int partitioned;       // 0: classic form, 1: partitioned form, 2: direct form, 3: a grid
                           // plan's folded form (fft_size q, the sizes 0)
    int64_t fft_size;      // N of the classic form, Nb of the partitioned one; 0 when L or K is
                           // 0 and in the direct form
    int64_t block;         // B, samples per block (L in the classic form)
    int64_t group;         // G, blocks per superblock (1 in the classic form)
    int64_t blocks;        // J = ceil(L / B)
    int64_t superblocks;   // ceil(J / G)
    int64_t table_bytes;   // what the plan holds for its reals
    int64_t run_bytes;     // a run's scratch: the plan keeps one, and a run that finds it
                           // taken by a run on another thread takes its own
    int64_t other_builds;  // tables built so far for reals other than the plan's
    int64_t grid;          // a grid plan's q, 0 for a plan of reals
    double step, start;    // the plan's own reals
} zarnix_chzt_shape;

// The shape of `plan`; -1 for a null plan. A float plan has the sizes of
// the double plan of its arguments and bytes of its own.
int zarnix_chzt_plan_shape(chzt_plan_d plan, zarnix_chzt_shape *shape);
int zarnix_chzt_plan_shape_s(chzt_plan_s plan, zarnix_chzt_shape *shape);

// create_chzt_plan_fact_d with the sizes given instead of chosen by the cost
// estimate: block_fft is Nb (0: the plan's own choice, -1: the classic form,
// -2: the direct form, for K up to its limit, -3: the estimate's choice
// between the classic and the partitioned form, as for more outputs; of a
// grid plan, -4: the folded form, and 0 weighs it against the others),
// group is G (0: the plan's own rule for that Nb). Nb below K or a negative
// G gives a null plan with errno EINVAL; sizes the plan cannot take, as
// create_chzt_plan_fact_d, a null plan with errno EOVERFLOW or ENOMEM.
chzt_plan_d zarnix_create_chzt_plan_sized(int64_t K, int64_t L, double d, double o, int effort,
                                          int fft_length, int64_t block_fft, int64_t group);

// create_chzt_plan_grid_d with the sizes given, as zarnix_create_chzt_plan_sized.
chzt_plan_d zarnix_create_chzt_plan_grid_sized(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length,
                                               int64_t block_fft, int64_t group);

// Makes `plan` run its AVX2 loops without prefetching the next block, for the
// benchmark to time what the prefetch gains. -1 when the plan does not run
// them (a null plan, or a processor without AVX2). Not for use while the
// plan runs on other threads.
int zarnix_chzt_plan_without_prefetch(chzt_plan_d plan);

#ifdef __cplusplus
}
#endif
