// What a chirp Z plan of either precision chose, for the library's users:
// its form, FFT length and memory, read from the plan's shape.
#include <cerrno>

#include "chzt_shape.h"
#include "zarnix.h"

namespace {

// The public description of a plan's shape.
zarnix_chzt_plan_info info_of(const zarnix_chzt_shape &s) {
    const int form = s.partitioned == 3   ? ZARNIX_CHZT_FOLDED
                     : s.partitioned == 2 ? ZARNIX_CHZT_DIRECT
                     : s.partitioned == 1 ? ZARNIX_CHZT_PARTITIONED
                                          : ZARNIX_CHZT_CLASSIC;
    // Once a run had other reals, the plan keeps tables for them of the
    // same sizes as its own until it is destroyed.
    const int64_t tables = s.other_builds > 0 ? 2 * s.table_bytes : s.table_bytes;
    return zarnix_chzt_plan_info{form,
                                 s.fft_size,
                                 form == ZARNIX_CHZT_PARTITIONED ? s.block : 0,
                                 tables + s.run_bytes,
                                 s.run_bytes,
                                 s.grid,
                                 s.step,
                                 s.start};
}

// Describes `plan` through its precision's shape call.
template <class Plan>
int describe(Plan plan, zarnix_chzt_plan_info *info, int (*shape_of)(Plan, zarnix_chzt_shape *)) {
    zarnix_chzt_shape s{};
    if (plan == nullptr || info == nullptr || shape_of(plan, &s) != 0) {
        errno = EINVAL;
        return -1;
    }
    *info = info_of(s);
    return 0;
}

}  // namespace

extern "C" {

ZARNIX_API int zarnix_describe_chzt_plan_d(chzt_plan_d plan, zarnix_chzt_plan_info *info) {
    return describe(plan, info, zarnix_chzt_plan_shape);
}

ZARNIX_API int zarnix_describe_chzt_plan_s(chzt_plan_s plan, zarnix_chzt_plan_info *info) {
    return describe(plan, info, zarnix_chzt_plan_shape_s);
}

}  // extern "C"
