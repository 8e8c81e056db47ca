// What this build of the library is and what it chose on this processor,
// for zarnix_info and for a sweep's meta.json.
#include <fftw3.h>

#include <cstdio>

#include "chzt_internal.h"
#include "cpu_features.h"
#include "gga_internal.h"
#include "zarnix.h"

#ifndef ZARNIX_VERSION
#define ZARNIX_VERSION "unknown"
#endif

extern "C" const char *zarnix_build_info(void) {
    // Built once; the text does not change while the process runs.
    static char text[256];
    static const bool done = [] {
        // The choices the Goertzel and the chirp Z-transform code make.
        std::snprintf(text, sizeof text, "zarnix %s\nfftw %s\ngoertzel_isa %s\nchzt_isa %s\n",
                      ZARNIX_VERSION, fftw_version, zarnix::isa_name(zarnix::gga_best_isa()),
                      zarnix::isa_name(zarnix::chzt_best_isa()));
        return true;
    }();
    (void)done;
    return text;
}
