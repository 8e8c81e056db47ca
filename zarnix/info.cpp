// What this build of the library is and what it chose on this processor,
// for zarnix_info and for a sweep's meta.json.
#include <fftw3.h>

#include <cstdio>

#include "cpu_features.h"
#include "zarnix.h"

#ifndef ZARNIX_VERSION
#define ZARNIX_VERSION "unknown"
#endif

extern "C" const char *zarnix_build_info(void) {
    // Built once; the text does not change while the process runs.
    static char text[256];
    static const bool done = [] {
        // The same choices the Goertzel and the chirp Z-transform code make.
        std::snprintf(text, sizeof text, "zarnix %s\nfftw %s\ngoertzel_isa %s\nchzt_isa %s\n",
                      ZARNIX_VERSION, fftw_version,
                      zarnix::isa_name(zarnix::best_isa(zarnix::isa_id::avx512)),
                      zarnix::isa_name(zarnix::best_isa(zarnix::isa_id::avx2)));
        return true;
    }();
    (void)done;
    return text;
}
