// The Goertzel kernels of the NEON set for double signals; the other
// sample type's are in gga_neon_s.cpp, so that the two compile apart.
#include "gga_neon-inl.h"

namespace zarnix {
extern const gga_code gga_code_neon_d = gga_neon::gk_code<double>();
}  // namespace zarnix
