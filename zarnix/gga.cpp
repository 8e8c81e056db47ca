// PLACEHOLDER: the Goertzel transforms are being written; these entry points do nothing yet.
#include "zarnix.h"
extern "C" {
ZARNIX_API gga_plan_d create_gga_plan_d(const double *, int64_t, int64_t) { return nullptr; }
ZARNIX_API int gga_with_plan_d(gga_plan_d, const double *, complex_d *, int64_t) { return -1; }
ZARNIX_API int destroy_gga_plan_d(gga_plan_d) { return -1; }
ZARNIX_API int gga_d(const double *, const double *, int64_t, int64_t, int64_t, complex_d *) { return -1; }
}
