// The Goertzel kernels of the NEON set for float signals; the other
// sample type's are in gga_neon_d.cpp, so that the two compile apart.
#include "gga_neon-inl.h"

namespace zarnix {
extern const gga_code gga_code_neon_s = gga_neon::gk_code<float>();
}  // namespace zarnix
