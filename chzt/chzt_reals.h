// The reals of the chirp Z-transform the timing programs time, shared with
// zarnix_plan_time so that it makes the same plans.
#pragma once

namespace chzt_reals {
constexpr double angular_step = 0.06283185307179587;  // 2 pi / 100
constexpr double start_angle = 0.1;
constexpr int fft_effort = 0;
}  // namespace chzt_reals
