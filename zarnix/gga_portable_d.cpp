// The Goertzel kernels of the baseline set for double signals; the other
// sample type's are in gga_portable_s.cpp, so that the two compile apart.
#include "gga_portable-inl.h"

namespace zarnix {
extern const gga_code gga_code_baseline_d = gga_baseline::gk_code<double>();
}  // namespace zarnix
