#include "fft_plan.h"

#include <cstdlib>
#include <mutex>

namespace zarnix {
namespace {

std::mutex planner_lock;

// The wisdom file named by ZARNIX_FFT_WISDOM, or null when unset or empty.
const char *wisdom_path() {
    const char *path = getenv("ZARNIX_FFT_WISDOM");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// Under planner_lock.
void import_wisdom_once() {
    static bool imported = false;
    if (imported) return;
    imported = true;
    const char *path = wisdom_path();
    // A missing or unreadable file only means planning from scratch.
    if (path != nullptr) fftw_import_wisdom_from_filename(path);
}

}  // namespace

fftw_plan fft_plan_dft(int n, fftw_complex *in, fftw_complex *out, int sign, unsigned flags) {
    const std::lock_guard<std::mutex> hold(planner_lock);
    import_wisdom_once();
    return fftw_plan_dft_1d(n, in, out, sign, flags);
}

void fft_destroy(fftw_plan plan) {
    if (plan == nullptr) return;
    const std::lock_guard<std::mutex> hold(planner_lock);
    fftw_destroy_plan(plan);
}

void fft_save_wisdom() {
    const char *path = wisdom_path();
    if (path == nullptr) return;
    const std::lock_guard<std::mutex> hold(planner_lock);
    fftw_export_wisdom_to_filename(path);
}

}  // namespace zarnix
