// The float chirp Z plans' entry points: plans of the double plan's sizes
// (of one output, the FFT forms'), made, run, described and destroyed by the
// code both precisions share (chzt.cpp).
#include "chzt_internal.h"
#include "chzt_shape.h"
#include "zarnix.h"

extern "C" {

ZARNIX_API chzt_plan_s create_chzt_plan_fact_s(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    using namespace zarnix;
    return chzt_create_plan<complex_s>(K, L, d, o, effort, fft_length, 0, 0, chzt_best_isa());
}

ZARNIX_API chzt_plan_s create_chzt_plan_grid_s(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length) {
    using namespace zarnix;
    return chzt_create_grid_plan<complex_s>(K, L, a, b, q, effort, fft_length, 0, 0,
                                            chzt_best_isa());
}

ZARNIX_API int chzt_with_plan_fact_s(chzt_plan_s plan, const float *in, int64_t W, double d,
                                     double o, complex_s *out) {
    return zarnix::chzt_run_plan<complex_s>(plan, in, W, d, o, out);
}

ZARNIX_API int chzt_with_plan_fact_cs(chzt_plan_s plan, const complex_s *in, int64_t W, double d,
                                      double o, complex_s *out) {
    return zarnix::chzt_run_plan<complex_s>(plan, in, W, d, o, out);
}

ZARNIX_API int destroy_chzt_plan_s(chzt_plan_s plan) {
    return zarnix::chzt_destroy_plan<complex_s>(plan);
}

int zarnix_chzt_plan_shape_s(chzt_plan_s plan, zarnix_chzt_shape *shape) {
    return zarnix::chzt_describe_plan<complex_s>(plan, shape);
}

}  // extern "C"
