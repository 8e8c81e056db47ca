// The Goertzel kernels of the AVX-512 set for float signals; the other
// sample type's are in gga_avx512_d.cpp, so that the two compile apart.
#include "gga_avx512-inl.h"

namespace zarnix {
extern const gga_code gga_code_avx512_s = gga_avx512::gk_code<float>();
}  // namespace zarnix
