// The Goertzel kernels of the AVX2 set for float signals; the other
// sample type's are in gga_avx2_d.cpp, so that the two compile apart.
#include "gga_avx2-inl.h"

namespace zarnix {
extern const gga_code gga_code_avx2_s = gga_avx2::gk_code<float>();
}  // namespace zarnix
