// The reals of the chirp Z-transform the timing programs time, shared with
// zarnix_plan_time so that it makes the same plans.
#pragma once

#include <cstdint>

namespace chzt_reals {
constexpr double angular_step = 0.06283185307179587;  // 2 pi / 100
constexpr double start_angle = 0.1;
constexpr int fft_effort = 0;
}  // namespace chzt_reals

// The grid of bench_chzt_grid: start a / q and step b / q of a turn. The step
// is the fact programs' 2 pi / 100 made exact; their start of 0.1 rad is no
// fraction of a turn (2 pi is irrational), so the grid starts at 0.
namespace chzt_grid {
constexpr int64_t start = 0;
constexpr int64_t step = 1;
constexpr int64_t denominator = 100;
constexpr int fft_length = 1;  // as bench_chzt_fact_opt1, whose outputs it computes
}  // namespace chzt_grid
