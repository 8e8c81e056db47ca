// The Goertzel kernels of the AVX2 set for double signals; the other
// sample type's are in gga_avx2_s.cpp, so that the two compile apart.
#include "gga_avx2-inl.h"

namespace zarnix {
extern const gga_code gga_code_avx2_d = gga_avx2::gk_code<double>();
}  // namespace zarnix
