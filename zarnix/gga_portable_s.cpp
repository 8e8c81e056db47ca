// The Goertzel kernels of the baseline set for float signals; the other
// sample type's are in gga_portable_d.cpp, so that the two compile apart.
#include "gga_portable-inl.h"

namespace zarnix {
extern const gga_code gga_code_baseline_s = gga_baseline::gk_code<float>();
}  // namespace zarnix
