// PLACEHOLDER: the chirp Z-transform is being written; these entry points do nothing yet.
#include "zarnix.h"
extern "C" {
ZARNIX_API chzt_plan_d create_chzt_plan_fact_d(int64_t, int64_t, double, double, int, int) { return nullptr; }
ZARNIX_API int chzt_with_plan_fact_d(chzt_plan_d, const double *, int64_t, double, double, complex_d *) { return -1; }
ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d) { return -1; }
}
