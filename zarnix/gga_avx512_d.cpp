// The Goertzel kernels of the AVX-512 set for double signals; the other
// sample type's are in gga_avx512_s.cpp, so that the two compile apart.
#include "gga_avx512-inl.h"

namespace zarnix {
extern const gga_code gga_code_avx512_d = gga_avx512::gk_code<double>();
}  // namespace zarnix
